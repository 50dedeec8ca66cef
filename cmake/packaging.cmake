# Manual pages, documents and the Debian packages.
#
#   cmake --build build --target package    # build/kestrum_<version>-<revision>_<arch>.deb
#                                            # build/kestrum-dos_<version>-<revision>_all.deb
#
# The packages are made by CPack's DEB generator from what `cmake --install` installs, under
# /usr: the component kestrum (the programs, their pages and documents) is the package kestrum,
# the component dos (KESTRUM.EXE and KSCAN.EXE, when the DOS build made them) the package
# kestrum-dos, for every architecture.  Both are reproducible: every date in them is the time
# of the newest entry of packaging/changelog (SOURCE_DATE_EPOCH, unless the environment sets
# it), and everything compressed is compressed without a name or time stamp.
include(GNUInstallDirs)

find_program(KESTRUM_GZIP gzip)

# Installs a document into the directory given, compressed when it is larger than 4 KB (as
# Debian wants its documents), under NAME when one is given.
function(kestrum_install_doc file component destination)
  cmake_parse_arguments(PARSE_ARGV 3 doc "" "NAME" "")
  get_filename_component(name ${file} NAME)
  if(doc_NAME)
    set(name ${doc_NAME})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(SIZE ${file} size)
  if(size GREATER 4096 AND KESTRUM_GZIP)
    string(MAKE_C_IDENTIFIER "${component}/${name}" key)
    set(out ${CMAKE_BINARY_DIR}/packaging/doc/${component}/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/doc/${component}
      COMMAND ${KESTRUM_GZIP} -9nc ${file} > ${out}
      DEPENDS ${file})
    add_custom_target(kestrum_doc_${key} ALL DEPENDS ${out})
    install(FILES ${out} DESTINATION ${destination} COMPONENT ${component})
  else()
    install(FILES ${file} DESTINATION ${destination} COMPONENT ${component} RENAME ${name})
  endif()
endfunction()

# The pages name the project's version in their footer, as `man -l man/kestrum.1` shows it in
# the source tree: the configuration stops when a page names another one.
set(KESTRUM_MAN_PAGES kestrum.1 kestrum-scan.1)
set(man_outputs)
foreach(page IN LISTS KESTRUM_MAN_PAGES)
  set(source ${CMAKE_SOURCE_DIR}/man/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} title REGEX "^\\.TH ")
  if(NOT title MATCHES "\"Kestrum ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "man/${page}: its .TH line should name \"Kestrum ${PROJECT_VERSION}\", "
                        "the project's version: ${title}")
  endif()
  if(KESTRUM_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${KESTRUM_GZIP} -9nc ${source} > ${CMAKE_BINARY_DIR}/man/${page}.gz
      DEPENDS ${source})
    list(APPEND man_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
  else()
    list(APPEND man_outputs ${source})
  endif()
endforeach()
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian changelog, always compressed, in each package's document directory.
set(debian_changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_changelog})
if(KESTRUM_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${KESTRUM_GZIP} -9nc ${debian_changelog} > ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    DEPENDS ${debian_changelog})
  set(debian_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
endif()
add_custom_target(kestrum_docs ALL DEPENDS ${man_outputs} ${debian_changelog})

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc)
kestrum_install_doc(${CMAKE_SOURCE_DIR}/README.md kestrum ${doc_dir}/kestrum)
kestrum_install_doc(${CMAKE_SOURCE_DIR}/packaging/README.Debian kestrum ${doc_dir}/kestrum)
kestrum_install_doc(${CMAKE_SOURCE_DIR}/doc/kestrum-scan.schema.json kestrum ${doc_dir}/kestrum)
install(FILES packaging/copyright ${debian_changelog} DESTINATION ${doc_dir}/kestrum)
install(FILES packaging/kestrum.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrum)

# The MS-DOS programs, for DOSBox users and DOS machines, when the DOS build made them.  They
# are installed as they are: KESTRUM.EXE carries its own CRC-32 trailer.
if(TARGET dos_programs)
  install(FILES ${CMAKE_BINARY_DIR}/dos/KESTRUM.EXE ${CMAKE_BINARY_DIR}/dos/KSCAN.EXE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrum/dos
    COMPONENT dos)
  install(FILES packaging/copyright ${debian_changelog} DESTINATION ${doc_dir}/kestrum-dos
    COMPONENT dos)
  install(FILES packaging/kestrum-dos.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrum-dos
    COMPONENT dos)
endif()

set(KESTRUM_PACKAGE_MAINTAINER "The Kestrum Developers <packages@kestrum.invalid>"
  CACHE STRING "The Maintainer of the Debian package")
# The package's Debian revision: its version is <project version>-<revision>.  packaging/changelog
# has an entry for it.
set(KESTRUM_PACKAGE_REVISION 1 CACHE STRING "The Debian revision of the package")

