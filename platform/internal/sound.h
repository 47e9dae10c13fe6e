// The sound output behind PlaySoundA and Beep when no handler takes the call:
// wave files are decoded here, tones are generated here, and one player
// thread hands the samples to the machine's audio device through ALSA.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::sound {

// Interleaved PCM samples as the device takes them.
struct Pcm {
  unsigned rate = 0;      // frames per second
  unsigned channels = 0;  // 1..8
  unsigned bits = 0;      // 8 (unsigned), 16, 24 (packed) or 32 (signed, little-endian)
  std::string data;       // whole frames only
  size_t Frames() const { return channels && bits ? data.size() / (channels * bits / 8) : 0; }
};

// Reads a RIFF/WAVE file's bytes. Only uncompressed PCM is taken; a data
// chunk cut short keeps its whole frames. False with the reason otherwise.
bool DecodeWave(std::string_view bytes, Pcm &out, std::string &why);

// A sine tone of 16-bit mono samples, faded in and out over a few
// milliseconds so that it starts and ends without a click.
Pcm MakeTone(unsigned frequency, unsigned durationMs);

// Plays samples to the end unless `cancelled` turns true; false when no
// device could be opened. It runs on the player's thread.
using Output = std::function<bool(const Pcm &, const std::function<bool()> &cancelled)>;
// Installs an output (an empty one puts the ALSA device back) and returns
// the one before.
Output SetOutput(Output output);
// The ALSA device name the default output opens ("default" unless changed).
void SetDevice(std::string name);

// Stops what is playing and plays `pcm`; with `wait`, returns when it has
// ended. False when no device could be opened (logged once per process).
bool Play(Pcm pcm, bool wait);
// The same, waiting, for a caller that another thread may stop at any
// time: `stopped` is asked before the samples start and while they play,
// on the player's thread; once it says true they never start or are cut.
bool PlayUnless(Pcm pcm, const std::function<bool()> &stopped);
// Stops what is playing.
void Stop();

// Reads a sound file's bytes; false for a file that can't be read. A test
// seam: empty, the file is read from the disk (up to 64 MB).
using Reader = std::function<bool(const std::string &path, std::string &bytes)>;
// Installs a reader and returns the one before.
Reader SetReader(Reader reader);

}  // namespace platform::sound
