#pragma once
// The game's functions and objects, each found by a byte pattern or by a text
// its code refers to, then a few steps from the match to the address wanted.
// They bind the game build they were taken from; gamelib_check shows which of
// them still resolve against a given build.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/pe_file.h"

namespace tsn::gamelib::signatures {

extern const Signature kClipPlaneCount;          // 1: the unsigned 32-bit clip-plane count
extern const Signature kClipPlaneArray;          // 2: the pointer to the (near, far) pairs
extern const TextSignature kEffectFunction;      // 3
extern const Signature kGroundEffectFunction;    // 4
extern const Signature kAgentEffectFunction;     // 5
extern const Signature kCombatEventFunction;     // 6
extern const Signature kKeyBindsFirst;           // 7: key-binds object, first choice
extern const Signature kKeyBindsSecond;          // 8: key-binds object, second choice
extern const Signature kActionFunction;          // 9
extern const Signature kKeyDownQuery;            // 10
extern const Signature kWorldViewObject;         // 11: the static pointer to it
extern const Signature kCreateInterfaceElement;  // 12
extern const Signature kElementSetterA;          // 13
extern const Signature kElementSetterB;          // 14
extern const Signature kRendererContext;         // 15
extern const Signature kSubmitPendingViewWork;   // 16
extern const Signature kSetViewFrameBuffer;      // 17
extern const Signature kSetViewRectangle;        // 18
extern const Signature kCreateTexture2D;         // 19
extern const Signature kCreateFrameBuffer;       // 20
extern const Signature kTouchView;               // 21
extern const Signature kContextOffset;           // 22: the 32-bit offset operand of the mov edx
extern const TextSignature kMainThreadId;        // 23
extern const TextSignature kAgentViewsFirst;     // 24: agent views getter, first choice
extern const TextSignature kAgentViewsSecond;    // 25: agent views getter, second choice
extern const TextSignature kRegisterHandler;     // 26: event dispatch's register function
extern const TextSignature kUnregisterHandler;   // 27: event dispatch's unregister function
extern const Signature kCodeTableHead;           // 28: the interface code table's head variable

// Every record in number order, for gamelib_check and the tests.
struct Record {
  int number;
  const char* name;
  const Signature* pattern;    // set for a pattern record
  const TextSignature* text;   // set for a text record
};
std::span<const Record> all();

// Every record's RVA, in number order, from one walk over the file's texts and
// one over its code.
std::vector<std::optional<std::uint32_t>> resolveAll(const PeFile& file);

}  // namespace tsn::gamelib::signatures
