# The build's encounter packs, made by pack_maker from assets/packs/<name>.json
# into packs/ of the build (the local site serves them from there), and the pack
# table that names them: generated/pack_table.h of the tsn_pack_table target,
#   tsn::pack_table::kEscort ..., one pack_format::PackFile a pack, and kPacks.
# Every deployment builds them, so a release's table is that of the packs it ships.
set(TSN_PACKS deimos escort mursaat_overseer)
set(TSN_PACKS_DIR ${CMAKE_BINARY_DIR}/packs)
file(MAKE_DIRECTORY ${TSN_PACKS_DIR})
# The Windows pack maker runs under Wine, which sees the root as Z:.
if(TSN_WINDOWS)
  set(tsn_run_path Z:)
else()
  set(tsn_run_path "")
endif()

set(tsn_pack_files)
set(tsn_pack_entries)
foreach(name IN LISTS TSN_PACKS)
  set(manifest ${CMAKE_SOURCE_DIR}/assets/packs/${name}.json)
  set(pack ${TSN_PACKS_DIR}/${name}.tsn)
  # What the manifest names sits beside it; any of those changing makes the packs again.
  file(GLOB tsn_pack_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/packs/*)
  add_custom_command(
    OUTPUT ${pack}
    COMMAND pack_maker ${tsn_run_path}${manifest} ${tsn_run_path}${pack}
    DEPENDS pack_maker ${tsn_pack_inputs}
    COMMENT "Making the ${name} pack"
    VERBATIM)
  list(APPEND tsn_pack_files ${pack})
  list(APPEND tsn_pack_entries "${name}=${pack}")
endforeach()

set(tsn_pack_table ${CMAKE_BINARY_DIR}/generated/pack_table/pack_table.h)
add_custom_command(
  OUTPUT ${tsn_pack_table}
  COMMAND ${CMAKE_COMMAND} "-DPACKS=${tsn_pack_entries}" -DOUTPUT=${tsn_pack_table}
          -P ${CMAKE_SOURCE_DIR}/cmake/pack_table.cmake
  DEPENDS ${tsn_pack_files} ${CMAKE_SOURCE_DIR}/cmake/pack_table.cmake
  COMMENT "Writing the pack table"
  VERBATIM)
add_custom_target(tsn_packs_made DEPENDS ${tsn_pack_table})
add_library(tsn_pack_table INTERFACE)
target_include_directories(tsn_pack_table INTERFACE ${CMAKE_BINARY_DIR}/generated/pack_table)
add_dependencies(tsn_pack_table tsn_packs_made)
