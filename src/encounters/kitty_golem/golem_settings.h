#pragma once
// The golem's object in settings.json ("encounters" / "kitty_golem"): its fight
// as a golem document under "fight", and how its lives and fight timer show on
// screen under "lives_on_screen" (older files have "hearts_on_screen", with
// "heart_px" for the size). The encounter's own slots read and write it, draw
// the lives, the flash and the timer, and show the options; here are the
// bounds they keep and the line under the lives. Render thread, and where the
// settings file is read and written.

#include <cstdint>
#include <optional>
#include <string>

#include "encounters/kitty_golem/kitty_golem.h"

namespace tsn::kitty_golem {

inline constexpr float kMinLifePx = 20.0f;
inline constexpr float kMaxLifePx = 200.0f;
inline constexpr std::int32_t kMaxFlashPercent = 100;

// The timer sits this far under the row's lower edge (interface units) ...
inline constexpr float kTimerGap = 8.0f;
// ... in white, at this size, in the world fonts' second family.
inline constexpr std::uint32_t kTimerColour = 0xFFFFFFFFu;
inline constexpr float kTimerSize = 40.0f;
inline constexpr int kTimerFamily = 1;

// The heart before the lives' settings, in the options and in the editor.
inline constexpr const char* kHeart = "\xEF\x80\x84";  // U+F004
inline constexpr std::uint32_t kHeartColour = 0xFF6E3CFFu;

// The on-screen options into their bounds.
void clampOnScreen(KittyGolem& golem);

// The line under the lives: the fight's time while one is under way, "Last: "
// and the last fight's text between fights, none before a fight has ended.
std::optional<std::string> timerText(const KittyGolem& golem);

}  // namespace tsn::kitty_golem
