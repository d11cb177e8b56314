// Against a real Secret Service: run under scripts/with-test-services, which
// starts a private session bus with an unlocked gnome-keyring-daemon.
#include "keychain/secret_service_backend.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <array>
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
  // current_test_info is only set while a test runs, so this must be called from SetUp or a test
  // body.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Test name plus process id keeps names apart across tests and across concurrent runs: test Foo
  // in process 4242 gets kService followed by ".test.Foo.4242".
  return std::string(kService) + ".test." + test->name() + "." + std::to_string(getpid());
}

// Hands every operation on to the real backend under the test's own service.
class PrivateService final : public Backend {
 public:
  // Holds a reference, so the real backend must outlive the wrapper; in the tests the fixture's
  // backend outlives the local store.
  PrivateService(Backend& real, std::string service) : real_(real), service_(std::move(service)) {}
  Result<std::optional<std::string>> read(const Entry& entry) override { return real_.read(moved(entry)); }
  Result<shell::Unit> write(const Entry& entry, std::string_view data) override {
    return real_.write(moved(entry), data);
  }
  Result<shell::Unit> clear(const Entry& entry) override { return real_.clear(moved(entry)); }

 private:
  // Keeps the caller's account but swaps in the private service, so items reached through the
  // keychain-level functions land under this test's name.
  Entry moved(const Entry& entry) const { return {service_, entry.account}; }
  Backend& real_;
  std::string service_;
};

// A schema with the store's two attributes; `flags` decide whether the name
// takes part in matching.
SecretSchema schema_named(const char* name, SecretSchemaFlags flags) {
  // Value-initialised so every unused attribute slot is zeroed; libsecret reads the attribute
  // array up to the first entry with a null name.
  SecretSchema schema{};
  schema.name = name;
  schema.flags = flags;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}


