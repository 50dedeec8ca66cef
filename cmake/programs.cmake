# The programs built from the core.

# kestrum: the interactive scanner.  Its file carries a CRC-32 trailer that its own
# self-check verifies; the trailer is appended as the last step of the link.
if(EXISTS ${CMAKE_SOURCE_DIR}/scanner/kestrum_main.cpp)
  # The host tool that appends the trailer; it shares the CRC with the check.
  add_executable(append_crc tools/append_crc.cpp selfcheck/crc32.cpp)
  target_include_directories(append_crc PRIVATE ${CMAKE_SOURCE_DIR})

  add_executable(kestrum scanner/kestrum_main.cpp $<TARGET_OBJECTS:kestrum_terminal_entry>)
  target_link_libraries(kestrum PRIVATE kestrum_core kestrum_terminal kestrum_backup)
  target_compile_definitions(kestrum PRIVATE KESTRUM_VERSION="${PROJECT_VERSION}")
  add_dependencies(kestrum append_crc)
  add_custom_command(TARGET kestrum POST_BUILD
    COMMAND append_crc $<TARGET_FILE:kestrum>
    VERBATIM)
  # Installing copies the sealed file byte for byte: it is installed as a plain program file,
  # which is never stripped or given a new RPATH, and the build writes the RPATH an installed
  # copy would have (none), so the two never differ.
  set_target_properties(kestrum PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  install(PROGRAMS $<TARGET_FILE:kestrum> DESTINATION bin)
endif()

# The host's backups of originals before their repair, their restore and the dry run's copies
# (scanner/host/), with SHA-256 from nettle, loaded when the first hash is made (only its
# header is needed to build).
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED nettle)
add_library(kestrum_backup STATIC scanner/host/backup.cpp)
target_include_directories(kestrum_backup PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(kestrum_backup PRIVATE ${NETTLE_INCLUDE_DIRS})
target_link_libraries(kestrum_backup PUBLIC kestrum_core ${CMAKE_DL_LIBS})

# kestrum-scan: the unattended scanner for scripts.
if(EXISTS ${CMAKE_SOURCE_DIR}/scanner/scan_main.cpp)
  add_executable(kestrum-scan scanner/scan_main.cpp $<TARGET_OBJECTS:kestrum_entry>)
  target_link_libraries(kestrum-scan PRIVATE kestrum_core kestrum_backup)
  target_compile_definitions(kestrum-scan PRIVATE KESTRUM_VERSION="${PROJECT_VERSION}")
  # The little of the C++ runtime it uses goes into the program, which then loads only the C
  # library: less memory and a faster start for a tool that a script runs many times.
  if(NOT KESTRUM_SANITIZE AND NOT KESTRUM_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(kestrum-scan PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS kestrum-scan RUNTIME DESTINATION bin)
endif()
