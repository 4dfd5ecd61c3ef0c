# HLSL shaders compiled to DXBC at build time and embedded in the DLL: nothing
# is compiled at run time. Windows build only, since the compiler runs under Wine.
if(NOT TSN_WINDOWS)
  return()
endif()

add_subdirectory(${CMAKE_SOURCE_DIR}/tools/shader_compiler ${CMAKE_BINARY_DIR}/tools/shader_compiler)

# tsn_embed_shaders(target [NAMESPACE ns] [SOURCE_DIR dir]  name file entry profile  [...])
# Compiles each shader (file relative to assets/shaders, or to SOURCE_DIR) and adds
# to the target a generated source holding the table that drawing/shader_blobs.h
# declares: `shaderBlobs()` of namespace tsn::graphics, or of NAMESPACE for
# programs of our own that are not the addon (the simulated game's).
# The profile's first two letters give the stage: vs, ps, gs, hs, ds or cs.
function(tsn_embed_shaders target)
  cmake_parse_arguments(PARSE_ARGV 1 embed "" "NAMESPACE;SOURCE_DIR" "")
  set(args ${embed_UNPARSED_ARGUMENTS})
  if(NOT embed_NAMESPACE)
    set(embed_NAMESPACE tsn::graphics)
  endif()
  list(LENGTH args count)
  math(EXPR rest "${count} % 4")
  if(count EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "tsn_embed_shaders: give name, file, entry point and profile for each shader")
  endif()

  set(source_dir ${CMAKE_SOURCE_DIR}/assets/shaders)
  if(embed_SOURCE_DIR)
    set(source_dir ${embed_SOURCE_DIR})
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/shaders/${target})
  file(MAKE_DIRECTORY ${out_dir})
  # Shared snippets, and the include every program may share: any change
  # recompiles every shader, which takes seconds.
  file(GLOB snippets CONFIGURE_DEPENDS ${source_dir}/*.hlsli ${CMAKE_SOURCE_DIR}/assets/shaders/*.hlsli)

  set(manifest "")
  set(blobs)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 4)
    math(EXPR j1 "${i} + 1")
    math(EXPR j2 "${i} + 2")
    math(EXPR j3 "${i} + 3")
    list(GET args ${i} name)
    list(GET args ${j1} file)
    list(GET args ${j2} entry)
    list(GET args ${j3} profile)
    string(SUBSTRING ${profile} 0 2 stage)
    if(NOT stage MATCHES "^(vs|ps|gs|hs|ds|cs)$")
      message(FATAL_ERROR "tsn_embed_shaders: ${name} has an unknown profile ${profile}")
    endif()
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
      message(FATAL_ERROR "tsn_embed_shaders: ${name} is not a lower_snake name")
    endif()
    set(blob ${out_dir}/${name}.dxbc)
    add_custom_command(
      OUTPUT ${blob}
      COMMAND tsn_shader_compiler Z:${source_dir}/${file} ${entry} ${profile} Z:${blob}
      DEPENDS tsn_shader_compiler ${source_dir}/${file} ${snippets}
      COMMENT "Compiling shader ${name} (${file}, ${entry}, ${profile})"
      VERBATIM)
    list(APPEND blobs ${blob})
    string(APPEND manifest "${name} ${stage} ${blob}\n")
  endforeach()

  set(list_file ${out_dir}/${target}_shaders.txt)
  file(WRITE ${list_file}.new "${manifest}")
  file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
  file(REMOVE ${list_file}.new)
  set(table ${out_dir}/${target}_shader_table.cpp)
  add_custom_command(
    OUTPUT ${table}
    COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -DOUTPUT=${table} -DNAMESPACE=${embed_NAMESPACE}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_shaders.cmake
    DEPENDS ${blobs} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/embed_shaders.cmake
    COMMENT "Embedding the shaders of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${table})
endfunction()
