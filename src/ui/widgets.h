#pragma once
// The widgets every window and options section of the addon shares. Render
// thread, inside a Dear ImGui frame.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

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

// A place on the screen as two fractions, 0..1 each. Its label is never wrapped:
// it stands after the sliders, past any wrap position a section has pushed.
bool positionSlider(const char* label, float position[2]);

// The style's text colour, packed.
std::uint32_t textColour();

// The sections' open states, "open_sections" of the "ui" member of settings.json.
// A value that is not an object of booleans leaves the states as they were.
void readOpenSections(const nlohmann::json& member);
void writeOpenSections(nlohmann::json& member);

// Text wraps at 14 times the current font size until ImGui::PopTextWrapPos.
void pushTextWrap();

// A window in the addon's window font, its text wrapped as pushTextWrap does.
// Every beginWindow is matched by one endWindow, whatever it returned.
bool beginWindow(const char* name, bool* open, int flags);
void endWindow();

// A text field over at most maximum bytes (and never more than 512), cut on a
// character boundary; true when the user changed the text.
bool inputText(const char* label, std::string& text, std::size_t maximum);

}  // namespace tsn::ui
