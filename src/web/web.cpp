#include "web/web.h"

namespace tsn::web {

// No session is opened yet: leaderboard requests and pack downloads cannot run.
void open() {}
void close() {}

}  // namespace tsn::web
