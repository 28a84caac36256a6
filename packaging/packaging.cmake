# SPDX-License-Identifier: GPL-2.0-or-later
# Installation and the Debian package. `cmake --install` (any prefix, with
# or without DESTDIR) and `cpack` install the same set: both programs, their
# manual pages and bash completion, and under the doc folder the users'
# README (docs/README.user), the copyright, the changelog and the examples,
# the tmpfiles.d entry that makes the lock folder /run/lpterm at boot, and
# the udev rule that lets the user at the seat open the USB bridges.
# The manual pages and the changelog are gzipped at build time with -9n, so
# their bytes do not depend on when they were built; the lpterm-sim page and
# completion are links to the lpterm ones.

include(GNUInstallDirs)

set(LPTERM_MAINTAINER "lpterm developers <lpterm@example.org>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\"")

find_program(LPTERM_GZIP gzip REQUIRED)
set(lpterm_pkg_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${lpterm_pkg_dir})

# lpterm_gzip(SOURCE NAME): NAME.gz in the packaging build folder.
function(lpterm_gzip source name)
  set(plain ${lpterm_pkg_dir}/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${LPTERM_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()

lpterm_gzip(${PROJECT_SOURCE_DIR}/docs/lpterm.1 lpterm.1)
lpterm_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(lpterm_packaging_files ALL
  DEPENDS ${lpterm_pkg_dir}/lpterm.1.gz ${lpterm_pkg_dir}/changelog.gz)
file(CREATE_LINK lpterm.1.gz ${lpterm_pkg_dir}/lpterm-sim.1.gz SYMBOLIC)
file(MAKE_DIRECTORY ${lpterm_pkg_dir}/completions)
file(CREATE_LINK lpterm ${lpterm_pkg_dir}/completions/lpterm-sim SYMBOLIC)

install(TARGETS lpterm lpterm-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${lpterm_pkg_dir}/lpterm.1.gz ${lpterm_pkg_dir}/lpterm-sim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/lpterm ${lpterm_pkg_dir}/completions/lpterm-sim
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/docs/README.user DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${lpterm_pkg_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lpterm.tmpfiles
  DESTINATION lib/tmpfiles.d RENAME lpterm.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-lpterm-ftdi.rules DESTINATION lib/udev/rules.d)
install(FILES examples/README.txt examples/UPLOAD.APL examples/DEMO.APL
  examples/FAST.TUR examples/HELLO.BAS
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lpterm)
set(CPACK_PACKAGE_CONTACT "${LPTERM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LPTERM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard and file store for a small computer on the parallel port")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "lpterm makes the PC the keyboard and file store of a small computer wired to
its parallel printer port. lpterm-sim runs it on a built-in simulated device.")
include(CPack)
