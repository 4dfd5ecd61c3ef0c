// The platform-free half of the image codec: the box-filtered downscale and
// Base64. The JPEG side is image_win.cpp (image_native.cpp has none).
#include "drawing/image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tsn::image {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}();

// The source span [first, last) behind output index i of count, over a source of
// size: never empty, so a source smaller than the output repeats its pixels.
struct Span {
  std::uint32_t first;
  std::uint32_t last;
};
Span spanOf(std::uint64_t i, std::uint64_t count, std::uint64_t size) {
  const auto first = static_cast<std::uint32_t>(i * size / count);
  const auto end = static_cast<std::uint32_t>((i + 1) * size / count);
  return {first, std::max(first + 1, end)};
}

}  // namespace

bool holdsItsPixels(const Image& image) {
  return image.width != 0 && image.height != 0 &&
         image.pixels.size() == std::uint64_t{image.width} * image.height * 4;
}

bool withinLimit(std::uint32_t width, std::uint32_t height, const DecodeLimit& limit) {
  return width != 0 && height != 0 && width <= limit.side && height <= limit.side &&
         std::uint64_t{width} * height <= limit.pixels;
}

std::optional<Image> decode(std::string_view bytes) { return decode(bytes, DecodeLimit{}); }

std::optional<FrameSize> jpegFrameSize(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto word = [&](std::size_t i) { return static_cast<std::uint32_t>(at(i) << 8 | at(i + 1)); };
  if (bytes.size() < 2 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 1 < bytes.size()) {
    if (at(i) != 0xFF) return std::nullopt;
    const std::uint8_t marker = at(i + 1);
    ++i;
    // Fill bytes before a marker.
    if (marker == 0xFF) continue;
    ++i;
    // Markers without a segment: the restarts and TEM.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    // The end of image or the scan's start, with no frame header before them.
    if (marker == 0xD9 || marker == 0xDA || i + 2 > bytes.size()) return std::nullopt;
    const std::uint32_t length = word(i);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Length, precision, height, width.
      if (length < 7 || i + 7 > bytes.size()) return std::nullopt;
      return FrameSize{word(i + 5), word(i + 3)};
    }
    i += length;
  }
  return std::nullopt;
}

float jpegQuality(float quality) {
  // std::clamp hands a NaN straight through.
  if (std::isnan(quality)) return 0.0f;
  return std::clamp(quality, 0.0f, 1.0f);
}

Image downscale(const Image& image, std::uint32_t width) {
  // A plain struct can say any size: one whose pixels do not fill it would be
  // read past their end.
  if (!holdsItsPixels(image)) return {};
  if (width == 0 || width >= image.width) return image;

  const std::uint64_t sourceWidth = image.width;
  const std::uint64_t sourceHeight = image.height;
  Image out;
  out.width = width;
  out.height = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, width * sourceHeight / sourceWidth));
  out.pixels.resize(std::uint64_t{out.width} * out.height * 4);

  std::vector<Span> columns(out.width);
  for (std::uint32_t j = 0; j < out.width; ++j) columns[j] = spanOf(j, out.width, sourceWidth);

  // Source rows are summed into one row of sums in the order they lie in memory.
  std::vector<std::uint64_t> sums(std::uint64_t{out.width} * 4);
  const std::uint8_t* source = image.pixels.data();
  std::uint8_t* target = out.pixels.data();
  for (std::uint32_t i = 0; i < out.height; ++i) {
    const Span rows = spanOf(i, out.height, sourceHeight);
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t y = rows.first; y < rows.last; ++y) {
      const std::uint8_t* row = source + y * sourceWidth * 4;
      for (std::uint32_t j = 0; j < out.width; ++j) {
        std::uint64_t* sum = &sums[std::uint64_t{j} * 4];
        for (std::uint32_t x = columns[j].first; x < columns[j].last; ++x) {
          const std::uint8_t* pixel = row + std::uint64_t{x} * 4;
          sum[0] += pixel[0];
          sum[1] += pixel[1];
          sum[2] += pixel[2];
          sum[3] += pixel[3];
        }
      }
    }
    const std::uint64_t rowCount = rows.last - rows.first;
    for (std::uint32_t j = 0; j < out.width; ++j) {
      const std::uint64_t n = rowCount * (columns[j].last - columns[j].first);
      for (int c = 0; c < 4; ++c) {
        *target++ = static_cast<std::uint8_t>((sums[std::uint64_t{j} * 4 + c] + n / 2) / n);
      }
    }
  }
  return out;
}

std::string toBase64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16 |
                                std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t group = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
    if (left == 2) group |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> fromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded: "x===" is never valid, "xx=y" neither.
    int padding = 0;
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (int k = 0; k < 4 - padding; ++k) {
      const std::uint8_t value = kValues[static_cast<unsigned char>(text[i + k])];
      if (value == kNotInAlphabet) return std::nullopt;
      group |= std::uint32_t{value} << (18 - 6 * k);
    }
    // The bits a padded group leaves over are not looked at.
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

}  // namespace tsn::image
