# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per source folder (a layer). A layer sees the headers of
# its own folder and of the layers it links, nothing else: each layer puts its
# headers, under their folder, in a view of its own in the build tree, and only
# that view is on its users' include path. So a header of a layer above or
# beside it is not found, and a wrong-way include fails to compile.
set(VENDRIX_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layers)
set(VENDRIX_LAYERS)

# vendrix_header_view(TARGET FOLDER): TARGET and its users see FOLDER's headers.
function(vendrix_header_view target folder)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  set(view ${VENDRIX_LAYER_VIEWS}/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view}/${folder})
  foreach(header ${headers})
    get_filename_component(file_name ${header} NAME)
    file(CREATE_LINK ${header} ${view}/${folder}/${file_name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
endfunction()

# vendrix_layer(NAME FOLDER [PUBLIC libs...] [PRIVATE libs...])
function(vendrix_layer name folder)
  cmake_parse_arguments(LAYER "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  vendrix_header_view(${name} ${folder})
  target_link_libraries(${name} PUBLIC ${LAYER_PUBLIC} PRIVATE ${LAYER_PRIVATE})
  set(VENDRIX_LAYERS ${VENDRIX_LAYERS} ${name} PARENT_SCOPE)
endfunction()

# From the bottom up; each names only the layers below it that it uses.
vendrix_layer(vendrix_common common)
target_include_directories(vendrix_common PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(common/version.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/common/version.h @ONLY)
vendrix_layer(vendrix_image image PUBLIC vendrix_common)
vendrix_layer(vendrix_link link PUBLIC Threads::Threads)
vendrix_layer(vendrix_usb link/usb PUBLIC vendrix_link PRIVATE PkgConfig::LIBUSB)
vendrix_layer(vendrix_issp issp PUBLIC vendrix_link vendrix_common)
vendrix_layer(vendrix_target target PUBLIC vendrix_issp vendrix_image vendrix_usb)
# The parts file shipped with the program is read from where it is installed.
include(GNUInstallDirs)
target_compile_definitions(vendrix_target PRIVATE VENDRIX_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/vendrix")
vendrix_layer(vendrix_sim_psoc1 sim/psoc1 PUBLIC vendrix_target)
vendrix_layer(vendrix_sim_board sim/board PUBLIC vendrix_sim_psoc1 vendrix_usb)
vendrix_layer(vendrix_sim_ch341 sim/ch341 PUBLIC vendrix_sim_board)
vendrix_layer(vendrix_app app PUBLIC vendrix_sim_ch341 vendrix_target)
# What only tests, benchmarks and fuzz harnesses use; the programs never link it.
vendrix_layer(vendrix_testkit testkit PUBLIC vendrix_sim_ch341)

# Everything the window and the command line build on.
add_library(vendrix_core INTERFACE)
target_link_libraries(vendrix_core INTERFACE vendrix_app)
