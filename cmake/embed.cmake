# quorvel_embed(<name> <file> <symbol>): generates a source defining
#   extern const std::string_view <symbol>;
# in namespace quorvel::embedded with the file's exact bytes, and sets <name>_SOURCE.
function(quorvel_embed name file symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_file.cmake
    DEPENDS ${file} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_file.cmake
    VERBATIM)
  set(${name}_SOURCE ${out} PARENT_SCOPE)
endfunction()
