// The registry: which encounters it keeps and in what order, what its destroy
// leaves, and the "encounters" member of settings.json, which must come back
// from a save with everything the user had in it.
#include "framework/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "framework/difficulty.h"
#include "framework/staging.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tsn::Encounter;
using tsn::testing::FakeEncounter;
using Json = nlohmann::json;

// What each constructor of the table below makes, and how many were destroyed.
struct Made {
  const char* label;
  // In the create test, 0 is the value whose encounter the registry does not keep; 1, 2 and 3 all
  // stay.
  int availability;
};
std::vector<Made> toMake;
int destroyed = 0;

// A constructor takes no arguments, so the template index picks the row of toMake to read. The row
// must exist before create runs, since the indexing is unchecked.
template <int Index>
std::unique_ptr<Encounter> make() {
  auto encounter = std::make_unique<FakeEncounter>();
  encounter->label = toMake[Index].label;
  encounter->availabilityValue = toMake[Index].availability;
  encounter->destroyed = &destroyed;
  return encounter;
}
constexpr tsn::encounters::Constructor kConstructors[] = {&make<0>, &make<1>, &make<2>, &make<3>, &make<4>};

std::vector<std::string> registered() {
  std::vector<std::string> names;
  for (Encounter* encounter : tsn::encounters::list()) names.emplace_back(encounter->name());
  return names;
}

// The registry and the log are shared by the whole program, so TearDown empties the one and ends
// the other. Encounters hold a pointer to destroyed, which is a global and so still there when
// TearDown destroys them after the test body's locals are gone.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    destroyed = 0;
  }
  void TearDown() override {
    tsn::encounters::destroy();
    tsn::log::end();
  }

  // An encounter of the test's, kept by the registry.
  FakeEncounter& add(const char* key) {
    // The reference is taken before the move. Moving a unique_ptr leaves the object where it is on
    // the heap, so a test can go on setting its callbacks until the registry destroys it.
    auto encounter = std::make_unique<FakeEncounter>();
    encounter->key = key;
    FakeEncounter& kept = *encounter;
    tsn::encounters::add(std::move(encounter));
    return kept;
  }

  // Create is handed this block and mumbleLink must give back the same address. As a fixture
  // member it outlives the destroy in TearDown.
  unsigned char mumble_[0x500] = {};
};

TEST_F(RegistryTest, OfferedEncountersAreKeptInCreationOrderAndTheOthersDestroyedAtOnce) {
  toMake = {{"Cairn", 3}, {"Overseer", 2}, {"Deimos", 0}, {"Golem", 1}, {"Escort", 2}};
  tsn::encounters::create(mumble_, kConstructors);
  EXPECT_THAT(registered(), ElementsAre("Cairn", "Overseer", "Golem", "Escort"));
  EXPECT_EQ(destroyed, 1) << "Deimos, at once";
  EXPECT_EQ(tsn::encounters::mumbleLink(), mumble_);
}

TEST_F(RegistryTest, DestroyLeavesNothingStagedNothingEnabledAndNoEncounter) {
  toMake = {{"Cairn", 3}, {"Overseer", 2}, {"Escort", 2}};
  // Three rows in toMake allow three constructors: make<3> would read past the end of the vector.
  tsn::encounters::create(mumble_, std::span(kConstructors).first(3));
  // Staging is switched on first, so that finding it off below shows destroy did it.
  tsn::staging::setEnabled(true);
  tsn::encounters::destroy();
  EXPECT_EQ(destroyed, 3);
  EXPECT_THAT(registered(), ::testing::IsEmpty());
  EXPECT_EQ(tsn::encounters::mumbleLink(), nullptr);
  EXPECT_FALSE(tsn::staging::isEnabled());
  EXPECT_EQ(tsn::staging::activeEncounter(), nullptr);
}

// ---------------------------------------------------------------------------
// The "encounters" member
// ---------------------------------------------------------------------------

TEST_F(RegistryTest, MembersNoEncounterOwnsAndKeysNoEncounterKnowsSurviveASave) {
  FakeEncounter& cairn = add("cairn");
  bool shown = false;
  // The reader and writer share shown, so the value saved is the one read: true from the file, not
  // the initial false.
  cairn.reading = [&](const Json& object) { shown = object.value("shown", false); };
  cairn.writing = [&](Json& object) { object["shown"] = shown; };
  FakeEncounter& escort = add("escort");
  escort.writing = [](Json& object) { object["even_fog"] = false; };

  const Json file = Json::parse(R"({
    "cairn": {"shown": true, "a_key_of_its_own": [1, {"deep": "kept"}]},
    "deimos": {"statues": 3},
    "kitty_golem": {"fight": "Kitty's first"}
  })");
  tsn::encounters::readSettings(file);
  EXPECT_TRUE(shown);
  // The save starts from an empty object, so the deimos and kitty_golem members, and cairn's
  // a_key_of_its_own, can come only from what readSettings kept.
  Json saved = Json::object();
  tsn::encounters::writeSettings(saved);

  // The file has no escort member, so the save adds one from its writer; all else must equal the
  // file.
  Json expected = file;
  expected["escort"] = {{"even_fog", false}};
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(tsn::log::errorText(), "");
}

TEST_F(RegistryTest, AReaderOrWriterThatThrowsIsLoggedWithItsKeyAndTheOthersStillRun) {
  FakeEncounter& cairn = add("cairn");
  cairn.reading = [](const Json&) { throw std::runtime_error("bad cairn"); };
  cairn.writing = [](Json& object) {
    // The writer changes its object before it throws. The saved cairn must still be {"shown":
    // true}, with no "half", so a failed writer's partial work is dropped.
    object["half"] = "written";
    throw std::runtime_error("worse cairn");
  };
  FakeEncounter& escort = add("escort");
  int escortReads = 0;
  escort.reading = [&](const Json&) { ++escortReads; };
  escort.writing = [](Json& object) { object["even_fog"] = true; };

  const Json file = Json::parse(R"({"cairn": {"shown": true}, "escort": {"even_fog": false}})");
  tsn::encounters::readSettings(file);
  EXPECT_EQ(escortReads, 1);
  Json saved = Json::object();
  tsn::encounters::writeSettings(saved);

  EXPECT_EQ(saved, Json::parse(R"({"cairn": {"shown": true}, "escort": {"even_fog": true}})"));
  const std::string errors = tsn::log::errorText();
  EXPECT_THAT(errors, HasSubstr("\"cairn\" encounter settings could not be read"));
  EXPECT_THAT(errors, HasSubstr("bad cairn"));
  EXPECT_THAT(errors, HasSubstr("\"cairn\" encounter settings could not be gathered, so they stay as they were read"));
}

TEST_F(RegistryTest, AMemberThatIsNoObjectReadsAsAnEmptyOne) {
  FakeEncounter& cairn = add("cairn");
  std::vector<Json> read;
  cairn.reading = [&](const Json& object) { read.push_back(object); };
  // A member of the wrong type, a missing member and a root that is an array: in each case the
  // reader still runs, exactly once, and gets {}.
  for (const char* text : {R"({"cairn": 5})", R"({})", R"([1, 2])"}) {
    SCOPED_TRACE(text);
    read.clear();
    tsn::encounters::readSettings(Json::parse(text));
    EXPECT_THAT(read, ElementsAre(Json::object()));
  }
}

}  // namespace
