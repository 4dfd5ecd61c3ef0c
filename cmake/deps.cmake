# Third-party code. scripts/setup fetches sources into .deps/ and links the
# header-only libraries into .deps/include; adding a library is a few lines here.
set(TSN_DEPS ${CMAKE_SOURCE_DIR}/.deps)
if(NOT EXISTS ${TSN_DEPS}/imgui/imgui.cpp)
  message(FATAL_ERROR "Dependencies are missing: run scripts/setup first.")
endif()

# Header-only: nlohmann json, glm, {fmt}. Only their own folders are on the
# path, never the whole of /usr/include, so the cross compiler sees no Linux headers.
add_library(tsn_headers INTERFACE)
target_include_directories(tsn_headers SYSTEM INTERFACE ${TSN_DEPS}/include)
target_compile_definitions(tsn_headers INTERFACE FMT_HEADER_ONLY)

# Dear ImGui, compiled from the Debian source package.
add_library(imgui STATIC
  ${TSN_DEPS}/imgui/imgui.cpp
  ${TSN_DEPS}/imgui/imgui_draw.cpp
  ${TSN_DEPS}/imgui/imgui_tables.cpp
  ${TSN_DEPS}/imgui/imgui_widgets.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${TSN_DEPS}/imgui)
set_target_properties(imgui PROPERTIES POSITION_INDEPENDENT_CODE ON)

# GoogleTest, built from the Debian package's sources with this build's compiler
# (and its sanitizers), so both builds run the same tests.
if(TSN_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Bullet Physics, compiled from the Debian source package: its maths, collision
# and dynamics in one static library, alike in both builds. It is not our code,
# so it is built without our warnings and without the sanitizers the host build
# puts on everything else; optimised in both, so that the tests step quickly.
if(NOT EXISTS ${TSN_DEPS}/bullet/src/btBulletDynamicsCommon.h)
  message(FATAL_ERROR "Bullet is missing: run scripts/setup first.")
endif()
file(GLOB_RECURSE TSN_BULLET_SOURCES CONFIGURE_DEPENDS
  ${TSN_DEPS}/bullet/src/LinearMath/*.cpp
  ${TSN_DEPS}/bullet/src/BulletCollision/*.cpp
  ${TSN_DEPS}/bullet/src/BulletDynamics/*.cpp)
add_library(bullet STATIC ${TSN_BULLET_SOURCES})
set_target_properties(bullet PROPERTIES COMPILE_OPTIONS "-w;-O2" POSITION_INDEPENDENT_CODE ON)
target_include_directories(bullet SYSTEM PUBLIC ${TSN_DEPS}/bullet/src)

# zstd, compiled from the Debian source package: the decompressor for the pack
# reader, the compressor for the pack maker and the tests alone. The same source
# in both builds, so a pack made by either is byte for byte the other's; the
# decompressor's Huffman loop in assembly (GNU as, for ELF and PE alike) is
# zstd's own, taken when the processor has BMI2. Optimised in both; the host
# build keeps its sanitizers on it, since the reader hands it outside bytes.
enable_language(ASM)
if(NOT EXISTS ${TSN_DEPS}/zstd/lib/zstd.h)
  message(FATAL_ERROR "zstd is missing: run scripts/setup first.")
endif()
file(GLOB TSN_ZSTD_DECOMPRESS_SOURCES CONFIGURE_DEPENDS
  ${TSN_DEPS}/zstd/lib/common/*.c
  ${TSN_DEPS}/zstd/lib/decompress/*.c)
list(APPEND TSN_ZSTD_DECOMPRESS_SOURCES ${TSN_DEPS}/zstd/lib/decompress/huf_decompress_amd64.S)
add_library(zstd_decompress STATIC ${TSN_ZSTD_DECOMPRESS_SOURCES})
file(GLOB TSN_ZSTD_COMPRESS_SOURCES CONFIGURE_DEPENDS ${TSN_DEPS}/zstd/lib/compress/*.c)
add_library(zstd_compress STATIC ${TSN_ZSTD_COMPRESS_SOURCES})
target_link_libraries(zstd_compress PUBLIC zstd_decompress)
foreach(part zstd_decompress zstd_compress)
  target_compile_options(${part} PRIVATE -w -O2)
  target_compile_definitions(${part} PRIVATE XXH_NAMESPACE=ZSTD_)
  target_include_directories(${part} SYSTEM PUBLIC ${TSN_DEPS}/zstd/lib)
  set_target_properties(${part} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()
