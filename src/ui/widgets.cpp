#include "ui/widgets.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "drawing/fonts.h"

namespace tsn::ui {
namespace {

// Section id → open, for the whole load.
std::map<std::string, bool, std::less<>> openSections;

constexpr float kWrapEms = 14.0f;
// The field's own copy: what Dear ImGui edits, at most this many bytes.
constexpr std::size_t kTextBytes = 512;

}  // namespace

bool section(const char* id, const char* icon, const char* label, std::uint32_t iconColour) {
  auto found = openSections.find(std::string_view(id));
  if (found == openSections.end()) found = openSections.emplace(id, true).first;

  ImGui::SetNextItemOpen(found->second);
  const bool open = ImGui::TreeNodeEx(id, ImGuiTreeNodeFlags_AllowOverlap |
                                              ImGuiTreeNodeFlags_SpanAvailWidth, "%s", "");
  ImGui::SameLine(0.0f, ImGui::GetStyle().FramePadding.x * 2.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, iconColour);
  ImGui::TextUnformatted(icon);
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, ImGui::CalcTextSize(" ").x);
  ImGui::TextUnformatted(label);
  found->second = open;
  return open;
}

void beginDisabled(bool disabled) {
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, disabled);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (disabled ? 0.5f : 1.0f));
}

void endDisabled() {
  ImGui::PopStyleVar();
  ImGui::PopItemFlag();
}

bool editColour(const char* label, std::uint32_t& colour, bool withAlpha) {
  ImVec4 value = ImGui::ColorConvertU32ToFloat4(colour);
  const bool changed = withAlpha ? ImGui::ColorEdit4(label, &value.x)
                                 : ImGui::ColorEdit3(label, &value.x);
  if (changed) {
    const std::uint32_t alpha = colour & 0xFF000000u;
    colour = ImGui::ColorConvertFloat4ToU32(value);
    if (!withAlpha) colour = (colour & 0x00FFFFFFu) | alpha;
  }
  return changed;
}

bool positionSlider(const char* label, float position[2]) {
  ImGui::PushTextWrapPos(-1.0f);
  const bool changed =
      ImGui::SliderFloat2(label, position, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopTextWrapPos();
  return changed;
}

std::uint32_t textColour() { return ImGui::GetColorU32(ImGuiCol_Text); }

void readOpenSections(const nlohmann::json& member) {
  if (!member.is_object()) return;
  const auto found = member.find("open_sections");
  if (found == member.end() || !found->is_object()) return;
  for (const auto& [id, open] : found->items()) {
    if (!open.is_boolean()) return;
  }
  openSections.clear();
  for (const auto& [id, open] : found->items()) openSections.emplace(id, open.get<bool>());
}

void writeOpenSections(nlohmann::json& member) {
  nlohmann::json sections = nlohmann::json::object();
  for (const auto& [id, open] : openSections) sections[id] = open;
  member["open_sections"] = std::move(sections);
}

void pushTextWrap() { ImGui::PushTextWrapPos(kWrapEms * ImGui::GetFontSize()); }

bool beginWindow(const char* name, bool* open, int flags) {
  fonts::pushWindowFont();
  const bool shown = ImGui::Begin(name, open, flags);
  pushTextWrap();
  return shown;
}

void endWindow() {
  ImGui::PopTextWrapPos();
  ImGui::End();
  fonts::popFont();
}

bool inputText(const char* label, std::string& text, std::size_t maximum) {
  // Dear ImGui takes up to its capacity less one byte at activation and cuts an
  // edit at the capacity byte by byte: a text longer than the field would lose
  // half a character there and be saved with U+FFFD. So the field only ever
  // sees whole characters.
  const std::size_t limit = std::min(maximum, kTextBytes);
  static std::string copy;  // render thread only; keeps its room between frames
  copy.assign(text, 0, std::min(text.size(), limit + 1));
  tsn::text::truncateUtf8(copy, limit);
  char buffer[kTextBytes + 1];
  std::memcpy(buffer, copy.data(), copy.size());
  buffer[copy.size()] = '\0';
  if (!ImGui::InputText(label, buffer, limit + 1)) return false;
  text.assign(buffer);
  return true;
}

}  // namespace tsn::ui
