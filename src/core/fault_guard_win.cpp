// The fault guard on Windows. A guarded call records where it began (a context
// captured at its entry) in a thread-local slot; a vectored handler, in place
// from the first start to the last stop, turns a processor fault on a thread
// inside a guarded call into a return to that point, marked as faulted. The
// handler runs on the faulting thread, possibly with the heap broken under it,
// so it allocates and locks nothing: it reads the slot and copies the context
// back, no more.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/fault_guard.h"

// RtlCaptureContext comes back a second time, when the handler resumes the
// captured context; the compiler must know, as it knows for setjmp.
extern "C" void captureGuardEntry(CONTEXT* context) __asm__("RtlCaptureContext")
    __attribute__((returns_twice));

namespace tsn::fault_guard {
namespace {

struct Frame {
  CONTEXT entry;  // where the guarded call resumes after a fault
  Frame* outer;
  // A copy also stops at a guard page: touching one of another thread's stack
  // would take its guard away, and the copy is of objects, never of a stack.
  bool stopsAtGuardPages;
  volatile LONG faulted;
};

std::mutex lifecycle;
int starts = 0;
DWORD frameSlot = TLS_OUT_OF_INDEXES;
void* handler = nullptr;
std::atomic<bool> active{false};

// Only what the processor raises. A C++ throw (an exception of its own under
// mingw), a debugger's notice and a stack overflow (the thread cannot go on
// safely) pass on, and so does a guard page outside a copy, which is how
// stacks grow.
bool isProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
      return true;
    default:
      return false;
  }
}

LONG CALLBACK onException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  const bool guardPage = code == STATUS_GUARD_PAGE_VIOLATION;
  if (!guardPage && !isProcessorFault(code)) return EXCEPTION_CONTINUE_SEARCH;
  // The game's own handlers may read the last error after ours passed.
  const DWORD lastError = GetLastError();
  auto* frame = static_cast<Frame*>(TlsGetValue(frameSlot));
  SetLastError(lastError);
  if (frame == nullptr || (guardPage && !frame->stopsAtGuardPages)) return EXCEPTION_CONTINUE_SEARCH;
  frame->faulted = 1;
  *exception->ContextRecord = frame->entry;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Its own function, so that the frame the captured context points into holds
// nothing that changes after the capture.
__attribute__((noinline)) bool runInFrame(void (*callback)(void*), void* argument, bool stopsAtGuardPages) {
  Frame frame;
  frame.outer = static_cast<Frame*>(TlsGetValue(frameSlot));
  frame.stopsAtGuardPages = stopsAtGuardPages;
  frame.faulted = 0;
  TlsSetValue(frameSlot, &frame);
  captureGuardEntry(&frame.entry);
  if (frame.faulted == 0) callback(argument);
  TlsSetValue(frameSlot, frame.outer);
  return frame.faulted == 0;
}

// Without the handler: every page must be committed and readable first, and the
// read goes through the system (which, under Wine, is served from outside the
// process, where released and no-access pages would still read).
bool copyThroughSystem(void* to, const void* from, std::size_t count) {
  const auto begin = reinterpret_cast<std::uintptr_t>(from);
  const std::uintptr_t end = begin + count;
  if (end < begin) return false;
  for (std::uintptr_t at = begin; at < end;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0 ||
        region.Protect == 0) {
      return false;
    }
    const auto regionEnd = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (regionEnd <= at) return false;
    at = regionEnd;
  }
  SIZE_T read = 0;
  return ReadProcessMemory(GetCurrentProcess(), from, to, count, &read) != 0 && read == count;
}

struct CopyWork {
  void* to;
  const void* from;
  std::size_t count;
};

}  // namespace

bool start() {
  std::lock_guard lock(lifecycle);
  if (starts > 0) {
    ++starts;
    return active.load();
  }
  frameSlot = TlsAlloc();
  if (frameSlot != TLS_OUT_OF_INDEXES) {
    // First in line, so that no other handler sees a fault of ours.
    handler = AddVectoredExceptionHandler(1, &onException);
    if (handler == nullptr) {
      TlsFree(frameSlot);
      frameSlot = TLS_OUT_OF_INDEXES;
    }
  }
  // A refused start counts for nothing: its caller runs unguarded and never stops.
  if (handler == nullptr) return false;
  ++starts;
  active.store(true);
  return true;
}

// A handler left in after the unload would be called, in freed code, by the
// game's next exception.
void stop() {
  std::lock_guard lock(lifecycle);
  if (starts == 0 || --starts > 0) return;
  active.store(false);
  if (handler == nullptr) return;
  RemoveVectoredExceptionHandler(handler);
  handler = nullptr;
  TlsFree(frameSlot);
  frameSlot = TLS_OUT_OF_INDEXES;
}

bool isActive() { return active.load(std::memory_order_acquire); }

std::string status() { return isActive() ? "in place" : "not in place"; }

bool run(void (*callback)(void*), void* argument) {
  if (!isActive()) {
    callback(argument);
    return true;
  }
  return runInFrame(callback, argument, false);
}

bool copy(void* to, const void* from, std::size_t count) {
  if (from == nullptr) return false;
  if (count == 0) return true;
  if (!isActive()) return copyThroughSystem(to, from, count);
  CopyWork work{to, from, count};
  return runInFrame(
      [](void* argument) {
        const auto* w = static_cast<const CopyWork*>(argument);
        std::memcpy(w->to, w->from, w->count);
      },
      &work, true);
}

}  // namespace tsn::fault_guard
