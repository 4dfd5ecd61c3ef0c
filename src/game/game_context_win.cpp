// The context search's view of the process's threads on Windows: a thread
// snapshot, and each thread's environment block through ntdll.
#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdint>

#include "game/game_context.h"

namespace tsn::gamelib {
namespace {

// THREAD_BASIC_INFORMATION, as NtQueryInformationThread fills it (class 0).
struct ThreadBasicInformation {
  std::int32_t exitStatus;
  // Fills the gap after the 4-byte status, so the pointer that follows starts at its 8-byte
  // boundary, offset 8.
  std::uint32_t padding;
  void* tebBaseAddress;
  void* clientProcess;
  void* clientThread;
  std::uint64_t affinityMask;
  std::int32_t priority;
  std::int32_t basePriority;
};
// The system writes this record by byte position: 4 + 4 + 3 * 8 + 8 + 4 + 4 = 48. A field that
// moved would make tebBaseAddress read something else.
static_assert(sizeof(ThreadBasicInformation) == 48);
static_assert(offsetof(ThreadBasicInformation, tebBaseAddress) == 8);

using QueryThreadCall = LONG(WINAPI*)(HANDLE thread, ULONG informationClass, void* information,
                                      ULONG length, ULONG* returned);

// Looked up once, on the first call, and kept, null result included; environmentBlock checks for
// that null before calling.
QueryThreadCall queryThread() {
  static const QueryThreadCall call = reinterpret_cast<QueryThreadCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  return call;
}

std::uint64_t tickCount() { return GetTickCount64(); }

std::vector<std::uint32_t> threadIds() {
  std::vector<std::uint32_t> ids;
  // A thread snapshot covers the whole system whatever process id is passed, so the loop has to
  // pick out this process's threads by owner.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  const DWORD process = GetCurrentProcessId();
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize holds the record's size beforehand. It is set again before
  // each Thread32Next, which reads the same field.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process) ids.push_back(entry.th32ThreadID);
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return ids;
}

// A thread listed by threadIds may have ended by now; opening it then fails and the answer is
// null, so callers must expect null for a listed id.
const void* environmentBlock(std::uint32_t threadId) {
  const QueryThreadCall query = queryThread();
  if (query == nullptr) return nullptr;
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
  if (thread == nullptr) return nullptr;
  ThreadBasicInformation information{};
  const LONG status = query(thread, 0, &information, sizeof information, nullptr);
  CloseHandle(thread);
  return status == 0 ? information.tebBaseAddress : nullptr;
}

}  // namespace

ThreadAccess systemThreads() { return {&tickCount, &threadIds, &environmentBlock}; }

}  // namespace tsn::gamelib
