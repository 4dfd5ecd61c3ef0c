#include "core/perf.h"

namespace tsn::perf {

// Nothing shows the figures yet, so none are kept.
void endFrame(const char*, ID3D11DeviceContext*) {}
void addCpuTime(int, float) {}
void beginGpuMoment(int, ID3D11DeviceContext*) {}
void endGpuMoment(int, ID3D11DeviceContext*) {}
void addMomentTime(int, float) {}
void releaseGpuTimer() {}

}  // namespace tsn::perf
