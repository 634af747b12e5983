// Test support: the transcript limits lowered for one test and put back
// after it, so that small files show what large ones do.
#pragma once

#include "capture/transcripts/transcript_file.h"

namespace vorn::testing {

class LoweredLimits {
 public:
  explicit LoweredLimits(TranscriptLimits limits) : was_(transcript_limits()) {
    set_transcript_limits(limits);
  }
  ~LoweredLimits() { set_transcript_limits(was_); }
  LoweredLimits(const LoweredLimits&) = delete;
  LoweredLimits& operator=(const LoweredLimits&) = delete;

 private:
  TranscriptLimits was_;
};

}  // namespace vorn::testing
