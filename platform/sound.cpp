/*
 * Decodes PCM wave files and makes tones as sample buffers, and plays them one at a time on a
 * background thread. The free functions hand a buffer to the one Player, which numbers each
 * request it accepts. Its thread takes the newest request and tells the playing code to stop once
 * a newer number appears. Samples go to the installed Output or, without one, to ALSA. A lock
 * guards what the callers and the thread share, and it is released while a sound plays.
 */
#include "platform/internal/sound.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include "platform/debugout.h"

namespace platform::sound {

namespace {

// Builds the value from the highest byte down, so 44 AC 00 00 gives 0xAC44, or 44100. The caller
// must make sure that four bytes are there; the unsigned cast prevents sign extension.
uint32_t Le32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

uint16_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

// Walks the chunks until it reaches the samples, skipping kinds it doesn't know. out is written
// only on success and why only on failure.
bool DecodeWave(std::string_view bytes, Pcm &out, std::string &why) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    why = "not a RIFF/WAVE file";
    return false;
  }
  bool haveFormat = false;
  Pcm pcm;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const size_t size = Le32(bytes, at + 4);
    const size_t body = at + 8;
    const size_t left = bytes.size() - body;
    if (id == "fmt ") {
      if (size < 16 || left < 16) {
        why = "format chunk too short";
        return false;
      }
      uint16_t tag = Le16(bytes, body);
      if (tag == kFormatExtensible && size >= 40 && left >= 40) tag = Le16(bytes, body + 24);  // the sub-format's first word
      pcm.channels = Le16(bytes, body + 2);
      pcm.rate = Le32(bytes, body + 4);
      pcm.bits = Le16(bytes, body + 14);
      if (tag != kFormatPcm) {
        why = "compressed wave data (format " + std::to_string(tag) + ")";
        return false;
      }
      if (pcm.channels < 1 || pcm.channels > 8 || pcm.rate < 1000 || pcm.rate > 384000 ||
          (pcm.bits != 8 && pcm.bits != 16 && pcm.bits != 24 && pcm.bits != 32)) {
        why = "unplayable wave format";
        return false;
      }
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) {
        why = "data before the format chunk";
        return false;
      }
      // Never zero, because the format checks guarantee at least one channel and 8 bits. Stereo at
      // 16 bits gives 4 bytes.
      const size_t frame = pcm.channels * pcm.bits / 8;
      // A file cut short still plays what it holds, rounded down to whole frames: 10 bytes in
      // 4-byte frames give 8.
      const size_t taken = std::min(size, left) / frame * frame;
      pcm.data.assign(bytes.substr(body, taken));
      out = std::move(pcm);
      return true;
    }
    if (size > left) break;
    // Chunks are padded to an even length: a body at 20 with size 5 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  why = haveFormat ? "no data chunk" : "no format chunk";
  return false;
}

Pcm MakeTone(unsigned frequency, unsigned durationMs) {
  Pcm pcm;
  pcm.rate = 44100;
  pcm.channels = 1;
  pcm.bits = 16;
  // Widened before multiplying, since 44100 times a duration of about 98 seconds in ms no longer
  // fits in 32 bits. 100 ms gives 4410 frames.
  const size_t frames = static_cast<size_t>(pcm.rate) * durationMs / 1000;
  // Half the length is the limit, so the two fades of a very short tone don't overlap. Normally
  // this is 220 frames.
  const size_t fade = std::min<size_t>(pcm.rate * 5 / 1000, frames / 2);  // 5 ms each end
  pcm.data.resize(frames * 2);
  const double step = 2 * std::numbers::pi * frequency / pcm.rate;
  for (size_t i = 0; i < frames; ++i) {
    double gain = 0.5;
    // The ramps run from and to zero, because a sudden start or end is heard as a click. With a
    // fade of 0 neither branch is taken, so nothing divides by zero.
    if (i < fade) gain *= static_cast<double>(i) / fade;
    else if (frames - i <= fade) gain *= static_cast<double>(frames - i - 1) / fade;
    const auto sample = static_cast<int16_t>(std::lround(32767 * gain * std::sin(step * static_cast<double>(i))));
    pcm.data[2 * i] = static_cast<char>(sample & 0xFF);
    pcm.data[2 * i + 1] = static_cast<char>((sample >> 8) & 0xFF);
  }
  return pcm;
}

namespace {

void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

// 8-bit wave samples are unsigned and wider ones signed. 24-bit samples are packed in three bytes,
// which S24_3LE means.
snd_pcm_format_t AlsaFormat(unsigned bits) {
  switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    default: return SND_PCM_FORMAT_S32_LE;
  }
}

