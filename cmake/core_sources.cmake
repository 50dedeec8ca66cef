# The core's sources, one list for the host build and the DOS build: every file of the core's
# folders but the programs' entries (*_main.cpp).  root is the source tree's top.
set(KESTRUM_CORE_DIRS scanner entrypoint selfcheck console window widgets stealth)

function(kestrum_core_sources root out)
  set(sources)
  foreach(dir IN LISTS KESTRUM_CORE_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${root}/${dir}/*.cpp)
    list(FILTER dir_sources EXCLUDE REGEX "_main\\.cpp$")
    list(APPEND sources ${dir_sources})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
