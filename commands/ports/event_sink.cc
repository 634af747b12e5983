#include "commands/ports/event_sink.h"

namespace vorn::commands {

void emit_changed(EventSink& events) { events.emit("vorn:changed", "null"); }

}  // namespace vorn::commands
