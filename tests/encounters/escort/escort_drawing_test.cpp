// What the Escort draws, through pipelines that record instead of drawing: the
// fog as its template with this frame's values and its one floor grid, the
// lamps' lights at their heads, the lamp posts from the pack (none without it,
// while fires, fog and rings still are), the wall of fog as one tall quad, the
// hazards' circles, and the sanity bar with its outline and trend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drawing/graphics.h"
#include "drawing/palette.h"
#include "drawing/world_drawing.h"
#include "escort_fixture.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/recording_pipelines.h"
#include "framework/area.h"
#include "framework/fake_packs.h"

namespace {

using namespace tsn;
using namespace tsn::testing;

// Stands in for the fog pipeline and keeps what it was asked to draw. The lights are copied out by
// their count and replaced at each drawing, so a test can compare the size of lights directly,
// while drawn keeps growing until the test clears it.
struct RecordingFog final : Recording<graphics::FogDrawing> {
  bool draw(const graphics::FogSettings& fog, const graphics::Camera&, const world_drawing::MomentState&) override {
    drawn.push_back(fog);
    // A moment that draws no fog leaves the lights of the drawing before in place, so check that a
    // fog was drawn before reading them.
    lights.assign(fog.lights, fog.lights + fog.lightCount);
    return true;
  }
  std::vector<graphics::FogSettings> drawn;
  std::vector<graphics::FogLight> lights;  // the last drawing's
};

// Stands in for the flame pipeline. The records pile up over calls, while order gets one entry a
// call however many records came with it, so it shows both the sequence and the batching.
struct RecordingFlames final : Recording<graphics::FlameDrawing> {
  bool drawFlames(std::span<const graphics::Flame> records, const graphics::Camera&,
                  const world_drawing::MomentState&) override {
    flames.insert(flames.end(), records.begin(), records.end());
    order.push_back("flames");
    return true;
  }
  bool drawSmoke(std::span<const graphics::SmokePlume> records, const graphics::Camera&,
                 const world_drawing::MomentState&) override {
    plumes.insert(plumes.end(), records.begin(), records.end());
    order.push_back("smoke");
    return true;
  }
  std::vector<graphics::Flame> flames;
  std::vector<graphics::SmokePlume> plumes;
  std::vector<std::string> order;
};

// Puts recording pipelines under the fixture's Escort, so a test can set the Escort's fields, draw
// one moment and read back what reached the pipelines. Most tests here run no frame, so the fields
// they set are drawn as they stand.
class EscortDrawingTest : public EscortTest {
 public:
  void SetUp() override {
    EscortTest::SetUp();
    palette::resetToDefaults();
    // The link has no initialiser, so it is zeroed first. Front and top are then unit vectors at
    // right angles, which leaves a camera at the origin looking along x.
    std::memset(&link_, 0, sizeof link_);
    link_.tick = 1;
    link_.cameraFront[0] = 1.0f;
    link_.cameraTop[1] = 1.0f;
    // The set holds pointers to the fixture's own members, put there before start is called.
    // TearDown stops the recording while both still exist.
    recording_.set.fog = &fog_;
    recording_.set.flames = &flames_;
    ASSERT_TRUE(recording_.start(link_));
    // The sanity bar's expected place is worked out from this size: half of 1280 is its centre,
    // 0.77 of 720 its top.
    recording_.moment.width = 1280;
    recording_.moment.height = 720;
    world_drawing::setCurrentMoment(&recording_.moment);
    // Past the fade-in, so the values are as drawn at full strength.
    escort().msTicked = 6000;
    // Takes Glenna out of the waiting state freshWorld gave her. Drawing alone does not act on it.
    // The one test that runs frames puts her back to waiting, or its first frame would start the
    // fight.
    world().glenna.setFlags(0x1);
  }
  // The palette and its accessibility settings are reached through free functions and outlive a
  // test, so they are reset on both sides of it.
  void TearDown() override {
    recording_.stop();
    palette::resetToDefaults();
    EscortTest::TearDown();
  }
  // Draws one moment and ends it, which flushes what was queued into the recorders. Just the event
  // list is emptied first; the recorders' own vectors are not, so a test that counts their entries
  // has to clear them itself.
  void drawMoment(int moment) {
    drawingEvents().clear();
    escort().draw(moment);
    graphics::endMoment();
  }
  std::vector<std::string> modelEvents() {
    std::vector<std::string> models;
    for (const std::string& e : drawingEvents()) {
      // A rfind from position 0 matches at the very start or not at all, so this keeps the events
      // that begin with either word.
      if (e.rfind("model", 0) == 0 || e.rfind("upload", 0) == 0) models.push_back(e);
    }
    return models;
  }
  // Every lamp lit from 1000 ms before now for 20 s.
  void lightAll() {
    // Read once, so the lamps share the same span. Starting 1000 ms back puts them past their
    // lighting up.
    const float now = escort().escortClock();
    for (int i = 0; i < escort::kLampCount; ++i) escort().lightLamp(i, now - 1000, now + 20000);
  }

