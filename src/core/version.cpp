/*
 * Joins the version constants into one string, built on first call.
 */
#include "core/version.h"

#include <fmt/format.h>

namespace tsn {

const std::string& versionText() {
  static const std::string text = fmt::format("{}.{}", kVersionMajor, kVersionMinor);
  return text;
}

}  // namespace tsn
