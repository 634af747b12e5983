// Test support: another program reading a database, as a server searching
// it does, holding one read transaction until the test lets it go. A reader
// in the write-ahead log keeps the log from being started over or cut; it
// runs in a process of its own (Debian's python3 and its sqlite3 module), as
// the servers do in real use, and stays connected after it lets go, so the
// file is never left by its last connection (which would remove the log).
#pragma once

#include <sys/types.h>

#include <string>

namespace vorn::testing {

class HeldReader {
 public:
  // Starts the reader on the database file and waits until it is inside its
  // transaction (`holding()` says whether it got there).
  explicit HeldReader(const std::string& database);
  ~HeldReader();  // lets go, disconnects and waits for the process
  HeldReader(const HeldReader&) = delete;
  HeldReader& operator=(const HeldReader&) = delete;

  bool holding() const { return holding_; }
  // Ends the transaction and waits until it has; the connection stays open.
  bool release();

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace vorn::testing
