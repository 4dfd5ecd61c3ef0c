/*
 * Runs the marker of the encounter area the player stands in and decides which encounter is
 * staged. Each update finds the area, moves the fade, the reveal and the stand timer on by dtMs,
 * and flips the enabled switch once the player has stood on the disc long enough. drawMarker draws
 * from that state, and panelLines rebuilds the text through gatherRows and layOut, whose
 * panelHeight in turn limits the reveal in the next update. Encounters are remembered as indexes
 * into encounters::list(), so the state has to be forgotten when that list is destroyed.
 */
#include "framework/staging.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <imgui.h>

#include "core/log.h"
#include "core/text.h"
#include "drawing/fonts.h"
#include "drawing/screen_drawing.h"
#include "drawing/world_drawing.h"
#include "framework/area.h"
#include "framework/encounter.h"
#include "framework/lobby_calls.h"
#include "framework/registry.h"
#include "game/agents.h"
#include "game/mumble_link.h"

namespace tsn::staging {
namespace {

constexpr float kFadeMs = 500.0f;
// Added to the marker's range while the panel is already open, so it does not flicker at the edge:
// with a range of 1000 it opens at 1000 and closes beyond 1100.
constexpr float kPanelHysteresis = 100.0f;
constexpr float kRevealPerMs = 0.4f;
constexpr float kStandRadius = 90.0f;
constexpr float kStandMs = 2000.0f;
// Time stood drains ten times as fast as it gathers: 1500 ms on the disc are gone after 150 ms off
// it.
constexpr float kStandDrainRate = 10.0f;

constexpr float kDiscReach = 120.0f;
constexpr float kDiscEdgeWidth = 3.0f;
constexpr std::uint32_t kOnColour = 0xeb78dc5au;
constexpr std::uint32_t kOffColour = 0xf5e1e1e1u;
constexpr std::uint32_t kStandOnFill = 0x6ee1e1e1u;
constexpr std::uint32_t kStandOffFill = 0x6e78dc5au;
constexpr float kDiscFillAlpha = 40.0f;

constexpr float kPanelRise = 120.0f;
constexpr float kPanelReach = 3500.0f;
// The panel is at full strength up to 3000 from the marker, fades over the last 500 and is gone at
// 3500.
constexpr float kPanelFadeDistance = 500.0f;
constexpr std::uint32_t kTitleColour = 0xeb78c8ebu;
constexpr std::uint32_t kWhite = 0xebffffffu;
constexpr std::uint32_t kBetaColour = 0xf53c46ebu;
constexpr std::uint32_t kDescriptionColour = 0xf5cde8f5u;
constexpr std::uint32_t kReadyColour = 0xeb78dc5au;
constexpr std::uint32_t kWaitingColour = 0xeb5aaaebu;
constexpr std::uint32_t kStandLineColour = 0xf0d2d2d2u;
constexpr float kLineSize = 24.0f;
constexpr float kNameSize = 32.0f;
constexpr int kRegular = 0;
constexpr int kBold = 1;
constexpr float kExtraSpace = 1.5f;

// Bosses that have no encounter in this build: entering one of their circles
// means the player has moved on from the staged encounter.
struct UnstagedCircle {
  const char* boss;
  std::uint32_t mapId;
  float x, y, radius;
};
constexpr UnstagedCircle kUnstagedAreas[] = {
    {"Samarog", 1188, -1706.0f, 3095.0f, 850.0f},
    {"Samarog", 1188, -4475.0f, 3182.0f, 2500.0f},
    {"Deimos", 1188, -5527.0f, 6760.0f, 1000.0f},
    {"Deimos", 1188, -8416.0f, 3071.0f, 1300.0f},
    {"Keep Construct", 1156, -3815.0f, 11572.0f, 3500.0f},
};

struct State {
  bool enabled = false;
  // Index of the staged encounter, or -1. It stays set when the player walks out of the area,
  // until another area, an unstaged circle or disabling replaces or clears it.
  int staged = -1;
  // Index of the encounter whose area holds the player as of the last update, or -1.
  int here = -1;
  float fade = 0.0f;
  float markerDistance = 0.0f;
  bool nearMarker = false;
  // How much of the foldable rows' height has slid out, from 0 up to panelHeight.
  float revealed = 0.0f;
  // Height of all foldable rows as layOut last measured it. While it is 0 nothing can be revealed,
  // so the panel has to be laid out once before it unfolds.
  float panelHeight = 0.0f;
  float standMs = 0.0f;
  // Set when standing has flipped the switch, and cleared once the player is off the disc or in
  // combat.
  bool toggled = false;
  bool inCombat = false;
  bool joined = false;
  bool betaOpen = false;
  std::string statusLine;
  std::string packStatus;
};
State state;

// A line of the panel before it is laid out: the line as drawn, and where it
// stands in the fold.
struct Row {
  PanelLine line;
  bool extraSpaceAbove = false;
  bool foldable = false;
};
// Kept across frames, so that a warm panel does not allocate: rows are reused
// in place, their texts keeping their capacity.
std::vector<Row> rows;
// Rows in use this time; entries of the vector beyond it are spares from earlier, longer panels.
std::size_t rowCount = 0;
std::vector<PanelLine> shown;
std::size_t shownCount = 0;

float horizontalDistance(const glm::vec3& p, float x, float y) {
  return std::hypot(p.x - x, p.y - y);
}

// An index of -1, or one past the end of the list, gives null, so callers pass state.here and
// state.staged unchecked.
Encounter* encounterAt(int index) {
  const std::span<Encounter* const> all = encounters::list();
  if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return nullptr;
  return all[static_cast<std::size_t>(index)];
}

glm::vec3 markerOf(const StagingArea& area) { return {area.markerX, area.markerY, area.markerZ}; }

// The edge belongs to the area, height is ignored, and where two areas overlap the encounter
// created first wins.
int areaHolding(const glm::vec3& p, std::uint32_t mapId) {
  const std::span<Encounter* const> all = encounters::list();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const StagingArea* area = all[i]->stagingArea();
    if (area != nullptr && area->mapId == mapId &&
        horizontalDistance(p, area->centreX, area->centreY) <= area->radius) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// While on, the encounter whose area the player is in becomes the staged one;
// outside every area, a boss without an encounter makes it forgotten.
void stage(const glm::vec3& p, std::uint32_t mapId) {
  if (!state.enabled) return;
  if (state.here >= 0 && state.here != state.staged) {
    state.staged = state.here;
    log::debugFormat("in the staging area of: {}", encounterAt(state.here)->name());
  } else if (state.here < 0 && state.staged >= 0) {
    for (const UnstagedCircle& circle : kUnstagedAreas) {
      if (circle.mapId != mapId || horizontalDistance(p, circle.x, circle.y) > circle.radius) continue;
      Encounter* forgotten = encounterAt(state.staged);
      state.staged = -1;
      log::debugFormat("in the area of unstaged {}, forgetting {}", circle.boss,
                       forgotten != nullptr ? forgotten->name() : "");
      break;
    }
  }
}

std::uint32_t withAlpha(std::uint32_t colour, std::uint32_t alpha) {
  return (colour & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
}

// The colour's own alpha scaled, truncated.
std::uint32_t scaledAlpha(std::uint32_t colour, float scale) {
  // The top byte is the alpha: 0xeb is 235, and a scale of 0.5 makes it 117.
  return withAlpha(colour, static_cast<std::uint32_t>(static_cast<float>(colour >> 24) * scale));
}

void drawDisc(const StagingArea& area) {
  const float fade = std::clamp(state.fade, 0.0f, 1.0f);
  const std::uint32_t base = state.enabled ? kOnColour : kOffColour;
  AreaStyle style;
  style.edge = scaledAlpha(base, fade);
  // The fill's alpha comes from the fade alone and not from the base colour: a fade of 0.5 gives
  // 20.
  style.fill = withAlpha(base, static_cast<std::uint32_t>(fade * kDiscFillAlpha));
  style.width = kDiscEdgeWidth;
  queueArea(Area::circle(markerOf(area), kStandRadius), style, kDiscReach);
  if (state.standMs > 0.0f) {
    AreaStyle stand;
    // The growing disc shows the state it leads to: kStandOnFill carries the colour bits of
    // kOffColour, and kStandOffFill those of kOnColour.
    stand.fill = state.enabled ? kStandOnFill : kStandOffFill;
    // Grows evenly with the time stood: 1000 of 2000 ms give a radius of 45.
    const float grown = std::min(state.standMs / kStandMs, 1.0f) * kStandRadius;
    queueArea(Area::circle(markerOf(area), grown), stand, kDiscReach);
  }
}

void addRow(std::string_view text, std::uint32_t colour, float size, int family, bool extraSpaceAbove,
            bool foldable) {
  // The vector grows only when no spare row is left. A reused row still holds old values, so every
  // field is set below.
  if (rowCount == rows.size()) rows.emplace_back();
  Row& row = rows[rowCount++];
  row.line.text.assign(text);
  row.line.colour = colour;
  row.line.size = size;
  row.line.family = family;
  row.line.offset = glm::vec2(0.0f);
  row.extraSpaceAbove = extraSpaceAbove;
  row.foldable = foldable;
}

// The description's lines are centred each on its own, so each is moved by half
// its shortfall against the widest: the block then reads left-aligned.
void alignLeft(std::size_t first, std::size_t end) {
  float widest = 0.0f;
  for (std::size_t i = first; i < end; ++i) {
    // offset.x holds the line's width until the second loop turns it into the shift. Widths of 200
    // and 120 give shifts of 0 and -40.
    rows[i].line.offset.x = graphics::textWidth(rows[i].line.text.c_str(), kLineSize, kRegular);
    widest = std::max(widest, rows[i].line.offset.x);
  }
  for (std::size_t i = first; i < end; ++i) rows[i].line.offset.x = (rows[i].line.offset.x - widest) * 0.5f;
}

// The panel's rows, top to bottom, for the encounter at the marker.
void gatherRows(Encounter& encounter, const StagingArea& area) {
  rowCount = 0;
  const int availability = encounter.availability();
  // Availability 1 is shown as coming soon until the lobby says that the closed beta is open.
  const bool comingSoon = availability == 1 && !state.betaOpen;
  const bool soloReady = encounter.isSolo() && !comingSoon;

  addRow("Tessarine", kTitleColour, kLineSize, kRegular, false, false);
  addRow(encounter.name(), kWhite, kNameSize, kBold, false, false);
  if (availability == 2) {
    addRow("Open beta: encounter balance may change", kBetaColour, kLineSize, kRegular, false, true);
  }
  const char* stand = state.toggled   ? "Step off and back on to change it again"
                      : state.enabled ? "Stand here to disable"
                                      : "Stand here to enable";
  // While disabled the panel ends with the stand line, so the hint, the description and the status
  // show only when enabled.
  if (!state.enabled) {
    addRow(stand, kStandLineColour, kLineSize, kRegular, true, true);
    return;
  }
  const std::string_view hint = comingSoon ? "Coming soon..." : (area.hint != nullptr ? area.hint : "");
  if (!hint.empty()) addRow(hint, kWhite, kLineSize, kRegular, false, true);
  if (!comingSoon && area.description != nullptr) {
    const std::size_t first = rowCount;
    // A last "\n" ends the last line; it does not start an empty one.
    for (std::string_view rest = area.description; !rest.empty();) {
      // rowCount == first holds for the first line alone, so the extra space sets off the whole
      // description and not each line.
      addRow(text::takePiece(rest, '\n'), kDescriptionColour, kLineSize, kRegular, rowCount == first, true);
    }
    alignLeft(first, rowCount);
  }
  // A pack status that is not empty holds back the ready colour even for a solo encounter. It also
  // comes first in the choice of text below, ahead of "Enabled" and the lobby's line.
  const bool ready = state.packStatus.empty() && (soloReady || state.joined);
  const std::string_view status = !state.packStatus.empty() ? std::string_view(state.packStatus)
                                  : soloReady                ? std::string_view("Enabled")
                                                             : std::string_view(state.statusLine);
  addRow(status, ready ? kReadyColour : kWaitingColour, kLineSize, kRegular, true, true);
  addRow(stand, kStandLineColour, kLineSize, kRegular, false, true);
}

// Lays the rows out from the bottom up and keeps those that show: the foldable
// lines slide out below the title and the name as they are revealed.
void layOut(float visibility) {
  // Offsets are measured upwards from the panel's bottom edge as negative numbers. Three rows 20
  // high without extra space get -50, -30 and -10 from top to bottom, and with the last two
  // foldable panelHeight is 40.
  float cursor = 0.0f;
  state.panelHeight = 0.0f;
  for (std::size_t i = rowCount; i-- > 0;) {
    Row& row = rows[i];
    const float h = fonts::lineHeight(row.line.size);
    const float step = row.extraSpaceAbove ? h * kExtraSpace : h;
    // Placed before the cursor moves by the full step, so extra space ends up above the row and
    // not below it.
    row.line.offset.y = cursor - h * 0.5f;
    cursor -= step;
    if (row.foldable) state.panelHeight += step;
  }
  // The part still folded away, by which every row is moved down. In the example with nothing
  // revealed it is 40, and the title sits at -10, on the bottom edge.
  const float hidden = state.panelHeight - std::min(state.revealed, state.panelHeight);
  shownCount = 0;
  for (std::size_t i = 0; i < rowCount; ++i) {
    const PanelLine& line = rows[i].line;
    const float h = fonts::lineHeight(line.size);
    // The share of the row above the bottom edge, used as its opacity. With 10 revealed, hidden is
    // 30: the title gets 1, the second row (10 + 30 - 30) / 20 = 0.5, and the third falls below 0
    // and is skipped.
    const float a = std::clamp((h * 0.5f - line.offset.y - hidden) / h, 0.0f, 1.0f);
    if (a <= 0.0f) continue;
    if (shownCount == shown.size()) shown.emplace_back();
    PanelLine& out = shown[shownCount++];
    out.text.assign(line.text);
    // visibility goes above 1 close to the marker, so the product is held to 1 before it scales
    // the alpha.
    out.colour = scaledAlpha(line.colour, std::clamp(a * visibility, 0.0f, 1.0f));
    out.size = line.size;
    out.family = line.family;
    out.offset = {line.offset.x, hidden + line.offset.y};
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Staging
// ---------------------------------------------------------------------------

void update(float dtMs) {
  const game::Character* own = agents::ownCharacter();
  // A character the game has not given its agent yet stands nowhere.
  if (own == nullptr || !agents::hasAgent(own)) {
    // Only the position and the stand are dropped; the staged encounter and the enabled switch
    // outlast a moment without a character.
    state.here = -1;
    state.standMs = 0.0f;
    state.toggled = false;
    return;
  }
  const glm::vec3 p = agents::agentPosition(own);
  const std::uint32_t mapId = mumble_link::mapId(encounters::mumbleLink());
  const int previous = state.here;
  state.here = areaHolding(p, mapId);
  Encounter* here = encounterAt(state.here);
  const StagingArea* area = here != nullptr ? here->stagingArea() : nullptr;

  state.inCombat = mumble_link::inCombat(encounters::mumbleLink());
  // Combat fades the marker out and its end brings it back, each over 500 ms: a frame of 100 ms
  // moves the fade by 0.2.
  state.fade = std::clamp(state.fade + (state.inCombat ? -dtMs : dtMs) / kFadeMs, 0.0f, 1.0f);
  state.markerDistance = area != nullptr ? glm::distance(p, markerOf(*area)) : 0.0f;

  // A change of area starts with a folded panel and without the wider closing range, even when one
  // area leads straight into another.
  if (state.here != previous) {
    state.nearMarker = false;
    state.revealed = 0.0f;
  }
  if (area != nullptr) {
    state.nearMarker =
        state.markerDistance <= area->markerRange + (state.nearMarker ? kPanelHysteresis : 0.0f);
  }
  // Slides at 0.4 per millisecond, so a frame of 20 ms moves it by 8. The upper limit is the
  // height measured at the last layout.
  state.revealed = state.nearMarker ? std::min(state.panelHeight, state.revealed + dtMs * kRevealPerMs)
                                    : std::max(0.0f, state.revealed - dtMs * kRevealPerMs);

  // Only the panel at a marker shows these.
  const LobbyCalls& lobby = lobbyCalls();
  state.joined = lobby.isJoined();
  state.betaOpen = lobby.closedBetaOpen();
  if (here != nullptr) {
    state.statusLine = lobby.statusLine();
    const pack_format::PackFile* pack = here->dataPack();
    if (pack != nullptr) {
      state.packStatus = lobby.packs.statusText(*pack);
    } else {
      // Emptied because gatherRows takes an empty status to mean that no pack stands in the way.
      state.packStatus.clear();
    }
  } else {
    state.statusLine.clear();
    state.packStatus.clear();
  }

  stage(p, mapId);

  // Combat counts as being off the marker, so a fight on the disc drains the timer and cannot flip
  // the switch.
  const bool onMarker = area != nullptr && !state.inCombat &&
                        horizontalDistance(p, area->markerX, area->markerY) <= kStandRadius;
  if (!onMarker) {
    state.standMs = std::max(0.0f, state.standMs - dtMs * kStandDrainRate);
    state.toggled = false;
    return;
  }
  // Without this a player who stays on the disc would flip the switch again every two seconds.
  if (state.toggled) return;
  state.standMs += dtMs;
  if (state.standMs >= kStandMs) {
    setEnabled(!state.enabled);
    state.toggled = true;
    state.standMs = 0.0f;
    // Turned on inside the area: staged at once, not a frame later.
    stage(p, mapId);
  }
}

Encounter* activeEncounter() {
  if (!state.enabled) return nullptr;
  Encounter* staged = encounterAt(state.staged);
  if (staged == nullptr) return nullptr;
  const StagingArea* area = staged->stagingArea();
  // On another map the staged encounter is not active but is still remembered, so it becomes
  // active again when the player returns to its map.
  return area != nullptr && area->mapId == mumble_link::mapId(encounters::mumbleLink()) ? staged : nullptr;
}

bool isEnabled() { return state.enabled; }

void setEnabled(bool enabled) {
  state.enabled = enabled;
  // Disabling forgets the staged encounter. Enabling stages nothing by itself: that happens in
  // stage, once the player is in an area.
  if (!enabled) state.staged = -1;
  log::debugFormat("staging: {}", enabled ? "enabled" : "disabled");
}

void forget() {
  // This resets the enabled switch as well. The rows keep their storage and only their counts go
  // to 0.
  state = State{};
  rowCount = 0;
  shownCount = 0;
}

// ---------------------------------------------------------------------------
// The marker
// ---------------------------------------------------------------------------

std::span<const PanelLine> panelLines() {
  shownCount = 0;
  Encounter* here = encounterAt(state.here);
  const StagingArea* area = here != nullptr ? here->stagingArea() : nullptr;
  if (area == nullptr || state.fade <= 0.0f) return {};
  // With a full fade, a distance of 3250 gives 250 / 500 = 0.5. The fade scales the result too, so
  // combat dims the panel together with the disc.
  const float visibility = (kPanelReach - state.markerDistance) * state.fade / kPanelFadeDistance;
  if (visibility <= 0.0f) return {};
  gatherRows(*here, *area);
  layOut(visibility);
  // Points into the reused buffer, so the lines hold only until the next call, which overwrites
  // them.
  return {shown.data(), shownCount};
}

void drawMarker(int moment) {
  // Called for several moments of a frame, it acts at two: the disc is queued after the opaque
  // world, and the text is drawn when the interface starts.
  if (moment != world_drawing::AfterOpaque && moment != world_drawing::UiStarted) return;
  Encounter* here = encounterAt(state.here);
  const StagingArea* area = here != nullptr ? here->stagingArea() : nullptr;
  if (area == nullptr || state.fade <= 0.0f) return;
  if (moment == world_drawing::AfterOpaque) {
    drawDisc(*area);
    return;
  }
  const glm::vec3 anchor = markerOf(*area) - glm::vec3(0.0f, 0.0f, kPanelRise);
  for (const PanelLine& line : panelLines()) {
    graphics::drawDepthLabelAt(anchor, line.text.c_str(), line.colour, line.size, line.offset, line.family);
  }
}

void drawEnabledOption() {
  bool enabled = state.enabled;
  // The checkbox edits a local copy, because a change has to go through setEnabled, which also
  // forgets the staged encounter.
  if (ImGui::Checkbox("TSN Enabled", &enabled)) setEnabled(enabled);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Same as toggling enabled with the in-world marker");
}

}  // namespace tsn::staging
