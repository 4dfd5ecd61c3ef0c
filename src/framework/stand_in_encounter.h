#pragma once
// An encounter whose mechanics are not part of this build yet. It is offered,
// staged and loaded like any other, with its own name, boss, staging area,
// settings key and lives, and keeps its clock and lives; it registers, draws and
// starts nothing, and has no settings of its own. Each fight's folder makes
// its stand-in from its constant values until the fight itself is built.

#include <cstdint>

#include "framework/encounter.h"
#include "framework/lives.h"
#include "framework/staging_area.h"

namespace tsn {

struct StandInValues {
  const char* name;
  std::uint32_t bossSpecies;
  int availability;
  const char* settingsKey;
  const char* fallText;
  float lingerTime;
  bool hasLeaderboard;
  // Draws the shared row of lives and the flash after a loss.
  bool livesOverlay;
  LivesSettings builtInLives;
  StagingArea stagingArea;
};

class StandInEncounter : public Encounter {
 public:
  // The values must outlive the encounter.
  explicit StandInEncounter(const StandInValues& values);

  const char* name() override;
  std::uint32_t bossSpecies() override;
  const StagingArea* stagingArea() override;
  int availability() override;
  bool hasLeaderboard() override;
  void load() override;
  void reset() override;
  float lingerTime() override;
  void update(float dtMs) override;
  void draw(int moment) override;
  void drawOverlay(int moment) override;
  const char* settingsKey() override;
  void readVisualSettings(const nlohmann::json& object) override;
  void writeVisualSettings(nlohmann::json& object) override;
  void drawVisualSettings() override;
  void onWon() override;
  const char* fallText() override;

 private:
  const StandInValues& values_;
};

}  // namespace tsn
