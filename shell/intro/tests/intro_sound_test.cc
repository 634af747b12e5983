// The intro's sound as the build made it: a WAV file (16-bit PCM, mono,
// 44.1 kHz, what pw-play, paplay and aplay play) where the program looks for
// it, beside the programs' folder.
#include "shell/intro/intro_sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound/sound_player.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

uint32_t le(const std::string& bytes, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(IntroSound, TheBuildPutsAChimeWhereTheProgramLooks) {
  // This test program sits in the build's tests/, as vorn sits in its bin/:
  // the same folder above.
  std::vector<std::string> candidates = intro_sound_candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates[0], VORN_BUILT_INTRO_SOUND);

  std::string wav = testing::read_file(VORN_BUILT_INTRO_SOUND);
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(wav, 20, 2), 1u) << "PCM";
  EXPECT_EQ(le(wav, 22, 2), 1u) << "mono";
  EXPECT_EQ(le(wav, 24, 4), 44100u);
  EXPECT_EQ(le(wav, 34, 2), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  uint32_t bytes = le(wav, 40, 4);
  ASSERT_EQ(bytes, wav.size() - 44);
  EXPECT_EQ(bytes / 2, 44100u * 16 / 10) << "1.6 s";

  // Heard (peaks near 70 % of full scale), and ending in silence, not a click.
  int peak = 0;
  for (size_t at = 44; at + 1 < wav.size(); at += 2) peak = std::max(peak, std::abs(int16_t(le(wav, at, 2))));
  EXPECT_GT(peak, 20000);
  EXPECT_LT(peak, 24000);
  EXPECT_LT(std::abs(int16_t(le(wav, wav.size() - 2, 2))), 100);

  // Every desktop player plays it.
  std::vector<std::vector<std::string>> players = platform::sound_player_commands(candidates[0]);
  ASSERT_GE(players.size(), 3u);
  EXPECT_EQ(players[0][0], "pw-play");
  EXPECT_EQ(players[1][0], "paplay");
  EXPECT_EQ(players[2][0], "aplay");
}

}  // namespace
}  // namespace vorn::shell
