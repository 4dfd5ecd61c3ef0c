#pragma once
// Dear ImGui frames without a screen: a context of the test's own with its font
// atlas built, so widgets lay out and take activations as in a window.

#include <imgui.h>
#include <imgui_internal.h>

namespace tsn::testing {

class HeadlessImGui {
 public:
  HeadlessImGui() {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~HeadlessImGui() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // The window's height, for content that would otherwise run past its edge
  // (items out of sight take no activation); the display grows with it.
  float windowHeight = 700.0f;

  // One frame inside a window named "Options"; the draw function fills it.
  template <class Draw>
  void frame(Draw draw) {
    ImGui::GetIO().DisplaySize.y = windowHeight > 720.0f ? windowHeight : 720.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(600, windowHeight));
    ImGui::Begin("Options");
    draw();
    ImGui::End();
    ImGui::EndFrame();
  }

  // The id of an item labelled so inside the named section of the window.
  static ImGuiID idIn(const char* section, const char* label) {
    ImGuiWindow* window = ImGui::FindWindowByName("Options");
    const ImGuiID sectionId = ImHashStr(section, 0, window->ID);
    return ImHashStr(label, 0, sectionId);
  }

 private:
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* context_ = nullptr;
};

}  // namespace tsn::testing
