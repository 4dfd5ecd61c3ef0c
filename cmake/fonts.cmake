# The fonts the world and window atlases are built from, embedded in both builds
# from the TTF files scripts/setup puts in .deps/fonts; nothing of them is committed.
set(TSN_FONTS ${TSN_DEPS}/fonts)
foreach(file PTS55F.ttf PTS75F.ttf PTF75F.ttf fa-solid-900.ttf)
  if(NOT EXISTS ${TSN_FONTS}/${file})
    message(FATAL_ERROR "The font ${file} is missing: run scripts/setup first.")
  endif()
endforeach()

# tsn_embed_fonts(target  file [file ...]): adds to the target a generated source
# holding the files' bytes in the order of drawing/font_files.h.
function(tsn_embed_fonts target)
  set(paths)
  foreach(file IN LISTS ARGN)
    list(APPEND paths ${TSN_FONTS}/${file})
  endforeach()
  set(table ${CMAKE_BINARY_DIR}/fonts/${target}_font_files.cpp)
  add_custom_command(
    OUTPUT ${table}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${paths}" -DOUTPUT=${table}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_fonts.cmake
    DEPENDS ${paths} ${CMAKE_SOURCE_DIR}/cmake/embed_fonts.cmake
    COMMENT "Embedding the fonts of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${table})
endfunction()
