# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at install time: puts the udev rule where udev reads it for this
# prefix. udev reads /usr/lib/udev/rules.d (the distribution's) and
# /etc/udev/rules.d (the administrator's), never /usr/local.
if(VENDRIX_UDEV_RULES_DIR)
  set(rules_dir "${VENDRIX_UDEV_RULES_DIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(rules_dir "/usr/lib/udev/rules.d")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(rules_dir "/etc/udev/rules.d")
else()
  set(rules_dir "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d")
  message(STATUS "The udev rule is not where udev reads it: copy it to /etc/udev/rules.d for access to the "
                 "CH341A without root")
endif()

# file(INSTALL) puts DESTDIR in front and records the file in the install manifest.
file(INSTALL "${VENDRIX_UDEV_RULE}" DESTINATION "${rules_dir}")
if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "To apply the udev rule now: udevadm control --reload-rules && udevadm trigger")
endif()
