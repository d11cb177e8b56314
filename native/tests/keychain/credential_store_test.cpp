/*
 * Tests of the credential cache over an in-memory backend that counts each read, write and clear
 * and can be told to fail or heal. The cache loads the token and the base URL together on first
 * use and answers from memory after that. credentials, is_authenticated and zuna_logout work on
 * the cache, and their errors carry a "keychain-fout: " prefix while the getters and savers return
 * backend errors as they are. Saves and deletions change memory only once the backend succeeds.
 * The process-wide cache is checked in separate processes, because its backend can be chosen only
 * once.
 */
#include "keychain/credential_store.hpp"

#include <gtest/gtest.h>

#include "keychain/memory_backend.hpp"
#include "test_support.hpp"

namespace keychain {
namespace {

using Op = MemoryBackend::Op;
using testing::error_of;
using testing::holds;

constexpr std::string_view kNotLoggedIn = "niet ingelogd \u2014 geen token in de keychain";
constexpr std::string_view kApi = "https://api.zuna.test";

class CredentialStoreTest : public ::testing::Test {
 protected:
  // Planting writes straight into the backend, so it counts as no read.
  void store(std::string token, std::string base_url) {
    backend.plant(kTokenAccount, std::move(token));
    backend.plant(kBaseUrlAccount, std::move(base_url));
  }
  int reads(std::string_view account) const { return backend.count(Op::Read, account); }
  bool nothing_stored() const { return !backend.stored(kTokenAccount) && !backend.stored(kBaseUrlAccount); }

  MemoryBackend backend;
  Cache cache{backend};
};

// Asking for the base URL alone loads both items, and every later access, including credentials
// and is_authenticated, reads nothing.
TEST_F(CredentialStoreTest, FirstAccessReadsBothItemsOnceAndLaterAccessesReadNone) {
  store("tok", std::string(kApi));
  EXPECT_TRUE(holds(cache.get_base_url(), kApi));
  EXPECT_EQ(reads(kTokenAccount), 1);
  EXPECT_EQ(reads(kBaseUrlAccount), 1);

  EXPECT_TRUE(holds(cache.get_token(), "tok"));
  EXPECT_TRUE(credentials(cache).ok());
  EXPECT_TRUE(is_authenticated({std::string(kApi)}, cache));
  EXPECT_EQ(reads(kTokenAccount), 1);
  EXPECT_EQ(reads(kBaseUrlAccount), 1);
}

TEST_F(CredentialStoreTest, CredentialsStripEveryTrailingSlashOfTheBaseUrlAndNothingElse) {
  struct Case {
    std::string stored;
    std::string expected;
  };
  // Only trailing '/' characters are removed, all of them; spaces and letter case stay. "///"
  // becomes an empty string, and the token is never trimmed.
  const Case cases[] = {
      {"https://api.zuna.test", "https://api.zuna.test"},
      {"https://api.zuna.test/", "https://api.zuna.test"},
      {"https://api.zuna.test/v1///", "https://api.zuna.test/v1"},
      {" https://API.zuna.test/ \t", " https://API.zuna.test/ \t"},
      {"///", ""},
  };
  for (const auto& c : cases) {
    MemoryBackend backend;
    Cache cache{backend};
    backend.plant(kTokenAccount, " tok/ ");
    backend.plant(kBaseUrlAccount, c.stored);
    const auto got = credentials(cache);
    ASSERT_TRUE(got.ok()) << error_of(got);
    // &c - cases is the row's index in the table.
    EXPECT_TRUE(got.value().base_url == c.expected) << "case #" << (&c - cases);
    EXPECT_TRUE(got.value().token == " tok/ ") << "the token is used as stored";
  }
}

TEST_F(CredentialStoreTest, AMissingItemIsNotLoggedInAndDeletesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::optional<std::string> base_url;
  };
  // If either item is missing the user counts as not signed in, and the item that is present is
  // left in place.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt},
      {"base URL missing", "tok", std::nullopt},
      {"token missing", std::nullopt, std::string(kApi)},
  };
  for (const auto& c : cases) {
    MemoryBackend backend;
    Cache cache{backend};
    if (c.token) backend.plant(kTokenAccount, *c.token);
    if (c.base_url) backend.plant(kBaseUrlAccount, *c.base_url);

    EXPECT_EQ(error_of(credentials(cache)), kNotLoggedIn) << c.name;
    EXPECT_FALSE(is_authenticated({std::string(kApi)}, cache)) << c.name;
    EXPECT_EQ(backend.count(Op::Clear, kTokenAccount), 0) << c.name;
    EXPECT_EQ(backend.stored(kTokenAccount).has_value(), c.token.has_value()) << c.name;
    EXPECT_EQ(backend.stored(kBaseUrlAccount).has_value(), c.base_url.has_value()) << c.name;
  }
}