// A keyring collection of the test's own, created and unlocked with a
// password through gnome-keyring's internal interface (which asks nobody),
// and locked through the Secret Service's Lock, which asks nobody either.
// Tests that lock it leave every other collection, and so the tests running
// beside them, alone.
class OwnCollection {
 public:
  // Any failed step records a test failure and returns early, leaving path_ empty so ready() is
  // false and the destructor deletes nothing.
  OwnCollection() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!expect_no_error(error, "session bus")) return;
    // A plain session carries secrets unencrypted; its object path is needed because each secret
    // sent to the service, here the master password, names its session.
    GVariant* opened = call(kServiceInterface, "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")),
                            "(vo)");
    if (opened == nullptr) return;
    const gchar* session = nullptr;
    GVariant* output = nullptr;
    // The &o format borrows the string from opened, so it is copied into session_ before opened is
    // released.
    g_variant_get(opened, "(v&o)", &output, &session);
    session_ = session;
    g_variant_unref(output);
    g_variant_unref(opened);

    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("zuna test collection"));
    // The @(oayays) slot takes the ready-made secret from master_password, which is why the
    // session has to be open by now.
    GVariant* created = call(kInternalInterface, "CreateWithMasterPassword",
                             g_variant_new("(a{sv}@(oayays))", &properties, master_password()), "(o)");
    if (created == nullptr) return;
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    path_ = path;
    g_variant_unref(created);
  }

  ~OwnCollection() {
    if (path_.empty()) return;
    // Tests may leave the collection locked through lock(), so it is unlocked before Delete.
    unlock();
    GError* error = nullptr;
    GVariant* deleted = g_dbus_connection_call_sync(bus_, kBusName, path_.c_str(), "org.freedesktop.Secret.Collection",
                                                    "Delete", nullptr, G_VARIANT_TYPE("(o)"),
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (deleted != nullptr) g_variant_unref(deleted);
    expect_no_error(error, "deleting the collection");
    g_object_unref(bus_);
  }

  bool ready() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  void lock() {
    // g_variant_new_objv copies the strings, so the temporary one-element array only has to live
    // through this call.
    GVariant* objects = g_variant_new_objv(std::array{path_.c_str()}.data(), 1);
    // Lock replies with the locked objects and a prompt path; the reply is discarded, and call has
    // already recorded any error.
    unref(call(kServiceInterface, "Lock", g_variant_new("(@ao)", objects), "(aoo)"));
  }
  void unlock() {
    // The master password goes through the internal interface, so unlocking shows no prompt.
    unref(call(kInternalInterface, "UnlockWithMasterPassword",
               g_variant_new("(o@(oayays))", path_.c_str(), master_password()), "()"));
  }

 private:
  static constexpr const char* kBusName = "org.freedesktop.secrets";
  static constexpr const char* kServicePath = "/org/freedesktop/secrets";
  static constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
  static constexpr const char* kInternalInterface = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

  // Returns whether there was no error; on an error it records a non-fatal failure and frees it,
  // so callers never free it themselves.
  static bool expect_no_error(GError* error, const char* what) {
    if (error == nullptr) return true;
    ADD_FAILURE() << what << ": " << error->message;
    g_error_free(error);
    return false;
  }
  static void unref(GVariant* value) {
    if (value != nullptr) g_variant_unref(value);
  }

  // The password as a Secret Service secret in the plain session.
  GVariant* master_password() const {
    static constexpr std::string_view kPassword = "zuna-test-collection";
    auto bytes = [](std::string_view data) {
      // Element size 1 makes a byte array; the bytes are copied into the variant, so the
      // string_view need not outlive it.
      return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), data.size(), 1);
    };
    // The secret is session path, empty parameters, password bytes and content type; the @ slots
    // consume the floating byte arrays, and the result is floating too, for the caller's
    // g_variant_new to take.
    return g_variant_new("(o@ay@ays)", session_.c_str(), bytes(""), bytes(kPassword), "text/plain");
  }

  // The caller owns the returned reply; it is null on any error, which has already been reported,
  // and the reply is checked against reply_type.
  GVariant* call(const char* interface, const char* method, GVariant* arguments, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kBusName, kServicePath, interface, method, arguments,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                  &error);
    expect_no_error(error, method);
    return reply;
  }

  GDBusConnection* bus_ = nullptr;
  std::string session_;
  std::string path_;
};

// Gives every test a private service name and a real backend, and clears both accounts under that
// name afterwards.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves service_ empty, which tells TearDown there is nothing to clear.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is unset): "
                      "run under scripts/with-test-services";
    }
    service_ = private_service();
  }

  void TearDown() override {
    if (service_.empty()) return;
    // Results are ignored: this only makes sure a failed test leaves no item of either account in
    // the keyring.
    for (const auto account : {kTokenAccount, kBaseUrlAccount}) (void)real_->clear(at(account));
  }

  Entry at(std::string_view account) const { return {service_, std::string(account)}; }

  // How many items, whatever their schema, carry this service and account.
  int items(std::string_view account) const {
    // SECRET_SCHEMA_DONT_MATCH_NAME makes the search ignore the schema name, so items stored under
    // any schema, planted ones included, are counted.
    const auto schema = schema_named("any", SECRET_SCHEMA_DONT_MATCH_NAME);
    const std::string name(account);
    GError* error = nullptr;
    GHashTable* attributes =
        secret_attributes_build(&schema, "service", service_.c_str(), "account", name.c_str(), nullptr);
    // SECRET_SEARCH_ALL returns every match rather than only the first, so a duplicate item shows
    // as a count above one.
    GList* found = secret_service_search_sync(nullptr, &schema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
      ADD_FAILURE() << "search failed: " << error->message;
      g_error_free(error);
      // -1 never equals an expected count, so a failed search also fails the assertion that
      // compares it.
      return -1;
    }
    const int count = static_cast<int>(g_list_length(found));
    g_list_free_full(found, g_object_unref);
    return count;
  }

  // Stores raw bytes the way another program might: any content type, any
  // schema name.
  void plant(std::string_view account, std::string_view bytes, const char* content_type,
             const char* schema_name = "org.example.Other", const char* collection = SECRET_COLLECTION_DEFAULT) {
    // With SECRET_SCHEMA_NONE the name takes part in the item; the backend still has to find it by
    // service and account, which the planted-item test checks.
    const auto schema = schema_named(schema_name, SECRET_SCHEMA_NONE);
    const std::string name(account);
    // The value keeps its own copy of the bytes; content_type lets a test plant data that is not
    // text.
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), content_type);
    GError* error = nullptr;
    secret_password_store_binary_sync(&schema, collection, "planted by a test", value, nullptr,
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
  // Items are keyed by account as well as service.
  EXPECT_TRUE(holds(real_->read(at(kBaseUrlAccount)), std::nullopt)) << "the other account is a separate item";
  // Exactly one item shows the write left no duplicate behind.
  EXPECT_EQ(items(kTokenAccount), 1);
}

