# Debian's hardening flags for everything the host build compiles and links: the stack
# protector, _FORTIFY_SOURCE, read-only relocations with immediate binding (BIND_NOW), stack
# clash protection and control-flow protection.  They are asked of dpkg-buildflags with every
# hardening feature on, as a Debian package build would get them; its -g and -O levels are left
# out, the build type decides those.  A dpkg too old to know stack clash or control-flow
# protection (before 1.22) has them added here when the compiler takes them.  Without
# dpkg-buildflags the same flags are used as they stand.
#
# Only this project's directory options are set: the MS-DOS programs are a project of their own
# (platform/dos, cmake/dos.cmake) with flags of their own, and none of these reach them.  The
# sanitizer build leaves them out (_FORTIFY_SOURCE and AddressSanitizer check the same calls).
#
# The build directories are mapped to fixed names in what the compiler writes (file names in
# debugging information and in __FILE__), so that a build made elsewhere gives the same bytes.
option(KESTRUM_HARDENING "Build the host programs with Debian's hardening flags" ON)

include(CheckCXXCompilerFlag)

function(kestrum_buildflags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${KESTRUM_DPKG_BUILDFLAGS} --get ${variable}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The optimisation and debugging levels are the build type's.
  list(FILTER flags EXCLUDE REGEX "^-(g|O)")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(KESTRUM_HARDENING AND NOT KESTRUM_SANITIZE)
  find_program(KESTRUM_DPKG_BUILDFLAGS dpkg-buildflags)
  if(KESTRUM_DPKG_BUILDFLAGS)
    kestrum_buildflags(CPPFLAGS hardening_cppflags)
    kestrum_buildflags(CXXFLAGS hardening_cxxflags)
    kestrum_buildflags(LDFLAGS hardening_ldflags)
  else()
    set(hardening_cppflags -D_FORTIFY_SOURCE=2)
    set(hardening_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
    set(hardening_ldflags -Wl,-z,relro -Wl,-z,now)
  endif()
  foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    string(REGEX REPLACE "=.*" "" name ${flag})
    if(NOT hardening_cxxflags MATCHES "${name}")
      string(MAKE_C_IDENTIFIER "KESTRUM_HAS${flag}" result)
      check_cxx_compiler_flag(${flag} ${result})
      if(${result})
        list(APPEND hardening_cxxflags ${flag})
      endif()
    endif()
  endforeach()
  # _FORTIFY_SOURCE needs the optimiser: a Debug build (-O0) goes without it.
  foreach(flag IN LISTS hardening_cppflags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_compile_options(${hardening_cxxflags})
  add_link_options(${hardening_ldflags})
  message(STATUS "Hardening: ${hardening_cppflags} ${hardening_cxxflags} ${hardening_ldflags}")
endif()

# The last map that matches a name is the one used: the build directory, which may lie within
# the source directory, comes last.
check_cxx_compiler_flag(-ffile-prefix-map=a=b KESTRUM_HAS_FILE_PREFIX_MAP)
if(KESTRUM_HAS_FILE_PREFIX_MAP)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()
