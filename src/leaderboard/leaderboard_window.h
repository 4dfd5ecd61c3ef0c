#pragma once
// The leaderboard window's parts: the rows a board shows in each view and the
// texts of their cells (pure, platform-free), and the pieces of the window the
// frame draws through drawWindow and drawOptions. Render thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "leaderboard/leaderboard.h"

namespace tsn::leaderboard {

enum class View : int { WorldsFirst = 0, FastestKills = 1 };

// ---------------------------------------------------------------------------
// Rows and their texts
// ---------------------------------------------------------------------------
// Indices into the board's runs: "World's first" keeps the site's order;
// "Fastest kills" keeps only kills with a duration, the fastest first, equal
// durations by their end.
std::vector<std::size_t> rowsForView(const Board& board, View view);

// Minutes, then seconds with three decimals: 245123 → "4:05.123".
std::string durationText(int durationMs);
// The UTC calendar date of a time in ms since 1970, "5 March 2026"; empty
// outside the years 1 to 9999. The arithmetic is our own, so both builds agree
// whatever their C library takes.
std::string dateText(std::int64_t endedMs);
// "Best": the duration in "Fastest kills"; "Kill", or the site's text for a run
// that did not kill, in "World's first".
std::string bestText(const BoardRun& run, View view);
// The player's own run: their pseudonym begins with one of its players' ids. A
// player id that is empty is no one's: every pseudonym begins with it.
bool isOwnRun(const BoardRun& run, const std::optional<std::string>& me);

// A row as drawn, its texts made once with the rows.
struct BoardRow {
  std::size_t run = 0;  // index into the board's runs
  std::string rank;
  std::string date;
  std::string best;
};
std::vector<BoardRow> boardRows(const Board& board, View view);

// ---------------------------------------------------------------------------
// The window's pieces
// ---------------------------------------------------------------------------
// "Your group name", "Your name" and "Open leaderboard on personal best".
void drawSettings();
// The table of the board's runs in the view, or why there is none.
void drawBoard(const Board& board, View view);
// The "Edit log" popup while the editor is open; a result that came this frame
// reaches the editor awaiting it.
void drawLogEditor(const std::optional<LogEditResult>& result);

// What the window asks of the modules beside it: the client's requests, the
// lobby's membership and the run tracker. The build's own by default; a test
// puts its own in.
struct WindowCalls {
  void (*fetchBoard)(std::uint32_t boardId);
  void (*sendLogEdit)(const LogEdit& edit);
  void (*openLog)(const std::string& link);
  bool (*isCommander)();
  std::optional<std::string> (*ownPseudonym)();
  bool (*isFollowing)();
};
const WindowCalls& builtWindowCalls();
// Null puts the build's own back.
void useWindowCalls(const WindowCalls* calls);

namespace testing {
// The window's own state as at load: closed last frame, no active encounter,
// nothing fetched, the first view, no banner, no editor (the settings are the
// client's).
void resetWindow();
// The edit the log editor holds while it is open.
std::optional<LogEdit> openEditor();
}  // namespace testing

}  // namespace tsn::leaderboard
