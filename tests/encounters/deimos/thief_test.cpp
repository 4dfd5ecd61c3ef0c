// The Thief: our shot waits for the green's verdict and is shared only when the
// green took us (or it was forced), bounded in length and saying when no lobby
// hears it; heard shots are bounded before a byte is read or decoded, one
// decode a player, pictures for 64 players; the pieces lie at least 288 apart
// round the centre and only their living owner on the same level picks them up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "encounters/deimos/eye_greens.h"
#include "fixtures/counted_allocations.h"
#include "framework/shared_engine.h"
#include "thief_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using namespace tsn::testing::thief_test;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;

// Each case puts an encoded shot in place and plays the verdict: takeGreen hands over who was
// taken, and the next advance acts on it. Sharing sends one relay and ends in Done; in the other
// cases nothing is sent and Done is not reached.
TEST_F(ThiefTest, OurShotWaitsForTheGreenThenIsSharedOrDropped) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::int32_t>> green;
    bool force;
    std::uint32_t us;
    bool shared;
    const char* line;  // what the verdict logs; null for nothing
  };
  // The 0.1 KB counts the Base64 text: 100 bytes make 34 groups of four, 136 characters, or 0.13
  // of 1024. Id 0 means we are not known, so even a forced shot stays unsent and nothing is
  // logged.
  const Case cases[] = {
      {"the green took us", std::vector<std::int32_t>{3, 7}, false, kUs, true, "Deimos: our UI shared, 256x144, 0.1 KB"},
      {"the green left us out", std::vector<std::int32_t>{3, 9}, false, kUs, false,
       "Deimos: the Thief's green left us behind, our UI not shared"},
      {"forced, the green left us out", std::vector<std::int32_t>{3}, true, kUs, true,
       "Deimos: our UI shared, 256x144, 0.1 KB"},
      {"forced, no green", std::nullopt, true, kUs, true, "Deimos: our UI shared, 256x144, 0.1 KB"},
      {"our id 0, forced", std::nullopt, true, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thief.reset();
    encoded(100);
    thief.forceShare = c.force;
    // A forced shot does not wait for the green, so this first advance would already share it. The
    // waiting is therefore checked only for the unforced cases.
    if (!c.force) {
      // Before the step closes nothing is decided.
      thief.advance(c.us);
      EXPECT_EQ(thief.state, Thief::Waiting);
      EXPECT_THAT(relaysOut(), IsEmpty());
    }
    if (c.green) thief.takeGreen(*c.green, sharedEngine(kThiefUse, 1));
    // Drops whatever takeGreen logged, so the lines read next belong to the verdict alone.
    linesSince();
    thief.advance(c.us);
    const std::vector<std::string> lines = linesSince();
    if (c.line != nullptr) { EXPECT_THAT(lines, Contains(c.line)); }
    const std::vector<server::Relayed> sent = relaysOut();
    if (c.shared) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].name, "thief shot");
      EXPECT_EQ(sent[0].data, json({{"jpeg", image::toBase64(std::string(100, '\x5A'))}, {"player", kUs}}));
      EXPECT_EQ(thief.state, Thief::Done);
      EXPECT_EQ(thief.uis.at(kUs).width, 256u) << "our own pieces show our shot";
    } else {
      EXPECT_THAT(sent, IsEmpty());
      EXPECT_NE(thief.state, Thief::Done);
    }
  }
}

