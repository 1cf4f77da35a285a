# Installing yol: the program, its own help file, its manual page and its
# README, in the places GNUInstallDirs gives them, and a Debian package of
# the same files (cpack -G DEB in the build tree).
include(GNUInstallDirs)

install(TARGETS yol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET yol_help)
  install(FILES ${CMAKE_BINARY_DIR}/ZARERAVA.RAV DESTINATION ${CMAKE_INSTALL_DATADIR}/yol)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/doc/yol.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The program finds its help file in the data directory from where it
# lies, so an install (or a package) works wherever its tree is unpacked:
# the way from the binaries to the data is built in, not the prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  set(YOL_DATA_FROM_BINARIES "${CMAKE_INSTALL_DATADIR}/yol")
else()
  file(RELATIVE_PATH YOL_DATA_FROM_BINARIES /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_DATADIR}/yol)
endif()
set(YOL_SELFPATH_SOURCE ${YOL_PLATFORM_SOURCES})
list(FILTER YOL_SELFPATH_SOURCE INCLUDE REGEX "/platform/selfpath\\.cpp$")
if(NOT YOL_SELFPATH_SOURCE)
  message(FATAL_ERROR "platform/selfpath.cpp is not among the sources: it needs YOL_DATA_FROM_BINARIES")
endif()
set_property(SOURCE ${YOL_SELFPATH_SOURCE} APPEND PROPERTY
             COMPILE_DEFINITIONS YOL_DATA_FROM_BINARIES="${YOL_DATA_FROM_BINARIES}")

set(YOL_PACKAGE_MAINTAINER "The yol developers <yol@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yol)
set(CPACK_PACKAGE_VENDOR "The yol developers")
set(CPACK_PACKAGE_CONTACT "${YOL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeper and full-screen reader of compressed help files")
set(CPACK_PACKAGE_DESCRIPTION
    "yol keeps help files: archives whose entries are text topics and any other
files, each stored, run-length packed, Huffman squeezed or LZW crunched,
whichever is smallest, guarded by a CRC-16 and optionally garbled with a
password. It adds, updates, deletes, lists, tests and extracts entries,
spreads a help file over a set of diskettes and back, runs a program stored
in one, and shows any topic full-screen in a pager. Its short layout is the
classic archive layout of 27-byte entry headers, so it reads and writes such
archives too.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(YOL_TESTS)
  # Installs into a scratch prefix and runs the installed program from
  # elsewhere: it must find its own help file.
  add_test(NAME install.runs_from_anywhere
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
  find_program(YOL_GROFF groff)
  if(YOL_GROFF)
    add_test(NAME install.manual_page
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/manual_page_test.sh ${CMAKE_SOURCE_DIR}
                     ${PROJECT_VERSION})
  endif()
  # The package is the release's: it is not made of a sanitizer build.
  find_program(YOL_DPKG_DEB dpkg-deb)
  find_program(YOL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(YOL_DPKG_DEB AND YOL_DPKG_SHLIBDEPS AND NOT YOL_SANITIZE AND NOT YOL_TSAN AND NOT YOL_FUZZ)
    add_test(NAME install.debian_package
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR})
  endif()
endif()
