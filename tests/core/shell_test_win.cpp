// The shell call under Wine, from threads of every COM state.
#include "core/shell.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr const wchar_t* kMissing = L"Z:\\tsn-no-such-folder\\nor-this-one";

struct ThreadCase {
  const char* name;
  bool multithreadedBefore;  // else no COM before the call
  HRESULT againAfter;     // what setting up the multithreaded apartment answers after it
};

const ThreadCase kThreads[] = {
    // Set up and undone by the call: the thread is as it was.
    {"a thread without COM", false, S_OK},
    // Another kind already there: kept, not undone.
    {"a thread in the multithreaded apartment", true, S_FALSE},
};

TEST(ShellOpen, APathThatDoesNotExistIsRefusedAndTheThreadKeepsItsApartment) {
  for (const ThreadCase& c : kThreads) {
    SCOPED_TRACE(c.name);
    bool opened = true;
    HRESULT before = S_OK, after = E_FAIL;
    std::thread([&] {
      if (c.multithreadedBefore) before = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      opened = tsn::shell::open(kMissing);
      after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(after)) CoUninitialize();
      if (c.multithreadedBefore) CoUninitialize();
    }).join();
    ASSERT_EQ(before, S_OK);
    EXPECT_FALSE(opened);
    EXPECT_EQ(after, c.againAfter);
  }
}

}  // namespace
