# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules (GNU install dirs): the programs, the udev rule, the menu entry
# with its icons and AppStream metadata, the manual pages, the bash
# completion and the ISSP decoder for sigrok. The window's files go in only
# when the window is built.

include(GNUInstallDirs)

set(VENDRIX_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(VENDRIX_APP_ID org.vendrix.Vendrix)
# The day this version was released, for the AppStream metadata.
set(VENDRIX_RELEASE_DATE 2026-12-17)

install(TARGETS vendrix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed as Debian wants them.
set(vendrix_man_pages vendrix-cli.1)
if(TARGET vendrix)
  list(APPEND vendrix_man_pages vendrix.1)
endif()
foreach(page ${vendrix_man_pages})
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${VENDRIX_PACKAGING_DIR}/man/${page} > ${compressed}
    DEPENDS ${VENDRIX_PACKAGING_DIR}/man/${page}
    VERBATIM)
  list(APPEND vendrix_compressed_man_pages ${compressed})
endforeach()
add_custom_target(vendrix_man_pages ALL DEPENDS ${vendrix_compressed_man_pages})
install(FILES ${vendrix_compressed_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The parts file: where users see how to add a part, and where parts a
# vendor document names can be added without a rebuild.
install(FILES ${VENDRIX_PACKAGING_DIR}/parts/parts DESTINATION ${CMAKE_INSTALL_DATADIR}/vendrix)

# One completion file serves both programs; bash-completion loads it by the
# command's name, so the window's name is a link to it.
set(vendrix_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${VENDRIX_PACKAGING_DIR}/completion/vendrix-cli DESTINATION ${vendrix_completion_dir})

# The ISSP decoder for sigrok, where libsigrokdecode looks for decoders
# (PREFIX/share/libsigrokdecode/decoders: sigrok-cli and PulseView find it).
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/sigrok/issp
        DESTINATION ${CMAKE_INSTALL_DATADIR}/libsigrokdecode/decoders
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# The udev rule. Where udev reads it depends on the prefix, known for certain
# only at install time (a package is installed under /usr whatever the build
# was configured with), so the install step chooses; see install_udev_rule.cmake.
set(VENDRIX_UDEV_RULES_DIR "" CACHE PATH
  "Folder for the udev rule (empty: /usr/lib/udev/rules.d for prefix /usr, /etc/udev/rules.d for /usr/local, else PREFIX/lib/udev/rules.d)")
install(CODE "
  set(VENDRIX_UDEV_RULE \"${VENDRIX_PACKAGING_DIR}/udev/60-vendrix-ch341a.rules\")
  set(VENDRIX_UDEV_RULES_DIR \"${VENDRIX_UDEV_RULES_DIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_udev_rule.cmake)

# Made in every build, so that scripts/check-package.sh can validate it.
configure_file(${VENDRIX_PACKAGING_DIR}/desktop/${VENDRIX_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${VENDRIX_APP_ID}.metainfo.xml @ONLY)

if(TARGET vendrix)
  install(TARGETS vendrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    file(CREATE_LINK vendrix-cli \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${vendrix_completion_dir}/vendrix\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${vendrix_completion_dir}/vendrix\")
  ")
  install(FILES ${VENDRIX_PACKAGING_DIR}/desktop/${VENDRIX_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VENDRIX_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${VENDRIX_PACKAGING_DIR}/icons/${VENDRIX_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${VENDRIX_PACKAGING_DIR}/icons/${size}x${size}/${VENDRIX_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