// Writes the samples to an ALSA device in slices of about 50 ms, so that a
// newer sound cuts in quickly.
bool AlsaPlay(const std::string &device, const Pcm &pcm, const std::function<bool()> &cancelled) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsa); });  // ALSA would print to stderr
  snd_pcm_t *handle = nullptr;
  // Opened without waiting: a device another program holds fails at once
  // instead of holding a caller of a synchronous sound until it is free.
  if (snd_pcm_open(&handle, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    snd_config_update_free_global();
    return false;
  }
  snd_pcm_nonblock(handle, 0);  // the writes below wait for room
  // The last two arguments allow ALSA to resample and ask for a latency of 200000 microseconds.
  bool ok = snd_pcm_set_params(handle, AlsaFormat(pcm.bits), SND_PCM_ACCESS_RW_INTERLEAVED, pcm.channels, pcm.rate,
                               1, 200000) >= 0;
  const size_t frameBytes = pcm.channels * pcm.bits / 8;
  const size_t slice = std::max<size_t>(pcm.rate / 20, 1);
  size_t done = 0;
  const size_t frames = pcm.Frames();
  while (ok && done < frames && !cancelled()) {
    const size_t count = std::min(slice, frames - done);
    snd_pcm_sframes_t wrote = snd_pcm_writei(handle, pcm.data.data() + done * frameBytes, count);
    // After a successful recovery wrote is 0, so done stays put and the same slice is written
    // again.
    if (wrote < 0) wrote = snd_pcm_recover(handle, static_cast<int>(wrote), 1);
    if (wrote < 0) break;
    done += static_cast<size_t>(wrote);
  }
  // Draining waits until the buffered samples have sounded; dropping discards them, so a cancelled
  // sound ends at once.
  if (ok && !cancelled()) snd_pcm_drain(handle);
  else snd_pcm_drop(handle);
  snd_pcm_close(handle);
  snd_config_update_free_global();
  return ok;
}

// One thread plays one sound at a time; a new sound or a stop cuts the
// current one. It lives for the process.
class Player {
 public:
  // A `stopped` is kept only while its caller waits (`wait` set).
  bool Play(std::optional<Pcm> pcm, bool wait, const std::function<bool()> &stopped = {}) {
    std::unique_lock lock(lock_);
    if (!pcm && !thread_.joinable()) return true;  // nothing has played: nothing to stop
    if (stopped && stopped()) return true;        // stopped before it started
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    // The request's number, used below to wait for its end. A pending sound that hasn't started is
    // simply replaced, and an empty pcm is a stop.
    const uint64_t mine = ++requested_;
    next_ = std::move(pcm);
    nextStopped_ = stopped;
    wake_.notify_all();
    if (!wait) return true;
    ended_.wait(lock, [&] { return finished_ >= mine; });
    // When a newer request has already finished, lastOk_ belongs to that one, so this replaced
    // sound counts as played.
    return lastOk_ || finished_ > mine;
  }

  Output SetOutput(Output output) {
    std::lock_guard guard(lock_);
    std::swap(output_, output);
    // A failure of the new output is reported again, once.
    warned_ = false;
    return output;
  }

  void SetDevice(std::string name) {
    std::lock_guard guard(lock_);
    device_ = std::move(name);
  }

 private:
  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [&] { return requested_ > finished_; });
      // Takes the newest number, so requests replaced meanwhile finish together with it.
      const uint64_t mine = requested_;
      std::optional<Pcm> pcm = std::move(next_);
      // Moving out of an optional leaves it engaged, so it is emptied by hand.
      next_.reset();
      const std::function<bool()> stopped = std::move(nextStopped_);
      nextStopped_ = nullptr;
      // Copies let SetOutput and SetDevice change the members during playback; the change applies
      // from the next sound.
      Output output = output_;
      const std::string device = device_;
      lock.unlock();
      bool ok = true;
      if (pcm && pcm->Frames()) {
        const auto cancelled = [&] { return requested_.load() != mine || (stopped && stopped()); };
        ok = output ? output(*pcm, cancelled) : AlsaPlay(device, *pcm, cancelled);
      }
      lock.lock();
      if (!ok && !warned_) {
        warned_ = true;
        lock.unlock();
        OutputDebugStringA(("声音: 无法打开音频设备（" + device + "），提示音不会发声。").c_str());
        lock.lock();
      }
      lastOk_ = ok;
      finished_ = mine;
      ended_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, ended_;
  std::thread thread_;
  // Changed under lock_, but atomic because the cancel test reads it during playback without the
  // lock.
  std::atomic<uint64_t> requested_{0};
  uint64_t finished_ = 0;
  std::optional<Pcm> next_;
  std::function<bool()> nextStopped_;
  bool lastOk_ = true;
  bool warned_ = false;
  Output output_;
  std::string device_ = "default";
};

Player &ThePlayer() {
  static auto *player = new Player;  // its thread outlives static destruction
  return *player;
}

}  // namespace

Output SetOutput(Output output) { return ThePlayer().SetOutput(std::move(output)); }
void SetDevice(std::string name) { ThePlayer().SetDevice(std::move(name)); }
bool Play(Pcm pcm, bool wait) { return ThePlayer().Play(std::move(pcm), wait); }
// Always waits, so whatever stopped refers to stays alive in the caller while the thread may call
// it.
bool PlayUnless(Pcm pcm, const std::function<bool()> &stopped) {
  return ThePlayer().Play(std::move(pcm), true, stopped);
}
void Stop() { ThePlayer().Play(std::nullopt, false); }

}  // namespace platform::sound