TEST_F(CredentialStoreTest, AcceptedBaseUrlsCompareByteForByteAfterTrailingSlashes) {
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> accepted;
    bool accepted_result;
  };
  const Case cases[] = {
      {"equal", "https://api.zuna.test", {"https://api.zuna.test"}, true},
      {"slash on the accepted side", "https://api.zuna.test", {"https://api.zuna.test/"}, true},
      {"slashes on the stored side", "https://api.zuna.test///", {"https://api.zuna.test"}, true},
      {"a later entry", "https://api.zuna.test", {"https://other.test", "https://api.zuna.test//"}, true},
      {"letter case", "https://api.zuna.test", {"https://API.zuna.test"}, false},
      {"leading space", " https://api.zuna.test", {"https://api.zuna.test"}, false},
      {"trailing space", "https://api.zuna.test", {"https://api.zuna.test "}, false},
      {"slash then space", "https://api.zuna.test/ ", {"https://api.zuna.test"}, false},
      {"empty list", "https://api.zuna.test", {}, false},
  };
  for (const auto& c : cases) {
    MemoryBackend backend;
    Cache cache{backend};
    backend.plant(kTokenAccount, "tok");
    backend.plant(kBaseUrlAccount, c.stored);

    EXPECT_EQ(is_authenticated(c.accepted, cache), c.accepted_result) << c.name;
    const bool deleted = !backend.stored(kTokenAccount) && !backend.stored(kBaseUrlAccount);
    EXPECT_EQ(deleted, !c.accepted_result) << c.name << ": a refused base URL deletes both items";
    if (!c.accepted_result) {
      EXPECT_EQ(error_of(credentials(cache)), kNotLoggedIn) << c.name;
    }
  }
}

TEST_F(CredentialStoreTest, IsAuthenticatedIsFalseWhenTheRefusedSignInCannotBeCleared) {
  store("tok", std::string(kApi));
  // The token is deleted before the base URL, so the base URL's failed clear leaves only that item
  // behind. The answer is still false.
  backend.fail(Op::Clear, kBaseUrlAccount, "Platform secure storage failure: boom");
  EXPECT_FALSE(is_authenticated({"https://other.test"}, cache));
  EXPECT_FALSE(backend.stored(kTokenAccount).has_value());
  EXPECT_TRUE(backend.stored(kBaseUrlAccount).has_value());
}

TEST_F(CredentialStoreTest, DataThatIsNotUtf8IsAKeychainErrorAndNotASignIn) {
  for (const auto account : {kTokenAccount, kBaseUrlAccount}) {
    MemoryBackend backend;
    Cache cache{backend};
    backend.plant(kTokenAccount, "tok");
    backend.plant(kBaseUrlAccount, std::string(kApi));
    // One item is overwritten with bytes the backend reports as not UTF-8. That is an error, not a
    // signed-out state, and nothing gets cleared.
    backend.plant(account, "\xC0\xAF");

    EXPECT_EQ(error_of(credentials(cache)), "keychain-fout: Data is not UTF-8 encoded") << account;
    EXPECT_FALSE(is_authenticated({std::string(kApi)}, cache)) << account;
    EXPECT_EQ(backend.count(Op::Clear, account), 0) << account << ": nothing is cleared";
  }
}

