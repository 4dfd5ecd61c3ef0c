// SHA-256 on both builds: the system's provider under Wine, OpenSSL natively,
// against digests known from elsewhere.
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Case {
  const char* name;
  std::string input;
  const char* digest;
};

// The first three are the standard's own examples. Padding needs a second block
// once fewer than 9 bytes are left in the last one: 55 bytes fit in one, 56 and
// 64 do not.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"55 a, padding in the same block", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 a, padding in a block of its own", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 a, one whole block", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"16 zero bytes, an account id's length", std::string(16, '\0'),
       "374708fff7719dd5979ec875d56cd2286f6d3cf7ec317a3b25632aab28ec37bb"},
  };
  return table;
}

TEST(Sha256, GivesTheKnownDigests) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::optional<tsn::Sha256Digest> digest = tsn::sha256(bytesOf(c.input));
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(tsn::text::lowerHex(*digest), c.digest);
  }
}

// The lobby's threads hash at once, the first of them while the provider opens.
TEST(Sha256, ThreadsHashingAtOnceEachGetTheirOwnDigest) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Case& c = cases()[t % 2 == 0 ? 1 : 7];
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        const std::optional<tsn::Sha256Digest> digest = tsn::sha256(bytesOf(c.input));
        if (!digest || tsn::text::lowerHex(*digest) != c.digest) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
