// The web session's WinHTTP against our site over TLS, with the test CA trusted
// in the Wine prefix (tsn_trust_test_ca): what a download and a post come to
// for each answer the site can be made to give, the requests as the site saw
// them, a certificate WinHTTP refuses, and close ending a download under way.
// Run beside the servers by serve.py, which passes the site's ports in the
// environment; the packs folder the site serves is TSN_SITE_PACKS.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/sha256.h"
#include "fixtures/fake_host.h"
#include "fixtures/patience.h"
#include "fixtures/servers/control_socket_win.h"
#include "web/web.h"

namespace {

using nlohmann::json;
using tsn::web::Answer;

constexpr std::size_t kPackBytes = 100000;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// A pack of the site's folder: its bytes and the path it is served under.
struct SitePack {
  std::string bytes;
  std::wstring path;
};

SitePack putPack(std::size_t size) {
  SitePack pack;
  pack.bytes.resize(size);
  for (std::size_t i = 0; i < size; ++i) pack.bytes[i] = static_cast<char>((i * 7 + i / 1000) % 256);
  const std::filesystem::path folder(TSN_SITE_PACKS);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "escort.tsn", std::ios::binary | std::ios::trunc) << pack.bytes;
  const auto digest = tsn::sha256({reinterpret_cast<const std::uint8_t*>(pack.bytes.data()), pack.bytes.size()});
  EXPECT_TRUE(digest.has_value());
  pack.path = L"/packs/";
  for (const std::uint8_t byte : digest.value_or(tsn::Sha256Digest{})) {
    constexpr const wchar_t* kHex = L"0123456789abcdef";
    pack.path += kHex[byte >> 4];
    pack.path += kHex[byte & 15];
  }
  return pack;
}

std::string narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// A header's value as the site saw it, or none.
std::optional<std::string> header(const json& request, const std::string& name) {
  for (const json& pair : request["headers"]) {
    if (_stricmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) return pair[1].get<std::string>();
  }
  return std::nullopt;
}

class WebSite : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    control_({{"cmd", "reset"}});
    pack_ = putPack(kPackBytes);
    tsn::web::openAt("localhost", static_cast<std::uint16_t>(tsn::testing::firstPort("TSN_SITE_PORT")));
  }
  void TearDown() override {
    tsn::web::close();
    // A held answer ends with its connection.
    control_({{"cmd", "reset"}});
    tsn::log::end();
  }

  json requests() { return control_({{"cmd", "requests"}})["requests"]; }

  tsn::testing::ControlSocket control_{"TSN_SITE_CONTROL_PORT"};
  SitePack pack_;
};

TEST_F(WebSite, ADownloadAsTheSiteSawIt) {
  std::atomic<std::uint64_t> progress{0};
  const Answer answer = tsn::web::request(L"GET", pack_.path, "", kPackBytes + 1, &progress);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.error, 0u);
  EXPECT_TRUE(answer.body == pack_.bytes) << answer.body.size() << " bytes";
  EXPECT_EQ(progress.load(), kPackBytes);

  const json seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], narrow(pack_.path));
  EXPECT_EQ(header(seen[0], "User-Agent"), "Tessarine/0.30");
  EXPECT_EQ(header(seen[0], "Content-Type"), std::nullopt);
  EXPECT_EQ(header(seen[0], "Accept"), std::nullopt);
  EXPECT_EQ(seen[0]["body_length"], 0);
  EXPECT_EQ(tsn::log::errorText(), "");
}

TEST_F(WebSite, APostCarriesItsJsonAndItsOneHeader) {
  // A report the site takes: compact, its 15 keys sorted.
  const std::string report =
      R"({"addon":"0.30","ago_ms":0,"disconnected_ms":0,"duration_ms":1000,"encounter":17194,"group":"",)"
      R"("killed":false,"lobby":"l","me":"m","name":"","phase":1,"remaining":0.5,"roster":["m"],)"
      R"("text":"ünïcode","v":1})";
  const Answer answer = tsn::web::request(L"POST", L"/api/runs", report, 0x400000);
  EXPECT_EQ(answer.status, 200);
  const json read = json::parse(answer.body, nullptr, false);
  EXPECT_TRUE(read.is_object() && read.contains("run")) << answer.body;

  const json seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/api/runs");
  EXPECT_EQ(seen[0]["body"], report);
  EXPECT_EQ(seen[0]["problem"], nullptr);
  EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
  EXPECT_EQ(header(seen[0], "Content-Length"), std::to_string(report.size()));
  EXPECT_EQ(header(seen[0], "User-Agent"), "Tessarine/0.30");
  EXPECT_EQ(header(seen[0], "Accept"), std::nullopt);
}

// One download of the pack against each answer the site gives, with the pack
// download's limit (the size and one more) unless the row says otherwise.
struct DownloadRow {
  const char* name;
  json plan;  // the site's "next" command, its "cmd" left out
  std::int32_t status;
  std::string body;  // as the answer must hold it
  bool failed = false;  // the error is the system's, not 0
  std::uint64_t limit = kPackBytes + 1;
};

