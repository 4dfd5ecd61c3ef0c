#pragma once
// Written by cairn_plans_vectors.py over Python's own Mersenne Twister; do not edit.

#include <array>
#include <cstdint>

namespace tsn::testing {

struct DealtGreenVector {
  std::int32_t required;
  std::uint32_t xBits;  // the position's single-precision bits
  std::uint32_t yBits;
};

struct DealVector {
  const char* name;
  std::uint32_t roll;
  int set;
  int groups;
  int players;
  int count;
  std::array<DealtGreenVector, 8> greens;
};

inline constexpr DealVector kDealVectors[] = {
    {"set 1 for 2", 1592594996u, 1, 2, 2, 3, {{{1, 0x46650853u, 0x450ABB04u}, {1, 0x465A8738u, 0x45090FB3u}, {1, 0x4660B9C7u, 0x44C9D919u}}}},
    {"set 1 for 10", 7u, 1, 2, 10, 3, {{{5, 0x4666C54Au, 0x44F0E0EEu}, {5, 0x465EA085u, 0x45120858u}, {6, 0x465AD081u, 0x44CAE1F0u}}}},
    {"set 1 for 9", 4294967295u, 1, 3, 9, 3, {{{4, 0x46638305u, 0x44C3A165u}, {5, 0x4664151Du, 0x45135F0Au}, {6, 0x4659AB59u, 0x450050DBu}}}},
    {"set 1 for 1 deals as set 0", 12345u, 1, 4, 1, 1, {{{1, 0x465E6665u, 0x45213CDFu}}}},
    {"set 0, groups 2, 20 players", 1592594996u, 0, 2, 20, 3, {{{6, 0x46650853u, 0x450ABB04u}, {7, 0x465A8738u, 0x45090FB3u}, {7, 0x4660B9C7u, 0x44C9D919u}}}},
    {"set 0, groups 5, 3 players", 99u, 0, 5, 3, 3, {{{1, 0x4666AC36u, 0x44CB629Fu}, {1, 0x4662758Au, 0x45226C19u}, {1, 0x46580299u, 0x44E8087Bu}}}},
    {"set 0, groups 4, 50 players", 12648430u, 0, 4, 50, 8, {{{7, 0x466566E4u, 0x4509C5BEu}, {2, 0x46627CC4u, 0x451F2848u}, {7, 0x465BF775u, 0x451B9658u}, {6, 0x465A49FBu, 0x45043AEAu}, {7, 0x46582FA2u, 0x44D62211u}, {7, 0x465DFC33u, 0x44B6786Cu}, {7, 0x46637B1Au, 0x44CFAEA6u}, {7, 0x4666EACBu, 0x44EDACABu}}}},
    {"set 0 for nobody", 1u, 0, 2, 0, 0, {{}}},
    {"easy", 1592594996u, 2, 2, 10, 7, {{{4, 0x465FB19Du, 0x451BB618u}, {4, 0x4665831Fu, 0x450C0744u}, {2, 0x4657D03Eu, 0x451521CBu}, {2, 0x4668C2AFu, 0x44B4D60Au}, {2, 0x46654C66u, 0x44C87669u}, {1, 0x465E787Du, 0x44B25850u}, {1, 0x465DC19Cu, 0x44D06557u}}}},
    {"easy, another roll", 0u, 2, 5, 1, 7, {{{4, 0x4665CBCCu, 0x44A3E5AFu}, {4, 0x4669E34Au, 0x451C439Eu}, {2, 0x466AD6DFu, 0x44E5AE6Bu}, {2, 0x46586E9Au, 0x450050BDu}, {2, 0x465FEFB5u, 0x4492E211u}, {1, 0x465486D6u, 0x450B65E0u}, {1, 0x4654D936u, 0x44DAF893u}}}},
    {"twos and threes", 1592594996u, 3, 2, 10, 8, {{{3, 0x465FB19Du, 0x451BB618u}, {3, 0x465BE6A4u, 0x450D28F5u}, {3, 0x4665831Fu, 0x450C0744u}, {3, 0x4668C2AFu, 0x44B4D60Au}, {2, 0x46654C66u, 0x44C87669u}, {2, 0x465E787Du, 0x44B25850u}, {2, 0x465DC19Cu, 0x44D06557u}, {2, 0x46568939u, 0x44E20E00u}}}},
    {"twos and threes, another roll", 3735928559u, 3, 3, 25, 8, {{{3, 0x466765DCu, 0x451C0B96u}, {3, 0x465F25A2u, 0x44B35577u}, {3, 0x466C75B4u, 0x44EED81Au}, {3, 0x46677949u, 0x44AF79ECu}, {2, 0x465FA470u, 0x4513D8D6u}, {2, 0x4669107Bu, 0x44D1931Bu}, {2, 0x465E7219u, 0x44D862CCu}, {2, 0x46582C4Du, 0x44C7979Fu}}}},
    {"10 in 3, roll 1", 1u, 0, 3, 10, 3, {{{4, 0x465F7AC6u, 0x44D0D1DDu}, {4, 0x46657671u, 0x45060A5Fu}, {2, 0x465985D5u, 0x45136043u}}}},
    {"10 in 3, roll 2", 2u, 0, 3, 10, 3, {{{3, 0x465AAB05u, 0x44ECB9C9u}, {4, 0x46653BBDu, 0x44D8B2D9u}, {3, 0x466157A2u, 0x4512BBF9u}}}},
    {"10 in 3, roll 3", 3u, 0, 3, 10, 3, {{{2, 0x4662356Cu, 0x451AA529u}, {2, 0x465ADF9Fu, 0x44F028C1u}, {6, 0x4664CB34u, 0x44D7A5E8u}}}},
    {"10 in 3, roll 4", 4u, 0, 3, 10, 3, {{{2, 0x4666295Cu, 0x451365DAu}, {4, 0x4659132Du, 0x4506FC64u}, {4, 0x46618EE5u, 0x44CD8466u}}}},
    {"10 in 3, roll 5", 5u, 0, 3, 10, 3, {{{2, 0x465DD915u, 0x451F6941u}, {6, 0x465BDCB0u, 0x44D6E772u}, {2, 0x4669E7EEu, 0x44E8D0A1u}}}},
    {"10 in 3, roll 6", 6u, 0, 3, 10, 3, {{{3, 0x465AB020u, 0x4509A672u}, {4, 0x4660A7FBu, 0x44AF210Bu}, {3, 0x4667DFB2u, 0x451107F4u}}}},
    {"10 in 3, roll 7", 7u, 0, 3, 10, 3, {{{3, 0x4666C54Au, 0x44F0E0EEu}, {4, 0x465EA085u, 0x45120858u}, {3, 0x465AD081u, 0x44CAE1F0u}}}},
    {"10 in 3, roll 8", 8u, 0, 3, 10, 3, {{{1, 0x4663EF05u, 0x44CF08DFu}, {6, 0x4664DDB5u, 0x45221F2Au}, {3, 0x4657F152u, 0x44F81061u}}}},
    {"10 in 3, roll 9", 9u, 0, 3, 10, 3, {{{6, 0x465F2CA3u, 0x44B400C3u}, {2, 0x4666B691u, 0x4508C6D4u}, {2, 0x4659F8D3u, 0x4510EAD7u}}}},
    {"10 in 3, roll 10", 10u, 0, 3, 10, 3, {{{5, 0x466016C7u, 0x451A9061u}, {3, 0x465B810Au, 0x44E44C2Bu}, {2, 0x4667A88Eu, 0x44DBC0F9u}}}},
    {"10 in 3, roll 11", 11u, 0, 3, 10, 3, {{{5, 0x466455A0u, 0x44DC9139u}, {2, 0x466211A1u, 0x451ACF99u}, {3, 0x465733CBu, 0x44E6C255u}}}},
    {"10 in 3, roll 12", 12u, 0, 3, 10, 3, {{{4, 0x466477A3u, 0x44DB5D66u}, {5, 0x46622187u, 0x451B7630u}, {1, 0x465706FFu, 0x44E69403u}}}},
};

struct BelowVector {
  const char* name;
  std::uint32_t roll;
  std::uint32_t use;
  std::uint64_t n;
  std::array<std::uint32_t, 6> first;
};

inline constexpr BelowVector kBelowVectors[] = {
    {"below 1", 1592594996u, 3u, 1u, {0u, 0u, 0u, 0u, 0u, 0u}},
    {"below 2", 7u, 3u, 2u, {0u, 1u, 0u, 1u, 1u, 0u}},
    {"below 3", 7u, 3u, 3u, {0u, 2u, 0u, 2u, 2u, 0u}},
    {"below 100", 4294967295u, 2u, 100u, {62u, 62u, 94u, 31u, 3u, 55u}},
    {"below 2^31 + 1: rejects nearly half", 42u, 3u, 2147483649u, {622062209u, 7558303u, 362718721u, 1223726241u, 206280469u, 1261358639u}},
    {"below 2^32", 42u, 3u, 4294967296u, {1244124419u, 1302700894u, 815014560u, 1672239568u, 15116607u, 1760319504u}},
};

}  // namespace tsn::testing
