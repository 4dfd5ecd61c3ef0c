#pragma once
// The abstract encounter: what the frame, the registry, the options panel and
// the run tracker call on every fight. The slot order of the virtual operations
// is fixed; do not reorder them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "framework/lives.h"
#include "framework/staging_area.h"

namespace tsn {

namespace pack_format {
struct PackFile;
}
namespace game {
struct Character;
}

struct FightClock {
  std::optional<std::chrono::steady_clock::time_point> start;
  float durationMs = 0.0f;  // frozen by win()
  bool won = false;

  bool isRunning() const { return start.has_value() && !won; }
  float elapsedMs() const;
};

struct FightProgress {
  int phase = 0;
  float remaining = 0.0f;  // a fraction, 0..1
  std::string text;
};
// What a fight's progress reads as, for those that follow it (the run tracker
// keeps what counts as better).
using Reading = FightProgress;

class Encounter {
 public:
  Encounter() = default;
  // The encounter's own default lives, which the squad plays with until the
  // commander's settings say otherwise.
  explicit Encounter(LivesSettings builtIn);

  virtual ~Encounter();                                              // 0
  virtual const char* name() = 0;                                    // 1
  virtual std::uint32_t bossSpecies() = 0;                           // 2
  virtual const StagingArea* stagingArea() = 0;                      // 3
  virtual int availability() = 0;                                    // 4
  virtual bool isSolo();                                             // 5
  virtual const pack_format::PackFile* dataPack();                   // 6
  virtual bool keepsCombat();                                        // 7
  virtual bool hasLeaderboard();                                     // 8
  virtual std::optional<FightProgress> progress();                   // 9
  virtual void load() = 0;                                           // 10
  virtual void unload();                                             // 11
  virtual void reset() = 0;                                          // 12
  virtual float lingerTime();                                        // 13
  virtual void updateLeaving(float dtMs);                            // 14
  virtual void update(float dtMs) = 0;                               // 15
  virtual void draw(int moment) = 0;                                 // 16
  virtual void drawOverlay(int moment);                              // 17
  virtual void debugText();                                          // 18
  virtual const char* settingsKey() = 0;                             // 19
  virtual void readVisualSettings(const nlohmann::json& object) = 0;  // 20
  virtual void writeVisualSettings(nlohmann::json& object) = 0;      // 21
  virtual void drawSettings();                                       // 22
  virtual void drawGameplaySettings();                               // 23
  virtual void drawVisualSettings() = 0;                             // 24
  virtual void drawWindows();                                        // 25
  virtual void applyGameplaySettings(const nlohmann::json& values);  // 26
  virtual nlohmann::json editedGameplaySettings();                   // 27
  virtual nlohmann::json activeGameplaySettings();                   // 28
  virtual bool editGameplaySettings(bool editable);                  // 29
  virtual void tickLives(float dtMs);                                // 30
  virtual bool loseLife(const std::string& reason);                  // 31
  virtual void onWon() = 0;                                          // 32
  virtual const char* fallText() = 0;                                // 33
  virtual void onFailed();                                           // 34

  // Called once a frame by the frame update for the loaded encounter.
  void tick(float dtMs);
  // The boss's death, or the encounter's own win: the clock stops, the fall is
  // noted.
  void win();
  // Every subclass's reset calls it: the lives in force, full, unfailed.
  void resetLives();
  // The squad's lives from the difficulty's values (built-in where they say
  // nothing). A fight under way keeps the lives it has until its reset.
  void applyLives(const nlohmann::json& values);
  // At fight start: what the fight was set to ("addon", "difficulty" and
  // "values"), into the combat log.
  void logDifficulty();
  // The shared overlay an encounter may draw from its drawOverlay: the flash
  // after a loss, then the row of lives where the user put it. Nothing while
  // leaving.
  void drawLivesOverlay(int moment);

  float msTicked = 0.0f;
  float msLeaving = 0.0f;
  bool leaving = false;
  FightClock clock;
  Lives lives;
  bool failed = false;
  LivesSettings builtInLives;
  LivesSettings livesInForce;
  LivesSettings livesEdited;
};

// The options panel's two sections while no encounter is loaded, empty.
void drawSettingsWithoutEncounter();

// Current over maximum health, held in 0..1; 0 when the game gives none (no
// record, a record it freed meanwhile, a maximum not above 0).
float healthFraction(const game::Character* character);

}  // namespace tsn
