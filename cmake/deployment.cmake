# Where this build's lobby connection and web session go, read from a deployment
# file when configuring and compiled in as constants (the DLL reads no
# environment): the local one names our own servers on loopback, a release names
# the real hosts. The header is deployment.h of the tsn_deployment target:
#   tsn::deployment::kLobbyHosts, one {name, host, port} per row of the server
#   table, in its order;
#   tsn::deployment::kSite, the addon's web site's {host, port}.
# Its test reads files with `cmake -DFILE=... -P deployment.cmake`, which prints
# the rows as the header would hold them, then the site's.

# Host names are widened to UTF-16 character by character, so ASCII alone.
function(tsn_check_host_and_port file whose host port)
  if(NOT host MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "${file}: ${whose} host \"${host}\" is not a host name")
  endif()
  if(NOT port MATCHES "^[0-9]+$" OR port LESS 1 OR port GREATER 65535)
    message(FATAL_ERROR "${file}: ${whose} port ${port} is not a port")
  endif()
endfunction()

function(tsn_read_deployment file out_rows out_site)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "TSN_DEPLOYMENT: ${file} does not exist")
  endif()
  file(READ ${file} document)
  string(JSON count ERROR_VARIABLE error LENGTH "${document}" lobbies)
  if(error)
    message(FATAL_ERROR "${file}: no \"lobbies\" array: ${error}")
  endif()
  # The rows are the server table's, whose names settings.json keeps.
  set(names US-West EU-Germany)
  list(LENGTH names wanted)
  if(NOT count EQUAL wanted)
    message(FATAL_ERROR "${file}: \"lobbies\" has ${count} rows, not the server table's ${wanted} (${names})")
  endif()
  set(rows "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET names ${i} name)
    foreach(member_type name:STRING host:STRING port:NUMBER)
      string(REPLACE ":" ";" member_type ${member_type})
      list(GET member_type 0 member)
      list(GET member_type 1 type)
      string(JSON found ERROR_VARIABLE error TYPE "${document}" lobbies ${i} ${member})
      if(error OR NOT found STREQUAL type)
        message(FATAL_ERROR "${file}: lobby row ${i} has no \"${member}\" of type ${type}")
      endif()
      string(JSON ${member}_value GET "${document}" lobbies ${i} ${member})
    endforeach()
    if(NOT name_value STREQUAL name)
      message(FATAL_ERROR "${file}: lobby row ${i} is \"${name_value}\", not \"${name}\"")
    endif()
    tsn_check_host_and_port(${file} "lobby row ${i}'s" "${host_value}" "${port_value}")
    string(APPEND rows "    {\"${name}\", \"${host_value}\", ${port_value}},\n")
  endforeach()
  # The one site both the leaderboard and the packs' downloads reach.
  foreach(member_type host:STRING port:NUMBER)
    string(REPLACE ":" ";" member_type ${member_type})
    list(GET member_type 0 member)
    list(GET member_type 1 type)
    string(JSON found ERROR_VARIABLE error TYPE "${document}" site ${member})
    if(error OR NOT found STREQUAL type)
      message(FATAL_ERROR "${file}: the \"site\" has no \"${member}\" of type ${type}")
    endif()
    string(JSON site_${member} GET "${document}" site ${member})
  endforeach()
  tsn_check_host_and_port(${file} "the site's" "${site_host}" "${site_port}")
  set(${out_rows} "${rows}" PARENT_SCOPE)
  set(${out_site} "{\"${site_host}\", ${site_port}}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  tsn_read_deployment(${FILE} rows site)
  message("${rows}site ${site}")
  return()
endif()

set(TSN_DEPLOYMENT assets/deployment/local.json CACHE FILEPATH
  "The deployment file: the lobby servers' and the site's hosts and ports (relative to the source folder)")
cmake_path(ABSOLUTE_PATH TSN_DEPLOYMENT BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE tsn_deployment_file)
tsn_read_deployment(${tsn_deployment_file} tsn_lobby_rows tsn_site)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tsn_deployment_file})
file(RELATIVE_PATH tsn_deployment_shown ${CMAKE_SOURCE_DIR} ${tsn_deployment_file})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/deployment.h @ONLY CONTENT [[
#pragma once
// Made by the build from @tsn_deployment_shown@ (TSN_DEPLOYMENT): the lobby
// servers and the web site this build reaches.

#include <cstdint>

namespace tsn::deployment {

struct LobbyHost {
  const char* name;  // the server table's display name
  const char* host;  // ASCII
  std::uint16_t port;
};

inline constexpr LobbyHost kLobbyHosts[] = {
@tsn_lobby_rows@};

struct SiteHost {
  const char* host;  // ASCII
  std::uint16_t port;
};

// The leaderboard's and the encounter packs' one HTTPS site.
inline constexpr SiteHost kSite = @tsn_site@;

}  // namespace tsn::deployment
]])
add_library(tsn_deployment INTERFACE)
target_include_directories(tsn_deployment INTERFACE ${CMAKE_BINARY_DIR}/generated)
