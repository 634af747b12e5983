/*
 * Keeps the secrets in a map guarded by one mutex. While available_ is false, every call fails the
 * way an absent service would, and the stored items stay untouched and visible through items().
 */
#include "platform/secrets/fake_secret_store.h"

namespace vorn::platform {

void MemorySecretStore::set_available(bool available) {
  std::lock_guard lock(mu_);
  available_ = available;
}

std::map<std::string, std::string, std::less<>> MemorySecretStore::items() const {
  std::lock_guard lock(mu_);
  return items_;
}

std::optional<std::string> MemorySecretStore::get(std::string_view account) {
  std::lock_guard lock(mu_);
  if (!available_) return std::nullopt;
  auto it = items_.find(account);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

bool MemorySecretStore::set(std::string_view account, std::string_view secret) {
  std::lock_guard lock(mu_);
  if (!available_) return false;
  items_.insert_or_assign(std::string(account), std::string(secret));
  return true;
}

bool MemorySecretStore::remove(std::string_view account) {
  std::lock_guard lock(mu_);
  if (!available_) return false;
  auto it = items_.find(account);
  if (it != items_.end()) items_.erase(it);
  // Removing an account that is not there still answers true, as the interface requires.
  return true;
}

}  // namespace vorn::platform
