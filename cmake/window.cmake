# SPDX-License-Identifier: GPL-3.0-or-later
# The window: a library of its parts, the vendrix program and its Qt tests.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

file(GLOB UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
list(REMOVE_ITEM UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/main.cpp)
add_library(vendrix_ui STATIC ${UI_SOURCES})
set_target_properties(vendrix_ui PROPERTIES AUTOMOC ON)
# Qt's widget headers are most of each window file's compile time: parsed once.
target_precompile_headers(vendrix_ui PRIVATE <QtWidgets>)
vendrix_header_view(vendrix_ui ui)
target_link_libraries(vendrix_ui PUBLIC vendrix_core Qt6::Widgets)
# The package's icons, built in for the window's icon.
set(VENDRIX_ICON_FILES)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND VENDRIX_ICON_FILES packaging/icons/${size}x${size}/org.vendrix.Vendrix.png)
endforeach()
qt_add_resources(vendrix_ui window_icons PREFIX /icons BASE packaging/icons FILES ${VENDRIX_ICON_FILES})

add_executable(vendrix ui/main.cpp)
target_link_libraries(vendrix PRIVATE vendrix_ui)

# One Qt Test program per tests/ui/*_test.cpp, run without a display.
file(GLOB UI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/*_test.cpp)
foreach(src ${UI_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(ui_${name} ${src})
  set_target_properties(ui_${name} PROPERTIES AUTOMOC ON)
  target_compile_options(ui_${name} PRIVATE ${VENDRIX_TEST_COMPILE_OPTIONS})
  target_include_directories(ui_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui ${CMAKE_CURRENT_SOURCE_DIR}/tests/support)
  target_link_libraries(ui_${name} PRIVATE vendrix_ui vendrix_testkit Qt6::Test)
  target_compile_definitions(ui_${name} PRIVATE VENDRIX_WINDOW_PATH="$<TARGET_FILE:vendrix>")
  add_dependencies(ui_${name} vendrix)
  add_test(NAME ui_${name} COMMAND ui_${name})
  set_tests_properties(ui_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endforeach()
