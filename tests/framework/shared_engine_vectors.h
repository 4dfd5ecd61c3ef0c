#pragma once
// Written by shared_engine_vectors.py from Python's own Mersenne Twister; do not edit.

#include <array>
#include <cstdint>

namespace tsn::testing {

struct EngineVector {
  const char* name;
  std::uint32_t roll;
  std::uint32_t use;
  std::array<std::uint32_t, 8> first;
  std::uint32_t late;  // the 10000th output
};

inline constexpr std::uint32_t kDefaultEngineLate = 4123659995u;

inline constexpr EngineVector kEngineVectors[] = {
    {"zero roll, use 0", 0u, 0u, {2579818388u, 2846265260u, 4159575834u, 2742753715u, 4018948896u, 306178512u, 3407920845u, 2733623497u}, 2748379397u},
    {"roll 7, use 1", 7u, 1u, {664286031u, 4046150093u, 3907290011u, 2614744257u, 1896866807u, 3076303600u, 4174358403u, 236286259u}, 833465970u},
    {"roll 1, use 7", 1u, 7u, {2015538173u, 1621568387u, 308310696u, 3281375081u, 398755103u, 1055253615u, 2705161533u, 3934318821u}, 1459495872u},
    {"all ones", 4294967295u, 4294967295u, {840950037u, 921719519u, 2883678189u, 3742511946u, 602914279u, 3920084439u, 1326200866u, 826870537u}, 1365299709u},
    {"a large use", 123456789u, 4294967294u, {2532241316u, 652658516u, 820026238u, 1464526105u, 1109454960u, 1849283492u, 2720718120u, 1020802589u}, 906947437u},
    {"a large roll, use 3", 3735928559u, 3u, {556726581u, 2379857864u, 763958664u, 2769753512u, 3136016162u, 1703672153u, 4204942895u, 3586485484u}, 599027306u},
};

}  // namespace tsn::testing
