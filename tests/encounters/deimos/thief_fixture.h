#pragma once
// The Thief alone beside the fake game and lobby of the Deimos fixture, with the
// pool running for its jobs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_pool.h"
#include "deimos_fixture.h"
#include "drawing/screenshot.h"
#include "encounters/deimos/thief.h"
#include "fixtures/jpeg_claims.h"

namespace tsn::testing::thief_test {

using deimos::Thief;
using nlohmann::json;
using namespace deimos_test;

constexpr std::uint32_t kUs = 7;

inline image::Image flatShot(std::uint32_t width, std::uint32_t height) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0xC0)};
}

// Start of image, a baseline frame header of 8 x 8 in three components, end
// of image: a JPEG's bones with no pictures in it.
inline std::string jpegBones() {
  return std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x08\x00\x08\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                     "\xFF\xD9", 23);
}

class ThiefTest : public DeimosTest {
 public:
  void SetUp() override {
    DeimosTest::SetUp();
    thread_pool::start();
  }
  void TearDown() override {
    thread_pool::stop();
    screenshot::unload();
    DeimosTest::TearDown();
  }
  // Our shot encoded, its JPEG this many bytes, awaiting the green.
  void encoded(std::size_t jpegBytes) {
    thief.state = Thief::Waiting;
    thief.ourShot = flatShot(256, 144);
    thief.ourJpeg.assign(jpegBytes, '\x5A');
  }
  // Polls until every heard decode is taken; tens of seconds before giving up.
  void decodesTaken() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!thief.pendingDecodes.empty() && std::chrono::steady_clock::now() < giveUp) {
      thief.advance(kUs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_THAT(thief.pendingDecodes, ::testing::IsEmpty()) << "the decodes never finished";
  }
  std::vector<server::Relayed> relaysOut() { return std::exchange(inbox_.relaysSent, {}); }
  static server::Relayed shot(json player, json jpeg) {
    return {"thief shot", {{"jpeg", std::move(jpeg)}, {"player", std::move(player)}}};
  }
  void standAt(FakeCharacter& character, const glm::vec3& at) {
    character.agent.position = {at.x, at.y, at.z};
    view().publish();
  }
  glm::vec3 pieceAt(std::uint32_t id, int piece) const {
    const Thief::UiPieces& ui = thief.uis.at(id);
    return thief.pieceArea(ui, ui.pieces[static_cast<std::size_t>(piece)]).position;
  }

  Thief thief;
};

}  // namespace tsn::testing::thief_test