TEST_F(SecretServiceTest, WritingAgainReplacesTheDataOfTheOneItem) {
  ASSERT_TRUE(real_->write(at(kBaseUrlAccount), "https://one.zuna.test").ok());
  ASSERT_TRUE(real_->write(at(kBaseUrlAccount), "https://two.zuna.test").ok());
  EXPECT_TRUE(holds(real_->read(at(kBaseUrlAccount)), "https://two.zuna.test"));
  // One item after two writes: the second replaced the data rather than adding an item.
  EXPECT_EQ(items(kBaseUrlAccount), 1);
}

TEST_F(SecretServiceTest, AnItemStoredByAnotherProgramIsFoundAndReplacedInPlace) {
  // Planted under another schema name; the single item at the end shows the write updated it in
  // place rather than adding one beside it.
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
  // The keychain-level read and write run on the real backend here, so the UTF-8 check meets bytes
  // that came back from the keyring.
  PrivateService store(*real_, service_);
  plant(kTokenAccount, "tok\xFF\xFE", "application/octet-stream");
  EXPECT_EQ(error_of(read(store, kTokenAccount)), "Data is not UTF-8 encoded");

  // Writing over the undecodable item succeeds and still leaves one item.
  ASSERT_TRUE(write(store, kTokenAccount, "tok").ok());
  EXPECT_TRUE(holds(read(store, kTokenAccount), "tok"));
  EXPECT_EQ(items(kTokenAccount), 1);
}

TEST_F(SecretServiceTest, TheCacheSignsInChecksAndSignsOutOnTheKeyring) {
  PrivateService store(*real_, service_);
  {
    // The inner scope ends the first cache before the second is built, so next_run starts from a
    // cache that never saw the saves and has to get them through store.
    Cache signing_in{store};
    ASSERT_TRUE(signing_in.save_base_url("https://api.zuna.test/").ok());
    ASSERT_TRUE(signing_in.save_token("tok").ok());
  }
  Cache next_run{store};
  const auto got = credentials(next_run);
  ASSERT_TRUE(got.ok()) << error_of(got);
  // The base URL was saved with a trailing slash and comes back without it.
  EXPECT_TRUE(got.value().base_url == "https://api.zuna.test");
  EXPECT_TRUE(got.value().token == "tok");

  // A base URL outside the accepted list counts as not signed in, and the two zero counts show
  // that both items were removed from the keyring.
  EXPECT_FALSE(is_authenticated({"https://other.zuna.test"}, next_run));
  EXPECT_EQ(items(kTokenAccount), 0);
  EXPECT_EQ(items(kBaseUrlAccount), 0);
  EXPECT_TRUE(zuna_logout(next_run).ok()) << "nothing left to delete is no error";
}

