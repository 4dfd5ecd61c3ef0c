#pragma once
// A decoded picture, and the codec pictures travel through between squad
// members: shrunk, encoded as JPEG, sent as Base64 text, and back.
//
// Every function is a pure function of its inputs and may run on any thread at
// once; JPEG encoding and decoding go through the Windows Imaging Component and
// balance their own COM initialisation on the calling thread. Nothing here logs:
// a failure is an empty result, and the caller says what was lost.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsn::image {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, 4 bytes each, rows of width x 4 bytes
};

// Decoding refuses anything wider or taller, which bounds what a received
// picture can cost.
inline constexpr std::uint32_t kMaxDecodedSide = 4096;

// True when the image has both sides and its pixels are exactly its size: the
// only images the codec reads.
bool holdsItsPixels(const Image& image);

// What one decode may make. A header can claim far more than its bytes carry (a
// few kilobytes saying 64 megapixels), so the claimed size is held to this
// before a single pixel is converted.
struct DecodeLimit {
  std::uint32_t side = kMaxDecodedSide;
  std::uint64_t pixels = std::uint64_t{kMaxDecodedSide} * kMaxDecodedSide;
};
// Both sides from 1 to the limit's side, and no more pixels than it allows.
bool withinLimit(std::uint32_t width, std::uint32_t height, const DecodeLimit& limit);

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};
// The size the first frame header of JPEG bytes claims, read by walking the
// segments from the start of image within the bytes; none when the bytes are
// not a JPEG or end before a frame header. Read before the imaging component
// sees the bytes, as some decode the whole frame as soon as they open it.
std::optional<FrameSize> jpegFrameSize(std::string_view bytes);

// JPEG bytes to RGBA; none for any other format, a size outside the limit, or
// any failing step. None without the imaging component.
std::optional<Image> decode(std::string_view bytes, const DecodeLimit& limit);
// Within the default limit: kMaxDecodedSide a side.
std::optional<Image> decode(std::string_view bytes);
// The image as JPEG at jpegQuality(quality), alpha dropped; empty bytes on
// failure, for an image that does not hold its pixels, and without the
// imaging component.
std::string encodeJpeg(const Image& image, float quality);
// The quality the encoder is handed: clamped to 0..1, NaN as 0.
float jpegQuality(float quality);
// A box-filtered copy of the given width, its height following the aspect (at
// least 1); an exact copy for a width of 0 or not below the image's. An image
// that does not hold its pixels gives an empty image.
Image downscale(const Image& image, std::uint32_t width);

// Standard Base64 with padding (RFC 4648), no line breaks.
std::string toBase64(std::string_view bytes);
// None for a length that is not a multiple of 4, a character outside the
// alphabet, or padding anywhere but the end of the last group.
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace tsn::image
