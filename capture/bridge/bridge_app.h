// What the browser-extension bridge needs of the program that runs it: the
// window operations, events and notifications of the desktop shell, and the
// count of standing instructions, which lives above the index. The bridge only
// calls through this interface; the shell implements it (and the test tool and
// the tests have their own), so the index never depends on the shell or on
// recall.
//
// Thread-safety: the bridge serves several connections at once, so every
// method may be called from several bridge threads at the same time.
// Implementations that touch windows must forward the work to their UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "index/project_queries.h"

namespace vorn {

class BridgeApp {
 public:
  virtual ~BridgeApp() = default;

  // Expands the pill when the window "pill" exists; nothing otherwise.
  virtual void expand_pill() = 0;

  // Shows (or hides) the window "backdrop" when it exists; nothing otherwise.
  virtual void set_backdrop_shown(bool shown) = 0;

  // Looks the id up in the built-in table of web assistants and opens its web
  // address in the default browser (a failure to open is ignored). False when
  // the id names no assistant.
  virtual bool open_assistant_site(std::string_view id) = 0;

  // Posts one user notification; failures are ignored. Texts come as the
  // system writes them; the shell shows key names the platform's way.
  virtual void notify(std::string_view title, std::string_view body) = 0;

  // Emits an application event to every window; `payload_json` is one JSON
  // value. Failures are ignored.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;

  // How many standing instructions the person's own lines hold, at most `limit`.
  virtual int64_t count_standing_instructions(const std::vector<OwnLine>& lines,
                                              size_t limit) = 0;
};

}  // namespace vorn
