/*
 * Ties each top-level settings member to the pair of functions that read and write it, in one
 * constant table handed out as a span. A module joins the settings by adding a row, and the row's
 * place decides when it is read and written.
 */
#include "addon/settings_owners.h"

#include "core/perf.h"
#include "drawing/palette.h"
#include "framework/lives.h"
#include "framework/registry.h"
#include "leaderboard/leaderboard.h"
#include "server/lobby.h"
#include "ui/notices.h"
#include "ui/widgets.h"

namespace tsn::addon {
namespace {

using settings::Json;

// In the order load hands the members out and save gathers them.
constexpr settings::MemberOwner kOwners[] = {
    {"ui", &ui::readOpenSections, &ui::writeOpenSections},
    {"frame_cost", &perf::readSettings, &perf::writeSettings},
    {"announcements", &notices::readSettings, &notices::writeSettings},
    {"lives_row", &lives_row::readSettings, &lives_row::writeSettings},
    {"palette", &palette::readSettings, &palette::writeSettings},
    {"server", &server::readSettings, &server::writeSettings},
    {"encounters", &encounters::readSettings, &encounters::writeSettings},
    {"leaderboard",
     [](const Json& m) {
       leaderboard::readSettings(m);
       leaderboard::readWindowSettings(m);
     },
     [](Json& m) {
       // Both writers fill the same object, so their keys must differ and neither may replace the
       // object whole.
       leaderboard::writeSettings(m);
       leaderboard::writeWindowSettings(m);
     }},
};

}  // namespace

std::span<const settings::MemberOwner> settingsOwners() { return kOwners; }

}  // namespace tsn::addon
