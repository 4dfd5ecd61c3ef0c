#pragma once
// The fight's events written into an open arcdps combat log.

namespace tsn::arcdps {

// Host event "EV_ARCDPS_COMBATEVENT_SQUAD_RAW" (arcdps callback thread).
void onCombatEvent(void* eventArgs);
// Writes what the fight has queued once a log is open.
void flush();

}  // namespace tsn::arcdps
