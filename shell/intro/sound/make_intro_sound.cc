// Writes the intro's sound, a chime of the project's own, as a WAV file
// (PCM, 16-bit, mono, 44.1 kHz: what pw-play, paplay and aplay all play).
// Two struck notes a fifth apart (E5, then B5 140 ms later), each a few soft
// harmonics dying away, 1.6 s in all. The same bytes on every build.
//
//   make_intro_sound OUT.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 1.6;

struct Note {
  double start;  // seconds
  double hz;
  double gain;
};

// One struck note at time t after its start: harmonics 1, 2 and 3, the
// higher ones fading sooner, after a 4 ms rise.
double note_at(const Note& n, double t) {
  if (t < 0) return 0;
  constexpr double kRise = 0.004;
  double rise = t < kRise ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / kRise) : 1.0;
  struct Harmonic {
    double ratio, amplitude, decay;
  };
  constexpr Harmonic kHarmonics[] = {{1.0, 1.0, 0.42}, {2.0, 0.32, 0.22}, {3.0, 0.1, 0.12}};
  double out = 0;
  for (const Harmonic& h : kHarmonics)
    out += h.amplitude * std::exp(-t / h.decay) * std::sin(2 * std::numbers::pi * n.hz * h.ratio * t);
  return n.gain * rise * out;
}

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xffff));
  put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_intro_sound OUT.wav\n");
    return 2;
  }
  const Note notes[] = {{0.0, 659.26, 0.8}, {0.14, 987.77, 0.65}};
  const int count = static_cast<int>(kSeconds * kRate);
  std::vector<double> samples(count);
  double peak = 0;
  for (int i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (const Note& n : notes) v += note_at(n, t - n.start);
    // The last 60 ms fade to silence, so the end never clicks.
    double left = kSeconds - t;
    if (left < 0.06) v *= left / 0.06;
    samples[i] = v;
    peak = std::max(peak, std::abs(v));
  }
  // Peaks at 70 % of full scale: a chime, not an alarm.
  double scale = peak > 0 ? 0.7 * 32767 / peak : 0;

  std::string pcm;
  pcm.reserve(static_cast<size_t>(count) * 2);
  for (double v : samples) put16(pcm, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * scale))));
  std::string wav = "RIFF";
  put32(wav, static_cast<uint32_t>(36 + pcm.size()));
  wav += "WAVEfmt ";
  put32(wav, 16);          // the format chunk's size
  put16(wav, 1);           // PCM
  put16(wav, 1);           // mono
  put32(wav, kRate);
  put32(wav, kRate * 2);   // bytes a second
  put16(wav, 2);           // bytes a frame
  put16(wav, 16);          // bits a sample
  wav += "data";
  put32(wav, static_cast<uint32_t>(pcm.size()));
  wav += pcm;

  // Written whole under a temporary name, then renamed: a build that stops
  // halfway leaves no short file for the next to take as done.
  std::string out = argv[1];
  std::string part = out + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    std::perror(part.c_str());
    return 1;
  }
  bool written = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
  written = std::fclose(f) == 0 && written;
  if (!written || std::rename(part.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
