// The assistant window on a real display with real WebKit, on loopback pages
// standing in for the assistants' sites: it is made once and reused, reads
// the conversation through its capture channel (only from its assistant's
// host, never from the page's own scripts), carries texts into message
// boxes, and keeps its website data across restarts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/launch/fake_url_opener.h"
#include "shell/assistants/assistant_window.h"
#include "shell/assistants/desktop_assistant_window.h"
#include "shell/assistants/page_scripts.h"
#include "shell/tests/view_script.h"
#include "tests/support/fake_backend.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

// A conversation page shaped like ChatGPT's: the turns arrive after the
// page has loaded, as they do on the real site.
constexpr const char* kChatPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Trip to Lisbon - ChatGPT</title></head>
<body><main id="thread"></main>
<form><textarea id="prompt-textarea" style="width:600px;height:60px"></textarea></form>
<script>
setTimeout(() => {
  document.getElementById('thread').innerHTML =
    '<div data-message-author-role="user">Plan three days in Lisbon</div>' +
    '<div data-message-author-role="assistant">Day one: Alfama and the castle.</div>';
}, 50);
</script></body></html>)";

constexpr const char* kEditorPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Gemini</title></head>
<body><rich-textarea><div contenteditable="true" style="width:600px;min-height:40px;white-space:pre-wrap"></div></rich-textarea>
<a id="out" href="https://elsewhere.example/" target="_blank">link</a>
</body></html>)";

constexpr const char* kCookiePage = R"(<!doctype html><html><head><title>c</title></head><body>c</body></html>)";

class AssistantWindowTest : public ::testing::Test {
 protected:
  // One application for the suite (a program of its own): a second
  // application registered in one process finds the first one's objects
  // still on the session bus.
  static void SetUpTestSuite() {
    gdk_set_allowed_backends("x11");
    display_ok = gtk_init_check(nullptr, nullptr);
    if (!display_ok) return;
    app = gtk_application_new("app.vorn.assistant-window-test", G_APPLICATION_NON_UNIQUE);
    if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) g_clear_object(&app);
  }

  static void TearDownTestSuite() { g_clear_object(&app); }

  void SetUp() override {
    if (!display_ok) GTEST_SKIP() << "no X11 display";
    ASSERT_NE(app, nullptr) << "the application could not be registered";
    std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html; charset=utf-8"}};
    site.answer("GET", "/c/6650f0c2-trip", testing::FakeReply(200, kChatPage, html));
    site.answer("GET", "/app", testing::FakeReply(200, kEditorPage, html));
    site.answer("GET", "/cookie", testing::FakeReply(200, kCookiePage,
                                                     {{"Content-Type", "text/html"},
                                                      {"Set-Cookie", "session=kept; Max-Age=86400; Path=/"}}));
    assistants = builtin_web_assistants();
    // ChatGPT on 127.0.0.1, Gemini on localhost: two hosts of one server.
    map("chatgpt", site.origin() + "/c/6650f0c2-trip");
    map("gemini", "http://localhost:" + std::to_string(site.port()) + "/app");
    window = make_window();
  }

  void TearDown() override {
    window.reset();
    spin_for(100);
  }

  void map(const char* id, const std::string& address) {
    for (WebAssistant& a : assistants) {
      if (a.id != id) continue;
      a.address = address;
      a.hosts = {address.find("localhost") != std::string::npos ? "localhost" : "127.0.0.1"};
      a.scheme = "http";
    }
  }

  std::unique_ptr<DesktopAssistantWindow> make_window() {
    auto w = std::make_unique<DesktopAssistantWindow>(app, home.at("data/assistant-web"), browser);
    w->on_page([this](Conversation page) { pages.push_back(std::move(page)); });
    return w;
  }

  bool loaded(const std::string& url_part) {
    return run_until([&] {
      const char* uri = window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;
      return uri && std::string(uri).find(url_part) != std::string::npos &&
             !webkit_web_view_is_loading(window->view());
    });
  }

  static inline bool display_ok = false;
  static inline GtkApplication* app = nullptr;
  testing::TempHome home;
  testing::FakeBackend site;
  platform::RecordingUrlOpener browser;
  std::vector<WebAssistant> assistants;
  std::vector<Conversation> pages;
  std::unique_ptr<DesktopAssistantWindow> window;
};

TEST_F(AssistantWindowTest, ReadsTheConversationOfItsAssistantOnly) {
  ASSERT_TRUE(open_assistant_window(*window, assistants, "chatgpt"));
  ASSERT_NE(window->window(), nullptr);
  EXPECT_STREQ(gtk_window_get_role(window->window()), "assistant");
  EXPECT_STREQ(gtk_window_get_title(window->window()), "ChatGPT");
  ASSERT_TRUE(loaded("/c/6650f0c2-trip"));
  WebKitWebView* view = window->view();
  EXPECT_EQ(eval(view, "navigator.userAgent"), kAssistantUserAgent);

  // After the page has been quiet for 4 s, one page arrives.
  ASSERT_TRUE(run_until([&] { return !pages.empty(); }));
  EXPECT_EQ(pages[0].source, "chatgpt");
  EXPECT_EQ(pages[0].title, "Trip to Lisbon - ChatGPT");
  EXPECT_EQ(pages[0].url, site.origin() + "/c/6650f0c2-trip");
  EXPECT_EQ(pages[0].text, "You:\nPlan three days in Lisbon\n\nAssistant:\nDay one: Alfama and the castle.");

  // The page's own scripts cannot reach the channel, nor fake a page.
  EXPECT_EQ(eval(view, "typeof (window.webkit && window.webkit.messageHandlers.vornCapture)"), "undefined");
  EXPECT_EQ(eval(view, "typeof window.webkit.messageHandlers.vornCapture", kCaptureWorld), "object");

  // A page on another host in the same window is not read.
  size_t before = pages.size();
  std::string elsewhere = "http://localhost:" + std::to_string(site.port()) + "/c/6650f0c2-trip";
  webkit_web_view_load_uri(view, elsewhere.c_str());
  ASSERT_TRUE(loaded("localhost"));
  eval(view, "document.body.appendChild(document.createElement('p')).textContent = 'more'");
  spin_for(6000);
  EXPECT_EQ(pages.size(), before);
}

