/*
 * Tests the handler entry's text, including how Exec quotes awkward paths. It checks the written,
 * present, updated and foreign outcomes in a temporary home, and where the applications folder
 * lies.
 */
#include "platform/desktop_entries/scheme_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

using vorn::testing::read_file;
using vorn::testing::TempHome;

TEST(SchemeHandler, TheEntryNamesTheProgramAndTheScheme) {
  std::string entry = scheme_handler_entry("/opt/vorn/bin/vorn");
  EXPECT_NE(entry.find("\n[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=/opt/vorn/bin/vorn %u\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/vorn;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=Vorn\n"), std::string::npos);
  // Paths with characters the Exec key reserves are quoted and escaped.
  EXPECT_NE(scheme_handler_entry("/home/a b/vorn").find("\nExec=\"/home/a b/vorn\" %u\n"), std::string::npos);
  // The path is /x/100%/$v"q/vorn: '%' is doubled, '$' and '"' each get two backslashes in the
  // file, and the C++ literal doubles every backslash again.
  EXPECT_NE(scheme_handler_entry("/x/100%/$v\"q/vorn").find("\nExec=\"/x/100%%/\\\\$v\\\\\"q/vorn\" %u\n"),
            std::string::npos);
  // The path is /x\y/vorn: one backslash becomes four in the file, so eight in the literal.
  EXPECT_NE(scheme_handler_entry("/x\\y/vorn").find("\nExec=\"/x\\\\\\\\y/vorn\" %u\n"), std::string::npos);
}

TEST(SchemeHandler, WrittenOnceRewrittenWhenMovedAndOtherFilesLeftAlone) {
  TempHome home;
  std::string dir = home.at(".local/share/applications");
  std::string path = dir + "/app.vorn.desktop.desktop";
  EXPECT_EQ(ensure_scheme_handler_entry(dir, "/a/vorn"), EntryOutcome::kWritten);
  EXPECT_EQ(read_file(path), scheme_handler_entry("/a/vorn"));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 0644 is checked because the temporary file starts at mkstemp's 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The same path again finds identical text and writes nothing.
  EXPECT_EQ(ensure_scheme_handler_entry(dir, "/a/vorn"), EntryOutcome::kPresent);
  EXPECT_EQ(ensure_scheme_handler_entry(dir, "/b/vorn"), EntryOutcome::kUpdated);
  EXPECT_EQ(read_file(path), scheme_handler_entry("/b/vorn"));

  // A valid entry without the marker line counts as foreign, and its text must come back
  // unchanged.
  home.write(".local/share/applications/app.vorn.desktop.desktop", "[Desktop Entry]\nExec=mine\n");
  EXPECT_EQ(ensure_scheme_handler_entry(dir, "/c/vorn"), EntryOutcome::kForeign);
  EXPECT_EQ(read_file(path), "[Desktop Entry]\nExec=mine\n");
}

TEST(SchemeHandler, TheApplicationsFolderFollowsTheDataHome) {
  TempHome home;
  ASSERT_TRUE(applications_dir().has_value());
  // The folder must lie under the temporary home's .local/share.
  EXPECT_EQ(*applications_dir(), home.at(".local/share/applications"));
}

}  // namespace
}  // namespace vorn::platform
