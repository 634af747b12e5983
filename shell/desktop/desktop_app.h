// The desktop application `vorn`: one GtkApplication per person (a later start
// hands its arguments, deep links among them, to the running one and ends
// with status 0), its windows and views made when the loop is ready, setup in
// its fixed order, and an orderly end (quit, SIGTERM, SIGINT) with status 0
// once the background threads, the bridge and the commands have stopped.
#pragma once

namespace vorn::shell {

// Runs the application with the process's arguments; returns its exit status.
int run_desktop_app(int argc, char** argv);

}  // namespace vorn::shell
