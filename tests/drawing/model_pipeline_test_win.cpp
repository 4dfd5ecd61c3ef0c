// Models on Wine's device, in the harness's scene (the world 300 inches ahead on
// the left half, at the far plane on the right): each batch in its own depth
// slice, translucent models showing only their front, hidden behind the world,
// written into the linear depth when asked. Every row also gives the game back
// every binding it had.
#include <d3d11.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/graphics.h"
#include "drawing/model_pipeline.h"
#include "fixtures/gpu_harness_win.h"

namespace {

using namespace tsn::graphics;
using tsn::testing::GpuHarness;

constexpr std::uint32_t kSize = 128;
constexpr std::uint32_t kClear = 0x80302010u;
constexpr std::uint32_t kRed = 0xFF2020FFu;
constexpr std::uint32_t kGreen = 0xFF20FF20u;
constexpr std::uint32_t kNoRim = 0x00000000u;

int channel(std::uint32_t colour, int i) { return static_cast<int>((colour >> (8 * i)) & 0xFF); }
// A lit model of that pure colour: its channel bright, the others dark.
bool mostly(std::uint32_t colour, int i) {
  for (int c = 0; c < 3; ++c) {
    if (c == i ? channel(colour, c) < 100 : channel(colour, c) > 60) return false;
  }
  return true;
}

// A cube of half size 1 in mesh units: 24 vertices with their faces' normals, or
// with texture coordinates too (stride 16).
struct CubeMesh {
  explicit CubeMesh(bool textured) {
    const std::array<std::array<int, 3>, 6> normals = {
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    const std::uint32_t stride = textured ? 16 : 12;
    for (const auto& n : normals) {
      // Two axes across the face.
      const std::array<int, 3> u = n[0] != 0 ? std::array<int, 3>{0, 1, 0} : std::array<int, 3>{1, 0, 0};
      const std::array<int, 3> v = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
      const std::uint16_t first = static_cast<std::uint16_t>(bytes.size() / stride);
      for (int corner = 0; corner < 4; ++corner) {
        const int su = (corner & 1) ? 1 : -1, sv = (corner & 2) ? 1 : -1;
        std::int16_t p[4];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::int16_t>((n[k] + su * u[k] + sv * v[k]) * 32767);
        p[3] = 0;
        const std::int8_t nn[4] = {static_cast<std::int8_t>(n[0] * 127), static_cast<std::int8_t>(n[1] * 127),
                                   static_cast<std::int8_t>(n[2] * 127), 0};
        const std::uint16_t uv[2] = {static_cast<std::uint16_t>((su + 1) / 2 * 65535),
                                     static_cast<std::uint16_t>((sv + 1) / 2 * 65535)};
        const std::size_t at = bytes.size();
        bytes.resize(at + stride);
        std::memcpy(bytes.data() + at, p, 8);
        std::memcpy(bytes.data() + at + 8, nn, 4);
        if (textured) std::memcpy(bytes.data() + at + 12, uv, 4);
      }
      const std::uint16_t quad[6] = {0, 1, 3, 0, 3, 2};
      for (std::uint16_t q : quad) indices.push_back(static_cast<std::uint16_t>(first + q));
    }
    mesh = {bytes.data(), static_cast<std::uint32_t>(bytes.size() / stride), stride, 1,
            static_cast<std::uint8_t>(textured ? 1 : 0), indices.data(),
            static_cast<std::uint32_t>(indices.size()), 1.0f, tsn::pack_format::nextGeneration()};
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> indices;
  tsn::pack_format::Mesh mesh{};
};

glm::mat4 placed(const glm::vec3& position, float halfSize) {
  return glm::scale(glm::translate(glm::mat4(1.0f), position), glm::vec3(halfSize));
}

class ModelGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(gpu_.device(), gpu_.context());
    ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
    ASSERT_TRUE(modelPipeline().loaded()) << modelPipeline().status();
  }
  void TearDown() override {
    stopGraphics();
    tsn::world_drawing::useDevice(nullptr, nullptr);
  }

