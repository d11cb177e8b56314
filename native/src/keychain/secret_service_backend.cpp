#include "keychain/secret_service_backend.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace keychain {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ObjectListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ObjectListFree>;

// Matches items by service and account only, whatever schema name the
// program that stored them used.
const SecretSchema& schema() {
  static const SecretSchema built = [] {
    SecretSchema schema{};
    schema.name = kService.data();  // a literal, so terminated
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return built;
}

AttributesPtr attributes_of(const Entry& entry) {
  return AttributesPtr(secret_attributes_build(&schema(), "service", entry.service.c_str(), "account",
                                               entry.account.c_str(), nullptr));
}

// Failures to reach the keyring at all (no bus, no service, an activation
// that failed), a locked keyring and a refusal are the "access" family;
// everything else is a failure of the storage itself.
bool is_access_failure(const GError& error) {
  if (error.domain == G_IO_ERROR) return true;  // the bus connection itself
  if (error.domain == SECRET_ERROR) return error.code == SECRET_ERROR_IS_LOCKED;
  if (error.domain != G_DBUS_ERROR) return false;
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_ACCESS_DENIED:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

std::string describe(ErrorPtr error) {
  g_dbus_error_strip_remote_error(error.get());  // keep the message, drop the D-Bus error name
  const std::string message = error->message != nullptr ? error->message : "";
  const auto prefix = is_access_failure(*error) ? kAccessPrefix : kFailurePrefix;
  return std::string(prefix) + (message.empty() ? "error code " + std::to_string(error->code) : message);
}

// A locked item that could not be unlocked (the user dismissed the prompt,
// or nothing could ask): the item is still there, so this is no absence.
std::string locked_failure() { return std::string(kAccessPrefix) + "the keyring that holds the item is locked"; }

// Every item of this entry in every collection, locked ones unlocked first
// (which may ask the user); an item that stays locked comes back locked.
Result<ItemListPtr> find_items(const Entry& entry, SecretSearchFlags flags) {
  const auto attributes = attributes_of(entry);
  GError* error = nullptr;
  ItemListPtr items(secret_service_search_sync(
      nullptr, &schema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | flags), nullptr, &error));
  if (error != nullptr) return shell::Err{describe(ErrorPtr(error))};
  return items;
}

bool is_locked(const GList* node) { return secret_item_get_locked(SECRET_ITEM(node->data)) != FALSE; }

// The first item that is unlocked, or nothing.
SecretItem* first_unlocked(GList* items) {
  for (GList* node = items; node != nullptr; node = node->next) {
    if (!is_locked(node)) return SECRET_ITEM(node->data);
  }
  return nullptr;
}

class SecretServiceBackend final : public Backend {
 public:
  Result<std::optional<std::string>> read(const Entry& entry) override {
    auto items = find_items(entry, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return shell::Err{std::move(items).error()};
    if (!items.value()) return std::optional<std::string>();
    SecretItem* item = first_unlocked(items.value().get());
    if (item == nullptr) return shell::Err{locked_failure()};
    const ValuePtr value(secret_item_get_secret(item));
    if (!value) return shell::Err{std::string(kFailurePrefix) + "the item's secret could not be loaded"};
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(data, length));
  }

  // Replaces the data of the item found, so that there is never a second
  // one; adds a new item when none is found.
  Result<shell::Unit> write(const Entry& entry, std::string_view data) override {
    const auto attributes = attributes_of(entry);
    const ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
    GError* error = nullptr;
    const auto items = find_items(entry, SECRET_SEARCH_NONE);
    if (items && items.value()) {
      SecretItem* item = first_unlocked(items.value().get());
      if (item == nullptr) return shell::Err{locked_failure()};
      secret_item_set_secret_sync(item, value.get(), nullptr, &error);
    } else {
      // A failing search ends in an add, whose own failure is reported.
      const std::string label = entry.service + " " + entry.account;
      secret_service_store_sync(nullptr, &schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                value.get(), nullptr, &error);
    }
    if (error != nullptr) return shell::Err{describe(ErrorPtr(error))};
    return shell::Unit{};
  }

  // Deletes every item of the entry. One that stays locked is not deleted
  // and fails the clear, since the value would otherwise stay stored behind
  // a success.
  Result<shell::Unit> clear(const Entry& entry) override {
    auto items = find_items(entry, SECRET_SEARCH_NONE);
    if (!items) return shell::Err{std::move(items).error()};
    for (GList* node = items.value().get(); node != nullptr; node = node->next) {
      if (is_locked(node)) return shell::Err{locked_failure()};
    }
    for (GList* node = items.value().get(); node != nullptr; node = node->next) {
      GError* error = nullptr;
      secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error);
      if (error != nullptr) return shell::Err{describe(ErrorPtr(error))};
    }
    return shell::Unit{};
  }
};

}  // namespace

std::unique_ptr<Backend> make_secret_service_backend() { return std::make_unique<SecretServiceBackend>(); }

}  // namespace keychain
