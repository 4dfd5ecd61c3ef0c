// The built Tessarine.dll, loaded into the simulated host the way Nexus loads it.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/sim_host/sim_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

const IMAGE_DATA_DIRECTORY& directory(HMODULE module, int index) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[index];
}

std::vector<std::string> exportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const IMAGE_DATA_DIRECTORY& dir = directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  std::vector<std::string> names;
  if (dir.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
  }
  // Exports by ordinal alone would not show among the names.
  EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames);
  return names;
}

std::vector<std::string> importedDlls(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  std::vector<std::string> dlls;
  for (int index : {IMAGE_DIRECTORY_ENTRY_IMPORT, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT}) {
    const IMAGE_DATA_DIRECTORY& dir = directory(module, index);
    if (dir.VirtualAddress == 0) continue;
    if (index == IMAGE_DIRECTORY_ENTRY_IMPORT) {
      for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
           d->Name != 0; ++d) {
        dlls.emplace_back(reinterpret_cast<const char*>(base + d->Name));
      }
    } else {
      for (auto* d = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(base + dir.VirtualAddress);
           d->DllNameRVA != 0; ++d) {
        dlls.emplace_back(reinterpret_cast<const char*>(base + d->DllNameRVA));
      }
    }
  }
  return dlls;
}

bool isSystemDll(const std::string& name) {
  static const char* const kSystem[] = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",  "advapi32.dll", "msvcrt.dll",
      "ole32.dll",    "oleaut32.dll", "shell32.dll", "shlwapi.dll", "imm32.dll",
      "ntdll.dll",    "ws2_32.dll",   "winhttp.dll", "bcrypt.dll",  "crypt32.dll",
      "d3d11.dll",    "dxgi.dll",     "windowscodecs.dll", "comdlg32.dll", "dwmapi.dll",
      "version.dll",  "ucrtbase.dll", "winmm.dll"};
  const std::string n = lower(name);
  if (n.starts_with("api-ms-win-")) return true;
  return std::find(std::begin(kSystem), std::end(kSystem), n) != std::end(kSystem);
}

std::string expectedSystemText() {
  using WineVersion = const char* (*)();
  auto wine = reinterpret_cast<WineVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  return wine ? std::string("Wine ") + wine() : "Windows";
}

class AddonDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::sim_host::Options options;
    options.addonsFolder = TSN_TEST_FOLDER "/addons";
    tsn::sim_host::start(options);
    std::string error;
    ASSERT_TRUE(tsn::sim_host::loadAddon(TSN_ADDON_DLL, definition_, error)) << error;
    const auto lines = tsn::sim_host::logLines();
    ASSERT_FALSE(lines.empty());
    const std::string& loadLine = lines.front().text;
    path_ = loadLine.substr(loadLine.find(", from ") + 7);
  }
  void TearDown() override { tsn::sim_host::stop(); }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& line : tsn::sim_host::logLines()) out.push_back(line.text);
    return out;
  }

  tsn::sim_host::Definition definition_;
  std::string path_;  // the first copy's path, as its load line gives it
};

std::string singleCopyBlock() {
  const std::wstring name = L"Local\\Tessarine.instance." + std::to_wstring(GetCurrentProcessId());
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) return "(no block)";
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 520));
  std::string text = view ? std::string(view, strnlen(view, 520)) : "(no view)";
  if (view) UnmapViewOfFile(view);
  CloseHandle(mapping);
  return text;
}

TEST_F(AddonDllTest, DefinitionRecordIsTheOneTheHostExpects) {
  EXPECT_NE(definition_.signature, 0);
  EXPECT_EQ(definition_.apiVersion, 6);
  EXPECT_EQ(definition_.name, "Tessarine");
  EXPECT_THAT(definition_.version, ElementsAre(0, 30, 0, 0));
  EXPECT_EQ(definition_.author, "Varnesk");
  EXPECT_THAT(definition_.description, ::testing::HasSubstr("raid"));
  EXPECT_TRUE(definition_.hasLoad);
  EXPECT_TRUE(definition_.hasUnload);
  EXPECT_EQ(definition_.flags, 1);
  EXPECT_EQ(definition_.updateProvider, 3);
  EXPECT_THAT(definition_.updateLink, StartsWith("https://"));
  EXPECT_THAT(definition_.updateLink, EndsWith("/Tessarine.dll"));
}

