// vorn: the desktop application. One instance runs per person; starting the
// program again hands its arguments (vorn:// links) to the running one.
#include <cstdio>
#include <cstring>
#include <memory>

#include "shell/app/app_config.h"
#include "shell/desktop/desktop_app.h"

namespace {

void print_help() {
  std::printf(
      "Usage: vorn [vorn://LINK ...]\n"
      "\n"
      "Starts the Vorn desktop application: the pill, its windows, the browser\n"
      "bridge on 127.0.0.1:17872 and the background workers, on the index under\n"
      "$XDG_DATA_HOME/app.vorn.desktop. It needs an X11 display (DISPLAY).\n"
      "\n"
      "When Vorn is already running, a new start hands its vorn:// links to it\n"
      "(a start without links brings the pill up) and ends at once.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help and exit\n"
      "  --version      print the version and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument that is --help, -h, --version or any other word starting with '-' decides:
  // "vorn --bogus --help" exits 2 before help is seen. Only when none matches are argc and argv
  // passed unchanged to run_desktop_app.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_help();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      // Printed with an explicit length through %.*s, so the version text need not end in a NUL.
      std::printf("vorn %.*s\n", static_cast<int>(vorn::shell::kVersion.size()), vorn::shell::kVersion.data());
      return 0;
    }
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "vorn: unknown option %s (vorn --help lists the options)\n", argv[i]);
      return 2;
    }
  }
  return vorn::shell::run_desktop_app(argc, argv);
}
