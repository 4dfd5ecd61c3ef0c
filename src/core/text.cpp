#include "core/text.h"

namespace tsn::text {

void truncateUtf8(std::string& text, std::size_t n) {
  if (n >= text.size()) return;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

}  // namespace tsn::text
