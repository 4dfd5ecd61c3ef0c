#pragma once
// The widgets every window and options section of the addon shares. Render
// thread, inside a Dear ImGui frame.

#include <cstdint>

namespace tsn::ui {

// A collapsible section whose open state is kept under its id for the load (an
// id seen for the first time opens). When it returns true the caller draws the
// content and then closes it with ImGui::TreePop.
bool section(const char* id, const char* icon, const char* label, std::uint32_t iconColour);

// A block of widgets that take no input and show dimmed when disabled; every
// beginDisabled is matched by one endDisabled.
void beginDisabled(bool disabled);
void endDisabled();

// A colour editor over a packed colour; without alpha the colour's alpha is left
// as it was.
bool editColour(const char* label, std::uint32_t& colour, bool withAlpha);

// The style's text colour, packed.
std::uint32_t textColour();

}  // namespace tsn::ui
