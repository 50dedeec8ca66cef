# The programs built from the core.

# kestrum: the interactive scanner.  Its file carries a CRC-32 trailer that its own
# self-check verifies; the trailer is appended as the last step of the link.
if(EXISTS ${CMAKE_SOURCE_DIR}/scanner/kestrum_main.cpp)
  add_executable(kestrum scanner/kestrum_main.cpp $<TARGET_OBJECTS:kestrum_entry>)
  target_link_libraries(kestrum PRIVATE kestrum_core)
  install(TARGETS kestrum RUNTIME DESTINATION bin)
endif()

# kestrum-scan: the unattended scanner for scripts.
if(EXISTS ${CMAKE_SOURCE_DIR}/scanner/scan_main.cpp)
  add_executable(kestrum-scan scanner/scan_main.cpp $<TARGET_OBJECTS:kestrum_entry>)
  target_link_libraries(kestrum-scan PRIVATE kestrum_core)
  target_compile_definitions(kestrum-scan PRIVATE KESTRUM_VERSION="${PROJECT_VERSION}")
  install(TARGETS kestrum-scan RUNTIME DESTINATION bin)
endif()
