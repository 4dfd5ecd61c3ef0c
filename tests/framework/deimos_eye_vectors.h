#pragma once
// Written by deimos_eye_vectors.py from Python's own Mersenne Twister; do not edit.

#include <array>
#include <cstdint>

namespace tsn::testing {

struct EyePlayerVector {
  std::int32_t id;
  float x;
  float y;
};
inline constexpr EyePlayerVector kEyePlayers[] = {
    {101, -8300.0, 3100.0},
    {103, -7600.0, 2900.0},
    {104, -8100.0, 3050.0},
    {105, -8800.0, 3500.0},
    {106, -8250.5, 3150.25},
    {107, -8300.0, 3460.5},
};

struct EyeDealVector {
  const char* name;
  std::uint32_t roll;
  std::uint32_t first;
  int listed;  // the first so many of kEyePlayers
  std::uint32_t partner;
  std::int32_t firstCount;
  std::int32_t secondCount;
};
inline constexpr EyeDealVector kEyeDeals[] = {
    {"six, the first listed", 1592594996u, 101u, 6, 105u, 3, 3},
    {"six, another roll", 3237998081u, 101u, 6, 103u, 3, 3},
    {"four, the first unlisted", 7u, 102u, 4, 101u, 3, 2},
    {"near and far ones: the far ones", 3735928559u, 104u, 5, 105u, 3, 2},
};

struct BarrageVector {
  const char* name;
  std::uint32_t roll;
  float tearX;
  float tearY;
  std::array<std::uint32_t, 20> bits;  // x then y of each point, as single-precision bits
};
inline constexpr BarrageVector kBarrages[] = {
    {"a tear east of the centre", 305441741u, -8212.0, 2989.0, {0xC600A379u, 0x4555A086u, 0xC60A758Fu, 0x4518202Au, 0xC5F60711u, 0x45203D09u, 0xC6111742u, 0x4548DD42u, 0xC60AAE97u, 0x45668674u, 0xC60863FCu, 0x453D07F9u, 0xC5EC9F4Au, 0x4553F64Au, 0xC60135F0u, 0x450A6F94u, 0xC6006367u, 0x4576C936u, 0xC5EBB932u, 0x4535E691u}},
    {"a tear on the centre", 0u, -8412.0, 3089.0, {0xC5F9CAD2u, 0x45153688u, 0xC5FDC1FAu, 0x456ACC1Bu, 0xC610888Du, 0x452ED249u, 0xC609D9D4u, 0x45637C1Bu, 0xC5EEE1D9u, 0x45446D8Cu, 0xC6076F76u, 0x450E9DC6u, 0xC6098C0Fu, 0x4543822Bu, 0xC5FCA409u, 0x45336DA7u, 0xC606484Eu, 0x452AA903u, 0xC611153Du, 0x454D1018u}},
    {"a tear far out", 4294967295u, -7600.0, 2900.0, {0xC6016CC6u, 0x4522A16Du, 0xC60D8251u, 0x4564C947u, 0xC5F4B1E4u, 0x45651CA8u, 0xC60D2F52u, 0x4531FEB2u, 0xC603C386u, 0x4555B5C9u, 0xC604B6A6u, 0x4575B744u, 0xC6089E5Du, 0x451685C4u, 0xC5F7A5F0u, 0x4545E29Au, 0xC5F58E35u, 0x4517F795u, 0xC6066E2Au, 0x4539B202u}},
};

}  // namespace tsn::testing
