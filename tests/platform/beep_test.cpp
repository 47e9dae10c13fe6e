// The warning sound goes to the installed recorder, sound kind and tone
// intact; a tone the desktop would refuse is refused without a sound.
// Without a recorder, wave files are decoded and tones generated for the
// audio device; a machine without one logs a single line and stays silent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/beep.h"
#include "platform/debugout.h"
#include "platform/internal/sound.h"
#include "platform/msgbox.h"
#include "testing/beep_recorder.h"
#include "testing/fake_clock.h"

namespace {

namespace sound = platform::sound;

// MessageBeep and Beep land in one list in call order, told apart by the tone flag. The size check
// of 2 also proves that the refused tones, 36 just below the lowest frequency and 32768 just above
// the highest, left no record.
TEST(BeepTest, BeepsReachTheRecorderAndBadTonesAreRefused) {
  BeepRecorder beeps;
  EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
  EXPECT_TRUE(Beep(597, 500));
  EXPECT_FALSE(Beep(36, 100));
  EXPECT_FALSE(Beep(32768, 100));
  const auto calls = beeps.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].tone);
  EXPECT_EQ(calls[0].type, MB_ICONEXCLAMATION);
  EXPECT_TRUE(calls[1].tone);
  EXPECT_EQ(calls[1].frequency, 597u);
  EXPECT_EQ(calls[1].duration, 500u);
}

// Writes the low byte first, as RIFF files store numbers: Le(22050, 2) gives 0x22 0x56, since
// 22050 is 0x5622. bytes must not exceed 4, because shifting a 32-bit value by 32 or more is
// undefined.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// An odd body gets a zero byte after it so that the next chunk starts at an even offset, but the
// size field doesn't count that byte. "abc" is stored with size 3 and takes 4 bytes after its
// header.
std::string Chunk(const std::string &id, const std::string &body, uint32_t size) {
  std::string s = id + Le(size, 4) + body;
  if (body.size() & 1) s += '\0';
  return s;
}
std::string Chunk(const std::string &id, const std::string &body) {
  return Chunk(id, body, static_cast<uint32_t>(body.size()));
}

// Builds the 16 bytes of a plain PCM format header and derives the two dependent fields. For 2
// channels of 16 bits at 48000, align is 4 bytes a frame and the byte rate 192000. The division
// rounds down, so the 4-bit mono case gets an align of 0.
std::string Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  return Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) + Le(bits, 2);
}

