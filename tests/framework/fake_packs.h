#pragma once
// Encounter packs for the fights' tests: each pack in the state the test sets,
// with the staging panel's line the test gives it, and items by name and kind
// that are found only while their pack is ready, as the real lookups find them:
// a name no ready pack holds is the kind's empty item, and one error line for
// the whole run. While it lives it answers the packs' calls in the lobby calls
// it found installed, and puts back their packs' calls when it goes, so it
// stands beside any of the fake lobbies.

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/pack_format.h"
#include "framework/lobby_calls.h"

namespace tsn::testing {

class FakePacks {
 public:
  FakePacks();
  ~FakePacks();
  FakePacks(const FakePacks&) = delete;
  FakePacks& operator=(const FakePacks&) = delete;

  // What need gives for the pack of that name (0 idle until set), and the line
  // statusText gives for it: the real packs give none while idle or ready.
  void set(std::string_view pack, int state, std::string status = "");

  // Items of a pack, each found by its name among its own kind alone. A mesh is
  // one triangle with normals, its corners at the origin and at the scale along
  // x and along y (the full i16 range), so a position read back is in inches.
  const pack_format::Mesh& addMesh(std::string_view pack, const std::string& name, float scale);
  // Records of zero bytes, as many as asked.
  const pack_format::Splats& addSplats(std::string_view pack, const std::string& name, std::uint32_t count);
  const pack_format::Skin& addSkin(std::string_view pack, const std::string& name, std::uint32_t vertexCount,
                                   std::uint32_t triangleCount, std::uint32_t outlineCount);

  // The packs' names each time need or statusText was asked, in order.
  std::vector<std::string> needed;
  std::vector<std::string> statusAsked;

 private:
  struct Pack {
    int state = 0;
    std::string status;
    std::map<std::string, pack_format::Mesh, std::less<>> meshes;
    std::map<std::string, pack_format::Splats, std::less<>> splats;
    std::map<std::string, pack_format::Skin, std::less<>> skins;
  };
  Pack& pack(std::string_view name);
  template <class Item>
  static const Item& find(std::string_view name, std::map<std::string, Item, std::less<>> Pack::*kind);

  std::map<std::string, Pack, std::less<>> packs_;
  std::list<std::vector<std::uint8_t>> bytes_;  // the items' records, never moved
  LobbyCalls::Packs previous_;
};

}  // namespace tsn::testing
