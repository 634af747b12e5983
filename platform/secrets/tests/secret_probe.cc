// Drives SecretServiceStore on whatever session bus the environment names,
// for secret_service_store.sh (each bus needs a process of its own: the
// library keeps its bus connection for the life of the process).
//   secret_probe available        the store works: write, replace, read, remove
//   secret_probe absent           nothing is stored, nothing waits
//   secret_probe set ACCOUNT TEXT / get ACCOUNT / remove ACCOUNT
// Exits 0 when every check held, 1 otherwise (printing the failed check).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/secrets/secret_service_store.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

void available(vorn::platform::SecretStore& store) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.e30.signature-part_1";
  const std::string share = "share.secret./home/me/My Project (2)/naïve";
  check(store.remove("access_token"), "removing an absent item succeeds");
  check(!store.get("access_token"), "an absent item reads none");
  check(store.set("access_token", token), "the token is stored");
  check(store.get("access_token") == token, "the token reads back");
  check(store.set("access_token", "second"), "a second token is stored");
  check(store.get("access_token") == "second", "only the second token is kept");
  check(store.set(share, "s3cr3t"), "a share secret is stored under a path with blanks");
  check(store.get(share) == "s3cr3t", "the share secret reads back");
  check(!store.get("share.secret./home/me/My Project (2)"),
        "a prefix of the account is another item");
  check(store.remove(share), "the share secret is removed");
  check(!store.get(share), "the removed secret reads none");
  check(store.get("access_token") == "second", "removing one item leaves the others");
  check(!store.set("bad\xff", "x"), "an account that is not UTF-8 is refused");
}

void absent(vorn::platform::SecretStore& store) {
  auto start = std::chrono::steady_clock::now();
  check(!store.set("access_token", "tok"), "nothing is stored without a Secret Service");
  check(!store.get("access_token"), "nothing reads back without a Secret Service");
  check(std::chrono::steady_clock::now() - start < std::chrono::seconds(10),
        "an absent service answers at once");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help") {
    std::printf(
        "usage: secret_probe available | absent | set ACCOUNT TEXT | get ACCOUNT | "
        "remove ACCOUNT\n");
    return args.empty() ? 2 : 0;
  }
  vorn::platform::SecretServiceStore store(std::chrono::seconds(20));
  if (args[0] == "available")
    available(store);
  else if (args[0] == "absent")
    absent(store);
  else if (args[0] == "set" && args.size() == 3)
    check(store.set(args[1], args[2]), "set");
  else if (args[0] == "remove" && args.size() == 2)
    check(store.remove(args[1]), "remove");
  else if (args[0] == "get" && args.size() == 2) {
    std::optional<std::string> v = store.get(args[1]);
    if (!v) return 3;
    std::printf("%s\n", v->c_str());
  } else {
    std::fprintf(stderr, "secret_probe: unknown arguments\n");
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
