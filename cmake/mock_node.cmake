# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the real libusb path: the built programs drive CH341A bridges
# behind mocked device nodes (umockdev). They run in their own program, started
# with the umockdev preload library, which the programs they start inherit.
# Without umockdev they are reported as skipped, with the reason.
pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
find_library(UMOCKDEV_PRELOAD NAMES libumockdev-preload.so.0)

if(UMOCKDEV_FOUND AND UMOCKDEV_PRELOAD)
  file(GLOB MOCK_NODE_SOURCES CONFIGURE_DEPENDS tests/mock_node/*.cpp)
  add_executable(vendrix_mock_node_tests ${MOCK_NODE_SOURCES})
  target_compile_options(vendrix_mock_node_tests PRIVATE ${VENDRIX_TEST_COMPILE_OPTIONS})
  target_include_directories(vendrix_mock_node_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/support)
  target_link_libraries(vendrix_mock_node_tests PRIVATE vendrix_ui vendrix_core vendrix_testkit PkgConfig::UMOCKDEV GTest::gtest GTest::gtest_main
                        ${CMAKE_DL_LIBS})
  target_compile_definitions(vendrix_mock_node_tests PRIVATE VENDRIX_CLI_PATH="$<TARGET_FILE:vendrix-cli>"
    VENDRIX_SAMPLES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../shared/samples")
  add_dependencies(vendrix_mock_node_tests vendrix-cli)

  # AddressSanitizer's runtime must be the first library loaded.
  set(MOCK_NODE_PRELOAD ${UMOCKDEV_PRELOAD})
  if(VENDRIX_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(MOCK_NODE_PRELOAD "${ASAN_RUNTIME}:${UMOCKDEV_PRELOAD}")
  endif()
  vendrix_add_gtests(vendrix_mock_node_tests ENVIRONMENT "LD_PRELOAD=${MOCK_NODE_PRELOAD}" TIMEOUT 300)
else()
  set(MOCK_NODE_SKIP "umockdev (packages umockdev and libumockdev-dev) is not installed: the tests of the real USB path through mocked device nodes are skipped; scripts/install-deps.sh installs it")
  message(STATUS "${MOCK_NODE_SKIP}")
  add_test(NAME mock_node_tests_skipped COMMAND sh -c "echo \"$1\"; exit 77" sh "${MOCK_NODE_SKIP}")
  set_tests_properties(mock_node_tests_skipped PROPERTIES SKIP_RETURN_CODE 77)
endif()
