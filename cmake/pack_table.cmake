# Writes the build's pack table from the packs it made:
#   cmake "-DPACKS=name=file;..." -DOUTPUT=pack_table.h -P pack_table.cmake
# A row's digest and size are the file's, so a manifest that changes can never
# leave a stale row behind.
set(rows "")
set(names "")
foreach(entry IN LISTS PACKS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(SHA256 ${path} digest)
  file(SIZE ${path} size)
  string(REGEX MATCHALL "." letters "${name}")
  # kEscort, kMursaatOverseer: the name in UpperCamel.
  set(camel "")
  set(upper ON)
  foreach(letter IN LISTS letters)
    if(letter STREQUAL "_")
      set(upper ON)
    elseif(upper)
      string(TOUPPER ${letter} letter)
      string(APPEND camel ${letter})
      set(upper OFF)
    else()
      string(APPEND camel ${letter})
    endif()
  endforeach()
  string(APPEND rows "inline constexpr pack_format::PackFile k${camel}{\"${name}\", \"${digest}\", ${size}};\n")
  string(APPEND names "    k${camel},\n")
endforeach()
set(text "#pragma once
// Made by the build from the packs it made (cmake/pack_table.cmake); do not edit.

#include \"core/pack_format.h\"

namespace tsn::pack_table {

${rows}
inline constexpr pack_format::PackFile kPacks[] = {
${names}};

}  // namespace tsn::pack_table
")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
