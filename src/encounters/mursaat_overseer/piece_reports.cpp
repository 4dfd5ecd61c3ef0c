/*
 * Writes squares as JSON and reads squares and piece reports back from what peers sent. A report
 * passes through its id first and then, if it names a file, through its square, where both
 * coordinates get the same grid check. Each step hands its failure up as text, and only
 * readReports logs it, so one bad report costs its own entry and not the rest of the step.
 */
#include "encounters/mursaat_overseer/piece_reports.h"

#include <cmath>

#include <fmt/format.h>

#include "core/log.h"

namespace tsn::mursaat_overseer {
namespace {

using nlohmann::json;

// A number of the board's grid; the text names what is wrong. A value far off
// the board (1e300, say) stays a double until it is known to fit.
std::optional<std::int32_t> gridNumber(const json& value, std::string& why) {
  if (!value.is_number()) {
    why = "is not a number";
    return std::nullopt;
  }
  const double number = value.get<double>();
  // A NaN would pass the range test below, since both comparisons are false for it, and casting it
  // to an integer is undefined.
  if (!std::isfinite(number)) {
    why = "is not a finite number";
    return std::nullopt;
  }
  // The fraction goes before the range test, so 11.9 reads as 11 and -0.5 as 0, while 12 and -1
  // are refused.
  const double whole = std::trunc(number);
  if (whole < 0.0 || whole > static_cast<double>(kBoardSquares - 1)) {
    why = "off";
    return std::nullopt;
  }
  return static_cast<std::int32_t>(whole);
}

// A value of a report shown in a line: short, whatever a peer sent.
std::string shown(const json& value) {
  if (value.is_structured()) return value.is_array() ? "an array" : "an object";
  // With the replace handler, broken UTF-8 in a string is substituted; the default handler would
  // throw in the middle of reporting an error.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  return text;
}

SquareRead squareOf(const json& file, const json& rank) {
  SquareRead read;
  std::string fileWhy;
  std::string rankWhy;
  const std::optional<std::int32_t> f = gridNumber(file, fileWhy);
  const std::optional<std::int32_t> r = gridNumber(rank, rankWhy);
  if (f && r) {
    read.square = Square{*f, *r};
    return read;
  }
  // One message shows both values whichever failed: file 3 with rank 12 gives "square [3,12] is
  // off the board".
  read.why = fmt::format("square [{},{}] is off the board", shown(file), shown(rank));
  return read;
}

bool readId(const json& value, std::int32_t& out, std::string& why) {
  if (value.is_boolean()) {
    out = value.get<bool>() ? 1 : 0;
    return true;
  }
  if (!value.is_number()) {
    why = fmt::format("\"id\" {} is not a number", shown(value));
    return false;
  }
  // The parser stores non-negative integers as unsigned. The comparison is made in 64 bits because
  // narrowing first would turn 4294967297 into the valid-looking id 1.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > 2147483647u) {
      why = fmt::format("\"id\" {} is out of the range of ids", number);
      return false;
    }
    out = static_cast<std::int32_t>(number);
    return true;
  }
  const double number = value.get<double>();
  if (!std::isfinite(number)) {
    why = "\"id\" is not a finite number";
    return false;
  }
  const double whole = std::trunc(number);
  if (whole < -2147483648.0 || whole > 2147483647.0) {
    why = fmt::format("\"id\" {} is out of the range of ids", shown(value));
    return false;
  }
  // Only signed integers and floating numbers get here, both already known to fit; -3.7 becomes
  // -3.
  out = value.is_number_integer() ? static_cast<std::int32_t>(value.get<std::int64_t>())
                                  : static_cast<std::int32_t>(whole);
  return true;
}

// On failure out may already hold the id, so the caller must drop it.
bool readReport(const json& report, PieceReport& out, std::string& why) {
  if (!report.is_object()) {
    why = "it is not an object";
    return false;
  }
  const auto id = report.find("id");
  if (id == report.end()) {
    why = "it has no \"id\"";
    return false;
  }
  if (!readId(*id, out.id, why)) return false;
  const auto file = report.find("file");
  // A report without "file" is complete and keeps hasSquare false; a lone "rank" is not looked at.
  if (file == report.end()) return true;
  const auto rank = report.find("rank");
  if (rank == report.end()) {
    why = "it has a \"file\" but no \"rank\"";
    return false;
  }
  const SquareRead read = squareOf(*file, *rank);
  if (!read.square) {
    why = read.why;
    return false;
  }
  out.square = *read.square;
  out.hasSquare = true;
  return true;
}

}  // namespace

json squareToJson(const std::optional<Square>& square) {
  if (!square) return nullptr;
  return json::array({square->file, square->rank});
}

SquareRead squareFromJson(const json& value) {
  if (!value.is_array() || value.size() < 2) {
    SquareRead read;
    read.why = fmt::format("square {} is off the board", shown(value));
    return read;
  }
  return squareOf(value[0], value[1]);
}

SquareRead optionalSquareFromJson(const json& value) {
  // The result has neither square nor why. Callers tell "none" from a failure by the empty why.
  if (value.is_null()) return {};
  return squareFromJson(value);
}

std::vector<PieceReport> readReports(const server::ClosedStep& closed) {
  std::vector<PieceReport> reports;
  reports.reserve(closed.reports.size());
  for (const json& report : closed.reports) {
    // A fresh record for each report keeps values of a refused one out of the next. Two reports
    // with the same id both stay.
    PieceReport read;
    std::string why;
    if (readReport(report, read, why)) {
      reports.push_back(read);
      continue;
    }
    log::errorFormat("MO left out a report of step '{}' that did not read: {}", closed.step, why);
  }
  return reports;
}

}  // namespace tsn::mursaat_overseer
