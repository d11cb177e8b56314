#include "keychain/keychain.hpp"

#include <gtest/gtest.h>

#include "keychain/memory_backend.hpp"
#include "test_support.hpp"

namespace keychain {
namespace {

using testing::error_of;
using testing::holds;

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(KeychainUtf8Test, AcceptsUtf8AndRefusesEverythingElse) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii", "https://api.zuna.test", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"embedded NUL", std::string("a\0b", 3), true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation byte", "\x80", false},
      {"invalid byte", "abc\xFF", false},
      {"truncated sequence", "\xE2\x82", false},
      {"bad continuation", "\xC3\x28", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(KeychainTest, EntryIsTheApplicationServiceAndRefusesAnEmptyAccount) {
  const auto token = entry(kTokenAccount);
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token.value().service, "app.zunaworks.timer");
  EXPECT_EQ(token.value().account, "api-token");

  MemoryBackend backend;
  EXPECT_FALSE(entry("").ok());
  EXPECT_FALSE(read(backend, "").ok());
  EXPECT_FALSE(write(backend, "", "value").ok());
  EXPECT_FALSE(clear(backend, "").ok());
  EXPECT_EQ(backend.count(MemoryBackend::Op::Write, ""), 0);
}

TEST(KeychainTest, ReadGivesTextAbsenceOrTheNotUtf8Error) {
  MemoryBackend backend;
  EXPECT_TRUE(holds(read(backend, kTokenAccount), std::nullopt));

  ASSERT_TRUE(write(backend, kTokenAccount, "t\xC3\xB8ken").ok());
  EXPECT_TRUE(holds(read(backend, kTokenAccount), "t\xC3\xB8ken"));

  backend.plant(kTokenAccount, "tok\xFF");
  EXPECT_EQ(error_of(read(backend, kTokenAccount)), "Data is not UTF-8 encoded");
}

TEST(KeychainTest, ClearOfAMissingItemSucceedsAndErrorsPassUnchanged) {
  MemoryBackend backend;
  EXPECT_TRUE(clear(backend, kBaseUrlAccount).ok());

  backend.fail(MemoryBackend::Op::Clear, kBaseUrlAccount, "Platform secure storage failure: boom");
  EXPECT_EQ(error_of(clear(backend, kBaseUrlAccount)), "Platform secure storage failure: boom");
}

}  // namespace
}  // namespace keychain