// All the shots here are forced, so no green is needed and only the length of the text and the
// connection decide what is sent.
TEST_F(ThiefTest, TheSharedTextIsBoundedAndSaysWhenNoLobbyHearsIt) {
  struct Case {
    const char* name;
    std::size_t jpegBytes;
    bool connected;
    bool sent;
    const char* line;
  };
  // 36480 bytes are 48640 characters of Base64; one more byte makes 48644.
  const Case cases[] = {
      {"the longest text", 36480, true, true, "Deimos: our UI shared, 256x144, 47.5 KB"},
      {"a group longer", 36481, true, false, "Deimos: our UI too large to share, 256x144, 47.5 KB"},
      {"no connection", 3000, false, false, "Deimos: our UI shared, 256x144, 3.9 KB, with no connection to hear it"},
      {"too large, no connection", 36481, false, false, "Deimos: our UI too large to share, 256x144, 47.5 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thief.reset();
    inbox_.connected = c.connected;
    encoded(c.jpegBytes);
    thief.forceShare = true;
    linesSince();
    thief.advance(kUs);
    EXPECT_THAT(linesSince(), Contains(c.line));
    const std::vector<server::Relayed> sent = relaysOut();
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (c.sent) { EXPECT_EQ(sent[0].data["jpeg"].get_ref<const std::string&>().size(), kMostShotText); }
    // Every outcome ends in Done with the JPEG released, so an unsent shot is not tried again on
    // the next advance.
    EXPECT_EQ(thief.state, Thief::Done);
    EXPECT_EQ(thief.uis.at(kUs).width, 256u) << "our pieces still show our shot here";
    EXPECT_TRUE(thief.ourJpeg.empty());
  }
}

TEST_F(ThiefTest, AShotRequestedRestartsAndALostOrEmptyOneSharesNothing) {
  encoded(100);
  // Starts from a finished share with its JPEG still held, to show that a new request clears the
  // old one and begins again.
  thief.state = Thief::Done;
  thief.requestShot(false);
  EXPECT_EQ(thief.state, Thief::Asked);
  EXPECT_TRUE(thief.ourJpeg.empty());
  EXPECT_THAT(linesSince(), Contains("Deimos: our UI screenshotted for the Thief"));
  thief.advance(kUs);
  EXPECT_EQ(thief.state, Thief::Asked) << "the screenshot is still pending";
  // Unloading discards the pending screenshot, which the next advance notices and answers by going
  // back to Idle.
  screenshot::unload();
  thief.advance(kUs);
  EXPECT_EQ(thief.state, Thief::Idle);
  EXPECT_THAT(linesSince(), Contains("Deimos: our UI's screenshot was lost, nothing shared"));

  struct Case {
    const char* name;
    std::function<Thief::Encoded()> job;
    int state;
  };
  // An empty result and an exception from the job must end alike, in Idle with one error, so a
  // failure on the pool's thread does not escape from advance.
  const Case cases[] = {
      {"an empty JPEG", [] { return Thief::Encoded{256, 144, {}, {}}; }, Thief::Idle},
      {"a throwing job", []() -> Thief::Encoded { throw std::runtime_error("lost"); }, Thief::Idle},
      {"a JPEG", [] { return Thief::Encoded{256, 144, std::vector<std::uint8_t>(256 * 144 * 4), "jpeg"}; },
       Thief::Waiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state and the job are set by hand, which skips the screenshot and tests only how advance
    // takes the result.
    thief.state = Thief::Encoding;
    thief.encodeJob = thread_pool::run(c.job);
    // The wait is bounded so that a job that never finishes fails the test instead of hanging it.
    // Advancing with id 0 shares nothing, so a good encode comes to rest in Waiting.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (thief.state == Thief::Encoding && std::chrono::steady_clock::now() < giveUp) thief.advance(0);
    EXPECT_EQ(thief.state, c.state);
    EXPECT_EQ(has(linesSince(), "ERROR  Deimos: our UI's screenshot could not be encoded, nothing shared"),
              c.state == Thief::Idle);
    if (c.state == Thief::Waiting) { EXPECT_EQ(thief.ourShot.width, 256u); }
  }
}

TEST_F(ThiefTest, ARelayIsTheThiefsByNameAndAMalformedShotIsDroppedUnread) {
  // The name has to match in full. False means that the relay is not the Thief's, and nothing is
  // taken from it.
  EXPECT_FALSE(thief.takeRelayed({"thief shots", {{"jpeg", "AAAA"}, {"player", 3}}}));
  EXPECT_FALSE(thief.takeRelayed({"add death", {{"add", 0}}}));
  struct Case {
    const char* name;
    json data;
  };
  const std::string longest(kMostShotText, 'A');
  // The ids end at 2147483647, the largest signed 32-bit number. 4294967299 is 2^32 + 3, so
  // cutting it to 32 bits before the check would credit the shot to player 3.
  const Case cases[] = {
      {"not an object", json::array({3, "AAAA"})},
      {"no player", {{"jpeg", "AAAA"}}},
      {"no jpeg", {{"player", 3}}},
      {"a jpeg of 48641 characters", {{"jpeg", longest + "A"}, {"player", 3}}},
      {"a jpeg that is a number", {{"jpeg", 7}, {"player", 3}}},
      {"player 0", {{"jpeg", "AAAA"}, {"player", 0}}},
      {"player -3", {{"jpeg", "AAAA"}, {"player", -3}}},
      {"player 1.5", {{"jpeg", "AAAA"}, {"player", 1.5}}},
      {"player as text", {{"jpeg", "AAAA"}, {"player", "3"}}},
      {"player 2^31", {{"jpeg", "AAAA"}, {"player", 2147483648u}}},
      {"player 2^32", {{"jpeg", "AAAA"}, {"player", 4294967296u}}},
      {"player 2^32 + 3, which would wrap to 3", {{"jpeg", "AAAA"}, {"player", 4294967299u}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A malformed shot still returns true, because by its name the relay was the Thief's. It is
    // dropped before any decode is queued.
    EXPECT_TRUE(thief.takeRelayed({"thief shot", c.data}));
    EXPECT_THAT(linesSince(), Contains("WARN  Deimos: a UI heard that does not read, dropped"));
    EXPECT_THAT(thief.pendingDecodes, IsEmpty());
  }
  // The bounds themselves are read.
  EXPECT_TRUE(thief.takeRelayed(shot(2147483647u, longest)));
  EXPECT_TRUE(thief.takeRelayed(shot(1, "AAAA")));
  EXPECT_THAT(linesSince(), Not(Contains("WARN  Deimos: a UI heard that does not read, dropped")));
  EXPECT_EQ(thief.pendingDecodes.size(), 2u);
}

TEST_F(ThiefTest, HeardShotsDecodeOnceAPlayerForAtMost64Players) {
  // Natively nothing decodes; on Windows these bytes are no JPEG. Either way
  // the warning is the one line, and nothing is pictured.
  EXPECT_TRUE(thief.takeRelayed(shot(3, "AAAA")));
  EXPECT_TRUE(thief.takeRelayed(shot(3, "AAAAAAAA")));
  ASSERT_EQ(thief.pendingDecodes.size(), 1u) << "a newer shot of one player replaces the older";
  decodesTaken();
  std::vector<std::string> lines = linesSince();
  // Two shots of player 3 were heard but only the newer was kept, so there is one warning and not
  // two.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARN  Deimos: 3's UI heard, and could not be decoded"), 1);
  EXPECT_EQ(thief.uis.count(3), 0u) << "a shot that does not decode makes no picture";

  // 64 players held, pending or pictured; the 65th is dropped, the held still heard.
  for (std::uint32_t id = 100; id < 163; ++id) ASSERT_TRUE(thief.takeRelayed(shot(id, "AAAA")));
  // Ids 100 to 162 are 63 pending players. Our own picture, set by hand, makes the 64th, which
  // shows that pending and pictured players count together.
  thief.uis[kUs].width = 256;
  thief.uis[kUs].height = 144;
  linesSince();
  EXPECT_TRUE(thief.takeRelayed(shot(200, "AAAA")));
  EXPECT_THAT(linesSince(), Contains("WARN  Deimos: 200's UI heard and dropped, pictures are kept for 64 players"));
  // 150 is pending and we are pictured, so neither needs a new place. Our shot adds a decode
  // beside our picture, which brings the pending ones from 63 to 64.
  EXPECT_TRUE(thief.takeRelayed(shot(150, "AAAA")));
  EXPECT_TRUE(thief.takeRelayed(shot(kUs, "AAAA")));
  EXPECT_THAT(linesSince(), Not(Contains(::testing::HasSubstr("pictures are kept"))));
  EXPECT_EQ(thief.pendingDecodes.size(), 64u);
  decodesTaken();
}

TEST_F(ThiefTest, ScatteredPiecesLieApartRoundTheCentreAlikeFromOneEngine) {
  // Two players, six pieces: a 48th failed try is out of reach, so every pair
  // lies at least 288 apart, between 350 and 956 from the centre.
  for (std::uint32_t seed = 0; seed < 1000; ++seed) {
    thief.reset();
    // The scatter is given id 0 for us, so no UI of ours is added and the two players' six pieces
    // are all there is.
    thief.takeGreen({3, 9}, sharedEngine(kThiefUse, seed));
    thief.scatter(kRealm, 0);
    std::vector<glm::vec2> offsets;
    for (const auto& [id, ui] : thief.uis) {
      for (const Thief::Piece& piece : ui.pieces) {
        offsets.push_back(piece.offset);
        ASSERT_NEAR(std::hypot(piece.direction.x, piece.direction.y), 1.0f, 1e-5f);
        const float radius = std::hypot(piece.offset.x, piece.offset.y);
        // The bounds are 350 and 956, widened by a hundredth for float rounding.
        ASSERT_GE(radius, 349.99f);
        ASSERT_LE(radius, 956.01f);
      }
    }
    ASSERT_EQ(offsets.size(), 6u);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      for (std::size_t j = i + 1; j < offsets.size(); ++j) {
        // Compares squared distances over all 15 pairs, which spares the square root.
        const glm::vec2 d = offsets[i] - offsets[j];
        ASSERT_GE(d.x * d.x + d.y * d.y, kPiecesApart * kPiecesApart) << "seed " << seed;
      }
    }
  }

  // A player listed twice keeps the later placement: what a third player in
  // that place would get.
  thief.reset();
  // Both Thieves draw from engines of the same seed. The third place goes to 3 again in one and to
  // 4 in the other, so equal offsets show that the later draw replaced the first. We are in
  // neither list and are placed after it.
  thief.takeGreen({3, 9, 3}, sharedEngine(kThiefUse, 5));
  thief.scatter(kRealm, kUs);
  Thief other;
  other.takeGreen({3, 9, 4}, sharedEngine(kThiefUse, 5));
  other.scatter(kRealm, kUs);
  for (int i = 0; i < kPiecesEach; ++i) {
    EXPECT_EQ(thief.uis.at(3).pieces[i].offset, other.uis.at(4).pieces[i].offset);
    EXPECT_EQ(thief.uis.at(kUs).pieces[i].offset, other.uis.at(kUs).pieces[i].offset) << "we come last in both";
  }
  // The second scatter places 3, 9, 4 and us, which makes the four.
  EXPECT_THAT(linesSince(), Contains("Deimos: the Thief scatters 4 UIs"));

  // Nothing prepared: our own alone, with the warning; reset keeps the centre.
  thief.reset();
  thief.scatter(kRealm, kUs);
  EXPECT_THAT(linesSince(), Contains("WARN  Deimos: the Thief scatters with nothing prepared, our UI alone"));
  EXPECT_EQ(thief.uis.size(), 1u);
  EXPECT_TRUE(thief.uis.at(kUs).scattered);
  thief.reset();
  EXPECT_EQ(thief.centre, kRealm);
  EXPECT_FALSE(thief.scattered);
}

TEST_F(ThiefTest, OnlyTheLivingOwnerOnTheSameLevelPicksUpAndOurThirdPieceWinsBack) {
  FakeCharacter& us = view().player();
  FakeCharacter& other = view().add(9, kRealm);
  view().add(11, kRealm);
  view().publish();
  // 13 is taken by the green but was never added to the view, so it has pieces and no character to
  // pick them up.
  thief.takeGreen({9, 11, 13}, sharedEngine(kThiefUse, 77));
  thief.scatter(kRealm, kUs);
  linesSince();

  // Others on our pieces, we on the arena below our first, 13 not in the game.
  standAt(other, pieceAt(kUs, 0));
  // We stand at the x and y of our own first piece but at the arena's height, so the level alone
  // keeps us from picking it up.
  standAt(us, {pieceAt(kUs, 0).x, pieceAt(kUs, 0).y, kArena.z});
  EXPECT_FALSE(thief.pickUp(kUs));
  EXPECT_EQ(thief.piecesPickedUp(kUs), 0);
  EXPECT_EQ(thief.piecesPickedUp(9), 0);
  EXPECT_EQ(thief.piecesPickedUp(13), 0);
  EXPECT_EQ(thief.piecesPickedUp(404), 0) << "no entry";

  // Dead, 9 picks up nothing of its own.
  other.setState(1);
  standAt(other, pieceAt(9, 2));
  EXPECT_FALSE(thief.pickUp(kUs));
  EXPECT_EQ(thief.piecesPickedUp(9), 0);
  other.setState(0);
  view().publish();
  // The result speaks only of our own third piece, so it stays false although 9 picks one up in
  // this very call.
  EXPECT_FALSE(thief.pickUp(kUs));
  EXPECT_EQ(thief.piecesPickedUp(9), 1);
  EXPECT_THAT(linesSince(), Contains("Deimos: 9 picked up a piece of their UI"));

  // Each stop must pick up exactly one piece. The count would run ahead of i + 1 if a single call
  // took two.
  for (int i = 0; i < kPiecesEach; ++i) {
    standAt(us, pieceAt(kUs, i));
    EXPECT_EQ(thief.pickUp(kUs), i == 2) << "piece " << i;
    EXPECT_EQ(thief.piecesPickedUp(kUs), i + 1);
  }
  EXPECT_THAT(linesSince(), Contains("Deimos: 7 picked up a piece of their UI, the last"));
  EXPECT_FALSE(thief.pickUp(kUs)) << "true only in the call our third piece is picked";

  // Gone with the Thief, nothing more is picked.
  thief.dropPieces();
  standAt(other, pieceAt(9, 0));
  EXPECT_FALSE(thief.pickUp(kUs));
  EXPECT_EQ(thief.piecesPickedUp(9), 1);
}

}  // namespace

namespace {

// Each round damages one good shot in one of several ways and hands it to takeRelayed, which must
// return true whatever it holds. Afterwards the log and the pictures are checked against each
// other.
TEST_F(ThiefTest, MutatedShotsNeitherFaultNorMakePicturesAndWarnInOneShortLine) {
  // A shot a peer might send, where this build can encode one; its bones elsewhere.
  std::string whole = image::encodeJpeg(flatShot(64, 32), 0.6f);
  if (whole.empty()) whole = jpegBones();
  const std::string text = image::toBase64(whole);
  const std::vector<json> wrongTypes{json(), json(true), json(1.5), json("7"), json::array({7}), json::object(),
                                     json(-7)};
  // 4294967303 is 2^32 + 7, which would wrap to our own id, and 4294967295 would turn into -1 as a
  // signed 32-bit number.
  const std::vector<json> hugeIds{json(0), json(2147483648u), json(4294967295u), json(4294967296u),
                                  json(4294967303u), json(18446744073709551615u), json(-2147483648)};
  std::mt19937 engine(20261228);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
  for (int round = 0; round < 3000; ++round) {
    // Ids run from 1 to 80, more than the 64 players that pictures are kept for, so the limit can
    // come into play too.
    json player = 1 + below(80);
    json jpeg = text;
    switch (below(6)) {
      case 0:  // cut anywhere
        // The extra one lets the cut fall at the very end, so the text ranges from empty to whole.
        jpeg = text.substr(0, below(text.size() + 1));
        break;
      case 1: {  // bytes garbled, inside the alphabet or not
        std::string garbled = text;
        // The byte may be any value, including ones that are not valid UTF-8, and the same place
        // may be hit twice.
        for (std::size_t i = 0, n = 1 + below(8); i < n; ++i) garbled[below(garbled.size())] = static_cast<char>(engine());
        jpeg = garbled;
        break;
      }
      case 2:  // a header claiming huge sides
        // Sides of 1 to 65535 are what the 16-bit fields of a JPEG frame header can hold above
        // zero.
        jpeg = image::toBase64(claiming(whole, 1 + below(65535), 1 + below(65535)));
        break;
      case 3:
        (below(2) == 0 ? player : jpeg) = wrongTypes[below(wrongTypes.size())];
        break;
      case 4:
        player = hugeIds[below(hugeIds.size())];
        break;
      // One round in six or so sends the shot undamaged, so good and bad shots meet in the same
      // run.
      default:
        break;
    }
    ASSERT_TRUE(thief.takeRelayed(shot(player, jpeg)));
    // Decodes are taken only every hundredth round, so shots pile up in between and newer ones
    // find older ones still pending.
    if (round % 100 == 99) decodesTaken();
  }
  decodesTaken();

  std::set<std::uint32_t> heard;
  for (const std::string& line : linesSince()) {
    // Text from a peer must not break a log line in two.
    ASSERT_EQ(line.find('\n'), std::string::npos);
    if (line.rfind("WARN  ", 0) == 0) {
      EXPECT_LE(line.size(), 120u) << line;
    }
    unsigned id = 0;
    unsigned width = 0;
    unsigned height = 0;
    // All three numbers are read only from the line of a shot that decoded, as it alone gives a
    // size. The ids gathered here are the only ones that may have a picture.
    if (std::sscanf(line.c_str(), "Deimos: %u's UI heard, %ux%u", &id, &width, &height) == 3) heard.insert(id);
  }
  for (const auto& [id, ui] : thief.uis) {
    EXPECT_TRUE(heard.count(id) != 0) << id << " pictured without a decode";
    EXPECT_NE(ui.width, 0u);
    // The limit is 1024 x 1024 pixels. The width is widened first so that the product of two
    // 32-bit sides cannot wrap.
    EXPECT_LE(std::uint64_t{ui.width} * ui.height, 1'048'576u);
  }
  EXPECT_LE(thief.uis.size(), kMostPictured);
}

}  // namespace

namespace {

// The pieces of three players on the realm's floor, ours among them, and our
// shot shared: the frames that follow, drawn at every moment, allocate nothing.
TEST_F(ThiefTest, AnIdleFrameWithThePiecesOnTheFloorAllocatesNothing) {
  view().npc(900, kBossSpecies, kArena);
  // We and 9 stand 2000 from the centre and no piece lies further out than 956, so at least 1044
  // separates us from any of them. Nothing is picked up, and the frames stay idle.
  view().player().agent.position = {kRealm.x + 2000.0f, kRealm.y, kRealm.z};
  view().add(9, kRealm + glm::vec3{0.0f, 2000.0f, 0.0f});
  view().publish();
  pull();
  frames(5);
  deimos().thief.takeGreen({3, 9}, sharedEngine(kThiefUse, 7u));
  deimos().thief.scatter(kRealm, kUs);
  // Done leaves advance no shot of ours to request, encode or share while the allocations are
  // counted.
  deimos().thief.state = Thief::Done;
  ASSERT_EQ(deimos().thief.uis.size(), 3u);
  frames(3);
  // Every moment is drawn once before the count is read, so that buffers filled on first use are
  // not charged to the idle frames.
  for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  const long before = allocationsSoFar();
  for (int i = 0; i < 30; ++i) {
    frame();
    for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  }
  EXPECT_EQ(allocationsSoFar(), before);
  EXPECT_TRUE(deimos().thief.scattered);
  // The pieces are still scattered and none is picked up, so the frames counted did have them on
  // the floor throughout.
  EXPECT_EQ(deimos().thief.piecesPickedUp(kUs), 0);
}

}  // namespace
