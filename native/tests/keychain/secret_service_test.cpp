// Against a real Secret Service: run under scripts/with-test-services, which
// starts a private session bus with an unlocked gnome-keyring-daemon.
#include "keychain/secret_service_backend.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "keychain/credential_store.hpp"
#include "test_support.hpp"

namespace keychain {
namespace {

using testing::error_of;
using testing::holds;

// Every test works on a service name of its own, so that tests running in
// parallel, and anything else in the keyring, never meet.
std::string private_service() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(kService) + ".test." + test->name() + "." + std::to_string(getpid());
}

// Hands every operation on to the real backend under the test's own service.
class PrivateService final : public Backend {
 public:
  PrivateService(Backend& real, std::string service) : real_(real), service_(std::move(service)) {}
  Result<std::optional<std::string>> read(const Entry& entry) override { return real_.read(moved(entry)); }
  Result<shell::Unit> write(const Entry& entry, std::string_view data) override {
    return real_.write(moved(entry), data);
  }
  Result<shell::Unit> clear(const Entry& entry) override { return real_.clear(moved(entry)); }

 private:
  Entry moved(const Entry& entry) const { return {service_, entry.account}; }
  Backend& real_;
  std::string service_;
};

// A schema with the store's two attributes; `flags` decide whether the name
// takes part in matching.
SecretSchema schema_named(const char* name, SecretSchemaFlags flags) {
  SecretSchema schema{};
  schema.name = name;
  schema.flags = flags;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is unset): "
                      "run under scripts/with-test-services";
    }
    service_ = private_service();
  }

  void TearDown() override {
    if (service_.empty()) return;
    for (const auto account : {kTokenAccount, kBaseUrlAccount}) (void)real_->clear(at(account));
  }

  Entry at(std::string_view account) const { return {service_, std::string(account)}; }

  // How many items, whatever their schema, carry this service and account.
  int items(std::string_view account) const {
    const auto schema = schema_named("any", SECRET_SCHEMA_DONT_MATCH_NAME);
    const std::string name(account);
    GError* error = nullptr;
    GHashTable* attributes =
        secret_attributes_build(&schema, "service", service_.c_str(), "account", name.c_str(), nullptr);
    GList* found = secret_service_search_sync(nullptr, &schema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
      ADD_FAILURE() << "search failed: " << error->message;
      g_error_free(error);
      return -1;
    }
    const int count = static_cast<int>(g_list_length(found));
    g_list_free_full(found, g_object_unref);
    return count;
  }

  // Stores raw bytes the way another program might: any content type, any
  // schema name.
  void plant(std::string_view account, std::string_view bytes, const char* content_type,
             const char* schema_name = "org.example.Other") {
    const auto schema = schema_named(schema_name, SECRET_SCHEMA_NONE);
    const std::string name(account);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), content_type);
    GError* error = nullptr;
    secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "planted by a test", value, nullptr,
                                      &error, "service", service_.c_str(), "account", name.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) {
      ADD_FAILURE() << "planting failed: " << error->message;
      g_error_free(error);
    }
  }

  std::unique_ptr<Backend> real_ = make_secret_service_backend();
  std::string service_;
};

TEST_F(SecretServiceTest, AMissingItemReadsAsAbsentAndClearsAsDone) {
  EXPECT_TRUE(holds(real_->read(at(kTokenAccount)), std::nullopt));
  EXPECT_TRUE(real_->clear(at(kTokenAccount)).ok());
}

TEST_F(SecretServiceTest, WriteThenReadGivesTheExactBytes) {
  const std::string value = "t\xC3\xB8ken|\xE2\x82\xAC| with spaces ";
  ASSERT_TRUE(real_->write(at(kTokenAccount), value).ok());
  EXPECT_TRUE(holds(real_->read(at(kTokenAccount)), value));
  EXPECT_TRUE(holds(real_->read(at(kBaseUrlAccount)), std::nullopt)) << "the other account is a separate item";
  EXPECT_EQ(items(kTokenAccount), 1);
}

