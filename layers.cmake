# SPDX-License-Identifier: GPL-2.0-or-later
# The core as one library per layer, top down: cli, terminal, files, link,
# platform; the simulated device (platform/sim) beside platform. Each layer
# links only the layers below it, and compiles against an include root of its
# own that holds only its folder and the folders below, so an include that
# climbs does not build.

set(LPTERM_INCLUDE_ROOTS ${CMAKE_CURRENT_BINARY_DIR}/include_roots)

# platform/ without sim/: what every layer but the sim and cli may see.
file(GLOB LPTERM_PLATFORM_ENTRIES CONFIGURE_DEPENDS LIST_DIRECTORIES true
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/*)
list(FILTER LPTERM_PLATFORM_ENTRIES EXCLUDE REGEX "/platform/sim$")

# lpterm_include_root(NAME WITH_SIM WITH_LINUX FOLDER...): builds
# include_roots/NAME with platform/ (its headers, linux/ if WITH_LINUX, sim/
# if WITH_SIM) and a link to each FOLDER of the source tree.
function(lpterm_include_root name with_sim with_linux)
  set(root ${LPTERM_INCLUDE_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/platform)
  foreach(entry ${LPTERM_PLATFORM_ENTRIES})
    get_filename_component(leaf ${entry} NAME)
    if(leaf STREQUAL "linux" AND NOT with_linux)
      continue()
    endif()
    file(CREATE_LINK ${entry} ${root}/platform/${leaf} SYMBOLIC)
  endforeach()
  if(with_sim)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/platform/sim ${root}/platform/sim SYMBOLIC)
  endif()
  foreach(folder ${ARGN})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
endfunction()

# lpterm_layer(TARGET ROOT SOURCES...): a static library of one layer that
# sees only include_roots/ROOT.
function(lpterm_layer target root)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PRIVATE ${LPTERM_INCLUDE_ROOTS}/${root})
  # Position-independent, so that the QEMU test's preloaded device can link it.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

function(lpterm_layer_sources var)
  set(globs)
  foreach(folder ${ARGN})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

lpterm_include_root(platform OFF ON)
lpterm_include_root(sim ON OFF)
lpterm_include_root(link OFF ON link)
lpterm_include_root(files OFF ON link files)
lpterm_include_root(terminal OFF ON link files terminal)
lpterm_include_root(cli ON ON link files terminal cli)

lpterm_layer_sources(LPTERM_PLATFORM_SOURCES platform platform/linux)
# The USB bridge's calls: over libftdi1, or none (LPTERM_FTDI).
list(FILTER LPTERM_PLATFORM_SOURCES EXCLUDE REGEX "/platform/linux/(real|no)_ftdi_calls\\.cpp$")
if(LPTERM_FTDI)
  list(APPEND LPTERM_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/real_ftdi_calls.cpp)
else()
  list(APPEND LPTERM_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/no_ftdi_calls.cpp)
endif()
lpterm_layer(lpterm_platform platform ${LPTERM_PLATFORM_SOURCES})
if(LPTERM_FTDI)
  target_link_libraries(lpterm_platform PUBLIC PkgConfig::LIBFTDI1)
endif()

lpterm_layer_sources(LPTERM_SIM_SOURCES platform/sim)
lpterm_layer(lpterm_sim sim ${LPTERM_SIM_SOURCES})
target_link_libraries(lpterm_sim PUBLIC lpterm_platform)

lpterm_layer_sources(LPTERM_LINK_SOURCES link)
lpterm_layer(lpterm_link link ${LPTERM_LINK_SOURCES})
target_link_libraries(lpterm_link PUBLIC lpterm_platform)

lpterm_layer_sources(LPTERM_FILES_SOURCES files)
lpterm_layer(lpterm_files files ${LPTERM_FILES_SOURCES})
target_link_libraries(lpterm_files PUBLIC lpterm_link)

lpterm_layer_sources(LPTERM_TERMINAL_SOURCES terminal)
lpterm_layer(lpterm_terminal terminal ${LPTERM_TERMINAL_SOURCES})
target_link_libraries(lpterm_terminal PUBLIC lpterm_files)

lpterm_layer_sources(LPTERM_CLI_SOURCES cli)
list(FILTER LPTERM_CLI_SOURCES EXCLUDE REGEX "/cli/lpterm(_sim)?\\.cpp$")
lpterm_layer(lpterm_cli cli ${LPTERM_CLI_SOURCES})
target_link_libraries(lpterm_cli PUBLIC lpterm_terminal lpterm_sim)
target_compile_definitions(lpterm_cli PRIVATE LPTERM_VERSION="${PROJECT_VERSION}")

# The whole core, for the programs, tests, benchmarks and the QEMU test,
# which include from the top of the source tree.
add_library(lpterm_core INTERFACE)
target_link_libraries(lpterm_core INTERFACE lpterm_cli)
target_include_directories(lpterm_core INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
