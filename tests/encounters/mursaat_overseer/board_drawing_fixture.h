#pragma once
// The Overseer drawing into pipelines that record instead of drawing: the
// pack's six pieces and the post at known mesh scales (the pawn's left out on
// request), a 1280 x 720 moment being drawn, and the board risen long after
// load with no world, so that pieces stand where they are put.

#include <chrono>
#include <cstring>

#include "drawing/camera.h"
#include "drawing/graphics.h"
#include "drawing/palette.h"
#include "drawing/world_drawing.h"
#include "fixtures/recording_pipelines.h"
#include "framework/fake_packs.h"
#include "overseer_fixture.h"

namespace tsn::testing {

inline constexpr float kPostScale = 2.0f;
inline constexpr float kPawnScale = 1.4f;

class OverseerDrawingTest : public OverseerTest {
 public:
  void SetUp() override {
    packs_.set("mursaat_overseer", 4);
    const char* names[] = {"CHESS_QUEEN", "CHESS_ROOK", "CHESS_BISHOP", "CHESS_KNIGHT", "CHESS_PAWN", "CHESS_KING"};
    for (int i = 0; i < 6; ++i) {
      if (withPawns_ || i != 4) packs_.addMesh("mursaat_overseer", names[i], 1.0f + 0.1f * static_cast<float>(i));
    }
    packs_.addMesh("mursaat_overseer", "POST", kPostScale);
    OverseerTest::SetUp();
    palette::resetToDefaults();
    std::memset(&link_, 0, sizeof link_);
    link_.tick = 1;
    link_.cameraFront[0] = 1.0f;
    link_.cameraTop[1] = 1.0f;
    ASSERT_TRUE(recording_.start(link_));
    recording_.moment.width = 1280;
    recording_.moment.height = 720;
    world_drawing::setCurrentMoment(&recording_.moment);
    risen();
  }
  void TearDown() override {
    recording_.stop();
    palette::resetToDefaults();
    OverseerTest::TearDown();
  }
  // Long after load, the board fully in, and no world: pieces stand where put.
  void risen() {
    overseer().msTicked = 10000.0f;
    overseer().leaving = false;
    overseer().physics.reset();
  }
  // Our King dealt, then moved to f3, the fight at t.
  void ourKingOnF3(float t) {
    dealOnTheKing();
    risen();
    overseer().pieces[*overseer().ourPiece()].square = {5, 2};
    fightAt(t);
  }
  void fightAt(float t) {
    overseer().clock.start = std::chrono::steady_clock::now() - std::chrono::microseconds(static_cast<long>(t * 1000));
  }

  bool withPawns_ = true;
  FakePacks packs_;
  RecordingSet recording_;
  graphics::MumbleLink link_;
};

}  // namespace tsn::testing
