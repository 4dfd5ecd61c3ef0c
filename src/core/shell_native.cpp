// Natively there is no shell to hand anything to.
#include "core/shell.h"

namespace tsn::shell {

bool open(const std::wstring&) { return false; }

}  // namespace tsn::shell
