// The fault guard on Windows. A guarded call records where it began (a context
// captured at its entry) in a thread-local slot; a vectored handler, in place
// from start to stop, turns a processor fault on a thread inside a guarded call
// into a return to that point, marked as faulted. The handler runs on the
// faulting thread, possibly with the heap broken under it, so it allocates and
// locks nothing: it reads the slot and copies the context back, no more.
#include <windows.h>

#include <float.h>

#include "physics/bullet.h"
#include "physics/bullet_platform.h"

// RtlCaptureContext comes back a second time, when the handler resumes the
// captured context; the compiler must know, as it knows for setjmp.
extern "C" void captureGuardEntry(CONTEXT* context) __asm__("RtlCaptureContext")
    __attribute__((returns_twice));

namespace tsn::bullet {
namespace {

struct GuardFrame {
  CONTEXT entry;  // where the guarded call resumes after a fault
  GuardFrame* outer;
  volatile LONG faulted;
};

DWORD frameSlot = TLS_OUT_OF_INDEXES;
void* handler = nullptr;

// Only what the processor raises. A C++ throw (an exception of its own under
// mingw), a debugger's notice and a stack overflow (the thread cannot go on
// safely) pass on, and so does a guard page, which is how stacks grow.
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
  if (!isProcessorFault(exception->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  // The game's own handlers may read the last error after ours passed.
  const DWORD lastError = GetLastError();
  auto* frame = static_cast<GuardFrame*>(TlsGetValue(frameSlot));
  SetLastError(lastError);
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  frame->faulted = 1;
  *exception->ContextRecord = frame->entry;
  return EXCEPTION_CONTINUE_EXECUTION;
}

unsigned int maskEverything() {
  unsigned int saved = 0;
  _controlfp_s(&saved, 0, 0);
  unsigned int unused = 0;
  _controlfp_s(&unused, _MCW_EM, _MCW_EM);
  return saved;
}

void restoreMask(unsigned int saved) {
  _clearfp();
  unsigned int unused = 0;
  _controlfp_s(&unused, saved & _MCW_EM, _MCW_EM);
}

// Its own function, so that the frame the captured context points into holds
// nothing that changes after the capture.
__attribute__((noinline)) bool runInFrame(void (*callback)(void*), void* argument) {
  GuardFrame frame;
  frame.outer = static_cast<GuardFrame*>(TlsGetValue(frameSlot));
  frame.faulted = 0;
  TlsSetValue(frameSlot, &frame);
  captureGuardEntry(&frame.entry);
  if (frame.faulted == 0 && !platform::runCatching(callback, argument)) frame.faulted = 2;
  TlsSetValue(frameSlot, frame.outer);
  return frame.faulted == 0;
}

}  // namespace

bool guardedCall(void (*callback)(void*), void* argument) {
  const unsigned int saved = maskEverything();
  const bool ran = frameSlot == TLS_OUT_OF_INDEXES ? platform::runCatching(callback, argument)
                                                   : runInFrame(callback, argument);
  restoreMask(saved);
  return ran;
}

namespace platform {

bool installGuard() {
  if (handler != nullptr) return true;
  frameSlot = TlsAlloc();
  if (frameSlot == TLS_OUT_OF_INDEXES) return false;
  // First in line, so that no other handler sees a fault of ours.
  handler = AddVectoredExceptionHandler(1, &onException);
  if (handler == nullptr) {
    TlsFree(frameSlot);
    frameSlot = TLS_OUT_OF_INDEXES;
    return false;
  }
  return true;
}

// A handler left in after the unload would be called, in freed code, by the
// game's next exception.
void removeGuard() {
  if (handler == nullptr) return;
  RemoveVectoredExceptionHandler(handler);
  handler = nullptr;
  TlsFree(frameSlot);
  frameSlot = TLS_OUT_OF_INDEXES;
}

}  // namespace platform
}  // namespace tsn::bullet
