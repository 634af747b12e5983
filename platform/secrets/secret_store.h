// The secret store: where Vorn keeps the few secrets it holds (the signed-in
// access token, the secret of each published memory), never in settings rows,
// logs or argument vectors. Items are Vorn's own, named by an account text
// ("access_token", "share.secret.<path>"). Without a store to talk to, nothing
// is stored (never in the clear): writes answer false and reads none.
//
// Implementations: SecretServiceStore (secret_service_store.h);
// MemorySecretStore (fake_secret_store.h) is the double. Implementations must
// be thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret under the account; none when absent or the store cannot be read.
  virtual std::optional<std::string> get(std::string_view account) = 0;
  // Stores (replacing an earlier secret); false when it was not stored.
  virtual bool set(std::string_view account, std::string_view secret) = 0;
  // Removes the item; removing an absent item succeeds. False when the store
  // could not be reached.
  virtual bool remove(std::string_view account) = 0;
};

}  // namespace vorn::platform