# The time of the changelog's newest entry, from its trailer line
# (" -- NAME <ADDRESS>  Wed, 23 Dec 2026 16:00:00 +0000"), in seconds since 1970.
function(kestrum_changelog_time changelog out)
  file(STRINGS ${changelog} trailers REGEX "^ -- ")
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES
     "  [A-Z][a-z][a-z], +([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: no date in the newest entry's trailer: ${trailer}")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  set(year ${CMAKE_MATCH_3})
  math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  # Days since 1970-01-01 of a date in the proleptic Gregorian calendar, with years counted from
  # March so that the leap day ends a year.
  if(month LESS 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR shifted "(${month} + 10) % 12")
  math(EXPR era "${year} / 400")
  math(EXPR yoe "${year} - ${era} * 400")
  math(EXPR doy "(153 * ${shifted} + 2) / 5 + ${day} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR seconds "${days} * 86400 + ${clock} - ${offset}")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()
kestrum_changelog_time(${CMAKE_SOURCE_DIR}/packaging/changelog KESTRUM_SOURCE_DATE_EPOCH)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VENDOR "The Kestrum Developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTRUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRUM_PACKAGE_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kestrum)
if(TARGET dos_programs)
  list(APPEND CPACK_COMPONENTS_ALL dos)
endif()

# Each package's description begins with its summary line.
set(CPACK_DEBIAN_KESTRUM_PACKAGE_NAME kestrum)
set(CPACK_DEBIAN_KESTRUM_DESCRIPTION
  "finds and removes the TarnVirus.1303 virus in DOS program files\n"
  "Kestrum searches COM, EXE, SYS, BIN and OBJ program files for one virus,\n"
  "TarnVirus.1303, and repairs every file that carries it, changing exactly what\n"
  "the virus changed.\n"
  "\n"
  "kestrum is the interactive scanner, a full-screen MS-DOS program shown in\n"
  "the terminal, and kestrum-scan is the unattended scanner for scripts, with text\n"
  "or JSON output.  The MS-DOS programs are in the package kestrum-dos.")
string(JOIN "" CPACK_DEBIAN_KESTRUM_DESCRIPTION ${CPACK_DEBIAN_KESTRUM_DESCRIPTION})
# Depends: from the libraries the programs are linked with, by dpkg-shlibdeps.  The speaker's
# tones: SDL2 is loaded when the first tone sounds; without it the programs run silently.
set(CPACK_DEBIAN_KESTRUM_PACKAGE_SHLIBDEPS ON)
# kestrum-scan loads libarchive when it meets the first archive, and both programs load nettle
# when they make a backup's first hash, so dpkg-shlibdeps does not see them; without libarchive
# every archive is an error, without nettle every backup.
set(CPACK_DEBIAN_KESTRUM_PACKAGE_DEPENDS "libarchive13, libnettle8")
set(CPACK_DEBIAN_KESTRUM_PACKAGE_RECOMMENDS libsdl2-2.0-0)
# kestrum-dos is built wherever the DOS build runs and installs on every architecture, so it is
# suggested even where this build could not make it.
set(CPACK_DEBIAN_KESTRUM_PACKAGE_SUGGESTS kestrum-dos)

set(CPACK_DEBIAN_DOS_PACKAGE_NAME kestrum-dos)
set(CPACK_DEBIAN_DOS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOS_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DOS_PACKAGE_SUGGESTS dosbox)
set(CPACK_DEBIAN_DOS_DESCRIPTION
  "TarnVirus.1303 scanner for MS-DOS (KESTRUM.EXE, KSCAN.EXE)\n"
  "The MS-DOS programs of Kestrum, which finds and removes one virus,\n"
  "TarnVirus.1303, in DOS program files: KESTRUM.EXE, the full-screen scanner,\n"
  "and KSCAN.EXE, the unattended one.  They run in DOSBox or on a DOS machine\n"
  "(a 386 or later, MS-DOS 3.0 or later) and are installed in\n"
  "/usr/share/kestrum/dos.")
string(JOIN "" CPACK_DEBIAN_DOS_DESCRIPTION ${CPACK_DEBIAN_DOS_DESCRIPTION})

# Read by cpack before it packs: the packages' dates, unless the environment gives them.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/cpack_project.cmake
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} ${KESTRUM_SOURCE_DATE_EPOCH})\n"
  "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_project.cmake)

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
  # Run by CPack once it has installed into its staging directory, which holds a directory for
  # each component.
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/stage_kestrum.cmake
    "set(staged \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}/kestrum\${CPACK_PACKAGING_INSTALL_PREFIX}/bin/kestrum\")\n"
    "if(NOT EXISTS \"\${staged}\")\n"
    "  message(FATAL_ERROR \"no \${staged} to replace with the stripped kestrum\")\n"
    "endif()\n"
    "file(COPY_FILE \"${packaged_kestrum}\" \"\${staged}\")\n")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/stage_kestrum.cmake)
endif()
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The package test packs the stripped kestrum and the pages.
if(TARGET kestrum_tests)
  add_dependencies(kestrum_tests kestrum_docs)
  if(TARGET kestrum_packaged)
    add_dependencies(kestrum_tests kestrum_packaged)
  endif()
endif()
