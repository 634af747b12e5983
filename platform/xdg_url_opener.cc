/*
 * Opens an address by starting xdg-open with it as one argument and returning at once. A detached
 * thread waits for the child, retrying on EINTR, so it is reaped.
 */
#include "platform/xdg_url_opener.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/quiet_spawn.h"

namespace vorn::platform {

bool spawn_detached(const std::vector<std::string>& argv) {
  pid_t pid = spawn_quietly(argv);
  if (pid < 0) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool XdgUrlOpener::open_url(const std::string& url) {
  return spawn_detached({"xdg-open", url});
}

}  // namespace vorn::platform
