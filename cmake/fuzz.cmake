# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz harnesses of the image readers, the buffer view, the save-and-reload
# round trip, whole target commands over a faulty USB bus and the USB-level
# CH341A emulator (fuzz/*.cpp). Every build makes a replay program per harness and
# registers it as a test that feeds it the seed corpus and every past
# finding. VENDRIX_FUZZ (clang only) adds the libFuzzer programs fuzz_<name>.
option(VENDRIX_FUZZ "Build the libFuzzer harnesses (needs clang)" OFF)

set(VENDRIX_FUZZ_HARNESSES
  read_intel_hex read_hex_rom read_binary_image read_flash_security listing round_trip
  usb_commands usb_emulator_packets)

add_library(vendrix_fuzz_support STATIC fuzz/fuzz_support.cpp)
vendrix_header_view(vendrix_fuzz_support fuzz)
target_link_libraries(vendrix_fuzz_support PUBLIC vendrix_core vendrix_testkit)

if(VENDRIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VENDRIX_FUZZ needs clang (CXX=clang++)")
  endif()
  # Coverage feedback from the code under test, not only from the harness.
  foreach(layer ${VENDRIX_LAYERS})
    target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  target_compile_options(vendrix_fuzz_support PRIVATE -fsanitize=fuzzer-no-link)
  add_custom_target(fuzz_all)
endif()

foreach(harness ${VENDRIX_FUZZ_HARNESSES})
  add_executable(replay_${harness} fuzz/${harness}.cpp fuzz/replay_main.cpp)
  target_link_libraries(replay_${harness} PRIVATE vendrix_fuzz_support)
  add_test(NAME fuzz_replay_${harness}
           COMMAND replay_${harness}
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${harness}
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/findings/${harness})
  if(VENDRIX_FUZZ)
    add_executable(fuzz_${harness} fuzz/${harness}.cpp)
    target_link_libraries(fuzz_${harness} PRIVATE vendrix_fuzz_support)
    target_compile_options(fuzz_${harness} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${harness} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all fuzz_${harness})
  endif()
endforeach()

# One libFuzzer program per target command over the same hostile bus: each
# spends its whole run on its command. Their findings replay through
# usb_commands with the command's number put in front.
set(VENDRIX_FUZZ_COMMANDS identify read verify program erase checksum secure)
if(VENDRIX_FUZZ)
  set(command_number 0)
  foreach(command ${VENDRIX_FUZZ_COMMANDS})
    add_executable(fuzz_usb_${command} fuzz/usb_commands.cpp)
    target_link_libraries(fuzz_usb_${command} PRIVATE vendrix_fuzz_support)
    target_compile_definitions(fuzz_usb_${command} PRIVATE VENDRIX_FUZZ_COMMAND=${command_number})
    target_compile_options(fuzz_usb_${command} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_usb_${command} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all fuzz_usb_${command})
    math(EXPR command_number "${command_number} + 1")
  endforeach()
endif()
