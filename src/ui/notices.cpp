#include "ui/notices.h"

namespace tsn::notices {

// Notices are not kept yet; the log's noting calls have no sink.
void draw() {}

}  // namespace tsn::notices