TEST_F(AssistantWindowTest, OneWindowReusedAndNavigatedForAnotherAssistant) {
  ASSERT_TRUE(open_assistant_window(*window, assistants, "chatgpt"));
  GtkWindow* first = window->window();
  ASSERT_TRUE(loaded("/c/6650f0c2-trip"));
  ASSERT_TRUE(open_assistant_window(*window, assistants, "gemini"));
  EXPECT_EQ(window->window(), first);
  EXPECT_STREQ(gtk_window_get_title(first), "Gemini");
  ASSERT_TRUE(loaded("localhost"));
  EXPECT_EQ(std::string(webkit_web_view_get_uri(window->view())), assistants[2].address);
  // The capture script was rebuilt for the assistant the window shows now.
  EXPECT_EQ(eval(window->view(), "document.querySelectorAll('rich-textarea').length"), 1);

  // A link that asks for a new window goes to the person's browser.
  eval(window->view(), "document.getElementById('out').click()");
  ASSERT_TRUE(run_until([&] { return !browser.opened().empty(); }));
  EXPECT_EQ(browser.opened()[0], "https://elsewhere.example/");

  // A sign-in popup becomes a navigation of the page itself.
  std::string signin = site.origin() + "/c/6650f0c2-trip";
  EXPECT_EQ(eval(window->view(), "window.open('" + signin + "').location.href"), signin);
  ASSERT_TRUE(loaded("127.0.0.1"));

  // Closed by the person, it is made again on the next opening.
  window->close();
  EXPECT_FALSE(window->exists());
  ASSERT_TRUE(open_assistant_window(*window, assistants, "gemini"));
  EXPECT_TRUE(window->exists());
}

TEST_F(AssistantWindowTest, CarriesTextsArrivingUnchanged) {
  const std::string text = "He said \"go\" and 'stay'\\ then C:\\path\n\nLine three\ttabbed </script>";
  // Carried while the window is still being made: the text waits for the page.
  ASSERT_TRUE(carry_into_assistant_window(*window, assistants, "chatgpt", text));
  ASSERT_TRUE(loaded("/c/6650f0c2-trip"));
  ASSERT_TRUE(run_until([&] { return eval(window->view(), "document.getElementById('prompt-textarea').value") != ""; }));
  EXPECT_EQ(eval(window->view(), "document.getElementById('prompt-textarea').value"), text);

  ASSERT_TRUE(carry_into_assistant_window(*window, assistants, "gemini", text));
  ASSERT_TRUE(loaded("localhost"));
  ASSERT_TRUE(
      run_until([&] { return eval(window->view(), "document.querySelector('[contenteditable]').innerText") != ""; }));
  // An editor keeps white space as typed (pre-wrap); WebKit's editing ends
  // a block with a line-break placeholder, which is no part of the text.
  EXPECT_EQ(eval(window->view(), "document.querySelector('[contenteditable]').innerText.replace(/\\n$/, '')"), text);
}

TEST_F(AssistantWindowTest, WebsiteDataSurvivesARestart) {
  map("grok", site.origin() + "/cookie");
  ASSERT_TRUE(open_assistant_window(*window, assistants, "grok"));
  ASSERT_TRUE(loaded("/cookie"));
  EXPECT_EQ(eval(window->view(), "document.cookie"), "session=kept");
  window.reset();
  // The network process writes the cookie store (a database, whose pages
  // hold the value as it is) on its own time.
  std::string store = home.at("data/assistant-web/cookies.sqlite");
  ASSERT_TRUE(run_until([&] {
    return (testing::read_file(store) + testing::read_file(store + "-wal")).find("kept") != std::string::npos;
  }));

  window = make_window();
  site.answer("GET", "/cookie", testing::FakeReply(200, kCookiePage, {{"Content-Type", "text/html"}}));
  ASSERT_TRUE(open_assistant_window(*window, assistants, "grok"));
  ASSERT_TRUE(loaded("/cookie"));
  EXPECT_EQ(eval(window->view(), "document.cookie"), "session=kept");
  bool second_request_sent_it = false;
  for (const testing::RecordedRequest& r : site.requests()) {
    if (r.target == "/cookie" && r.header("Cookie") == "session=kept") second_request_sent_it = true;
  }
  EXPECT_TRUE(second_request_sent_it);
}

}  // namespace
}  // namespace vorn::shell