TEST_F(CredentialStoreTest, AFailedTokenReadLeavesTheCacheUnloaded) {
  store("tok", std::string(kApi));
  // The token is read first, so a failed token read stops the load before the base URL is read.
  // After healing, the token has been read 3 times: two failed loads and one that succeeded.
  backend.fail(Op::Read, kTokenAccount, "Couldn't access platform secure storage: locked");
  EXPECT_EQ(error_of(cache.get_base_url()), "Couldn't access platform secure storage: locked");
  EXPECT_EQ(error_of(credentials(cache)), "keychain-fout: Couldn't access platform secure storage: locked");
  EXPECT_EQ(reads(kBaseUrlAccount), 0);

  backend.heal();
  EXPECT_TRUE(holds(cache.get_base_url(), kApi));
  EXPECT_EQ(reads(kTokenAccount), 3);
}

TEST_F(CredentialStoreTest, AFailedBaseUrlReadAfterTheTokenReadsBothItemsAgainNextTime) {
  store("tok", std::string(kApi));
  // A base URL that fails after a good token read discards that partial load. The next access
  // reads both items again and so sees the new token "tok2".
  backend.fail(Op::Read, kBaseUrlAccount, "Platform secure storage failure: boom");
  EXPECT_EQ(error_of(cache.get_token()), "Platform secure storage failure: boom");
  EXPECT_EQ(reads(kTokenAccount), 1);

  backend.heal();
  backend.plant(kTokenAccount, "tok2");
  EXPECT_TRUE(holds(cache.get_token(), "tok2"));
  EXPECT_TRUE(holds(cache.get_base_url(), kApi));
  EXPECT_EQ(reads(kTokenAccount), 2);
  EXPECT_EQ(reads(kBaseUrlAccount), 2);
}

TEST_F(CredentialStoreTest, ASaveWritesTheItemAndAnswersFromMemoryWithoutReadingTheOther) {
  backend.plant(kTokenAccount, "old");
  // A save on a cold cache marks it loaded, so the token left in the backend stays unread and
  // reads as absent.
  ASSERT_TRUE(cache.save_base_url(kApi).ok());
  EXPECT_TRUE(backend.stored(kBaseUrlAccount) == kApi);
  EXPECT_TRUE(holds(cache.get_base_url(), kApi));
  // The save marked the cache loaded: the token item that another run left
  // behind is not read, and the sign-in always saves the token next.
  EXPECT_TRUE(holds(cache.get_token(), std::nullopt));
  EXPECT_EQ(reads(kTokenAccount), 0);

  ASSERT_TRUE(cache.save_token("new").ok());
  EXPECT_TRUE(backend.stored(kTokenAccount) == "new");
  const auto got = credentials(cache);
  ASSERT_TRUE(got.ok()) << error_of(got);
  EXPECT_TRUE(got.value().token == "new");
  // Both values now come from memory; neither item is read.
  EXPECT_EQ(reads(kTokenAccount) + reads(kBaseUrlAccount), 0);
}

TEST_F(CredentialStoreTest, AFailedSaveLeavesTheCacheAsItWas) {
  store("old", std::string(kApi));
  ASSERT_TRUE(holds(cache.get_token(), "old"));
  backend.fail(Op::Write, kTokenAccount, "Couldn't access platform secure storage: locked");

  // A failed write returns the raw backend error and leaves both the cache and the stored item at
  // the old value.
  EXPECT_EQ(error_of(cache.save_token("new")), "Couldn't access platform secure storage: locked");
  EXPECT_TRUE(holds(cache.get_token(), "old"));
  EXPECT_TRUE(backend.stored(kTokenAccount) == "old");
}

TEST_F(CredentialStoreTest, AFailedSaveOnAColdCacheKeepsItUnloaded) {
  store("old", std::string(kApi));
  backend.fail(Op::Write, kBaseUrlAccount, "Platform secure storage failure: boom");
  // The failed save leaves the cache unloaded, so the next get reads the backend once and returns
  // the value stored there.
  EXPECT_FALSE(cache.save_base_url("https://other.test").ok());
  EXPECT_TRUE(holds(cache.get_base_url(), kApi));
  EXPECT_EQ(reads(kBaseUrlAccount), 1);
}

