#pragma once
// Frame cost figures: processor time per bucket, and graphics time per moment.

struct ID3D11DeviceContext;

namespace tsn::perf {

enum CpuBucket : int { Update = 0, Encounter = 1, Windows = 2, EncounterDrawing = 3, HeldBack = 5 };

// Closes the previous frame's figures (name: the encounter running, or null;
// context: the immediate context the moments draw on, or null before there is one).
void endFrame(const char* encounterName, ID3D11DeviceContext* context);
void addCpuTime(int bucket, float ms);
void beginGpuMoment(int moment, ID3D11DeviceContext* context);
void endGpuMoment(int moment, ID3D11DeviceContext* context);
void addMomentTime(int moment, float ms);
void releaseGpuTimer();

}  // namespace tsn::perf
