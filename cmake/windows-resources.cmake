# The version resource and the application manifest of the Windows executable
# (packaging/windows/), compiled by the toolchain's windres.
enable_language(RC)
# The directory's compile options are the C++ compiler's (-ffile-prefix-map and the warnings);
# windres takes none of them, only the defines and include folders. Its output holds no time
# stamp or path, so the published executable stays the same bytes on every build.
set(CMAKE_RC_COMPILE_OBJECT "<CMAKE_RC_COMPILER> -O coff <DEFINES> <INCLUDES> <SOURCE> <OBJECT>")

# Gives TARGET the resources, with the project's version.
function(quorvel_windows_resources target)
  set(QUORVEL_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/quorvel-companion.manifest)
  set(rc ${CMAKE_BINARY_DIR}/generated/quorvel-companion.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/quorvel-companion.rc.in ${rc} @ONLY)
  # The manifest is read by a resource statement, not an #include: no dependency scan sees it.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QUORVEL_MANIFEST_FILE})
  target_sources(${target} PRIVATE ${rc})
endfunction()