TEST_F(AddonDllTest, ExportsGetAddonDefAloneAndImportsOnlySystemDlls) {
  auto module = static_cast<HMODULE>(tsn::sim_host::addonModule());
  EXPECT_THAT(exportedNames(module), ElementsAre("GetAddonDef"));
  const std::vector<std::string> dlls = importedDlls(module);
  EXPECT_FALSE(dlls.empty());
  for (const std::string& dll : dlls) EXPECT_TRUE(isSystemDll(dll)) << dll;
}

TEST_F(AddonDllTest, LoadLineSaysVersionSystemHostAndPath) {
  const auto lines = tsn::sim_host::logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().hostLevel, 3);
  EXPECT_EQ(lines.front().channel, "Tessarine");
  const std::string prefix =
      "loading version 0.30, on " + expectedSystemText() + ", through Nexus, from ";
  EXPECT_THAT(lines.front().text, StartsWith(prefix));
  const std::string path = lines.front().text.substr(std::min(prefix.size(), lines.front().text.size()));
  EXPECT_THAT(lower(path), EndsWith("\\tessarine.dll"));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES, false) << path;
}

// The simulated host is not the game: the effect hook finds no signature, and
// the addon stays loaded but inert.
TEST_F(AddonDllTest, WithoutTheGamesEffectFunctionTheAddonStaysInert) {
  EXPECT_THAT(texts(), ::testing::IsSupersetOf({"effect hook: searching the game",
                                                "ERROR  The effect hook could not be installed: signature not found.",
                                                "loading stopped early, the reason is in the options panel"}));
}

TEST_F(AddonDllTest, UnloadLogsUnloadedAtDebugLevelAndThenStopsForwarding) {
  tsn::sim_host::clearLog();
  tsn::sim_host::unloadAddon();
  const auto lines = tsn::sim_host::logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.back().hostLevel, 4);
  EXPECT_EQ(lines.back().text, "unloaded");
}

TEST_F(AddonDllTest, LoadsAgainAfterAnUnload) {
  tsn::sim_host::unloadAddon();
  tsn::sim_host::clearLog();
  std::string error;
  ASSERT_TRUE(tsn::sim_host::loadAddon(TSN_ADDON_DLL, definition_, error)) << error;
  const auto lines = tsn::sim_host::logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.front().text, StartsWith("loading version 0.30"));
}

TEST_F(AddonDllTest, ASecondCopyDoesNothingAndItsUnloadLeavesTheFirstCopyAlone) {
  ASSERT_EQ(singleCopyBlock(), path_);
  const std::filesystem::path copy = std::filesystem::path(TSN_TEST_FOLDER) / "Tessarine-copy.dll";
  std::filesystem::create_directories(copy.parent_path());
  ASSERT_TRUE(CopyFileW(std::filesystem::path(TSN_ADDON_DLL).wstring().c_str(),
                        copy.wstring().c_str(), FALSE));

  tsn::sim_host::clearLog();
  tsn::sim_host::Definition second;
  std::string error;
  ASSERT_TRUE(tsn::sim_host::loadAddon(copy, second, error)) << error;
  EXPECT_THAT(texts(), ::testing::Contains("ERROR  Another copy of Tessarine is already running, from " +
                                           path_ + ", so this one does nothing. Remove one of the two."));
  // Both copies registered their callbacks; frames through them draw and log nothing.
  EXPECT_EQ(tsn::sim_host::registeredRenderers(1), 2);
  tsn::sim_host::clearLog();
  for (int frame = 0; frame < 5; ++frame) tsn::sim_host::renderFrame();
  EXPECT_TRUE(texts().empty());

  tsn::sim_host::unloadAddon();
  EXPECT_THAT(texts(), ElementsAre("unloaded"));
  EXPECT_EQ(singleCopyBlock(), path_);
  EXPECT_EQ(tsn::sim_host::registeredRenderers(1), 1);
}

TEST_F(AddonDllTest, TheHostsMumbleLinkIsTheGamesNamedBlock) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, tsn::sim_host::mumbleLinkName().c_str());
  ASSERT_NE(mapping, nullptr);
  CloseHandle(mapping);
  EXPECT_NE(tsn::sim_host::mumbleLink(), nullptr);
}

TEST_F(AddonDllTest, UnloadWhileTheGameRendersAndWhileItDoesNot) {
  for (int framesPerSecond : {120, 0}) {
    SCOPED_TRACE(framesPerSecond);
    tsn::sim_host::startFrames(framesPerSecond);
    tsn::sim_host::unloadAddon();
    tsn::sim_host::stopFrames();
    EXPECT_EQ(texts().back(), "unloaded");
    std::string error;
    ASSERT_TRUE(tsn::sim_host::loadAddon(TSN_ADDON_DLL, definition_, error)) << error;
  }
}

}  // namespace