// The RIFF size covers the four letters of "WAVE" and the chunks, but not the eight bytes of
// "RIFF" and the size itself.
std::string Wave(const std::string &chunks) { return "RIFF" + Le(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks; }

TEST(BeepTest, WaveFilesAreDecodedOrRefusedWithAReason) {
  // None of the eight bytes is zero, so building the string from a plain literal keeps them all.
  const std::string samples = "\x01\x02\x03\x04\x05\x06\x07\x08";
  // The extensible header names PCM in its sub-format's first word.
  const std::string extensible =
      Format(0xFFFE, 2, 48000, 16) + Le(22, 2) + Le(16, 2) + Le(3, 4) + Le(1, 2) + std::string(14, '\0');
  struct Case {
    const char *name;
    std::string bytes;
    bool ok;
    unsigned rate, channels, bits;
    // How many leading bytes of samples must come out. In the cut-short case the header claims
    // 4000 bytes and 7 are there; a 16-bit stereo frame takes 4, so one whole frame of 4 bytes
    // remains and 3 bytes are dropped.
    size_t dataBytes;
  } cases[] = {
      {"16-bit mono", Wave(Chunk("fmt ", Format(1, 1, 22050, 16)) + Chunk("data", samples)), true, 22050, 1, 16, 8},
      {"8-bit stereo after an odd chunk, padded",
       Wave(Chunk("LIST", "abc") + Chunk("fmt ", Format(1, 2, 11025, 8)) + Chunk("data", samples)), true, 11025, 2, 8, 8},
      {"extensible PCM", Wave(Chunk("fmt ", extensible) + Chunk("data", samples)), true, 48000, 2, 16, 8},
      {"data cut short keeps whole frames",
       Wave(Chunk("fmt ", Format(1, 2, 8000, 16)) + "data" + Le(4000, 4) + samples.substr(0, 7)), true, 8000, 2, 16, 4},
      {"not a wave file", "RIFF", false, 0, 0, 0, 0},
      {"compressed", Wave(Chunk("fmt ", Format(2, 1, 22050, 4)) + Chunk("data", samples)), false, 0, 0, 0, 0},
      {"data before the format", Wave(Chunk("data", samples) + Chunk("fmt ", Format(1, 1, 22050, 16))), false, 0, 0, 0, 0},
      {"12-bit samples", Wave(Chunk("fmt ", Format(1, 1, 22050, 12)) + Chunk("data", samples)), false, 0, 0, 0, 0},
      {"no data", Wave(Chunk("fmt ", Format(1, 1, 22050, 16))), false, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sound::Pcm pcm;
    std::string why;
    // The reason is printed when a file that should decode is refused. A mismatch ends the whole
    // test, so the cases after it don't run.
    ASSERT_EQ(sound::DecodeWave(c.bytes, pcm, why), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(pcm.rate, c.rate);
    EXPECT_EQ(pcm.channels, c.channels);
    EXPECT_EQ(pcm.bits, c.bits);
    EXPECT_EQ(pcm.data, samples.substr(0, c.dataBytes));
  }
}

// Reads 16-bit little-endian samples; i is a frame number only for mono sound. Going through
// uint8_t keeps a low byte of 0x80 or more from being sign-extended over the high byte, and the
// last cast restores the sign: bytes 0x00 0x80 give -32768.
int16_t Sample(const sound::Pcm &pcm, size_t i) {
  return static_cast<int16_t>(static_cast<uint8_t>(pcm.data[2 * i]) | static_cast<uint8_t>(pcm.data[2 * i + 1]) << 8);
}

// Counts rising zero crossings: one per period of the tone.
size_t Periods(const sound::Pcm &pcm) {
  size_t rises = 0;
  // Starts at 1 because each step compares a sample with the one before it; an empty sound gives
  // 0.
  for (size_t i = 1; i < pcm.Frames(); ++i)
    if (Sample(pcm, i - 1) < 0 && Sample(pcm, i) >= 0) ++rises;
  return rises;
}

// Gives each test a directory of its own and gathers the debug output in lines_. The output,
// device and sink are settings that outlive a test, so the destructor puts them back for the next
// one.
class SoundOutputTest : public ::testing::Test {
 protected:
  SoundOutputTest() {
    // The process id and the test's name keep test runs going on at the same time out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("kivo_sound_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The sink holds this, so it must be replaced before lock_ and lines_ are destroyed. The
    // destructor's body does that, as it runs ahead of the members' own destruction.
    previousSink_ = platform::SetDebugOutputSink([this](const std::string &line) {
      std::lock_guard guard(lock_);
      lines_.push_back(line);
    });
  }
  ~SoundOutputTest() override {
    sound::SetOutput({});
    sound::SetDevice("default");
    platform::SetDebugOutputSink(std::move(previousSink_));
    std::filesystem::remove_all(dir_);
  }
  std::string Write(const std::string &name, const std::string &bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Returns a copy taken under the lock, so the caller can look through it while further lines are
  // logged.
  std::vector<std::string> Lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

  std::filesystem::path dir_;
  std::mutex lock_;
  std::vector<std::string> lines_;
  platform::DebugOutputSink previousSink_;
};

TEST_F(SoundOutputTest, FilesAndTonesReachTheDeviceAsSamples) {
  std::vector<sound::Pcm> played;
  sound::SetOutput([&](const sound::Pcm &pcm, const std::function<bool()> &) {
    played.push_back(pcm);
    return true;
  });
  // The length is given because the bytes contain zeros; without it the string would end after the
  // first byte.
  const std::string samples("\x10\x00\x20\x00\x30\x00", 6);
  const std::string wave = Write("alarm.wav", Wave(Chunk("fmt ", Format(1, 1, 22050, 16)) + Chunk("data", samples)));
  EXPECT_TRUE(PlaySoundA(wave.c_str(), nullptr, SND_FILENAME));
  EXPECT_TRUE(Beep(597, 500));
  EXPECT_FALSE(PlaySoundA(Write("bad.wav", "RIFF").c_str(), nullptr, SND_FILENAME));
  ASSERT_EQ(played.size(), 2u);  // the synchronous calls returned after playing
  EXPECT_EQ(played[0].data, samples);
  EXPECT_EQ(played[0].rate, 22050u);
  const sound::Pcm &tone = played[1];
  // 500 ms is half a second, hence half of the rate in frames. At 597 Hz that holds 298.5 periods,
  // and the tolerance of 2 leaves room for the cut-off ones at either end.
  EXPECT_EQ(tone.Frames(), tone.rate / 2);
  EXPECT_NEAR(static_cast<double>(Periods(tone)), 597 / 2.0, 2);
  ASSERT_EQ(Lines().size(), 1u);  // the refused file says why
  EXPECT_NE(Lines()[0].find("bad.wav"), std::string::npos);
}

TEST_F(SoundOutputTest, WithoutAnAudioDeviceOneLineIsLoggedAndNothingFails) {
  ScopedFakeClock clock;  // the tone's length passes on this clock
  sound::SetOutput({});
  sound::SetDevice("kivo_no_such_device");  // ALSA itself refuses to open it
  sound::SetOutput({});                     // and the warning is due again
  // 800 one-byte mono frames at 8000 Hz last 100 ms. 8-bit wave samples are unsigned, so 0x80 is
  // the midpoint, which is silence.
  const std::string wave =
      Write("alarm.wav", Wave(Chunk("fmt ", Format(1, 1, 8000, 8)) + Chunk("data", std::string(800, '\x80'))));
  EXPECT_TRUE(PlaySoundA(wave.c_str(), nullptr, SND_FILENAME));
  EXPECT_TRUE(PlaySoundA(wave.c_str(), nullptr, SND_FILENAME));
  EXPECT_TRUE(Beep(597, 100));
  const auto lines = Lines();
  // Two files and a tone were asked for and each call succeeded, yet the warning came just once.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("无法打开音频设备"), std::string::npos);
}

}  // namespace
