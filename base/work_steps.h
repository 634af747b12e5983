// Named steps of long work on the index (an indexing pass, the full-text merge
// after it), so that a test can stop a program at one exactly, as a kill or a
// power cut would: the order of the writes around a step varies from run to
// run (another connection's checkpoints, threads reading ahead), the step
// does not. Each piece of work names its steps in its own header. Reaching a
// step does nothing unless the program set a watcher (the test tool does,
// when asked to stop at one).
//
// Thread-safe: steps may be reached on any thread; the watcher is set once,
// before the work starts, and called on the thread that reached the step.
#pragma once

#include <string_view>

namespace vorn {

using StepWatcher = void (*)(std::string_view step);

// From now on, `watcher` is told of every step reached (nullptr: none).
void watch_steps(StepWatcher watcher);

// The work reached `step`.
void reach_step(std::string_view step);

}  // namespace vorn
