# Random key and mouse sequences on the flat edit in numeric mode, on the headless backend.
if(TARGET vorandel_controls AND TARGET vorandel_headless)
  vorandel_add_fuzzer(fuzz_controls_edit ${PROJECT_SOURCE_DIR}/tests/controls/FuzzEdit.cpp
                      vorandel_controls vorandel_ui vorandel_headless vorandel_graphics
                      vorandel_sys)
endif()
