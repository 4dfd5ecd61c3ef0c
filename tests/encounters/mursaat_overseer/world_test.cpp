// The pieces once they leave the board: Protect bubbles taken from the game's
// effect, spikes the game's gadgets raise on a block, the pieces they catch or
// a bubble saves, captures flung past the board's edge, a piece that dies with
// its player, and the launches every copy of the squad draws alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "framework/shared_engine.h"
#include "physics/bullet.h"
#include "physics/test_mesh.h"
#include "overseer_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

// Static, so that the hook set on the fight can read it without holding on to a fixture. It
// outlives each test and has to be cleared before the next one uses it.
std::vector<gadgets::GadgetSnapshot>& gadgetsShown() {
  static std::vector<gadgets::GadgetSnapshot> shown;
  return shown;
}

// The game's ground placement: x, y, z unaligned from byte 41.
struct Placement {
  unsigned char bytes[64] = {};
  // The offset is not aligned for floats, so the bytes are copied in instead of being written
  // through a pointer. They end at byte 52, inside the buffer.
  explicit Placement(glm::vec3 at) { std::memcpy(bytes + 41, &at, sizeof at); }
};

// Inverts squareBlock by search and gives the block's first square in board order. An unknown
// block gives a default Square, which a caller could not tell from a real answer.
Square squareOfBlock(int block) {
  for (std::int32_t rank = 0; rank < kBoardSquares; ++rank) {
    for (std::int32_t file = 0; file < kBoardSquares; ++file) {
      if (squareBlock({file, rank}) == block) return {file, rank};
    }
  }
  return {};
}

class World : public OverseerWorldTest {
 public:
  void SetUp() override {
    // The base comes first, as it makes the fight that the hook is then set on.
    OverseerWorldTest::SetUp();
    gadgetsShown().clear();
    useFakeGadgets();
  }
  // Kept apart from SetUp because freshWorld replaces the fight and the hook with it; a test that
  // calls freshWorld and wants spikes has to call this again.
  void useFakeGadgets() {
    overseer().gadgetSnapshots = [](std::vector<gadgets::GadgetSnapshot>& out) { out = gadgetsShown(); };
  }
  // Adds to what is shown already, so the spikes stay up in later frames until the list is
  // cleared.
  static void showSpikes(Square square, std::uint64_t state) {
    gadgets::GadgetSnapshot gadget;
    gadget.position = squareCentre(square);
    gadget.movementState = state;
    gadgetsShown().push_back(gadget);
  }
  void bubbleOnTheGround(glm::vec3 at, std::int32_t ms) {
    // A local: the fight has to read the place during the call, since the pointer is dead once
    // this returns.
    Placement placement(at);
    EffectEvent effect{};
    effect.valueC = ms;
    effect.groundPlacement = &placement;
    EXPECT_TRUE(overseer().takeProtectBubble(effect));
  }
  std::size_t thrownOf(std::uint32_t piece) {
    std::size_t count = 0;
    for (const ThrownBody& body : overseer().thrownBodies) count += body.piece == piece ? 1 : 0;
    return count;
  }
  std::optional<float> thrownHeight(std::uint32_t piece) {
    for (const ThrownBody& body : overseer().thrownBodies) {
      // Column 3 of the transform is the body's place. Up is towards smaller z in this world, so a
      // higher body gives a lower number.
      if (body.piece == piece) return body.transform[3].z;
    }
    return std::nullopt;
  }
};

