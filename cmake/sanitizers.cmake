# SPDX-License-Identifier: GPL-3.0-or-later
# VENDRIX_SANITIZE: every target of the build, whoever adds it, compiled and
# linked with AddressSanitizer and UndefinedBehaviorSanitizer. Any report
# ends the program with a failure, so a test that trips one fails.
option(VENDRIX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VENDRIX_SANITIZE)
  set(VENDRIX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VENDRIX_SANITIZER_FLAGS})
  add_link_options(${VENDRIX_SANITIZER_FLAGS})
endif()
