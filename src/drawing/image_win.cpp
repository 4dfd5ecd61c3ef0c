// JPEG through the Windows Imaging Component. Pool workers call these, each on
// a thread whose apartment we do not own, so every call initialises COM for
// itself and undoes exactly what it did.
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <limits>

#include "drawing/image.h"

namespace tsn::image {
namespace {

using Microsoft::WRL::ComPtr;

// S_FALSE (already in the multithreaded apartment) still takes a count that must
// be given back; RPC_E_CHANGED_MODE (the thread is in a single-threaded one)
// takes none, and an uninitialise then would tear down the caller's apartment.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

ComPtr<IWICImagingFactory> makeFactory() {
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory)))) {
    return nullptr;
  }
  return factory;
}

// The COM objects of both functions are released before their ComScope ends.
std::optional<Image> decodeJpeg(std::string_view bytes, const DecodeLimit& limit) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
  // Wine's decoder decodes the whole frame when it is opened, into a buffer whose
  // size it computes in 32 bits: a header claiming 40000 x 40000 overruns it.
  const std::optional<FrameSize> claimed = jpegFrameSize(bytes);
  if (!claimed || !withinLimit(claimed->width, claimed->height, limit)) return std::nullopt;
  ComPtr<IWICImagingFactory> factory = makeFactory();
  if (!factory) return std::nullopt;
  ComPtr<IWICStream> stream;
  // A memory stream only reads what it is given.
  auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(data, static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, &decoder)) ||
      FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrame(0, &frame))) {
    return std::nullopt;
  }
  UINT width = 0;
  UINT height = 0;
  // The header's claim, read before the converter is set up to make pixels.
  if (FAILED(frame->GetSize(&width, &height)) || !withinLimit(width, height, limit)) return std::nullopt;
  if (FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  if (FAILED(converter->GetSize(&width, &height)) || !withinLimit(width, height, limit)) return std::nullopt;
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::uint64_t{width} * height * 4);
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()),
                                   image.pixels.data()))) {
    return std::nullopt;
  }
  return image;
}

std::string encode(const Image& image, float quality) {
  if (!holdsItsPixels(image)) return {};
  const std::uint64_t stride = std::uint64_t{image.width} * 3;
  const std::uint64_t size = stride * image.height;
  if (size > std::numeric_limits<UINT>::max()) return {};
  std::vector<BYTE> bgr(size);
  const std::uint8_t* from = image.pixels.data();
  for (std::uint64_t i = 0; i < size; i += 3, from += 4) {
    bgr[i] = from[2];
    bgr[i + 1] = from[1];
    bgr[i + 2] = from[0];
  }

  ComPtr<IWICImagingFactory> factory = makeFactory();
  if (!factory) return {};
  ComPtr<IStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> properties;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, &properties))) {
    return {};
  }
  PROPBAG2 option{};
  option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
  VARIANT value{};
  value.vt = VT_R4;
  value.fltVal = jpegQuality(quality);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(properties->Write(1, &option, &value)) || FAILED(frame->Initialize(properties.Get())) ||
      FAILED(frame->SetSize(image.width, image.height)) || FAILED(frame->SetPixelFormat(&format)) ||
      !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ||
      FAILED(frame->WritePixels(image.height, static_cast<UINT>(stride), static_cast<UINT>(size), bgr.data())) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
    return {};
  }

  STATSTG stat{};
  HGLOBAL global = nullptr;
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(GetHGlobalFromStream(stream.Get(), &global))) {
    return {};
  }
  const std::uint64_t length = stat.cbSize.QuadPart;
  if (length > GlobalSize(global)) return {};
  const void* memory = GlobalLock(global);
  if (memory == nullptr) return {};
  std::string bytes(static_cast<const char*>(memory), static_cast<std::size_t>(length));
  GlobalUnlock(global);
  return bytes;
}

}  // namespace

std::optional<Image> decode(std::string_view bytes, const DecodeLimit& limit) {
  const ComScope com;
  return decodeJpeg(bytes, limit);
}

std::string encodeJpeg(const Image& image, float quality) {
  const ComScope com;
  return encode(image, quality);
}

}  // namespace tsn::image
