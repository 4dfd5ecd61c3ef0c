/*
 * Prints averages from the frame cost rings and edits the slow-frame logging values in place.
 */
#include "ui/perf_options.h"

#include <cfloat>

#include <imgui.h>

#include "core/perf.h"
#include "ui/widgets.h"

namespace tsn::perf {

void drawOptions() {
  if (!ui::section("performance", "\xEF\x98\xA5", "Performance", ui::textColour())) return;
  // Stands after the early return, so a folded section does not count as shown.
  markShown();
  const float frameMs = frameRing().average();
  // The rate comes from the average time: 8 ms gives 125 fps. An average of zero prints 0 instead
  // of dividing by it.
  ImGui::Text("Frame %.2f ms, %.0f fps.", frameMs, frameMs > 0.0f ? 1000.0f / frameMs : 0.0f);
  ImGui::Text("The addon took %.2f ms of it on the CPU, at most %.2f, and %.2f ms on the GPU.",
              oursRing().average(), oursRing().maximum(), gpuRing().average());
  FrameCost& cost = frameCost();
  ImGui::Checkbox("Log frames where the addon takes more than", &cost.logSlowFrames);
  ImGui::SetItemTooltip(
      "%s",
      "To the log, one line a second at most: how long the addon's own work took and where,\n"
      "how long the whole frame was, and the encounter loaded.");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);  // the rest of the line, so that its unit shows
  // The "##" hides the label but keeps the id, and AlwaysClamp holds typed numbers to 1..100 as
  // well.
  ImGui::SliderFloat("##slow_frame_ms", &cost.slowFrameMs, 1.0f, 100.0f, "%.1f ms",
                     ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
  ImGui::TreePop();
}

}  // namespace tsn::perf
