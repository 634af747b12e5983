// The secret store on the desktop's Secret Service (GNOME Keyring, KWallet's
// bridge, KeePassXC…) through libsecret: one item per account in the default
// collection, with the attributes service "app.vorn.desktop" and account
// (for example "access_token", "share.secret./home/me/project").
//
// Without a Secret Service on the session bus (a headless machine, no session
// bus at all) every write answers false and every read none: nothing is ever
// kept anywhere else. A call that would wait on the person (the keyring asks
// to be unlocked) gives up after the time limit, as the service being absent.
// Thread-safe: calls are made one at a time.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/secrets/secret_store.h"

namespace vorn::platform {

class SecretServiceStore : public SecretStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit = std::chrono::seconds(60));

  std::optional<std::string> get(std::string_view account) override;
  bool set(std::string_view account, std::string_view secret) override;
  bool remove(std::string_view account) override;

 private:
  std::mutex mu_;
  const std::chrono::milliseconds limit_;
};

}  // namespace vorn::platform
