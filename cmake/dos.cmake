# The MS-DOS programs (platform/dos/), built with the host build as a project of their own:
# KESTRUM.EXE and KSCAN.EXE in <build>/dos.  They need GNU g++ (its -m16 code) and GNU ld,
# whatever compiler the host build uses.
find_program(KESTRUM_DOS_CXX NAMES g++)
find_program(KESTRUM_DOS_CC NAMES gcc)
find_program(KESTRUM_DOS_LD NAMES ld.bfd ld)
if(NOT KESTRUM_DOS_CXX OR NOT KESTRUM_DOS_CC OR NOT KESTRUM_DOS_LD)
  message(STATUS "MS-DOS programs: not built (they need g++, gcc and GNU ld)")
  return()
endif()
# g++ for another architecture (arm64, say) makes no 16-bit code: the host's programs and the
# package kestrum are then built without them.
execute_process(
  COMMAND ${KESTRUM_DOS_CXX} -m16 -march=i386 -x c++ -c -o ${CMAKE_BINARY_DIR}/CMakeFiles/m16.o
          /dev/null
  RESULT_VARIABLE m16_status OUTPUT_QUIET ERROR_QUIET)
if(NOT m16_status EQUAL 0)
  message(STATUS "MS-DOS programs: not built (${KESTRUM_DOS_CXX} makes no 16-bit code: -m16)")
  return()
endif()
include(ExternalProject)
ExternalProject_Add(dos_programs
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/platform/dos
  BINARY_DIR ${CMAKE_BINARY_DIR}/dos
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KESTRUM_DOS_CXX} -DCMAKE_C_COMPILER=${KESTRUM_DOS_CC}
             -DCMAKE_ASM_COMPILER=${KESTRUM_DOS_CC} -DKESTRUM_VERSION=${PROJECT_VERSION}
             -DKESTRUM_WERROR=${KESTRUM_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 2
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