TEST_F(CredentialStoreTest, LogoutDeletesBothItemsAndRepliesNull) {
  store("tok", std::string(kApi));
  ASSERT_TRUE(credentials(cache).ok());

  EXPECT_TRUE(zuna_logout(cache).ok());
  EXPECT_TRUE(nothing_stored());
  EXPECT_EQ(error_of(credentials(cache)), kNotLoggedIn);
  // After logout the cache knows both items are gone, so credentials reads nothing new.
  EXPECT_EQ(reads(kTokenAccount), 1) << "cleared means known: no new read";
}

TEST_F(CredentialStoreTest, LogoutWithNothingStoredSucceedsAndMarksTheCacheLoaded) {
  EXPECT_TRUE(zuna_logout(cache).ok());
  backend.plant(kTokenAccount, "tok");  // as if another process stored one meanwhile
  // The token planted after logout is not seen, because the cache already counts as loaded and
  // empty.
  EXPECT_TRUE(holds(cache.get_token(), std::nullopt));
  EXPECT_EQ(reads(kTokenAccount), 0);
}

TEST_F(CredentialStoreTest, LogoutStopsAtTheFirstItemThatCannotBeDeleted) {
  store("tok", std::string(kApi));
  ASSERT_TRUE(holds(cache.get_token(), "tok"));

  backend.fail(Op::Clear, kTokenAccount, "Couldn't access platform secure storage: locked");
  // The token is deleted first, and its failure stops logout before the base URL is touched.
  EXPECT_EQ(error_of(zuna_logout(cache)), "keychain-fout: Couldn't access platform secure storage: locked");
  EXPECT_TRUE(backend.stored(kTokenAccount).has_value());
  EXPECT_EQ(backend.count(Op::Clear, kBaseUrlAccount), 0);

  backend.heal();
  backend.fail(Op::Clear, kBaseUrlAccount, "Platform secure storage failure: boom");
  EXPECT_EQ(error_of(zuna_logout(cache)), "keychain-fout: Platform secure storage failure: boom");
  EXPECT_FALSE(backend.stored(kTokenAccount).has_value());
  EXPECT_TRUE(backend.stored(kBaseUrlAccount).has_value());
  // The cache keeps its fields until both deletions succeed.
  EXPECT_TRUE(holds(cache.get_token(), "tok"));
}

TEST_F(CredentialStoreTest, IsAuthenticatedCommandRepliesTheBoolean) {
  store("tok", std::string(kApi));
  // The accepted URL's trailing slash is ignored; an empty list refuses the sign-in and deletes
  // both items, yet the command still succeeds with false.
  const auto yes = zuna_is_authenticated({std::string(kApi) + "/"}, cache);
  ASSERT_TRUE(yes.ok());
  EXPECT_TRUE(yes.value());

  const auto no = zuna_is_authenticated({}, cache);
  ASSERT_TRUE(no.ok());
  EXPECT_FALSE(no.value());
  EXPECT_TRUE(nothing_stored());
}

// The process-wide cache is one per process, so these run in processes of
// their own.
class ProcessCacheTest : public ::testing::Test {
 protected:
  // The "threadsafe" style re-executes the test binary for each death test, so each child starts
  // with a fresh process cache.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessCacheTest, TheInstalledBackendServesTheCommands) {
  // In the child, sign-in, check and logout all run through the overloads that take no cache. Exit
  // code 0 means every step behaved as expected.
  EXPECT_EXIT(
      {
        install_process_backend(std::make_unique<MemoryBackend>());
        const bool signed_in = process_cache().save_base_url(kApi).ok() && process_cache().save_token("tok").ok() &&
                               credentials().ok() && is_authenticated({std::string(kApi)}) &&
                               zuna_logout().ok() && !credentials().ok();
        std::exit(signed_in ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessCacheTest, ChoosingTheBackendAfterFirstUseIsRefused) {
  // Installing a backend after process_cache() has been used must abort with this message.
  EXPECT_DEATH(
      {
        install_process_backend(std::make_unique<MemoryBackend>());
        (void)process_cache();
        install_process_backend(std::make_unique<MemoryBackend>());
      },
      "backend chosen after it was fixed");
}

}  // namespace
}  // namespace keychain