  RecordingSet recording_;
  RecordingFog fog_;
  RecordingFlames flames_;
  graphics::MumbleLink link_;
};

TEST_F(EscortDrawingTest, TheFogIsItsTemplateWithThisFramesValuesOverTheOneFloorGrid) {
  struct Row {
    std::string name;
    bool even;
    bool running;
    float density;
    std::int32_t mode;
  };
  const Row rows[] = {
      {"patchy, waiting", false, false, 0.002f, 0},
      {"even, 10 s into the fight", true, true, 0.0024f, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fog_.drawn.clear();
    escort().visual.evenFog = row.even;
    if (row.running) {
      // The clock is held, not just started: the wall moves with it, and the pose worked out below
      // after the drawing must be the one that was drawn.
      fightHeldAt(escort(), 10000);
    } else {
      escort().reset();
    }
    drawMoment(world_drawing::WorldFinished);
    ASSERT_EQ(fog_.drawn.size(), 1u);
    const graphics::FogSettings& fog = fog_.drawn[0];
    EXPECT_EQ(fog.colour, 0xffa69e96u);
    EXPECT_FLOAT_EQ(fog.density, row.density);
    EXPECT_EQ(fog.floor, escort().fogFloor.heights.data()) << "the same floor, never copied";
    // 128 samples a side, 128 x 128 = 16384.
    EXPECT_EQ(fog.floorCount, 16384u);
    EXPECT_FLOAT_EQ(fog.floorFirstCorner.x, -3741 - 3000);
    EXPECT_FLOAT_EQ(fog.floorSecondCorner.y, 22237 + 3000);
    EXPECT_FLOAT_EQ(fog.opacity, 0.9f);
    // The frame's own drift takes the place of the template's, whose x is 60. It lies flat, and
    // its length is 130: the root of 117.13863 squared plus 56.378551 squared.
    EXPECT_FLOAT_EQ(fog.drift.x, -117.13863f);
    EXPECT_FLOAT_EQ(fog.drift.y, -56.378551f);
    EXPECT_EQ(fog.drift.z, 0.0f);
    const escort::WallPose wall = escort::wallPose(escort().wallProgress());
    EXPECT_FLOAT_EQ(fog.point.x, wall.x);
    EXPECT_FLOAT_EQ(fog.point.y, wall.y);
    EXPECT_FLOAT_EQ(fog.pointHeight, wall.z);
    EXPECT_FLOAT_EQ(fog.windDirection.x, wall.sinH);
    EXPECT_FLOAT_EQ(fog.windDirection.y, wall.cosH);
    EXPECT_FLOAT_EQ(fog.value, escort().wallFade() / 150.0f);
    // Waiting, the wall's fade is 0 and so is the value. In the fight it has to be above 0.
    EXPECT_EQ(fog.value > 0.0f, row.running);
    EXPECT_EQ(fog.distance, 600.0f);
    EXPECT_EQ(fog.mode, row.mode);
    EXPECT_EQ(fog.lightCount, 0u);
  }
  // The template itself is left as it was built.
  EXPECT_FLOAT_EQ(escort().fogTemplate.density, 0.002f);
  // The last row drew a density of 0.0024, a positive value and a drift of -117.13863 in x. Had
  // the drawing written into the template instead of a copy, these three checks would show it.
  EXPECT_EQ(escort().fogTemplate.value, 0.0f);
  EXPECT_FLOAT_EQ(escort().fogTemplate.drift.x, 60.0f);
}

TEST_F(EscortDrawingTest, ALampsLightStandsAtItsHeadWhateverItsFacing) {
  struct Row {
    std::string name;
    int lamp;
    float facing;
    // Height over the lamp's base. Up is negative z in this world, so the check below subtracts
    // it.
    float above;
    float size, range, strength, cone;
    std::uint32_t colour;
  };
  const Row rows[] = {
      {"kind 0 facing north", 0, 0, 376.2f, 90, 1000, 16, 0.7f, 0xff6ebeffu},
      {"kind 0 facing east", 0, 90, 376.2f, 90, 1000, 16, 0.7f, 0xff6ebeffu},
      {"kind 0 facing back", 0, -179, 376.2f, 90, 1000, 16, 0.7f, 0xff6ebeffu},
      {"kind 1", 27, 90, 120, 50, 400, 6, 3.14159265f, 0xff55a5ffu},
      {"kind 2", 40, 90, 45, 100, 500, 4, 3.14159265f, 0xff4696ffu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row before left a lamp lit, and exactly one light is expected, so the lamps are loaded
    // afresh. The ticked time and the facing are set after that, so that loading cannot undo them.
    escort().load();
    escort().msTicked = 6000;
    escort().lamps[static_cast<std::size_t>(row.lamp)].facing = row.facing;
    // With the fight clock stopped, lamps go by the ticked time. At 6000 this lamp is 1000 ms past
    // its start and 19000 ms short of its end, so it shines at full strength.
    escort().lightLamp(row.lamp, 5000, 25000);
    drawMoment(world_drawing::WorldFinished);
    ASSERT_EQ(fog_.lights.size(), 1u);
    const graphics::FogLight& light = fog_.lights[0];
    const glm::vec3 base = escort().lamps[static_cast<std::size_t>(row.lamp)].position;
    EXPECT_NEAR(light.position.x, base.x, 1e-2f);
    EXPECT_NEAR(light.position.y, base.y, 1e-2f);
    EXPECT_NEAR(light.position.z, base.z - row.above, 1e-2f);
    EXPECT_EQ(light.size, row.size);
    EXPECT_EQ(light.reach, row.range);
    EXPECT_FLOAT_EQ(light.intensity, row.strength);
    EXPECT_EQ(light.colour, row.colour);
    // Positive z is down, so the light points at the ground whatever the lamp's facing.
    EXPECT_EQ(light.direction, glm::vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(light.coneAngle, row.cone);
  }
}

TEST_F(EscortDrawingTest, WithReducedFlashingADyingLampsLightDimsToHalfInsteadOfFlickering) {
  escort().lightLamp(0, 0, 6000);  // ends at the ticked 6000
  palette::accessibility().reducedFlashing = true;
  drawMoment(world_drawing::WorldFinished);
  ASSERT_EQ(fog_.lights.size(), 1u);
  // A kind-0 lamp's full strength is 16, so the steady half is 8.
  EXPECT_FLOAT_EQ(fog_.lights[0].intensity, 16 * 0.5f);
  // What the sanity judges by is never steadied.
  EXPECT_EQ(escort().lampBrightness(0, 6000, false), escort::lampBrightness(escort().lamps[0], 0, 6000, false));
}

TEST_F(EscortDrawingTest, LampPostsComeFromThePackWhileFiresFogAndRingsDrawWithoutIt) {
  struct Row {
    std::string name;
    bool meshThere;
    std::vector<std::string> models;
  };
  // The posts go out as one upload of 27 and one model drawing covering them, not one drawing a
  // lamp. The other 16 of the 43 lamps have no post from this mesh.
  const Row rows[] = {
      {"the pack not ready", false, {}},
      {"the pack ready", true, {"upload 27", "model 380 0+27"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePacks packs;
    if (row.meshThere) {
      packs.addMesh("escort", "LAMP", 380);
      packs.set("escort", 4);
    }
    flames_.flames.clear();
    flames_.plumes.clear();
    flames_.order.clear();
    lightAll();
    escort().lamps[40].burning = 1500;
    // Straight ahead of the camera, which looks along x from the origin, so that lamp 5's ring
    // falls on the screen when UiStarted is drawn.
    escort().lamps[5].position = {1000, 0, 0};
    escort().lamps[5].nearness = 1;
    escort().lamps[5].standingProgress = 0.5f;
    drawMoment(world_drawing::AfterDecals);
    EXPECT_EQ(modelEvents(), row.models);
    // The three kind-2 lamps, each a plume and four flames, the plumes first.
    ASSERT_EQ(flames_.plumes.size(), 3u);
    ASSERT_EQ(flames_.flames.size(), 12u);
    // One entry of each kind also shows that the three plumes went in one call and the twelve
    // flames in another.
    EXPECT_EQ(flames_.order, (std::vector<std::string>{"smoke", "flames"}));
    const glm::vec3 fire = escort().lamps[40].position;
    // The smoke starts 54 above the fire's base, up being negative z.
    EXPECT_EQ(flames_.plumes[0].base, fire - glm::vec3(0, 0, 54));
    // The lamp's burning time is in milliseconds and the plume's in seconds: 1500 becomes 1.5.
    EXPECT_FLOAT_EQ(flames_.plumes[0].time, 1.5f);
    // The same wind that drifts the fog, so smoke and fog move together.
    EXPECT_FLOAT_EQ(flames_.plumes[0].drift.x, -117.13863f);
    EXPECT_EQ(flames_.plumes[0].colour, 0xff7e8078u);
    EXPECT_EQ(flames_.flames[0].base, fire);
    EXPECT_FLOAT_EQ(flames_.flames[0].width, 60);
    EXPECT_FLOAT_EQ(flames_.flames[0].height, 90);
    // The second flame stands 14 to the side of the first and is narrower: 60 x 0.65 = 39.
    EXPECT_FLOAT_EQ(flames_.flames[1].base.y, fire.y + 14);
    EXPECT_FLOAT_EQ(flames_.flames[1].width, 60 * 0.65f);
    EXPECT_EQ(flames_.flames[0].innerColour, 0xff1969ffu);
    EXPECT_EQ(flames_.flames[0].outerColour, 0xff96e1ffu);
    drawMoment(world_drawing::WorldFinished);
    // Every lamp gives the fog a light, with or without a post to stand on.
    EXPECT_EQ(fog_.lights.size(), 43u);
    recording_.text.screenColours.clear();
    drawMoment(world_drawing::UiStarted);
    EXPECT_THAT(recording_.text.screenColours, ::testing::Contains(0xffaadcffu)) << "lamp 5's ring";
  }
}

TEST_F(EscortDrawingTest, TheWallIsOneQuadSquareToItsWay6000WideAnd1100High) {
  fightHeldAt(escort(), 10000);
  recording_.shapes.drawn.clear();
  drawMoment(world_drawing::WorldFinished);
  // Two triangles of three corners make the one quad.
  ASSERT_EQ(recording_.shapes.drawn.size(), 6u);
  const auto at = [&](int i) {
    const auto& p = recording_.shapes.drawn[static_cast<std::size_t>(i)].position;
    return glm::vec3(p[0], p[1], p[2]);
  };
  const escort::WallPose wall = escort::wallPose(escort().wallProgress());
  const glm::vec3 from = at(0);
  const glm::vec3 to = at(1);
  EXPECT_NEAR(glm::length(to - from), 6000, 0.5f);
  // The dot product of the quad's edge and the wall's way, which is 0 when they are at right
  // angles.
  EXPECT_NEAR((to - from).x * wall.sinH + (to - from).y * wall.cosH, 0, 0.5f) << "square to its way";
  EXPECT_NEAR((from.x + to.x) / 2, wall.x, 0.5f);
  EXPECT_FLOAT_EQ(from.z, wall.z + 500);
  EXPECT_FLOAT_EQ(to.z, wall.z + 500);
  // Since up is negative z, corners 0 and 1 are the lower edge, 500 below the wall's point, and
  // corner 2 is on the upper edge, 600 above it: 500 - 1100 = -600.
  EXPECT_FLOAT_EQ(at(2).z, wall.z + 500 - 1100);
  EXPECT_EQ(recording_.shapes.drawn[0].colour, 0x5adcd4cdu) << "90 of alpha at full strength";
  // No alpha at the upper edge, so the wall fades out from 90 at its foot to nothing at its top.
  EXPECT_EQ(recording_.shapes.drawn[2].colour, 0x00dcd4cdu);

  // Drawn whatever the fog's toggle says; not at all without the wall.
  fog_.drawn.clear();
  escort().fogShown = false;
  recording_.shapes.drawn.clear();
  drawMoment(world_drawing::WorldFinished);
  EXPECT_TRUE(fog_.drawn.empty());
  EXPECT_EQ(recording_.shapes.drawn.size(), 6u);
  escort().inForce.wall_enabled = false;
  recording_.shapes.drawn.clear();
  drawMoment(world_drawing::WorldFinished);
  EXPECT_TRUE(recording_.shapes.drawn.empty());
}

TEST_F(EscortDrawingTest, HazardsAreDangerCirclesOnTheGround) {
  // Written straight into the Escort with no frame run afterwards, since a frame gathers the
  // hazards from the world's characters again.
  escort().hazards = {{100, 200, -3000}, {400, 0, -3000}};
  recording_.decals.drawn.clear();
  drawMoment(world_drawing::AfterOpaque);
  ASSERT_EQ(recording_.decals.drawn.size(), 2u);
  const graphics::GroundMarking& marking = recording_.decals.drawn[0];
  EXPECT_EQ(marking.kind, Area::Circle);
  EXPECT_EQ(marking.a, 240.0f);
  EXPECT_EQ(marking.reach, 120.0f);
  const std::uint32_t danger = palette::colour(palette::Danger);
  // The mask drops the alpha byte, so the edge and the fill may differ in opacity while sharing
  // the palette's danger colour.
  EXPECT_EQ(marking.edgeColour & 0x00ffffffu, danger & 0x00ffffffu);
  EXPECT_EQ(marking.fillColour & 0x00ffffffu, danger & 0x00ffffffu);
}

TEST_F(EscortDrawingTest, TheSanityBarsOutlineTurnsRedBelowHalfAndBeatsUnlessFlashingIsReduced) {
  struct Row {
    std::string name;
    float sanity, phase;
    bool reduced;
    std::uint32_t outline;
  };
  // The red brightens as sanity falls below half. At 0.45 the share is 1 - 0.9 = 0.1, a tenth of
  // the way from the dark red to the bright one.
  const std::uint32_t red = palette::mixColours(0xff1e1e6eu, 0xff2828ffu, 1 - 2 * 0.45f);
  const Row rows[] = {
      {"at half, black", 0.5f, 0.25f, false, 0xff000000u},
      {"just below, mid-beat", 0.45f, 0.25f, false, palette::mixColours(0xff000000u, red, 0.5f)},
      {"just below, between beats", 0.45f, 0, false, 0xff000000u},
      {"reduced flashing, steady at full beat", 0.45f, 0, true, red},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    palette::accessibility().reducedFlashing = row.reduced;
    escort().sanity = row.sanity;
    escort().heartbeatPhase = row.phase;
    // The colours are read by position below, so what the row before recorded must be gone: entry
    // 0 is the background, entry 1 the outline.
    recording_.text.screenColours.clear();
    recording_.text.screenVertices.clear();
    drawMoment(world_drawing::BeforeWindows);
    const std::vector<std::uint32_t>& colours = recording_.text.screenColours;
    ASSERT_GE(colours.size(), 3u);
    EXPECT_EQ(colours[0], 0xa0322628u) << "the dark background";
    EXPECT_EQ(colours[1], row.outline);
  }
  // Where it stands: 280 x 32 from (0.5, 0.77) of the screen, the centre's x and the top's y.
  palette::accessibility().reducedFlashing = false;
  escort().sanity = 1;
  recording_.text.screenColours.clear();
  recording_.text.screenVertices.clear();
  escort().draw(world_drawing::BeforeWindows);
  graphics::endMoment();
  float least[2] = {1e9f, 1e9f};
  float most[2] = {-1e9f, -1e9f};
  // The background's rectangle comes first: four corners.
  for (std::size_t i = 0; i < 4 && i < recording_.text.screenVertices.size(); ++i) {
    // Taking the least and the most of the corners gives the rectangle's bounds whatever order the
    // corners come in.
    for (int k = 0; k < 2; ++k) {
      least[k] = std::min(least[k], recording_.text.screenVertices[i].position[k]);
      most[k] = std::max(most[k], recording_.text.screenVertices[i].position[k]);
    }
  }
  // Half of 280 either side of 640 gives 500 to 780. The top is at 720 x 0.77 = 554.4 and the
  // bottom 32 further down, at 586.4.
  EXPECT_NEAR(least[0], 640 - 140, 0.5f);
  EXPECT_NEAR(most[0], 640 + 140, 0.5f);
  EXPECT_NEAR(least[1], 720 * 0.77f, 0.5f);
  EXPECT_NEAR(most[1], 720 * 0.77f + 32, 0.5f);
}

TEST_F(EscortDrawingTest, NoBarWhileLeavingOrOnceSanityIsOffAndEverythingFadesOverTheLinger) {
  struct Row {
    std::string name;
    bool leaving;
    // The linger is 5000 ms long, so 2500 leaves a fade of 1 - 2500 / 5000 = 0.5.
    float msLeaving;
    bool sanityOn;
    bool bar;
    float fade;
  };
  const Row rows[] = {
      {"in the fight", false, 0, true, true, 1},
      {"sanity off after the win", false, 0, false, false, 1},
      {"half way out", true, 2500, true, false, 0.5f},
      {"gone", true, 5000, true, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    escort().leaving = row.leaving;
    escort().msLeaving = row.msLeaving;
    escort().inForce.sanity_enabled = row.sanityOn;
    recording_.text.screenColours.clear();
    drawMoment(world_drawing::BeforeWindows);
    EXPECT_EQ(!recording_.text.screenColours.empty(), row.bar);
    EXPECT_FLOAT_EQ(escort().visibilityFade(), row.fade);
    fog_.drawn.clear();
    drawMoment(world_drawing::WorldFinished);
    // The fog is still drawn once when the fade is 0, with a density of 0; it is not skipped.
    ASSERT_EQ(fog_.drawn.size(), 1u);
    EXPECT_FLOAT_EQ(fog_.drawn[0].density, 0.002f * row.fade);
  }
}

// Waiting for Glenna with a lamp burning and a text in the air: every frame
// and its five moments are drawn without one allocation.
TEST_F(EscortDrawingTest, ALoadedIdleFrameAllocatesNothing) {
  world().glenna.setFlags(escort::kWaitingFlag);
  // The 55 frames below last 55 x 16 = 880 ms, so the lamp burns through the whole count and does
  // not go out halfway.
  escort().lightLamp(40, escort().escortClock(), escort().escortClock() + 30000);
  escort::addText(escort().texts, {1000, 0, 0}, "This torch doesn't seem to work");
  CountedImGuiAllocations countedImGui;
  const auto frameAndMoments = [&] {
    frame();
    for (int moment = 0; moment < 5; ++moment) {
      escort().draw(moment);
      graphics::endMoment();
    }
    // What the doubles record, emptied with its room kept: their growth is not the Escort's.
    drawingEvents().clear();
    recording_.text.screenColours.clear();
    recording_.text.screenVertices.clear();
    recording_.shapes.drawn.clear();
    flames_.flames.clear();
    flames_.plumes.clear();
    flames_.order.clear();
    fog_.drawn.clear();
  };
  // The first frames may allocate while buffers grow to the size they need, so they run before the
  // count is taken.
  for (int i = 0; i < 5; ++i) frameAndMoments();
  const long before = allocationsSoFar();
  for (int i = 0; i < 50; ++i) frameAndMoments();
  // An exact match: a single allocation anywhere in the 50 frames and their 250 moments fails the
  // test.
  EXPECT_EQ(allocationsSoFar(), before);
}

TEST(EscortTrend, OneArrowForEachThresholdTheRateReaches) {
  struct Row {
    float rate;
    std::string arrows;
  };
  // The sign picks the direction and the size the number of arrows. The rows include rates the
  // game gives: -0.05 in the fog is two, -0.5 in the wall and 0.25 at a lit lamp are three.
  const Row rows[] = {{0, ""}, {-0.0005f, ""}, {0.001f, ">"}, {-0.05f, "< <"}, {-0.5f, "< < <"}, {0.25f, "> > >"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    EXPECT_EQ(tsn::escort::trendArrows(row.rate), row.arrows);
  }
}

}  // namespace
