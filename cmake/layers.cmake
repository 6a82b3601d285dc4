# The program's layers as CMake libraries, and the build step that holds the includes to them.
#
#   quorvel_floor(<name> [LINKED_WITHIN])
#       Starts a floor: the layers declared after it sit on it, above every earlier floor.
#       LINKED_WITHIN: the libraries of this floor may link each other (without cycles).
#   quorvel_layer(<name> [FILES <file>...] [SOURCES <source>...] [NO_GLOB] [HEADER_ONLY]
#                 [PUBLIC <layer>...] [PRIVATE <layer>...])
#       The static library quorvel_<name> of src/<name>/ (its .cpp files, every folder below
#       included), or of FILES at the top of src/; SOURCES adds generated ones, or with NO_GLOB
#       names all of them. HEADER_ONLY makes an interface library. Layers are linked by their
#       short names: PUBLIC where a header of this layer includes the other's, PRIVATE where
#       only its sources do.
#   quorvel_entry(<target> FILES <file>...)
#       An executable whose own sources, at the top of src/, sit on the current floor.
#   quorvel_check_layers()
#       After every target is made: writes the graph (build/layers.txt) and adds the step that
#       every layer waits for, scripts/check-layers, run again whenever a file of src/ changes.
#       It fails the build, naming the file and line, on an include that the links do not
#       allow, and on a link that points up or sideways, is unused or wrongly PUBLIC/PRIVATE.
#
# Everything that links any layer gets quorvel_common: the options that every object of the
# program is built with.

add_library(quorvel_common INTERFACE)

function(quorvel_floor name)
  cmake_parse_arguments(arg "LINKED_WITHIN" "" "" ${ARGN})
  get_property(floors GLOBAL PROPERTY QUORVEL_FLOORS)
  list(LENGTH floors level)
  set_property(GLOBAL APPEND PROPERTY QUORVEL_FLOORS ${name})
  set_property(GLOBAL PROPERTY QUORVEL_FLOOR ${name})
  set_property(GLOBAL PROPERTY QUORVEL_FLOOR_LEVEL_${name} ${level})
  set_property(GLOBAL PROPERTY QUORVEL_FLOOR_WITHIN_${name} ${arg_LINKED_WITHIN})
endfunction()

# Records a node of the graph: its target, the paths of src/ it owns, its floor.
function(quorvel_record_node target)
  get_property(floor GLOBAL PROPERTY QUORVEL_FLOOR)
  if(NOT floor)
    message(FATAL_ERROR "quorvel_layer(${target}): no quorvel_floor() before it")
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORVEL_NODES ${target})
  set_property(GLOBAL PROPERTY QUORVEL_NODE_FLOOR_${target} ${floor})
  set_property(GLOBAL PROPERTY QUORVEL_NODE_OWNS_${target} ${ARGN})
endfunction()

function(quorvel_layer name)
  cmake_parse_arguments(arg "HEADER_ONLY;NO_GLOB" "" "FILES;SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target quorvel_${name})
  set(src ${PROJECT_SOURCE_DIR}/src)
  if(arg_FILES)
    set(owns ${arg_FILES})
    set(sources ${arg_FILES})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(TRANSFORM sources PREPEND ${src}/)
  else()
    set(owns ${name}/)
    set(sources)
    if(NOT arg_NO_GLOB)
      file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/${name}/*.cpp)
    endif()
  endif()
  list(APPEND sources ${arg_SOURCES})

  if(arg_HEADER_ONLY)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE quorvel_common)
  else()
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC quorvel_common)
  endif()
  foreach(kind PUBLIC PRIVATE)
    set(layers ${arg_${kind}})
    list(TRANSFORM layers PREPEND quorvel_)
    if(layers)
      target_link_libraries(${target} ${kind} ${layers})
    endif()
  endforeach()
  quorvel_record_node(${target} ${owns})
  set_property(GLOBAL APPEND PROPERTY QUORVEL_LAYERS ${target})
endfunction()

function(quorvel_entry target)
  cmake_parse_arguments(arg "" "" "FILES" ${ARGN})
  quorvel_record_node(${target} ${arg_FILES})
endfunction()

# The layers a target links: "<layer> PUBLIC|PRIVATE" for each, read back from the target, so
# that a link made anywhere counts.
function(quorvel_links_of target out)
  get_property(nodes GLOBAL PROPERTY QUORVEL_NODES)
  get_target_property(type ${target} TYPE)
  set(direct)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
  endif()
  set(public)
  if(NOT type STREQUAL "EXECUTABLE")
    get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
  endif()
  set(links)
  foreach(item IN LISTS direct public)
    if(NOT item OR item MATCHES "^\\$<LINK_ONLY:" OR NOT item IN_LIST nodes)
      continue()
    endif()
    set(kind PRIVATE)
    if(item IN_LIST public)
      set(kind PUBLIC)
    endif()
    list(APPEND links "${item} ${kind}")
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(quorvel_check_layers)
  get_property(nodes GLOBAL PROPERTY QUORVEL_NODES)
  # One line a fact, fields separated by blanks:
  #   layer <target> <floor level> <floor name> <linked within: 0|1> <owned path>...
  #   link <from> <to> PUBLIC|PRIVATE
  set(graph "# The layer graph, written by CMake (cmake/layers.cmake) for scripts/check-layers.\n")
  foreach(target IN LISTS nodes)
    get_property(floor GLOBAL PROPERTY QUORVEL_NODE_FLOOR_${target})
    get_property(level GLOBAL PROPERTY QUORVEL_FLOOR_LEVEL_${floor})
    get_property(within GLOBAL PROPERTY QUORVEL_FLOOR_WITHIN_${floor})
    get_property(owns GLOBAL PROPERTY QUORVEL_NODE_OWNS_${target})
    set(within_flag 0)
    if(within)
      set(within_flag 1)
    endif()
    list(JOIN owns " " owns_text)
    string(APPEND graph "layer ${target} ${level} ${floor} ${within_flag} ${owns_text}\n")
  endforeach()
  foreach(target IN LISTS nodes)
    quorvel_links_of(${target} links)
    foreach(link IN LISTS links)
      string(APPEND graph "link ${target} ${link}\n")
    endforeach()
  endforeach()
  set(graph_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(GENERATE OUTPUT ${graph_file} CONTENT "${graph}")

  find_program(QUORVEL_BASH bash REQUIRED)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h
       ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.in)
  set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${QUORVEL_BASH} ${PROJECT_SOURCE_DIR}/scripts/check-layers ${graph_file}
            ${PROJECT_SOURCE_DIR}/src
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check-layers ${graph_file} ${files}
    COMMENT "Checking the includes of src/ against the layer graph"
    VERBATIM)
  add_custom_target(quorvel_layer_check DEPENDS ${stamp})
  foreach(target IN LISTS nodes)
    add_dependencies(${target} quorvel_layer_check)
  endforeach()
endfunction()
