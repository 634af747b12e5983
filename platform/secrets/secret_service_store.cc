/*
 * Maps each SecretStore call onto one synchronous libsecret call with a fixed schema whose
 * attributes are the service and the account. Calls run one at a time under mu_, each inside a
 * Deadline whose watcher thread cancels the GCancellable once limit_ has passed. A service that
 * hangs, or an unlock prompt nobody answers, therefore comes back as a failure. Text that is not
 * valid UTF-8, or that holds a NUL, is refused before the lock is taken.
 */
#include "platform/secrets/secret_service_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <thread>

namespace vorn::platform {
namespace {

constexpr const char* kService = "app.vorn.desktop";

const SecretSchema* schema() {
  // The schema name and the service attribute hold the same text. Items are matched on both the
  // service and the account attributes.
  static const SecretSchema s = {"app.vorn.desktop",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Cancels a libsecret call that has not finished within the limit (a prompt
// nobody answers, a service that hangs). Lives for one call.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mu_);
      // With a predicate, wait_for returns false only when the limit passed while done_ was still
      // false. Only then is the call that is still running cancelled.
      if (!cv_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  // done_ is set under the lock before the notify, so the watcher either sees it in its predicate
  // or is woken by the notify. The join comes before the unref because the watcher may still be
  // using cancellable_.
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

// libsecret takes text: a secret or account that is not UTF-8 (or holds a
// NUL) is never handed to it.
bool usable_text(std::string_view s) {
  return s.find('\0') == std::string_view::npos && g_utf8_validate(s.data(), s.size(), nullptr);
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

std::optional<std::string> SecretServiceStore::get(std::string_view account) {
  if (!usable_text(account)) return std::nullopt;
  std::lock_guard lock(mu_);
  std::string acct(account);
  Deadline deadline(limit_);
  GError* error = nullptr;
  // A lookup that finds nothing returns null without an error. Both that case and a call that was
  // cancelled or failed read as none.
  gchar* found = secret_password_lookup_sync(schema(), deadline.cancellable(), &error, "service",
                                             kService, "account", acct.c_str(), nullptr);
  if (error) g_error_free(error);
  if (!found) return std::nullopt;
  std::string out(found);
  secret_password_free(found);
  return out;
}

bool SecretServiceStore::set(std::string_view account, std::string_view secret) {
  if (!usable_text(account) || !usable_text(secret)) return false;
  std::lock_guard lock(mu_);
  std::string acct(account);
  std::string value(secret);
  std::string label = "Vorn: " + acct;
  Deadline deadline(limit_);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), deadline.cancellable(),
      &error, "service", kService, "account", acct.c_str(), nullptr);
  if (error) g_error_free(error);
  return stored;
}

bool SecretServiceStore::remove(std::string_view account) {
  if (!usable_text(account)) return false;
  std::lock_guard lock(mu_);
  std::string acct(account);
  Deadline deadline(limit_);
  GError* error = nullptr;
  // False without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), deadline.cancellable(), &error, "service", kService,
                             "account", acct.c_str(), nullptr);
  if (!error) return true;
  g_error_free(error);
  return false;
}

}  // namespace vorn::platform
