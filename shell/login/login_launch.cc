#include "shell/login/login_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/folders.h"

namespace vorn::shell {

void update_login_item(platform::LoginItem& item, const std::optional<std::string>& data_dir,
                       bool may_register) {
  // An earlier version's login service would be removed here; Linux builds
  // never had one.
  if (!may_register || !data_dir) return;
  std::string marker = join_path(*data_dir, kLoginItemOfferedMarker);
  struct stat st{};
  if (lstat(marker.c_str(), &st) == 0) return;
  if (!item.enabled()) item.register_item();
  if (!item.enabled()) return;
  if (!make_dirs(*data_dir, 0700)) return;
  int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace vorn::shell