TEST_F(World, AProtectBubbleIsQueuedWithItsDurationAndNamedWhereItFalls) {
  struct Case {
    const char* name;
    std::int32_t ms;
    bool ground;
    float msLeft;
    const char* line;
  };
  // A duration of 0 or less turns into 6000 ms, while the log shows the number as it came.
  const Case cases[] = {
      {"a bubble of no time", 0, true, 6000.0f, "MO: a Protect bubble on the ground for 0 ms on f3."},
      {"a bubble of negative time", -5, true, 6000.0f, "MO: a Protect bubble on the ground for -5 ms on f3."},
      {"on an agent", 2500, false, 2500.0f, "MO: a Protect bubble on an agent for 2500 ms on f3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    // Our player stands on f3, so a bubble placed on the agent is named after the same square as
    // one on the ground.
    view().player().agent.position = {squareCentre({5, 2}).x, squareCentre({5, 2}).y, -4181.0f};
    Placement placement(squareCentre({5, 2}));
    EffectEvent effect{};
    effect.valueC = c.ms;
    if (c.ground) {
      effect.groundPlacement = &placement;
    } else {
      effect.target = reinterpret_cast<game::Agent*>(&view().player().agent);
    }
    EXPECT_TRUE(overseer().takeProtectBubble(effect));
    EXPECT_THAT(linesSince(), Contains(c.line));
    // The effect is only queued by the call; the bubble appears with the next frame, which already
    // takes its 100 ms off.
    EXPECT_TRUE(overseer().bubbles.empty());
    frame(100.0f);
    ASSERT_EQ(overseer().bubbles.size(), 1u);
    EXPECT_FLOAT_EQ(overseer().bubbles[0].msLeft, c.msLeft - 100.0f);
    // Uses up the time to the last millisecond: a bubble with exactly 0 left is gone.
    frame(c.msLeft - 100.0f);
    EXPECT_TRUE(overseer().bubbles.empty());
  }
  EffectEvent nowhere{};
  nowhere.valueC = 1000;
  // Neither a ground placement nor a target. The effect still counts as handled, but it leaves an
  // error in the log and no bubble.
  EXPECT_TRUE(overseer().takeProtectBubble(nowhere));
  EXPECT_THAT(linesSince(), Contains("ERROR  MO Protect bubble with no place"));
  frame();
  EXPECT_TRUE(overseer().bubbles.empty());
}

TEST_F(World, SpikesRisingUnderOurPieceTakeALifeUnlessABubbleIsWithin180) {
  struct Case {
    const char* name;
    float bubbleOffset;  // along -x from our piece; 0 for no bubble
    int lives;
    const char* line;
    bool lifeLost;
    bool stillInPlay;
  };
  // The reach includes its edge: 180 saves and 180.01 does not. A catch costs a life, and the
  // piece leaves the board just when that was the last one.
  const Case cases[] = {
      {"a bubble 180 away", 180.0f, 1, "MO: a Protect bubble saves our piece from the spikes on f2.", false, true},
      {"a bubble 180.01 away, a life left", 180.01f, 2, "MO: the spikes catch our piece on f2.", true, true},
      {"no bubble, the last life", 0.0f, 1, "MO: the spikes catch our piece on f2.", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    // The fight is new and has lost the hook. The list is older than the fight, so the spikes of
    // the previous case have to be cleared as well.
    useFakeGadgets();
    gadgetsShown().clear();
    overseer().applyLives({{"lives", c.lives}});
    dealOnTheKing();
    walk(100.0f, 1000.0f);
    // Measured after the walk, so the bubble's distance is taken from where the piece stands as
    // the spikes rise.
    const glm::vec3 ours = overseer().piecePosition(4);
    if (c.bubbleOffset > 0.0f) bubbleOnTheGround(ours - glm::vec3(c.bubbleOffset, 0.0f, 0.0f), 3000);
    linesSince();
    combatSince();
    showSpikes(kOverseerKing, kSpikesUp);
    at(1050.0f);
    const std::vector<std::string> lines = linesSince();
    EXPECT_THAT(lines, Contains(c.line));
    const std::vector<std::string> combat = combatSince();
    // Counted and not merely looked for, so a life taken twice for one rise would fail.
    EXPECT_EQ(std::count(combat.begin(), combat.end(), "event 1717210 900 7"), c.lifeLost ? 1 : 0);
    EXPECT_EQ(overseer().pieces[4].inPlay, c.stillInPlay);
    EXPECT_EQ(thrownOf(4), c.stillInPlay ? 0u : 1u);
    EXPECT_EQ(overseer().spikeBlocks[squareBlock(kOverseerKing)].state, 2);
    EXPECT_EQ(overseer().spikeBlocks[squareBlock(kOverseerKing)].timesUp, 1);
    // The pieces nobody plays on the block go, and their records say so.
    EXPECT_FALSE(overseer().pieces[3].inPlay);
    // Expected in all three cases, also where the bubble saves our own piece. The record's last
    // number is the piece's index plus one.
    EXPECT_EQ(thrownOf(3), 1u);
    EXPECT_THAT(combat, Contains("point 1717204 4"));
  }
}

TEST_F(World, TheBlocksMarkedInAFrameAreLoggedRowByRow) {
  dealOnTheKing();
  walk(100.0f, 12000.0f);
  showSpikes(squareOfBlock(0), kSpikesMarked);
  showSpikes(squareOfBlock(15), kSpikesMarked);
  linesSince();
  at(12300.0f);
  // Four rows of four. Block 0 shows as the last mark of the first row and block 15 as the first
  // of the last row, so the text does not read in order of index.
  EXPECT_THAT(linesSince(), Contains("MO spikes marked 12s into the fight: ...X/..../..../X..."));
  EXPECT_EQ(overseer().spikeBlocks[0].state, 1);
  EXPECT_EQ(overseer().spikeBlocks[15].state, 1);
  at(12400.0f);
  // The time in a state counts from the frame that first saw it, 12300, and the same marks are not
  // logged a second time.
  EXPECT_FLOAT_EQ(overseer().spikeBlocks[0].msInState, 100.0f);
  EXPECT_THAT(linesSince(), Not(Contains(HasSubstr("MO spikes marked"))));
}

TEST_F(World, ACaptureFliesTowardsTheNearestEdgeWithoutItsCapturer) {
  struct Case {
    const char* name;
    glm::vec3 at;
    glm::vec2 direction;
  };
  const Case cases[] = {
      {"the board's middle", {2642.0f, 3985.0f, -4181.0f}, {1.0f, 0.0f}},
      {"near the low-x edge", {1500.0f, 3985.0f, -4181.0f}, {-1.0f, 0.0f}},
      {"near the low-y edge", {2642.0f, 2800.0f, -4181.0f}, {0.0f, -1.0f}},
      {"near the high-y edge", {2642.0f, 5100.0f, -4181.0f}, {0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fight, so the capture of the case before has to go.
    overseer().captures.clear();
    // A capturer the world holds no body of counts as none.
    overseer().addCapture(kEnemyFollowerBit | 999u, 12, PieceKind::Rook, 0xff2c2c4eu, c.at, {1.0f, -0.0f}, false, "");
    ASSERT_EQ(overseer().captures.size(), 1u);
    // Three of the four directions differ from the vector passed in, so the flight is taken from
    // the place on the board. The middle goes towards high x.
    EXPECT_EQ(overseer().captures[0].direction, c.direction);
  }
}

TEST_F(World, ACaptureIsThrownAt540msAndGoneAt890) {
  dealOnTheKing();
  at(100.0f);
  overseer().addCapture(kEnemyFollowerBit | 5u, 12, PieceKind::Pawn, 0xcdc4e4f0u, squareCentre({2, 2}),
                        {-1.0f, 0.0f}, false, "");
  // The capture began at 100, so it is thrown at 640 and gone at 990. Each limit has a frame on
  // either side of it.
  at(600.0f);
  ASSERT_EQ(overseer().captures.size(), 1u);
  EXPECT_FALSE(overseer().captures[0].thrown);
  at(639.0f);
  EXPECT_FALSE(overseer().captures[0].thrown);
  EXPECT_EQ(thrownOf(12), 0u);
  at(641.0f);
  ASSERT_EQ(overseer().captures.size(), 1u);
  EXPECT_TRUE(overseer().captures[0].thrown);
  EXPECT_EQ(thrownOf(12), 1u);
  at(989.0f);
  EXPECT_EQ(overseer().captures.size(), 1u);
  at(991.0f);
  EXPECT_TRUE(overseer().captures.empty());
  // It flies up and off past the edge.
  walk(1000.0f, 1400.0f);
  // The entry in the captures is gone by now, but the thrown body lives on and is still found by
  // its piece. Being above the board by 100 means a z lower by 100.
  const std::optional<float> z = thrownHeight(12);
  ASSERT_TRUE(z.has_value());
  EXPECT_LT(*z, kBoardZ - 100.0f);
}

TEST_F(World, APieceWhoseplayerDiesOnRisenSpikesIsLaunchedElseItTopples) {
  for (const bool spikes : {true, false}) {
    SCOPED_TRACE(spikes ? "on risen spikes" : "on the plain floor");
    freshWorld();
    useFakeGadgets();
    gadgetsShown().clear();
    dealOnTheKing();
    walk(100.0f, 1000.0f);
    // The bubble keeps the piece in play while the spikes rise, so that what removes it afterwards
    // is the death and not the catch.
    if (spikes) {
      // A bubble saves it as they rise; then its player dies on them.
      bubbleOnTheGround(overseer().piecePosition(4), 5000);
      showSpikes(kOverseerKing, kSpikesUp);
      at(1050.0f);
      ASSERT_TRUE(overseer().pieces[4].inPlay);
    }
    combatSince();
    view().player().setState(1);
    at(1100.0f);
    EXPECT_FALSE(overseer().pieces[4].inPlay);
    EXPECT_THAT(combatSince(), Contains("point 1717203 5"));
    // Needed before the heights: without a body no sample would be taken, the highest would stay
    // 0, and the plain floor's case would pass for nothing.
    ASSERT_EQ(thrownOf(4), 1u);
    float highest = 0.0f;
    for (float t = 1150.0f; t < 1700.0f; t += 50.0f) {
      at(t);
      // Heights above the board are negative, so the smallest is the highest point. Spikes have to
      // throw the piece more than 200 up, while a toppling one stays under 100.
      if (const std::optional<float> z = thrownHeight(4)) highest = std::min(highest, *z - kBoardZ);
    }
    if (spikes) {
      EXPECT_LT(highest, -200.0f);
    } else {
      EXPECT_GT(highest, -100.0f);
    }
  }
}

TEST_F(World, AnEnemyBroughtInRisesFrom400BelowItsSquare) {
  dealOnTheKing();
  std::vector<Square> taken;
  overseer().bringInEnemy(PieceKind::Queen, {6, 7}, taken);
  ASSERT_EQ(taken, (std::vector<Square>{{6, 7}}));
  const Enemy& risen = overseer().enemies.back();
  EXPECT_FALSE(risen.dormant);
  // Below the board is the larger z, hence plus 400.
  EXPECT_FLOAT_EQ(risen.position.z, kBoardZ + 400.0f);
  walk(100.0f, 3000.0f);
  // Looked up again instead of through the reference above, which would dangle if the list had
  // grown during the walk.
  EXPECT_NEAR(overseer().enemies.back().position.z, kBoardZ, 2.0f);
}

// Spikes' throws and kicks draw from the closed step's engine: every copy, in
// either build, launches the same vector from the same roll and use.
TEST(LaunchVelocity, TheSameRollAndUseLaunchTheSameVectorInEveryBuild) {
  struct Case {
    const char* name;
    std::uint32_t roll;
    std::uint32_t use;
    Launch expected;
  };
  // Written down from the host build; the Windows build must launch the same.
  const Case cases[] = {
      {"an unplayed piece's throw", 0x5EED1234u, ((3u * 65536u + 1u * 16u + 1u) * 16u) | 2u,
       {{-27.63952f, -60.260983f, -1225.4904f}, {-3.1056411f, -2.5475993f, -5.61469f}}},
      {"a thrown body's kick", 0x5EED1234u, ((1u + 4096u * 2u) * 16u + 1u) * 16u + 65538u,
       {{24.677263f, 170.65239f, -954.1725f}, {0.88390446f, -1.6288769f, 5.367158f}}},
      {"another roll", 77u, 2u, {{-52.677284f, -57.247974f, -928.3084f}, {0.220577f, 0.689028f, 3.199484f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew from the use and roll of the case, so the cases do not depend on their order.
    std::mt19937 shared = sharedEngine(static_cast<EngineUse>(c.use), c.roll);
    const Launch launch = launchVelocity(shared, 1300.0f);
    for (int axis = 0; axis < 3; ++axis) {
      // Compared exactly, without a tolerance, because each copy simulates the flight for itself
      // and a small difference at launch would grow. Drawing in another order or regrouping the
      // arithmetic can fail this.
      EXPECT_EQ(launch.velocity[axis], c.expected.velocity[axis]) << axis;
      EXPECT_EQ(launch.spin[axis], c.expected.spin[axis]) << axis;
    }
    // Upward, 300 to 600 high, within 0.3 of the vertical.
    const float up = -launch.velocity.z;
    // The speed that reaches height h under gravity g is the root of 2gh. With g = 1300 that is
    // about 883 for 300 and 1249 for 600, and the 1225.49 of the first case lies between them.
    EXPECT_GT(up, std::sqrt(2.0f * 1300.0f * 300.0f) - 1.0f);
    EXPECT_LT(up, std::sqrt(2.0f * 1300.0f * 600.0f) + 1.0f);
  }
}

}  // namespace
