/*
 * Plays a game frame to the pass recogniser as a series of target bindings and copies, and checks
 * which numbered moments it fires and in what state it ends. The fixture's helpers pass each step
 * to recogniseBinding or recogniseCopy, which advance the one recogniser and call back into a sink
 * that writes down what it was asked. As the recogniser remembers earlier steps, their order is
 * what is tested: mask with world depth, linear depth, surface pass with its copies, then the
 * interface and the back buffer. The last two tests leave the recogniser out and feed clip planes
 * straight to the vote.
 */
#include "drawing/pass_recogniser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace tsn::world_drawing;

// Textures of a 1920x1080 game frame; each id is the address of its own record.
struct Frame {
  // The mask, the interface target and the back buffer agree in all but their ids, so only the
  // depth bound with them and their place in the frame can tell them apart. A copied Frame would
  // keep the ids of the one it was copied from.
  TextureInfo mask{&mask, 1920, 1080, 28, 1};
  TextureInfo worldDepth{&worldDepth, 1920, 1080, 45, 1};
  TextureInfo linearDepth{&linearDepth, 1920, 1080, 41, 1};
  TextureInfo surface{&surface, 1920, 1080, 10, 1};
  TextureInfo ui{&ui, 1920, 1080, 28, 1};
  TextureInfo uiDepth{&uiDepth, 1920, 1080, 45, 1};
  TextureInfo marker{&marker, 1, 1, 28, 1};
  TextureInfo backBuffer{&backBuffer, 1920, 1080, 28, 1};
};

// Notes each call instead of touching a device. The two plain fields are the answers a test can
// choose: whether views can be made, and which clip planes are read.
struct RecordingSink : RecogniserSink {
  bool viewsSucceed = true;
  ClipPair planes{10.0f, 50000.0f};
  std::vector<int> fired;
  std::vector<const void*> viewsFor;  // mask, linear depth
  int viewportFits = 0;
  int keptViews = 0;

  bool makeViews(const TextureInfo& mask, const TextureInfo& linear) override {
    // Replaced on each call, so a test sees the pair of the latest one.
    viewsFor = {mask.id, linear.id};
    return viewsSucceed;
  }
  ClipPair readClipPlanes() override { return planes; }
  void keepInterfaceViews() override { ++keptViews; }
  void fitViewportToInterface() override { ++viewportFits; }
  void fire(int moment) override { fired.push_back(moment); }
};

class PassRecogniserTest : public ::testing::Test {
 protected:
  // Without a second argument the target is bound with no depth, as the linear depth, the marker
  // and the back buffer are.
  void bind(const TextureInfo& target, const TextureInfo& depth = {}) {
    recogniseBinding(rec_, {target, depth}, swap_, sink_);
  }
  void copy() { recogniseCopy(rec_, sink_); }
  void prepassAndLinearDepth() {
    bind(f_.mask, f_.worldDepth);
    bind(f_.linearDepth);
  }
  // Leaves the surface pass open: it ends only when the test binds something else, and what
  // belongs to its end is fired then.
  void throughSurfacePass(int copies) {
    prepassAndLinearDepth();
    bind(f_.surface, f_.worldDepth);
    for (int i = 0; i < copies; ++i) copy();
  }

  Frame f_;
  PassRecogniser rec_;
  RecordingSink sink_;
  SwapSize swap_{1920, 1080};
};

