// The two marker files in the data folder that remember how far a person got:
// `intro_seen` (the intro has been shown once) and `onboarded` (onboarding is
// finished). Only a marker's existence is read; a folder of that name counts.
// Thread-safe (files only).
#pragma once

#include <optional>
#include <string>

namespace vorn::shell {

inline constexpr const char* kIntroSeenMarker = "intro_seen";
inline constexpr const char* kOnboardedMarker = "onboarded";

// The marker's path in the data folder; none when there is no data folder.
std::optional<std::string> marker_path(const std::optional<std::string>& data_dir, const char* marker);

// Whether something exists at the path (none counts as absent).
bool marker_exists(const std::optional<std::string>& path);

// Writes "1" to the path after creating its missing parent folders (0700);
// a failure, or no path, is ignored (the next launch asks again).
void write_marker(const std::optional<std::string>& path);

// The window a launch begins with: the intro on the very first launch, the
// welcome window until onboarding is finished, home afterwards.
enum class FirstWindow { kIntro, kWelcome, kHome };
FirstWindow first_window(bool onboarded, bool intro_seen);

}  // namespace vorn::shell