TEST_F(SecretServiceTest, WritingAgainReplacesTheDataOfTheOneItem) {
  ASSERT_TRUE(real_->write(at(kBaseUrlAccount), "https://one.zuna.test").ok());
  ASSERT_TRUE(real_->write(at(kBaseUrlAccount), "https://two.zuna.test").ok());
  EXPECT_TRUE(holds(real_->read(at(kBaseUrlAccount)), "https://two.zuna.test"));
  EXPECT_EQ(items(kBaseUrlAccount), 1);
}

TEST_F(SecretServiceTest, AnItemStoredByAnotherProgramIsFoundAndReplacedInPlace) {
  plant(kTokenAccount, "theirs", "text/plain");
  EXPECT_TRUE(holds(real_->read(at(kTokenAccount)), "theirs"));
  ASSERT_TRUE(real_->write(at(kTokenAccount), "ours").ok());
  EXPECT_TRUE(holds(real_->read(at(kTokenAccount)), "ours"));
  EXPECT_EQ(items(kTokenAccount), 1);
}

TEST_F(SecretServiceTest, ClearRemovesTheItem) {
  ASSERT_TRUE(real_->write(at(kTokenAccount), "tok").ok());
  ASSERT_TRUE(real_->clear(at(kTokenAccount)).ok());
  EXPECT_TRUE(holds(real_->read(at(kTokenAccount)), std::nullopt));
  EXPECT_EQ(items(kTokenAccount), 0);
}

TEST_F(SecretServiceTest, DataThatIsNotUtf8ReadsAsTheNotUtf8Error) {
  PrivateService store(*real_, service_);
  plant(kTokenAccount, "tok\xFF\xFE", "application/octet-stream");
  EXPECT_EQ(error_of(read(store, kTokenAccount)), "Data is not UTF-8 encoded");

  ASSERT_TRUE(write(store, kTokenAccount, "tok").ok());
  EXPECT_TRUE(holds(read(store, kTokenAccount), "tok"));
  EXPECT_EQ(items(kTokenAccount), 1);
}

TEST_F(SecretServiceTest, TheCacheSignsInChecksAndSignsOutOnTheKeyring) {
  PrivateService store(*real_, service_);
  {
    Cache signing_in{store};
    ASSERT_TRUE(signing_in.save_base_url("https://api.zuna.test/").ok());
    ASSERT_TRUE(signing_in.save_token("tok").ok());
  }
  Cache next_run{store};
  const auto got = credentials(next_run);
  ASSERT_TRUE(got.ok()) << error_of(got);
  EXPECT_TRUE(got.value().base_url == "https://api.zuna.test");
  EXPECT_TRUE(got.value().token == "tok");

  EXPECT_FALSE(is_authenticated({"https://other.zuna.test"}, next_run));
  EXPECT_EQ(items(kTokenAccount), 0);
  EXPECT_EQ(items(kBaseUrlAccount), 0);
  EXPECT_TRUE(zuna_logout(next_run).ok()) << "nothing left to delete is no error";
}

TEST_F(SecretServiceTest, ThreadsWriteAndReadTheirOwnItemsAtOnce) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 5;
  std::vector<std::thread> threads;
  std::vector<char> all_read_back(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const Entry mine{service_ + ".thread" + std::to_string(i), std::string(kTokenAccount)};
      bool ok = true;
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = "tok-" + std::to_string(i) + "-" + std::to_string(round);
        ok = ok && real_->write(mine, value).ok() && holds(real_->read(mine), value);
      }
      ok = ok && real_->clear(mine).ok() && holds(real_->read(mine), std::nullopt);
      all_read_back[i] = ok;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(all_read_back[i]) << "thread " << i;
}

TEST(SecretServiceUnreachableTest, ANonExistentBusIsAnAccessFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no bus connection yet
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zuna-test-bus", 1);
        const auto got = make_secret_service_backend()->read({std::string(kService), std::string(kTokenAccount)});
        std::fprintf(stderr, "[%s]\n", error_of(got).c_str());
        std::exit(got.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "\\[Couldn't access platform secure storage: [^]]+\\]");
}

}  // namespace
}  // namespace keychain
