// JPEG on Wine's imaging component: a picture makes the round trip, the
// quality is clamped, only JPEG up to 4096 a side is decoded, and the caller's
// COM apartment is left as it was.
#include <gtest/gtest.h>

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drawing/image.h"
#include "fixtures/jpeg_claims.h"

namespace {

using Microsoft::WRL::ComPtr;
using tsn::image::decode;
using tsn::image::encodeJpeg;
using tsn::image::Image;
using tsn::testing::claiming;

// Eight 16 x 16 blocks, aligned to the encoder's blocks, with alpha the
// encoder must drop.
constexpr std::uint8_t kBlocks[8][3] = {{220, 20, 20},  {20, 200, 30},  {30, 40, 210},  {240, 240, 240},
                                        {10, 10, 10},   {230, 220, 30}, {30, 210, 220}, {128, 128, 128}};
constexpr std::uint32_t kBlockSide = 16;

Image colourBlocks() {
  Image image{4 * kBlockSide, 2 * kBlockSide, {}};
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Four blocks make a row: the pixel at 40, 20 gives 1 * 4 + 2, the seventh colour.
      const std::uint8_t* colour = kBlocks[(y / kBlockSide) * 4 + x / kBlockSide];
      std::uint8_t* pixel = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      pixel[0] = colour[0];
      pixel[1] = colour[1];
      pixel[2] = colour[2];
      // Any value but 255 would do here: the round trip expects 255 back, so this alpha would show
      // if it came through.
      pixel[3] = 0x30;
    }
  }
  return image;
}

// A flat grey for tests where the size matters and the content doesn't.
Image plain(std::uint32_t width, std::uint32_t height) {
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x80)};
}

// A 2 x 2 PNG, red above and blue below, which the imaging component reads.
const std::string kPng(
    "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00\x00\x00\x72\xB6\x0D\x24"
    "\x00\x00\x00\x12IDAT\x78\x9C\x63\xF8\xCF\xC0\xF0\x1F\x84\x19\xA0\xF4\x7F\x00\x43\xCE\x07\xF9\xFA\x81\x4A"
    "\xFD\x00\x00\x00\x00IEND\xAE\x42\x60\x82",
    75);

// Whether the imaging component reads the bytes in any format it knows: the
// refusals below are refusals of ours, not broken test data.
bool anyDecoderReads(const std::string& bytes) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  bool read = false;
  {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    // InitializeFromMemory takes a non-const pointer and the stream reads the caller's memory in
    // place, so bytes must outlive the stream.
    auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    // The chain stops at the first failure, so no later step uses a pointer that an earlier one
    // didn't fill.
    read = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory))) &&
           SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromMemory(data, static_cast<DWORD>(bytes.size()))) &&
           SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                      &decoder)) &&
           SUCCEEDED(decoder->GetFrame(0, &frame));
  }
  CoUninitialize();
  return read;
}

TEST(Codec, ColourBlocksMakeTheRoundTripOpaque) {
  const Image source = colourBlocks();
  const std::string jpeg = encodeJpeg(source, 0.9f);
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8") << "a JPEG starts with its start-of-image marker";
  const std::optional<Image> back = decode(jpeg);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->width, source.width);
  ASSERT_EQ(back->height, source.height);
  // The pixels are indexed below without further checks, so a wrong size must end the test here.
  ASSERT_EQ(back->pixels.size(), source.pixels.size());
  for (int block = 0; block < 8; ++block) {
    // The middle of the block, away from its edges, where lossy compression mixes neighbouring
    // colours. Block 6 is sampled at 40, 24.
    const std::uint32_t x = (block % 4) * kBlockSide + kBlockSide / 2;
    const std::uint32_t y = (block / 4) * kBlockSide + kBlockSide / 2;
    const std::uint8_t* pixel = &back->pixels[(std::size_t{y} * back->width + x) * 4];
    for (int c = 0; c < 3; ++c) {
      // JPEG is lossy, so a channel may differ by up to 12 from the colour that went in.
      EXPECT_NEAR(pixel[c], kBlocks[block][c], 12) << "channel " << c << " of block " << block;
    }
  }
  // One flag gathers the alpha of all 2048 pixels, so a failure is reported once and not for each
  // pixel.
  bool opaque = true;
  for (std::size_t i = 3; i < back->pixels.size(); i += 4) opaque = opaque && back->pixels[i] == 255;
  EXPECT_TRUE(opaque) << "the source's alpha came back";
}

TEST(Codec, TheQualityIsClampedToZeroToOne) {
  const Image source = colourBlocks();
  // The encodings at the two ends of the range are the references: a quality beyond an end must
  // give the same bytes as that end.
  const std::string best = encodeJpeg(source, 1.0f);
  const std::string worst = encodeJpeg(source, 0.0f);
  ASSERT_FALSE(best.empty());
  ASSERT_FALSE(worst.empty());
  // Wine 8's encoder takes the quality and then ignores it, so there all four
  // are the same bytes; Windows' encoder tells them apart (jpegQuality's own
  // table is native).
  const std::pair<float, const std::string*> cases[] = {
      {1.5f, &best}, {100.0f, &best}, {-1.0f, &worst}, {std::nanf(""), &worst}};
  for (const auto& [quality, same] : cases) {
    EXPECT_EQ(encodeJpeg(source, quality), *same) << "quality " << quality;
  }
}