TEST_F(SecretServiceTest, ThreadsWriteAndReadTheirOwnItemsAtOnce) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 5;
  std::vector<std::thread> threads;
  // A char vector rather than vector<bool>, which packs bits, so threads writing different
  // elements at once do not race.
  std::vector<char> all_read_back(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // A service name per thread: the threads share the backend object but never an item.
      const Entry mine{service_ + ".thread" + std::to_string(i), std::string(kTokenAccount)};
      bool ok = true;
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = "tok-" + std::to_string(i) + "-" + std::to_string(round);
        // Short-circuiting stops a thread at its first failed step.
        ok = ok && real_->write(mine, value).ok() && holds(real_->read(mine), value);
      }
      ok = ok && real_->clear(mine).ok() && holds(real_->read(mine), std::nullopt);
      all_read_back[i] = ok;
    });
  }
  // Joining first makes each thread's result visible here.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(all_read_back[i]) << "thread " << i;
}

// A sign-in stored in a collection that is then locked, as a user or an
// idle time-out locks a keyring.
class LockedKeyringTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    if (IsSkipped()) return;
    // Without the test's own collection nothing below means anything.
    ASSERT_TRUE(collection_.ready());
    // Both items go into the test's own collection rather than the default one, so locking it
    // touches only them.
    plant(kTokenAccount, "tok", "text/plain", "org.example.Other", collection_.path().c_str());
    plant(kBaseUrlAccount, "https://api.zuna.test", "text/plain", "org.example.Other", collection_.path().c_str());
  }

  OwnCollection collection_;
};

TEST_F(LockedKeyringTest, AReadOfALockedItemIsAKeychainErrorAndTheNextAccessTriesAgain) {
  PrivateService store(*real_, service_);
  Cache cache{store};
  // credentials is first asked only after the lock, so the keyring is reached while locked.
  collection_.lock();
  const auto locked = credentials(cache);
  EXPECT_TRUE(error_of(locked).starts_with("keychain-fout: Couldn't access platform secure storage: "))
      << error_of(locked);

  // The same cache succeeds after unlocking, so the failed read was not remembered as absence.
  collection_.unlock();
  const auto unlocked = credentials(cache);
  ASSERT_TRUE(unlocked.ok()) << error_of(unlocked);
  EXPECT_EQ(unlocked.value().base_url, "https://api.zuna.test");
}

TEST_F(LockedKeyringTest, SigningOutOfALockedKeyringNeverLeavesATokenBehindASuccess) {
  PrivateService store(*real_, service_);
  Cache cache{store};
  const std::vector<std::string> accepted{"https://api.zuna.test"};
  // This check reads both items while the collection is still unlocked.
  ASSERT_TRUE(is_authenticated(accepted, cache));
  collection_.lock();
  // Either outcome passes if it is consistent: success must mean both items are gone and the user
  // reads as signed out; failure must leave the token item and the user signed in.
  const auto logout = zuna_logout(cache);
  if (logout.ok()) {
    EXPECT_EQ(items(kTokenAccount), 0) << "signed out, so the token is gone";
    EXPECT_EQ(items(kBaseUrlAccount), 0);
    EXPECT_FALSE(zuna_is_authenticated(accepted, cache).value());
  } else {
    EXPECT_TRUE(logout.error().starts_with("keychain-fout: Couldn't access platform secure storage: "))
        << logout.error();
    EXPECT_EQ(items(kTokenAccount), 1) << "not signed out, so the token stays";
    EXPECT_TRUE(zuna_is_authenticated(accepted, cache).value()) << "still signed in";
  }
}

TEST(SecretServiceUnreachableTest, ANonExistentBusIsAnAccessFailure) {
  // The threadsafe style re-runs the test binary in the child, so the changed
  // DBUS_SESSION_BUS_ADDRESS is read before any connection exists.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no bus connection yet
  // The child prints the error in brackets and exits 0 only on failure; the pattern then requires
  // the access-failure prefix followed by a non-empty detail.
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
