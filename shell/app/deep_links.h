// Deep links: "vorn://…" addresses the desktop hands to the application (the
// browser's sign-in return "vorn://auth…"). A later start of the program with
// addresses as arguments passes them to the running one, which forwards them
// to the pages as the event "deep-link". Only valid addresses of the `vorn`
// scheme ever get that far. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

// The address in its normal form (the scheme in lower case) when it is a
// valid absolute address of the `vorn` scheme: a scheme of letters, digits,
// '+', '-', '.', then ':' and a non-empty rest without blanks, control
// characters or broken %-escapes; none otherwise.
std::optional<std::string> normal_vorn_url(std::string_view text);

// The deep links a start carries: its arguments that are addresses (a scheme
// of letters, digits, '+', '-', '.', then ':'), in order and in their normal
// form. Arguments without a scheme (options, file names) are no links and are
// left out. A list holding one address that is not a valid `vorn` one
// forwards nothing: none.
std::optional<std::vector<std::string>> deep_links_in_arguments(const std::vector<std::string>& args);

// The payload of the in-app event "deep-link://new-url" (a JSON array of
// address texts, leading blanks allowed) read into the addresses to forward,
// each in its normal form. Anything else, or one element that is not a
// valid `vorn` address, forwards nothing.
std::optional<std::vector<std::string>> read_new_url_payload(std::string_view payload);

// Holds the deep links back until the page that reads them listens: the
// welcome page of someone who finished onboarding is made only when a link
// comes, and one still loading would miss it. Not thread-safe.
class DeepLinkGate {
 public:
  // The links to send now: this payload once the page listens, none before
  // (it waits, after any that came earlier).
  std::optional<std::string> arrived(std::string payload);
  // The page listens from now on: the payloads that waited, in the order
  // they came.
  std::vector<std::string> listening();
  bool open() const { return listening_; }

 private:
  bool listening_ = false;
  std::vector<std::string> waiting_;
};

}  // namespace vorn::shell
