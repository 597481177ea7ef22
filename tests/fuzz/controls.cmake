# Random key and mouse sequences on the flat edit in numeric mode, on the headless backend.
vorandel_add_fuzzer(fuzz_controls_edit ${PROJECT_SOURCE_DIR}/tests/controls/FuzzEdit.cpp
                    vorandel_controls vorandel_headless_testkit vorandel_ui vorandel_headless
                    vorandel_backend vorandel_graphics vorandel_sys)
