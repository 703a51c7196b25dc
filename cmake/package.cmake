# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by CPack: `cmake --build build --target package`
# (or `make package` at the top) writes build/vendrix_VERSION_ARCH.deb.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vendrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vendrix")
set(CPACK_PACKAGE_CONTACT "Vendrix maintainers <maintainers@vendrix.invalid>" CACHE STRING
    "Maintainer named in the package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programmer for PSoC 1 microcontrollers through a CH341A USB bridge")
if(TARGET vendrix)
  set(vendrix_package_programs "the window (vendrix), the command line (vendrix-cli)")
else()
  set(vendrix_package_programs "the command line (vendrix-cli)")
endif()
# Debian wants every line of it within 80 columns, whichever programs it names.
set(CPACK_PACKAGE_DESCRIPTION
"Vendrix identifies, reads, verifies, programs and erases Cypress PSoC 1
microcontrollers (CY8C21, CY8C22, CY8C24, CY8C27 and CY8C29 families) over
their two-wire ISSP interface through a CH341A USB bridge board. It loads and
saves Intel HEX, hex ROM listings, raw binary and flash security listings.

The package holds ${vendrix_package_programs},
a udev rule that gives the logged-in user access to the bridge, and an ISSP
protocol decoder for sigrok (PulseView, sigrok-cli).")

# What Debian wants beside every package: its copyright and licence, and its
# changelog, made from CHANGELOG.md in Debian's format (a native package: changelog.gz).
set(vendrix_changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog)
add_custom_command(OUTPUT ${vendrix_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/doc
  COMMAND awk -v package=${CPACK_PACKAGE_NAME} -v maintainer=${CPACK_PACKAGE_CONTACT}
          -f ${VENDRIX_PACKAGING_DIR}/debian/changelog.awk ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md > ${vendrix_changelog}
  COMMAND gzip -9 -n -f ${vendrix_changelog}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${VENDRIX_PACKAGING_DIR}/debian/changelog.awk
  VERBATIM)
add_custom_target(vendrix_changelog ALL DEPENDS ${vendrix_changelog}.gz)
install(FILES ${VENDRIX_PACKAGING_DIR}/debian/copyright ${vendrix_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)              # vendrix_1.20_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)               # Qt 6, libusb, libc from the binaries
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS udev)
# The ISSP decoder it carries runs in them (vendrix-cli --vcd).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseview | sigrok-cli")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install into the package's root as into /, so the udev rule's folder is
# chosen for the prefix /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

include(CPack)
