# The MS-DOS programs (platform/dos/), built with the host build as a project of their own:
# KESTRUM.EXE and KSCAN.EXE in <build>/dos.  Needs a g++ that compiles -m16 code and GNU ld.
include(ExternalProject)
ExternalProject_Add(dos_programs
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/platform/dos
  BINARY_DIR ${CMAKE_BINARY_DIR}/dos
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
             -DKESTRUM_VERSION=${PROJECT_VERSION}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 2
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
