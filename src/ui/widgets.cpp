#include "ui/widgets.h"

#include <map>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

namespace tsn::ui {
namespace {

// Section id → open, for the whole load.
std::map<std::string, bool, std::less<>> openSections;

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

std::uint32_t textColour() { return ImGui::GetColorU32(ImGuiCol_Text); }

}  // namespace tsn::ui