  // One moment of the calls; the game's bindings must come back unchanged.
  void moment(const std::function<void()>& calls, const char* picture) {
    gpu_.resetLinearDepth();
    gpu_.bindGameState(kClear);
    const auto before = tsn::testing::snapshotContext(gpu_.context());
    gpu_.beginMoment();
    calls();
    endMoment();
    gpu_.endMoment();
    const auto after = tsn::testing::snapshotContext(gpu_.context());
    EXPECT_TRUE(before == after) << tsn::testing::differences(before, after);
    const std::filesystem::path folder = std::filesystem::path(TSN_TEST_OUTPUT) / "pictures" / "models";
    std::filesystem::create_directories(folder);
    gpu_.writePng((folder / (std::string(picture) + ".png")).wstring());
  }
  // The pixel showing a world point.
  std::uint32_t at(const glm::vec3& point) {
    const glm::vec4 clip = camera().viewProjection * glm::vec4(point, 1.0f);
    const float x = (clip.x / clip.w + 1.0f) * 0.5f * kSize;
    const float y = (1.0f - clip.y / clip.w) * 0.5f * kSize;
    return gpu_.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }
  glm::uvec2 pixelOf(const glm::vec3& point) {
    const glm::vec4 clip = camera().viewProjection * glm::vec4(point, 1.0f);
    return {static_cast<std::uint32_t>((clip.x / clip.w + 1.0f) * 0.5f * kSize),
            static_cast<std::uint32_t>((1.0f - clip.y / clip.w) * 0.5f * kSize)};
  }

