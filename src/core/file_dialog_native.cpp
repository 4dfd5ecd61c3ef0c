// Natively there are no system dialogs: every dialog answers no path at once.
#include "core/file_dialog_platform.h"

namespace tsn::file_dialog::detail {

const Layer& platformLayer() {
  static constexpr Layer kNoDialogs{
      .show = [](const Request&) -> std::optional<std::filesystem::path> { return std::nullopt; },
      .close = [](void*) {},
  };
  return kNoDialogs;
}

}  // namespace tsn::file_dialog::detail