TEST_F(PassRecogniserTest, AWholeFrameFiresTheSixMomentsInOrder) {
  throughSurfacePass(2);
  bind(f_.ui, f_.uiDepth);
  bind(f_.marker);
  bind(f_.ui, f_.uiDepth);
  bind(f_.backBuffer);
  // The two copies give 0 and 1, leaving the surface pass gives 2, the interface pass straight
  // after it 3, the marker 4 and the back buffer 5. Binding the interface again after the marker
  // adds nothing.
  EXPECT_THAT(sink_.fired, ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_THAT(sink_.viewsFor, ElementsAre(&f_.mask, &f_.linearDepth));
  EXPECT_EQ(sink_.viewportFits, 1);
  EXPECT_EQ(sink_.keptViews, 1);
  EXPECT_EQ(rec_.state, PassState::FrameComplete);
}

// Both bindings use the ids and formats of the real prepass, so it is the square shape alone, and
// then the sample count alone, that keeps the state at NoPrepass.
TEST_F(PassRecogniserTest, SquareOrMultisampledTargetsNeverStartThePrepass) {
  TextureInfo square{&f_.mask, 2048, 2048, 28, 1};
  TextureInfo squareDepth{&f_.worldDepth, 2048, 2048, 45, 1};
  bind(square, squareDepth);
  EXPECT_EQ(rec_.state, PassState::NoPrepass);
  TextureInfo multisampled = f_.mask;
  multisampled.samples = 4;
  bind(multisampled, f_.worldDepth);
  EXPECT_EQ(rec_.state, PassState::NoPrepass);
}

TEST_F(PassRecogniserTest, TheLastTargetBoundWithTheWorldDepthIsTheMask) {
  // Has the mask's size and format but the surface's id, so it is taken for the mask until the
  // next target is bound with the same depth.
  TextureInfo first{&f_.surface, 1920, 1080, 28, 1};
  bind(first, f_.worldDepth);
  bind(f_.mask, f_.worldDepth);
  bind(f_.linearDepth);
  bind(f_.surface, f_.worldDepth);
  EXPECT_THAT(sink_.viewsFor, ElementsAre(&f_.mask, &f_.linearDepth));
}

TEST_F(PassRecogniserTest, AnR32TargetOfAnotherSizeIsNotTheLinearDepth) {
  bind(f_.mask, f_.worldDepth);
  // Right format at half the size; the one below has the right size and another format. Either
  // difference alone must leave the prepass waiting.
  TextureInfo small{&f_.linearDepth, 960, 540, 41, 1};
  bind(small);
  EXPECT_EQ(rec_.state, PassState::Prepass);
  TextureInfo wrongFormat{&f_.linearDepth, 1920, 1080, 28, 1};
  bind(wrongFormat);
  EXPECT_EQ(rec_.state, PassState::Prepass);
}

// Both lists hold all that was fired since the case began, so the second repeats the first.
struct CopyCase {
  const char* name;
  int copies;
  std::vector<int> duringSurface;
  std::vector<int> atSurfaceEnd;
};

TEST_F(PassRecogniserTest, CopiesInTheSurfacePassFireTheFirstTwoMoments) {
  // However many copies are seen, 0, 1 and 2 have each fired once by the end of the pass: a third
  // copy adds nothing, and moments that had no copy are made up for when the pass is left.
  const CopyCase cases[] = {
      {"three copies", 3, {0, 1}, {0, 1, 2}},
      {"one copy", 1, {0}, {0, 1, 2}},
      {"no copy hook", 0, {}, {0, 1, 2}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    rec_ = PassRecogniser{};
    sink_.fired.clear();
    throughSurfacePass(c.copies);
    EXPECT_EQ(sink_.fired, c.duringSurface);
    bind(f_.backBuffer);
    EXPECT_EQ(sink_.fired, c.atSurfaceEnd);
  }
}

TEST_F(PassRecogniserTest, ATargetOfAnotherAspectIsNotTheInterfacePass) {
  throughSurfacePass(2);
  // 2560 by 1080 is about 2.37 to 1, against 1.78 for the swap chain. As no interface pass begins,
  // the marker and the back buffer after it fire nothing either.
  TextureInfo wide{&f_.ui, 2560, 1080, 28, 1};
  TextureInfo wideDepth{&f_.uiDepth, 2560, 1080, 45, 1};
  bind(wide, wideDepth);
  bind(f_.marker);
  bind(f_.backBuffer);
  EXPECT_THAT(sink_.fired, ElementsAre(0, 1, 2));
  EXPECT_EQ(rec_.state, PassState::AfterSurfacePass);
}

TEST_F(PassRecogniserTest, AnInterfacePassNotStraightAfterTheWorldSkipsItsStartMoment) {
  throughSurfacePass(2);
  bind(f_.backBuffer);  // something else in between
  bind(f_.ui, f_.uiDepth);
  bind(f_.backBuffer);
  // The back buffer in between ends the surface pass and fires 2, so 3 no longer applies. No
  // marker is bound here, yet 4 is still fired, ahead of 5.
  EXPECT_THAT(sink_.fired, ElementsAre(0, 1, 2, 4, 5));
}

TEST_F(PassRecogniserTest, TheMarkerSeenTwiceFiresItsMomentOnce) {
  throughSurfacePass(2);
  bind(f_.ui, f_.uiDepth);
  bind(f_.marker);
  bind(f_.marker);
  bind(f_.backBuffer);
  EXPECT_THAT(sink_.fired, ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_EQ(sink_.viewportFits, 1);
}

// The failure lasts for the rest of the frame: neither the copies nor the interface pass fire
// anything afterwards.
TEST_F(PassRecogniserTest, ViewsThatCannotBeMadeEndTheFramesMoments) {
  sink_.viewsSucceed = false;
  throughSurfacePass(2);
  bind(f_.ui, f_.uiDepth);
  bind(f_.backBuffer);
  EXPECT_THAT(sink_.fired, IsEmpty());
  EXPECT_EQ(rec_.state, PassState::NoViews);
}

struct ClipCase {
  const char* name;
  ClipPair planes;
  bool observed;
};

TEST_F(PassRecogniserTest, ClipPlanesAreObservedWhenTheWorldDepthIsLeft) {
  // Each refused pair breaks one rule only: 2000 and 2000 are far enough away but not in order,
  // while 10 and 900 are in order but too close. A far plane of 0 in the observation means that
  // none was made.
  const ClipCase cases[] = {
      {"a world camera", {10.0f, 50000.0f}, true},
      {"far below 1000", {10.0f, 900.0f}, false},
      {"far not above near", {2000.0f, 2000.0f}, false},
      {"near zero", {0.0f, 50000.0f}, false},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    rec_ = PassRecogniser{};
    sink_.planes = c.planes;
    throughSurfacePass(0);
    EXPECT_EQ(rec_.observation.farPlane, 0.0f);  // not before the world depth is left
    bind(f_.backBuffer);
    EXPECT_EQ(rec_.observation.farPlane, c.observed ? c.planes.farPlane : 0.0f);
  }
}

TEST(ClipPlaneVoteTest, TheMostSupportedPlanesWinAndOneOddFrameDoesNotMoveThem) {
  ClipPlaneVote vote;
  EXPECT_EQ(vote.current.farPlane, 0.0f);
  addObservation(vote, {10.0f, 50000.0f});
  EXPECT_EQ(vote.current.farPlane, 50000.0f);
  addObservation(vote, {10.0f, 50000.5f});
  addObservation(vote, {5.0f, 2000.0f});
  // 50000.5 is close enough to support 50000, which makes two against one for 2000. The winner
  // keeps the value of the earlier entry.
  EXPECT_EQ(vote.current.farPlane, 50000.0f);
  // Invalid observations never enter.
  addObservation(vote, {0.0f, 100.0f});
  addObservation(vote, {30.0f, 20.0f});
  EXPECT_EQ(vote.filled, 3);
}

TEST(ClipPlaneVoteTest, EqualSupportGoesToTheLowestRingPositionAndTheRingForgets) {
  ClipPlaneVote vote;
  addObservation(vote, {10.0f, 50000.0f});
  addObservation(vote, {5.0f, 2000.0f});
  // One observation each is a tie, and the older planes sit at the lower position.
  EXPECT_EQ(vote.current.farPlane, 50000.0f);
  // 32 frames of a new camera push the old one out of the ring.
  for (int i = 0; i < 32; ++i) addObservation(vote, {5.0f, 2000.0f});
  EXPECT_EQ(vote.current.farPlane, 2000.0f);
  // The ring holds 32: the count stops there although 34 were added, and the last two overwrote
  // the first two.
  EXPECT_EQ(vote.filled, 32);
}

}  // namespace
