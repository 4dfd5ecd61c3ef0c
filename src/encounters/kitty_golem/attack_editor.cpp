/*
 * Draws rows that edit the Timing or Fan passed in directly, so a change takes hold in the frame
 * it is made. A tooltip belongs to the item drawn just before it, so each tooltip call has to stay
 * right after its row. The scheduling and telegraph rows finish by clamping the whole Timing,
 * while the fan rows leave the clamping to the calling kind.
 */
#include "encounters/kitty_golem/attack_editor.h"

#include <imgui.h>

namespace tsn::kitty_golem {
namespace {

// The position in this list is the number editChoice writes to the fan's direction, so the order
// has to agree with Fan's direction values.
constexpr const char* kDirections[] = {"Facing you", "Random", "Sequence"};
// Indexed by what editChoice returns for kDirections, so it needs one text for each name there, in
// the same order.
constexpr const char* kDirectionDescriptions[] = {
    "The middle one at you, the rest fanned out either side of it",
    "Each one points a random way",
    "The first anywhere, and each after it turned on from the one before",
};

}  // namespace

void tooltip(const char* text) {
  // The text goes through "%s" so that a percent sign in it is shown and not read as a format.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

int editChoice(const char* label, std::int32_t& value, std::span<const char* const> names) {
  const int count = static_cast<int>(names.size());
  // With three names, a value of 7 shows entry 0 but stays 7 until something is picked. The names
  // must not be empty, since entry 0 is read even then.
  const int shown = value >= 0 && value < count ? value : 0;
  if (ImGui::BeginCombo(label, names[static_cast<std::size_t>(shown)])) {
    for (int i = 0; i < count; ++i) {
      if (ImGui::Selectable(names[static_cast<std::size_t>(i)], i == shown)) value = i;
    }
    ImGui::EndCombo();
  }
  // Worked out before the combo was drawn, so in the frame of a click this is still the old entry;
  // the new one comes back from the next frame on.
  return shown;
}

IconSquare reserveIconSquare() {
  const float size = ImGui::GetFontSize();
  // Read before the Dummy, which moves the cursor on past the square.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({size, size});
  return {at.x, at.y, size};
}

void iconText(const char* glyph, std::uint32_t colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(glyph);
  ImGui::PopStyleColor();
}

void editScheduling(Timing& t) {
  ImGui::InputInt("Channel", &t.channel, 1, 100);
  tooltip("Each channel runs alongside the others, attacks of different channels can overlap");
  ImGui::InputInt("Priority", &t.priority, 1, 100);
  tooltip("Of its channel's attacks off cooldown, the highest priority goes next; a tie is picked at random");
  ImGui::SliderInt("Golem HP start", &t.hp_start_percent, 0, 100, "%d%%");
  tooltip("It can be picked once the golem's health is down to this");
  ImGui::SliderInt("Golem HP end", &t.hp_end_percent, 0, 100, "%d%%");
  tooltip("It is no longer picked once the golem's health is below this");
  ImGui::SliderInt("Cooldown at start", &t.start_cooldown_ms, 0, 60000, "%d ms");
  tooltip("After the pull, before it can first be picked");
  ImGui::SliderInt("Cooldown", &t.cooldown_ms, 0, 30000, "%d ms");
  tooltip("After it goes off, before it can be picked again");
  // The format is picked from the value before this frame's edit. "No limit" holds no conversion,
  // so the slider shows those words in place of a 0.
  ImGui::SliderInt("Most times", &t.max_times, 0, 20, t.max_times == 0 ? "No limit" : "%d");
  tooltip("The most times it can be picked in a fight");
  ImGui::SliderInt("Aftercast", &t.aftercast_ms, -5000, 5000, "%d ms");
  tooltip("After it goes off, before the next attack of its channel starts. Below zero, the next starts that "
          "long before it goes off");
  // The two InputInt rows have no range of their own, so whatever bounds the channel and priority
  // have come from here.
  clampTiming(t);
}

void editTelegraph(Timing& t, bool showStagger) {
  ImGui::SliderInt("Telegraph time", &t.telegraph_ms, 200, 10000, "%d ms");
  tooltip("From an item appearing to it going off");
  // A kind that passes false keeps its stagger as it was; greens do so, and their own clamp sets
  // it to 0.
  if (showStagger) {
    ImGui::SliderInt("Stagger", &t.stagger_ms, 0, 5000, "%d ms");
    tooltip("From the attack's first item appearing to its last; the rest appear evenly between");
  }
  ImGui::TextUnformatted("Can be");
  ImGui::SameLine();
  ImGui::Checkbox("dodged", &t.dodgeable);
  tooltip("A dodge roll as it would take a life keeps the life");
  ImGui::SameLine();
  ImGui::Checkbox("evaded", &t.evadable);
  tooltip("A skill's evade, or distortion or blur, as it would take a life keeps the life");
  ImGui::SameLine();
  ImGui::Checkbox("blocked", &t.blockable);
  tooltip("A skill's block, for its cast or a while, as it would take a life keeps the life");
  ImGui::SameLine();
  ImGui::Checkbox("Aegis", &t.aegis_blockable);
  tooltip("Aegis, or an effect like it, as it would take a life keeps the life. Nothing ends it, so it spares "
          "every hit while it lasts");
  clampTiming(t);
}

void editFan(Fan& fan, const char* countLabel, std::int32_t most) {
  ImGui::SliderInt(countLabel, &fan.count, 1, most, "%d");
  tooltip("How many in each attack");
  ImGui::SliderInt("Radial count", &fan.radial_count, 1, 8, "%d");
  tooltip("Copies of each evenly round the golem: 2 is one opposite, 3 one every 120 degrees");
  // The argument is evaluated first, so the combo is already drawn when the tooltip asks whether
  // it is hovered.
  tooltip(kDirectionDescriptions[editChoice("Direction", fan.direction, kDirections)]);
  ImGui::SliderFloat("Spread angle", &fan.spread_degrees, -180.0f, 180.0f, "%.0f degrees");
  tooltip("Facing you, the angle between neighbours; in a sequence, how far each turns on from the one before. "
          "Below zero, the other way. Unused at random");
}

}  // namespace tsn::kitty_golem
