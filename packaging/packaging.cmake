# SPDX-License-Identifier: GPL-2.0-or-later
# Installation: the one list of the files lpterm installs. `cmake --install`
# (any prefix, with or without DESTDIR) installs them, and so does the Debian
# package, whose dh_auto_install runs these rules (debian/): both programs,
# their manual pages and bash completion, and under the doc folder the users'
# README (docs/README.user), the copyright, the changelog and the examples,
# the tmpfiles.d entry that makes the lock folder /run/lpterm at boot, and
# the udev rule that lets the user at the seat open the USB bridges.
# A file the package should hold is a line here.
#
# The manual page gets the project's version in its .TH line here, and is
# gzipped with the changelog at build time with -9n, so their bytes do not
# depend on when they were built; the lpterm-sim page and completion are
# links to the lpterm ones.

include(GNUInstallDirs)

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

set(LPTERM_BUILT_MAN_PAGE ${lpterm_pkg_dir}/man/lpterm.1)
configure_file(${PROJECT_SOURCE_DIR}/docs/lpterm.1 ${LPTERM_BUILT_MAN_PAGE} @ONLY)
lpterm_gzip(${LPTERM_BUILT_MAN_PAGE} lpterm.1)
lpterm_gzip(${PROJECT_SOURCE_DIR}/debian/changelog changelog)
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
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${lpterm_pkg_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lpterm.tmpfiles
  DESTINATION lib/tmpfiles.d RENAME lpterm.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-lpterm-ftdi.rules DESTINATION lib/udev/rules.d)
install(FILES examples/README.txt examples/UPLOAD.APL examples/DEMO.APL
  examples/FAST.TUR examples/HELLO.BAS
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