TEST(Codec, OnlyJpegUpTo4096ASideIsDecoded) {
  const std::string jpeg = encodeJpeg(colourBlocks(), 0.6f);
  const std::string wide = encodeJpeg(plain(5000, 100), 0.6f);
  const std::string tall = encodeJpeg(plain(8, 4097), 0.6f);
  // An empty result would be refused by decode as no bytes at all, and the size rows below would
  // pass for the wrong reason.
  ASSERT_FALSE(wide.empty());
  ASSERT_FALSE(tall.empty());
  // The PNG and the 5000 wide JPEG are readable pictures, so their refusal below comes from the
  // format and size rules.
  ASSERT_TRUE(anyDecoderReads(kPng));
  ASSERT_TRUE(anyDecoderReads(wide));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"PNG bytes", kPng},
      {"a JPEG cut inside its header", jpeg.substr(0, 100)},
      {"a JPEG of 5000 x 100", wide},
      {"a JPEG of 8 x 4097", tall},
      {"no bytes", ""},
      {"not a picture", "Zm9vYmFy"},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode(c.bytes).has_value()) << c.name;

  // The limit includes 4096 itself; the tall picture above is refused for a single row more.
  const std::optional<Image> widest = decode(encodeJpeg(plain(4096, 8), 0.6f));
  ASSERT_TRUE(widest.has_value()) << "4096 wide is still decoded";
  EXPECT_EQ(widest->width, 4096u);
  EXPECT_EQ(widest->height, 8u);
}

TEST(Codec, ALimitRefusesTheSizeAHeaderClaimsAndKeepsWhatFits) {
  // 2048 x 1024 keeps within the side limit but has 2,097,152 pixels, twice what is allowed, so it
  // tests the pixel count alone.
  const tsn::image::DecodeLimit heard{4096, 1'048'576};
  const std::string small = encodeJpeg(plain(64, 32), 0.6f);
  const std::string wide = encodeJpeg(plain(2048, 1024), 0.6f);
  const std::string tall = encodeJpeg(plain(256, 4096), 0.6f);
  ASSERT_FALSE(wide.empty());
  ASSERT_FALSE(tall.empty());
  ASSERT_TRUE(decode(wide).has_value()) << "2048 x 1024 decodes without the limit";
  const std::string claims = claiming(small, 4096, 4097);
  // If the header came back unchanged, the bytes would be an ordinary 64 x 32 picture and the
  // claim would test nothing.
  ASSERT_NE(claims, small);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"64 x 32 claiming 4096 x 4097", claims},
      {"64 x 32 claiming 2048 x 1024", claiming(small, 2048, 1024)},
      {"64 x 32 claiming 65535 x 65535", claiming(small, 65535, 65535)},
      {"a true 2048 x 1024", wide},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode(c.bytes, heard).has_value()) << c.name;
  // Without a limit argument a side may still be at most 4096, and the claimed height is 4097.
  EXPECT_FALSE(decode(claims).has_value()) << "the default limit holds the claim too";

  // 256 * 4096 is exactly 1,048,576, so both the height and the pixel count stand at their limits
  // and must pass.
  const std::optional<Image> most = decode(tall, heard);
  ASSERT_TRUE(most.has_value()) << "256 x 4096 is the most pixels";
  EXPECT_EQ(most->width, 256u);
  EXPECT_EQ(most->height, 4096u);
}

TEST(Codec, AnImageThatDoesNotHoldItsPixelsIsNotEncoded) {
  const std::pair<const char*, Image> cases[] = {
      {"a pixel short", Image{4, 4, std::vector<std::uint8_t>(4 * 4 * 4 - 4)}},
      {"no rows", Image{10, 0, {}}},
      {"no columns", Image{0, 10, {}}},
      {"a size whose 32-bit product wraps to the pixels", Image{65536, 65536, {}}},
  };
  // encodeJpeg reports a refusal as an empty string. The last image must be refused although its
  // product is 0 in 32 bits, the size of its empty vector.
  for (const auto& [name, image] : cases) EXPECT_EQ(encodeJpeg(image, 0.6f), "") << name;
}

TEST(Codec, TheCallersApartmentIsLeftAsItWas) {
  const std::string jpeg = encodeJpeg(colourBlocks(), 0.6f);
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    const char* name;
    // With nullopt the thread never enters an apartment itself, so the codec has to work without
    // one from its caller.
    std::optional<DWORD> apartment;  // the thread's own, before the codec runs
    APTTYPE type;  // the first single-threaded one of a process is the main one
  };
  const Case cases[] = {
      {"a single-threaded apartment", COINIT_APARTMENTTHREADED, APTTYPE_STA},
      {"the multithreaded apartment", COINIT_MULTITHREADED, APTTYPE_MTA},
      {"no apartment", std::nullopt, APTTYPE_CURRENT},
  };
  for (const Case& c : cases) {
    bool worked = false;
    // Starts true because the row without an apartment has nothing to compare; its APTTYPE_CURRENT
    // is never looked at.
    bool sameApartment = true;
    bool nothingLeft = false;
    // An apartment belongs to a thread, so a new thread gives each row a fresh start. It is joined
    // at once, which keeps the captured references valid and lets the flags be read afterwards.
    std::thread([&] {
      if (c.apartment) CoInitializeEx(nullptr, *c.apartment);
      worked = decode(jpeg).has_value() && !encodeJpeg(colourBlocks(), 0.6f).empty();
      if (c.apartment) {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        sameApartment = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) &&
                        (type == c.type || (c.type == APTTYPE_STA && type == APTTYPE_MAINSTA));
        // Gives back the test's own count first, so that whatever remains for the next check was
        // left by the codec.
        CoUninitialize();
      }
      // Every count the codec took was given back: the thread may choose anew.
      nothingLeft = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK;
      CoUninitialize();
    }).join();
    EXPECT_TRUE(worked) << c.name;
    EXPECT_TRUE(sameApartment) << c.name;
    EXPECT_TRUE(nothingLeft) << c.name;
  }
}

}  // namespace
