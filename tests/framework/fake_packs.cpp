/*
 * Answers the packs' calls from packs a test fills by hand, and records the names asked for. The
 * constructor swaps only the packs' part of the installed lobby calls and the destructor restores
 * it, so a lobby must be installed first and removed last. The lambdas reach the object through
 * one file-wide pointer, so a single instance serves at a time. Items found point into byte
 * buffers the object owns, and so last no longer than it does.
 */
#include "framework/fake_packs.h"

#include <cstring>
#include <set>

#include "core/log.h"

namespace tsn::testing {
namespace {

FakePacks* current = nullptr;
// Shared by the three kinds: a name missing as a mesh and later as a skin is logged once.
std::set<std::string, std::less<>> reportedMissing;

constexpr int kReady = 4;

}  // namespace

FakePacks::FakePacks() {
  current = this;
  reportedMissing.clear();
  LobbyCalls calls = lobbyCalls();
  previous_ = calls.packs;
  calls.packs = {
      .statusText =
          [](const pack_format::PackFile& row) {
            // Recorded before the lookup, so a name without a pack is listed too.
            current->statusAsked.emplace_back(row.name);
            const auto found = current->packs_.find(std::string_view(row.name));
            return found != current->packs_.end() ? found->second.status : std::string();
          },
      .need =
          [](const pack_format::PackFile& row) {
            current->needed.emplace_back(row.name);
            const auto found = current->packs_.find(std::string_view(row.name));
            return found != current->packs_.end() ? found->second.state : 0;
          },
      .mesh = [](std::string_view name) -> const pack_format::Mesh& { return find(name, &Pack::meshes); },
      .splats = [](std::string_view name) -> const pack_format::Splats& { return find(name, &Pack::splats); },
      .skin = [](std::string_view name) -> const pack_format::Skin& { return find(name, &Pack::skins); },
  };
  setLobbyCalls(calls);
}

FakePacks::~FakePacks() {
  LobbyCalls calls = lobbyCalls();
  calls.packs = previous_;
  setLobbyCalls(calls);
  current = nullptr;
}

void FakePacks::set(std::string_view name, int state, std::string status) {
  Pack& p = pack(name);
  p.state = state;
  p.status = std::move(status);
}

// Creates the pack on first mention in state 0, so items added before set() stay hidden until the
// state becomes kReady.
FakePacks::Pack& FakePacks::pack(std::string_view name) {
  const auto found = packs_.find(name);
  if (found != packs_.end()) return found->second;
  return packs_.emplace(std::string(name), Pack{}).first->second;
}

// Walks the packs in name order and returns the first match in a ready one; the member pointer
// picks which kind's map is searched.
template <class Item>
const Item& FakePacks::find(std::string_view name, std::map<std::string, Item, std::less<>> Pack::*kind) {
  // Static, so the returned reference stays valid after the call; each item type has its own.
  static const Item kEmpty{};
  for (const auto& [packName, p] : current->packs_) {
    if (p.state != kReady) continue;
    const auto& items = p.*kind;
    if (const auto found = items.find(name); found != items.end()) return found->second;
  }
  if (reportedMissing.emplace(name).second) {
    log::errorFormat("No pack read holds {}, which is drawn as nothing", name);
  }
  return kEmpty;
}

const pack_format::Mesh& FakePacks::addMesh(std::string_view packName, const std::string& name, float scale) {
  // The list keeps this reference and the mesh's pointers valid when further buffers are added.
  // Three corners of 12 bytes take 36.
  std::vector<std::uint8_t>& vertices = bytes_.emplace_back(3 * 12, std::uint8_t{0});
  const std::int16_t full = 32767;
  std::memcpy(&vertices[12 + 0], &full, sizeof full);  // the second corner's x
  std::memcpy(&vertices[24 + 2], &full, sizeof full);  // the third corner's y
  std::vector<std::uint8_t>& indexBytes = bytes_.emplace_back(3 * sizeof(std::uint16_t), std::uint8_t{0});
  const std::uint16_t indices[3] = {0, 1, 2};
  std::memcpy(indexBytes.data(), indices, sizeof indices);
  pack_format::Mesh mesh{};
  mesh.vertices = vertices.data();
  mesh.vertexCount = 3;
  mesh.stride = 12;
  mesh.hasNormals = 1;
  mesh.textured = 0;
  mesh.indices = reinterpret_cast<const std::uint16_t*>(indexBytes.data());
  mesh.indexCount = 3;
  mesh.scale = scale;
  mesh.generation = pack_format::nextGeneration();
  // Returns the stored entry. Adding the same name to the same pack again overwrites it in place,
  // so earlier references then show the new mesh.
  return pack(packName).meshes[name] = mesh;
}

const pack_format::Splats& FakePacks::addSplats(std::string_view packName, const std::string& name,
                                                std::uint32_t count) {
  std::vector<std::uint8_t>& records = bytes_.emplace_back(std::size_t{count} * 32, std::uint8_t{0});
  return pack(packName).splats[name] = {records.data(), count, pack_format::nextGeneration()};
}

const pack_format::Skin& FakePacks::addSkin(std::string_view packName, const std::string& name,
                                            std::uint32_t vertexCount, std::uint32_t triangleCount,
                                            std::uint32_t outlineCount) {
  // One buffer holds both record kinds: 2 vertices and 3 triangles take 64 + 48 = 112 bytes, with
  // the triangles starting at byte 64.
  std::vector<std::uint8_t>& records =
      bytes_.emplace_back(std::size_t{vertexCount} * 32 + std::size_t{triangleCount} * 16, std::uint8_t{0});
  return pack(packName).skins[name] = {records.data(),
                                       vertexCount,
                                       records.data() + std::size_t{vertexCount} * 32,
                                       triangleCount,
                                       outlineCount,
                                       pack_format::nextGeneration()};
}

}  // namespace tsn::testing
