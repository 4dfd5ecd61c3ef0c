// The windows marker's pages in a real process: what one load makes, the next
// finds again through the process environment, and anything else is refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "drawing/windows_marker.h"

namespace {

using namespace tsn::windows_marker;

std::wstring environmentValue() {
  wchar_t text[64] = {};
  const DWORD length = GetEnvironmentVariableW(L"Tessarine.WindowsMarker", text, 64);
  return std::wstring(text, length < 64 ? length : 0);
}

void setEnvironment(const wchar_t* value) { SetEnvironmentVariableW(L"Tessarine.WindowsMarker", value); }

void pointEnvironmentAt(const void* address) {
  wchar_t text[32] = {};
  std::swprintf(text, 32, L"%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  setEnvironment(text);
}

const void* seenMessage = nullptr;
void handler(const void* message) { seenMessage = message; }

void setSlot(unsigned char* pages, std::size_t offset, const void* target) {
  const auto value = reinterpret_cast<std::uint64_t>(target);
  std::memcpy(pages + kPageSize + offset, &value, sizeof value);
}

TEST(WindowsMarkerPagesTest, ASecondLoadTakesUpThePagesTheFirstMade) {
  setEnvironment(nullptr);
  EXPECT_EQ(takeUpPages(), nullptr);

  unsigned char* made = makePages();
  ASSERT_NE(made, nullptr);
  wchar_t expected[32] = {};
  std::swprintf(expected, 32, L"%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(made)));
  EXPECT_EQ(environmentValue(), expected);
  EXPECT_EQ(takeUpPages(), made);

  MEMORY_BASIC_INFORMATION code{};
  ASSERT_NE(VirtualQuery(made, &code, sizeof code), 0u);
  EXPECT_EQ(code.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));

  // The game's calls run through the stubs: stub 0 to the handler in slot 16,
  // and, once the handler is gone, to the return stub.
  using Handler = void (*)(const void*);
  const auto stub0 = reinterpret_cast<Handler>(made);
  const int message[2] = {7, 9};
  setSlot(made, offsetof(DataPage, handlerTarget), reinterpret_cast<const void*>(&handler));
  stub0(message);
  EXPECT_EQ(seenMessage, message);
  seenMessage = nullptr;
  setSlot(made, offsetof(DataPage, handlerTarget), made + 2 * kStubSize);
  stub0(message);
  EXPECT_EQ(seenMessage, nullptr);
  // A load that finds them after ours left them: still the same pages.
  EXPECT_EQ(takeUpPages(), made);
}

TEST(WindowsMarkerPagesTest, AVariableNamingAnythingElseIsRefusedAndNewPagesReplaceIt) {
  unsigned char* pages = makePages();
  ASSERT_NE(pages, nullptr);

  // Pages of another layout version.
  DataPage page;
  std::memcpy(&page, pages + kPageSize, sizeof page);
  const std::uint32_t otherVersion = kLayoutVersion + 1;
  std::memcpy(pages + kPageSize + offsetof(DataPage, version), &otherVersion, sizeof otherVersion);
  EXPECT_EQ(takeUpPages(), nullptr);
  std::memcpy(pages + kPageSize, &page, sizeof page);
  EXPECT_EQ(takeUpPages(), pages);

  // Freed memory, and read-write memory that is not ours.
  void* freed = VirtualAlloc(nullptr, kPagesSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(freed, nullptr);
  VirtualFree(freed, 0, MEM_RELEASE);
  pointEnvironmentAt(freed);
  EXPECT_EQ(takeUpPages(), nullptr);
  void* other = VirtualAlloc(nullptr, kPagesSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(other, nullptr);
  pointEnvironmentAt(other);
  EXPECT_EQ(takeUpPages(), nullptr);
  // Inside our pages, not at their start.
  pointEnvironmentAt(pages + kPageSize);
  EXPECT_EQ(takeUpPages(), nullptr);

  for (const wchar_t* text : {L"", L"not hex", L"10000000000000000000", L"123456789ABCDEF0123456789ABCDEF01"}) {
    setEnvironment(text);
    EXPECT_EQ(takeUpPages(), nullptr) << std::wstring(text).size();
  }

  unsigned char* fresh = makePages();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(takeUpPages(), fresh);
  VirtualFree(other, 0, MEM_RELEASE);
}

}  // namespace
