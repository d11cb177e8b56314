#pragma once

#include <memory>

#include "keychain/keychain.hpp"

namespace keychain {

// Items in the Secret Service (the desktop's keyring) under a schema whose
// attributes are "service" and "account"; the item's secret is the value's
// bytes. A locked keyring is unlocked the way the desktop does it (it may
// ask the user); an item that stays locked is an access failure, never a
// missing item, for reads and deletions alike.
std::unique_ptr<Backend> make_secret_service_backend();

}  // namespace keychain
