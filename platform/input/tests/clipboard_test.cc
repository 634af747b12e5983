#include "platform/input/clipboard.h"

#include <gtest/gtest.h>

#include "platform/input/fake_clipboard.h"

namespace vorn::platform {
namespace {

TEST(Clipboard, FileTargetsCarryAnEncodedUri) {
  EXPECT_EQ(file_uri("/home/ana/Downloads/notes.md"), "file:///home/ana/Downloads/notes.md");
  EXPECT_EQ(file_uri("/tmp/a b#c%d?.md"), "file:///tmp/a%20b%23c%25d%3F.md");
  EXPECT_EQ(file_uri("/tmp/caf\xc3\xa9\n.md"), "file:///tmp/caf%C3%A9%0A.md");
  EXPECT_EQ(uri_list_text("/tmp/x.md"), "file:///tmp/x.md\r\n");
  EXPECT_EQ(gnome_copied_files_text("/tmp/x y.md"), "copy\nfile:///tmp/x%20y.md");
}

TEST(Clipboard, TheDoubleCountsEveryChange) {
  RecordingClipboard clipboard;
  EXPECT_EQ(clipboard.change_count(), 0);
  EXPECT_TRUE(clipboard.put_file("/tmp/a.md"));
  EXPECT_EQ(clipboard.change_count(), 1);
  clipboard.change_elsewhere();
  clipboard.refuse(true);
  EXPECT_FALSE(clipboard.put_file("/tmp/b.md"));
  EXPECT_EQ(clipboard.change_count(), 2);
  EXPECT_EQ(clipboard.files(), std::vector<std::string>{"/tmp/a.md"});
}

}  // namespace
}  // namespace vorn::platform
