# Runs at install time, after the program's files are in place: the launcher on the PATH, the
# desktop entry naming the installed executable, and a manifest of everything installed, which
# scripts/install.sh reads to update or remove exactly those files.
# Set by the install rule: VORANDEL_DESKTOP_TEMPLATE, VORANDEL_STAGING (a folder of the build).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folder "${CMAKE_INSTALL_PREFIX}/lib/vorandel")

# A symbolic link: the program finds its folder, and so its settings, from /proc/self/exe,
# which names the real executable, not the link.
file(MAKE_DIRECTORY "${root}/bin")
message(STATUS "Installing: ${root}/bin/vorandel")
file(CREATE_LINK "../lib/vorandel/vorandel" "${root}/bin/vorandel" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/bin/vorandel")

# The Exec line names the executable by its full path, so the entry works whether or not the
# launcher's folder is on the PATH of the desktop session. A path with characters that the
# entry's format reserves is quoted, with ", `, $ and \ escaped inside the quotes, and every
# backslash doubled again for the value's own escaping; % is doubled for the field codes.
set(exec "${folder}/vorandel")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
set(VORANDEL_EXEC "${exec}")
configure_file("${VORANDEL_DESKTOP_TEMPLATE}" "${VORANDEL_STAGING}/vorandel.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${VORANDEL_STAGING}/vorandel.desktop")

# The manifest, relative to the prefix, itself included.
set(manifest "${root}/lib/vorandel/install-manifest.txt")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${manifest}")
set(lines "")
foreach(f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH rel "${root}" "${f}")
  string(APPEND lines "${rel}\n")
endforeach()
message(STATUS "Installing: ${manifest}")
file(WRITE "${manifest}" "${lines}")
