// Natively there is no imaging component: nothing decodes and nothing encodes.
#include "drawing/image.h"

namespace tsn::image {

std::optional<Image> decode(std::string_view, const DecodeLimit&) { return std::nullopt; }
std::string encodeJpeg(const Image&, float) { return {}; }

}  // namespace tsn::image
