# quorvel_tool_table(<name> <catalog>): generates the source that binds each tool of the
# catalog to the handler declared for it (QUORVEL_TOOL, mcp/tools/tool.h), and sets
# <name>_SOURCE. A catalog tool without a handler leaves a symbol undefined: the program does
# not link.
function(quorvel_tool_table name catalog)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${catalog} -DOUT=${out}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tool_table_file.cmake
    DEPENDS ${catalog} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tool_table_file.cmake
    VERBATIM)
  set(${name}_SOURCE ${out} PARENT_SCOPE)
endfunction()
