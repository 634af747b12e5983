/*
 * Checks that markers match anywhere in a text and only in their exact case.
 */
#include "recall/text/machine_text.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(MachineText, MarkersAnywhereCaseSensitive) {
  EXPECT_TRUE(is_machine_text("ok <system-reminder>x</system-reminder>"));
  EXPECT_TRUE(is_machine_text("# What I am working on\n- a"));
  EXPECT_FALSE(is_machine_text("<SYSTEM-REMINDER>"));
  // The lower-case "contents of" here lacks the marker's "/" and its capital.
  EXPECT_FALSE(is_machine_text("an ordinary question about contents of files"));
}

}  // namespace
}  // namespace vorn
