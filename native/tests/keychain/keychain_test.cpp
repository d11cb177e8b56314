/*
 * Checks the keychain front end against an in-memory backend: the fixed service of every entry,
 * refusal of an empty account by each operation, the UTF-8 check on read, and errors from clear
 * passed on unchanged.
 */
#include "keychain/keychain.hpp"

#include <gtest/gtest.h>

#include "keychain/memory_backend.hpp"
#include "test_support.hpp"

namespace keychain {
namespace {

using testing::error_of;
using testing::holds;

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
  // A count of zero shows the empty account was refused before any write reached the backend.
  EXPECT_EQ(backend.count(MemoryBackend::Op::Write, ""), 0);
}

TEST(KeychainTest, ReadGivesTextAbsenceOrTheNotUtf8Error) {
  MemoryBackend backend;
  EXPECT_TRUE(holds(read(backend, kTokenAccount), std::nullopt));

  ASSERT_TRUE(write(backend, kTokenAccount, "t\xC3\xB8ken").ok());
  EXPECT_TRUE(holds(read(backend, kTokenAccount), "t\xC3\xB8ken"));

  // Stored bytes that are not valid UTF-8 make read return an error, not the raw bytes and not
  // absence.
  backend.plant(kTokenAccount, "tok\xFF");
  EXPECT_EQ(error_of(read(backend, kTokenAccount)), "Data is not UTF-8 encoded");
}

TEST(KeychainTest, ClearOfAMissingItemSucceedsAndErrorsPassUnchanged) {
  MemoryBackend backend;
  EXPECT_TRUE(clear(backend, kBaseUrlAccount).ok());

  // The expected text equals the injected one, so the keychain layer adds nothing of its own to an
  // error from clear.
  backend.fail(MemoryBackend::Op::Clear, kBaseUrlAccount, "Platform secure storage failure: boom");
  EXPECT_EQ(error_of(clear(backend, kBaseUrlAccount)), "Platform secure storage failure: boom");
}

}  // namespace
}  // namespace keychain
