#pragma once
// The HTTPS session to the addon's web site.

namespace tsn::web {

void open();
void close();

}  // namespace tsn::web
