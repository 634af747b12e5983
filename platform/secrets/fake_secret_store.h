// An in-memory secret store for tests and the headless harness. It can be
// switched to behave like a desktop without a secret service (every write
// fails, every read is none). Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/secrets/secret_store.h"

namespace vorn::platform {

class MemorySecretStore : public SecretStore {
 public:
  void set_available(bool available);
  // What is stored now, for assertions.
  std::map<std::string, std::string, std::less<>> items() const;

  std::optional<std::string> get(std::string_view account) override;
  bool set(std::string_view account, std::string_view secret) override;
  bool remove(std::string_view account) override;

 private:
  mutable std::mutex mu_;
  bool available_ = true;
  std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace vorn::platform
