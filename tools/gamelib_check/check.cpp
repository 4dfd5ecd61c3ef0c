#include "gamelib_check/check.h"

#include <fmt/format.h>

#include "game/pe_file.h"
#include "game/signatures.h"

namespace tsn::gamelib_check {

int check(std::span<const std::uint8_t> file, std::string_view fileName, std::ostream& out) {
  const auto pe = gamelib::PeFile::parse(file);
  if (!pe) {
    out << fmt::format("gamelib_check: {} is not a PE executable that the addon can read\n", fileName);
    return kNotAnImage;
  }
  out << fmt::format("gamelib_check: {} (image size 0x{:X}, time stamp 0x{:08X})\n", fileName, pe->imageSize(),
                     pe->headers().timeDateStamp);
  int failed = 0;
  const auto records = gamelib::signatures::all();
  const auto rvas = gamelib::signatures::resolveAll(*pe);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    const auto& rva = rvas[i];
    if (rva) {
      out << fmt::format("{:2} {}: resolved, RVA 0x{:X}\n", record.number, record.name, *rva);
    } else {
      ++failed;
      out << fmt::format("{:2} {}: NOT resolved\n", record.number, record.name);
    }
  }
  if (failed == 0) {
    out << fmt::format("all {} signatures resolved\n", records.size());
    return kAllResolved;
  }
  out << fmt::format("{} of {} signatures did not resolve\n", failed, records.size());
  return kSomeFailed;
}

}  // namespace tsn::gamelib_check
