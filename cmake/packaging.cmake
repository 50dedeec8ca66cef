# Manual pages, documents and the Debian package.
#
#   cmake --build build --target package    # build/kestrum_<version>-<revision>_<arch>.deb
#
# The package is made by CPack's DEB generator from what `cmake --install` installs, under /usr.
include(GNUInstallDirs)

find_program(KESTRUM_GZIP gzip)

# The pages carry the version: configured into the build tree, then compressed as Debian
# wants them (-n: no name or time stamp, so the same page gives the same bytes).
set(KESTRUM_MAN_PAGES kestrum.1 kestrum-scan.1)
set(man_outputs)
foreach(page IN LISTS KESTRUM_MAN_PAGES)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  if(KESTRUM_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
      COMMAND ${KESTRUM_GZIP} -9nkf ${CMAKE_BINARY_DIR}/man/${page}
      DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
      VERBATIM)
    list(APPEND man_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
  else()
    list(APPEND man_outputs ${CMAKE_BINARY_DIR}/man/${page})
  endif()
endforeach()

# The Debian changelog, compressed the same way.
set(debian_changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
if(KESTRUM_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E copy ${debian_changelog}
            ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
    COMMAND ${KESTRUM_GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
    DEPENDS ${debian_changelog}
    VERBATIM)
  set(debian_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
endif()
add_custom_target(kestrum_docs ALL DEPENDS ${man_outputs} ${debian_changelog})

install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright doc/kestrum-scan.schema.json ${debian_changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrum)

# The MS-DOS programs, for DOSBox users, when the DOS build made them.  They are installed as
# they are: KESTRUM.EXE carries its own CRC-32 trailer.
if(TARGET dos_programs)
  install(FILES ${CMAKE_BINARY_DIR}/dos/KESTRUM.EXE ${CMAKE_BINARY_DIR}/dos/KSCAN.EXE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrum/dos
    COMPONENT dos
    OPTIONAL)
endif()

set(KESTRUM_PACKAGE_MAINTAINER "The Kestrum Developers <packages@kestrum.invalid>"
  CACHE STRING "The Maintainer of the Debian package")
# The package's Debian revision: its version is <project version>-<revision>.  packaging/changelog
# has an entry for it.
set(KESTRUM_PACKAGE_REVISION 1 CACHE STRING "The Debian revision of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VENDOR "The Kestrum Developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds and removes the TarnVirus.1303 virus in DOS program files")
set(CPACK_PACKAGE_DESCRIPTION
  "Kestrum searches COM, EXE, SYS, BIN and OBJ program files for one virus,\n"
  "TarnVirus.1303, and repairs every file that carries it, changing exactly what\n"
  "the virus changed.\n"
  "\n"
  "kestrum is the interactive scanner, a full-screen MS-DOS program shown in\n"
  "the terminal, and kestrum-scan is the unattended scanner for scripts, with text\n"
  "or JSON output.  The MS-DOS programs KESTRUM.EXE and KSCAN.EXE, for DOSBox\n"
  "or a DOS machine, are installed in /usr/share/kestrum/dos when the package\n"
  "was built with them.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "${KESTRUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRUM_PACKAGE_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the libraries the programs are linked with, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The speaker's tones: SDL2 is loaded when the first tone sounds; without it the programs run
# silently.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsdl2-2.0-0)
if(TARGET dos_programs)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripping applies to what install(TARGETS) installs (kestrum-scan).  kestrum is installed as a
# plain program file, which is never stripped: its last four bytes are the CRC-32 of the rest,
# so stripping it would make it fail its own check (CPACK_DEBIAN_DEBUGINFO_PACKAGE, which
# rewrites binaries too, stays off).  The package gets a copy stripped first and sealed after.
set(CPACK_STRIP_FILES ON)
if(TARGET kestrum AND TARGET append_crc AND CMAKE_OBJCOPY)
  set(packaged_kestrum ${CMAKE_BINARY_DIR}/packaging/kestrum)
  add_custom_command(OUTPUT ${packaged_kestrum}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    # The options Debian's own packaging uses; the old trailer, outside every section, goes too.
    COMMAND ${CMAKE_OBJCOPY} --strip-unneeded --remove-section=.comment --remove-section=.note
            $<TARGET_FILE:kestrum> ${packaged_kestrum}
    COMMAND append_crc ${packaged_kestrum}
    DEPENDS kestrum append_crc
    VERBATIM)
  add_custom_target(kestrum_packaged ALL DEPENDS ${packaged_kestrum})
  # Run by CPack once it has installed into its staging directory.
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/stage_kestrum.cmake
    "file(COPY_FILE \"${packaged_kestrum}\"\n"
    "  \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}\${CPACK_PACKAGING_INSTALL_PREFIX}/bin/kestrum\")\n")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/stage_kestrum.cmake)
endif()
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The package test reads the configured pages and packs the stripped kestrum.
if(TARGET kestrum_tests)
  add_dependencies(kestrum_tests kestrum_docs)
  if(TARGET kestrum_packaged)
    add_dependencies(kestrum_tests kestrum_packaged)
  endif()
endif()