class Downloads : public WebSite, public ::testing::WithParamInterface<DownloadRow> {};

TEST_P(Downloads, AsTheRowSays) {
  const DownloadRow& row = GetParam();
  json command = row.plan;
  command["cmd"] = "next";
  control_(command);
  const Answer answer = tsn::web::request(L"GET", pack_.path, "", row.limit);
  EXPECT_EQ(answer.status, row.status);
  EXPECT_EQ(answer.error != 0, row.failed) << answer.error;
  // The pack's own bytes stand for themselves below.
  const std::string expected = row.body == "pack" ? pack_.bytes : row.body == "pack+" ? pack_.bytes + '\0' : row.body;
  EXPECT_TRUE(answer.body == expected) << answer.body.size() << " bytes, not " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Downloads,
    ::testing::Values(
        DownloadRow{"NotFound", {{"status", 404}}, 404, "HTTP 404"},
        DownloadRow{"Unavailable", {{"status", 503}}, 503, "HTTP 503"},
        // Extra bytes are cut at the limit: the caller sees one too many.
        DownloadRow{"ThePackAndMore", {{"pack_plus", 100}}, 200, "pack+"},
        DownloadRow{"OtherBytes", {{"body_size", 5000}}, 200, pattern(5000)},
        DownloadRow{"ABodyOfTheLimitIsKeptWhole", {{"body_size", 40000}}, 200, pattern(40000), false, 40000},
        DownloadRow{"OneMoreIsCutToTheLimit", {{"body_size", 40001}}, 200, pattern(40000), false, 40000},
        DownloadRow{"ALimitOfZeroReadsNoBody", json::object(), 200, "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A download the site holds after its first quarter, once that quarter arrived.
std::future<Answer> stalledDownload(tsn::testing::ControlSocket& control, const SitePack& pack,
                                    std::atomic<std::uint64_t>& progress) {
  control({{"cmd", "next"}, {"stall_at", 0.25}});
  auto download = std::async(std::launch::async, [path = pack.path, counter = &progress] {
    return tsn::web::request(L"GET", path, "", kPackBytes + 1, counter);
  });
  control({{"cmd", "wait"}, {"stalled", 1}});
  EXPECT_TRUE(tsn::testing::eventually([&] { return progress.load() == kPackBytes / 4; })) << progress.load();
  return download;
}

// Under Wine a connection that ends early ends the body without an error, so
// the answer is either a failure or the half that came: never the pack, which
// the packs' own check of size and digest then refuses.
TEST_F(WebSite, ADropMidBodyNeverGivesThePack) {
  control_({{"cmd", "next"}, {"drop_at", 0.5}});
  const Answer answer = tsn::web::request(L"GET", pack_.path, "", kPackBytes + 1);
  if (answer.status == 0) {
    EXPECT_NE(answer.error, 0u);
    EXPECT_EQ(answer.body, "");
  } else {
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.error, 0u);
    EXPECT_TRUE(answer.body == pack_.bytes.substr(0, kPackBytes / 2)) << answer.body.size() << " bytes";
  }
}

TEST_F(WebSite, AStalledDownloadShowsItsQuarterThenEnds) {
  std::atomic<std::uint64_t> progress{0};
  auto download = stalledDownload(control_, pack_, progress);
  control_({{"cmd", "release"}});
  ASSERT_EQ(download.wait_for(tsn::testing::kNoProgress), std::future_status::ready);
  const Answer answer = download.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body == pack_.bytes) << answer.body.size() << " bytes";
  EXPECT_EQ(progress.load(), kPackBytes);
}

// Under Wine, closing the request's handle leaves a read blocked in its socket
// until data comes, the connection ends or the session's receive timeout (30 s)
// passes, which ends it as a failure too: the wait allows for that timeout.
TEST_F(WebSite, CloseEndsADownloadUnderWay) {
  std::atomic<std::uint64_t> progress{0};
  auto download = stalledDownload(control_, pack_, progress);
  tsn::web::close();
  ASSERT_EQ(download.wait_for(2 * tsn::testing::kNoProgress), std::future_status::ready);
  const Answer answer = download.get();
  EXPECT_EQ(answer.status, 0);
  EXPECT_NE(answer.error, 0u);
  std::printf("a download closed under way ended with error %u\n", static_cast<unsigned>(answer.error));
  EXPECT_EQ(answer.body, "");
  // Closed, the session answers at once.
  EXPECT_EQ(tsn::web::request(L"GET", pack_.path, "", 10).error, tsn::web::kNoSession);
}

TEST_F(WebSite, ASelfSignedCertificateIsRefused) {
  control_({{"cmd", "cert"}, {"name", "self_signed"}});
  const Answer answer = tsn::web::request(L"GET", pack_.path, "", kPackBytes + 1);
  EXPECT_EQ(answer.status, 0);
  EXPECT_TRUE(answer.error == ERROR_WINHTTP_SECURE_FAILURE || answer.error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)
      << answer.error;
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(requests().size(), 0u) << "a request went through the refused connection";
}

}  // namespace