  GpuHarness gpu_{kSize};
  CubeMesh cube_{false};
};

// Screen right is game -y: the right half, where the world is far, lies at y < 0.
const glm::vec3 kRight{600, -150, 0};

TEST_F(ModelGpuTest, ALaterBatchCoversAnEarlierOneWhileABatchSortsItsOwnTriangles) {
  moment(
      [&] {
        // The big cube's front face stands at 400, nearer than the small one's at
        // 540, but its centre is farther, so it is drawn first: the small one covers it.
        drawModel(cube_.mesh, placed(kRight + glm::vec3(0, 0, 0), 200), kRed, kNoRim, 0);
        drawModel(cube_.mesh, placed(kRight + glm::vec3(-20, 0, 0), 40), kGreen, kNoRim, 0);
      },
      "batches");
  std::uint32_t seen = at(kRight);
  EXPECT_TRUE(mostly(seen, 1)) << std::hex << seen << ": the later batch";

  // Within one batch the depth test sorts: the nearer instance wins.
  ModelInstance pair[2]{};
  const glm::mat4 farther = placed(kRight + glm::vec3(200, 0, 0), 60);
  const glm::mat4 nearer = placed(kRight, 60);
  std::memcpy(pair[0].placement, &nearer[0][0], 64);
  std::memcpy(pair[1].placement, &farther[0][0], 64);
  pair[0].colour = kRed;
  pair[1].colour = kGreen;
  moment([&] { drawModels(cube_.mesh, pair, 0, nullptr); }, "one_batch");
  seen = at(kRight);
  EXPECT_TRUE(mostly(seen, 0)) << std::hex << seen << ": the nearer instance";
}

// A pack freed and another loaded can put a new mesh where the freed one lay:
// the same record and vertex storage, new positions and a new generation. It
// draws as itself, not as the mesh uploaded before.
TEST_F(ModelGpuTest, AMeshMadeAnewWhereAFreedOneLayDrawsItsOwnShape) {
  CubeMesh shape(false);
  const glm::vec3 inside = kRight + glm::vec3(0, -60, 0);
  moment([&] { drawModel(shape.mesh, placed(kRight, 80), kRed, kNoRim, 0); }, "before_remade");
  EXPECT_TRUE(mostly(at(inside), 0)) << std::hex << at(inside) << ": within the cube of half size 80";

  // A quarter of the size, written over the same vertices.
  const tsn::pack_format::Mesh* const place = &shape.mesh;
  for (std::size_t v = 0; v < shape.bytes.size(); v += 12) {
    std::int16_t p[3];
    std::memcpy(p, shape.bytes.data() + v, sizeof p);
    for (std::int16_t& c : p) c = static_cast<std::int16_t>(c / 4);
    std::memcpy(shape.bytes.data() + v, p, sizeof p);
  }
  shape.mesh.generation = tsn::pack_format::nextGeneration();
  ASSERT_EQ(&shape.mesh, place);
  moment([&] { drawModel(shape.mesh, placed(kRight, 80), kRed, kNoRim, 0); }, "remade");
  EXPECT_EQ(at(inside), kClear) << std::hex << at(inside) << ": beyond the cube of half size 20";
  EXPECT_TRUE(mostly(at(kRight), 0)) << std::hex << at(kRight) << ": the new cube itself";
}

TEST_F(ModelGpuTest, ATranslucentModelShowsOnlyItsFrontSurface) {
  moment([&] { drawModel(cube_.mesh, placed(kRight, 80), kRed, kNoRim, 0); }, "opaque");
  const std::uint32_t opaque = at(kRight);
  moment([&] { drawModel(cube_.mesh, placed(kRight, 80), (kRed & 0x00FFFFFFu) | 0x80000000u, kNoRim, 0); },
         "translucent");
  const std::uint32_t translucent = at(kRight);
  for (int i = 0; i < 3; ++i) {
    const int expected = (channel(opaque, i) * 128 + channel(kClear, i) * 127) / 255;
    EXPECT_NEAR(channel(translucent, i), expected, 2) << i;
  }
  EXPECT_EQ(channel(translucent, 3), channel(kClear, 3)) << "the target's alpha stays the game's";
}

TEST_F(ModelGpuTest, AModelBehindTheWorldIsHiddenWhereTheWorldStands) {
  moment([&] { drawModel(cube_.mesh, placed({500, 0, 0}, 150), kRed, kNoRim, 0); }, "behind_world");
  EXPECT_EQ(at({500, 60, 0}), kClear) << "the left half: the world at 300";
  EXPECT_NE(at({500, -60, 0}), kClear) << "the right half: the world is far";
}

TEST_F(ModelGpuTest, ADepthDrawingModelJoinsTheWorldForWhatComesAfterIt) {
  moment(
      [&] {
        drawModel(cube_.mesh, placed(kRight, 50), kRed, kNoRim, 1);
        // A wall behind it across the right half.
        drawWallSegment({900, -1000, 300}, {900, 0, 300}, 600, kGreen, kGreen);
      },
      "draws_depth");
  const glm::uvec2 centre = pixelOf(kRight);
  EXPECT_NEAR(gpu_.linearDepthAt(centre.x, centre.y), 550.0f / GpuHarness::kFarPlane, 1e-4f);
  const std::uint32_t onModel = gpu_.pixel(centre.x, centre.y);
  EXPECT_TRUE(mostly(onModel, 0)) << std::hex << onModel << ": the wall is hidden there";
  const std::uint32_t beside = at(kRight + glm::vec3(0, -120, 0));
  EXPECT_EQ(beside, (kGreen & 0x00FFFFFFu) | (kClear & 0xFF000000u)) << std::hex << beside;
}

TEST_F(ModelGpuTest, ATexturedMeshWithoutATextureIsTheUntexturedOneAndATextureShows) {
  CubeMesh textured(true);
  CubeMesh plain(true);
  plain.mesh.textured = 0;  // the same vertices, read without their coordinates
  moment([&] { drawModel(plain.mesh, placed(kRight, 80), kRed, kNoRim, 0); }, "untextured");
  const std::uint32_t untextured = at(kRight + glm::vec3(-80, 20, 20));
  moment([&] { drawModel(textured.mesh, placed(kRight, 80), kRed, kNoRim, 0); }, "white_texture");
  EXPECT_EQ(at(kRight + glm::vec3(-80, 20, 20)), untextured);

  // A 2 x 2 texture: red, green; blue, white.
  const std::uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  D3D11_TEXTURE2D_DESC desc{2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{texels, 8, 0};
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> view;
  ASSERT_TRUE(SUCCEEDED(gpu_.device()->CreateTexture2D(&desc, &data, &texture)));
  ASSERT_TRUE(SUCCEEDED(gpu_.device()->CreateShaderResourceView(texture.Get(), nullptr, &view)));
  ModelInstance instance{};
  const glm::mat4 placement = placed(kRight, 80);
  std::memcpy(instance.placement, &placement[0][0], 64);
  instance.colour = 0xFFFFFFFFu;
  moment([&] { drawModels(textured.mesh, {&instance, 1}, 0, view.Get()); }, "texels");
  // The front face's four quarters take the four texels: each is one channel
  // above the others, or all of them.
  std::vector<int> strongest;
  for (const glm::vec2 corner : {glm::vec2(40, 40), glm::vec2(-40, 40), glm::vec2(40, -40), glm::vec2(-40, -40)}) {
    const std::uint32_t c = at(kRight + glm::vec3(-80, corner.x, corner.y));
    int best = 0;
    for (int i = 1; i < 3; ++i) {
      if (channel(c, i) > channel(c, best)) best = i;
    }
    const bool white = channel(c, 0) > 60 && channel(c, 1) > 60 && channel(c, 2) > 60;
    strongest.push_back(white ? 3 : best);
  }
  std::sort(strongest.begin(), strongest.end());
  EXPECT_EQ(strongest, (std::vector<int>{0, 1, 2, 3})) << "each texel shows in one quarter";
}

TEST_F(ModelGpuTest, The129thBatchOfAMomentClearsTheDepthAgain) {
  moment(
      [&] {
        // The first batch's front at 600; the last, sorted nearest by its centre,
        // stands behind that front in the same slice: only a cleared depth lets it
        // show. A second cube far behind the world stretches the first batch's
        // depth range, so its front lies low in its slice, below the last one's.
        ModelInstance first[2]{};
        const glm::mat4 big = placed({1000, -300, 0}, 400);
        const glm::mat4 hidden = placed({5000, 300, 0}, 400);
        std::memcpy(first[0].placement, &big[0][0], 64);
        std::memcpy(first[1].placement, &hidden[0][0], 64);
        first[0].colour = first[1].colour = kRed;
        drawModels(cube_.mesh, first, 0, nullptr);
        // 127 batches sorted between them, out of the way.
        for (int i = 0; i < 127; ++i) {
          const float distance = 1043.5f - 0.1f * static_cast<float>(i);
          drawModel(cube_.mesh, placed({std::sqrt(distance * distance - 180000.0f), -300, -300}, 2), kRed,
                    kNoRim, 0);
        }
        drawModel(cube_.mesh, placed({985, -300, 0}, 60), kGreen, kNoRim, 0);
      },
      "slices_wrap");
  const std::uint32_t seen = at({925, -300, 0});
  EXPECT_TRUE(mostly(seen, 1)) << std::hex << seen;

  // Right after, a frame of another size on the same device: the pipeline makes
  // its depth target again, and the model comes out as in the first frame.
  GpuHarness resized(kSize / 2, gpu_);
  ASSERT_TRUE(resized.ok());
  resized.bindGameState(kClear);
  resized.beginMoment();
  drawModel(cube_.mesh, placed(kRight, 80), kRed, kNoRim, 0);
  endMoment();
  resized.endMoment();
  const glm::vec4 clip = camera().viewProjection * glm::vec4(kRight, 1.0f);
  const std::uint32_t small = resized.pixel(static_cast<std::uint32_t>((clip.x / clip.w + 1.0f) * kSize / 4),
                                            static_cast<std::uint32_t>((1.0f - clip.y / clip.w) * kSize / 4));
  EXPECT_TRUE(mostly(small, 0)) << std::hex << small;
  EXPECT_EQ(resized.pixel(2, 2), kClear);
}

}  // namespace
