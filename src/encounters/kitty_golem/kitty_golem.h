#pragma once
// The solo training fight at the game's training golems: the player pulls a
// golem, and while they work on it a list of telegraphed attacks of the user's
// own goes off around it. Everything is local: the attack list and its lives
// rules, and how the lives and the timer show. The golem vanishing wins the
// fight; running out of lives fails it. Render thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_editor.h"
#include "encounters/kitty_golem/scheduler.h"
#include "framework/encounter.h"

namespace tsn::game {
struct Character;
}

namespace tsn::kitty_golem {

// The golem's fixed point, game units: every attack is placed and drawn about it.
inline constexpr glm::vec3 kArenaCentre{19932.2f, -12599.2f, -109.15f};
// A golem that vanishes while the player stands this close to this point (the
// training area's reset) has not been killed.
inline constexpr float kWinExclusionX = 21011.0f;
inline constexpr float kWinExclusionY = -11624.0f;
inline constexpr float kWinExclusionRadius = 160.0f;
// The training golems' species.
inline constexpr std::uint32_t kGolemSpecies[] = {16199, 19645, 19676};
// After the player leaves combat, the fight lasts this long.
inline constexpr float kFightEndMs = 1000.0f;

// Titles, authors and the entries' labels are held to this many bytes, cut on a
// character boundary.
inline constexpr std::size_t kMaxTextBytes = 255;
// The most attacks a document's list gives the encounter.
inline constexpr std::size_t kMostAttacks = 1000;

// The encounter's lives rules and its title and author.
struct FightHeader {
  std::int32_t lives = 3;
  float lives_per_minute = 0.0f;
  std::int32_t invulnerable_ms = 1000;
  std::string title;
  std::string author;
};

class KittyGolem final : public Encounter {
 public:
  KittyGolem();
  ~KittyGolem() override;

  const char* name() override;
  std::uint32_t bossSpecies() override;
  const StagingArea* stagingArea() override;
  int availability() override;
  bool isSolo() override;
  void load() override;
  void reset() override;
  void update(float dtMs) override;
  void draw(int moment) override;
  const char* settingsKey() override;
  void readVisualSettings(const nlohmann::json& object) override;
  void writeVisualSettings(nlohmann::json& object) override;
  void drawGameplaySettings() override;
  void drawVisualSettings() override;
  // Polls the editor's file tasks, then draws its window while it is open.
  void drawWindows() override;
  void tickLives(float dtMs) override;
  void onWon() override;
  const char* fallText() override;
  void onFailed() override;

  // The encounter in force as a golem document.
  nlohmann::json writeEncounter() const;
  // Replaces the header and the attack list with what the document holds, read
  // tolerantly, each difference logged as a warning. The waves in flight keep
  // the attacks they were fired with. A list longer than kMostAttacks is read
  // that far.
  void readEncounter(nlohmann::json document);

  // Starts a wave of the attack now; the scheduler's picks and the editor's
  // Test both come here, the Test changing no cooldown, pick or channel wait.
  void fire(const std::shared_ptr<Attack>& attack);
  // The player was hit and avoided nothing.
  void takeHit(const Attack& attack, const std::string& reason);
  // A reset that keeps the waves in flight: a Test fired before the pull, or
  // one still fading after a fight, plays out.
  void restartKeepingWaves();
  // The time followed by the golem's health when the fight failed, or " - kill".
  std::string fightTimeText(float ms) const;
  // An entry with the next id, closed, with no cooldown, picks or highlight.
  AttackEntry makeEntry(std::shared_ptr<Attack> attack, std::string label);
  // The list becomes a fresh default list, with empty labels.
  void resetAttacks();
  // The one way a file is opened, from the saved list or an import: at once
  // when the encounter is as it was last in a file, else after asking.
  void openFile(const std::filesystem::path& path);
  // Whether a fight is under way: from its first frame in combat to the reset
  // that ends it, won or failed meanwhile.
  bool fightUnderWay() const { return clock.start.has_value(); }

  FightHeader header;
  float lifePx = 52.0f;
  bool showTimer = true;
  std::int32_t flashPercent = 35;
  std::vector<AttackEntry> attacks;
  std::int32_t nextEntryId = 0;  // only grows
  float outOfCombatMs = 0.0f;
  std::optional<std::string> lastFightText;
  std::optional<float> frozenFightMs;  // by a win or a failure
  float healthAtFailure = 0.0f;  // 0..1
  bool golemSeen = false;  // in the previous frame
  std::vector<Wave> waves;
  ChannelWaits channelWaits;
  // Seeded once from the system's random source; a test seeds its own. Never
  // shared with other clients.
  std::mt19937 engine;
  bool editorOpen = false;
  EditorState editor;

 private:
  void followCombat(const game::Character* own, float dtMs);
  void detectWin(const game::Character* own, const game::Character* golem);
  void judgeWaves(const game::Character* own, const game::Character* golem, bool judged, float dtMs);
  // The lives model takes the header's rules.
  void applyHeaderToLives();
  Placing placingFor(const game::Character* own) const;

  // Refilled each frame with their room kept, so that a steady frame allocates nothing.
  std::vector<std::uint32_t> effectsNow;
  std::vector<AttackEntry*> picked;
  std::vector<Area> placedAreas;
};

// The training golem nearest the arena's centre that is not dead, the first
// found on a tie; null when there is none.
const game::Character* findGolem();
// The golem's health, 0..1; 1 (full) without a golem.
float golemHealth();
// "m:ss.t"; negative times as 0.
std::string formatFightTime(float ms);
// The default attack list, freshly built: the kinds of this build, in their
// order, each with its own defaults.
std::vector<std::shared_ptr<Attack>> defaultAttacks();
// A copy of that type's attack in a fresh default list; none for a type the
// list does not hold.
std::shared_ptr<Attack> makeAttack(const std::string& typeKey);

// The spine's constructor for the registry.
std::unique_ptr<Encounter> makeKittyGolem();

}  // namespace tsn::kitty_golem
