// The warning sound. Every call goes through one process-wide handler when
// one is installed (tests install a recorder); otherwise wave files and tones
// play on the machine's audio device, and MessageBeep sounds the desktop's
// beep when a Qt application exists. Without an audio device, one line of
// debug output says so and the calls succeed silently.
#pragma once

#include <functional>
#include <string>

#include "platform/windef.h"

namespace platform {

struct BeepCall {
  bool tone;        // Beep (a tone) rather than MessageBeep (a sound kind)
  UINT type;        // MessageBeep's kind: MB_OK, MB_ICONHAND, ... or 0xFFFFFFFF
  DWORD frequency;  // Beep's tone, in hertz
  DWORD duration;   // and length, in milliseconds
};
using BeepHandler = std::function<void(const BeepCall &)>;

// Installs a handler (an empty one puts the desktop's beep back) and returns
// the one installed before. The handler runs on the calling thread.
BeepHandler SetBeepHandler(BeepHandler handler);

// A sound file played by PlaySoundA, as a handler sees it.
struct SoundCall {
  std::string path;
  bool async;  // the caller did not wait for the end
  // PlaySoundUnless's question; empty for PlaySoundA.
  std::function<bool()> stopped = {};
};
using SoundHandler = std::function<void(const SoundCall &)>;

// Installs the handler of PlaySoundA (an empty one puts the audio device
// back) and returns the one installed before. It runs on the calling thread.
SoundHandler SetSoundHandler(SoundHandler handler);

// A sound of a thread that another thread may stop at any time. As
// PlaySoundA(path, nullptr, SND_FILENAME) and Beep, waiting for the end,
// but `stopped` is asked once the file has been read and while the sound
// plays: once it says true, the sound never starts or is cut off. So a stop
// that comes while a long file is still being read is not lost. `stopped`
// runs on another thread and must not block.
BOOL PlaySoundUnless(LPCSTR path, const std::function<bool()> &stopped);
BOOL BeepUnless(DWORD frequency, DWORD duration, const std::function<bool()> &stopped);

}  // namespace platform

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_FILENAME = 0x00020000;

// Plays a wave file (SND_FILENAME), synchronously unless SND_ASYNC is given,
// cutting off the sound playing before. A handler takes the call when one is
// installed; otherwise the file is decoded and played. FALSE when the file
// does not exist or is no uncompressed wave file; a null name stops the
// sound playing and succeeds.
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);

BOOL MessageBeep(UINT type);
// Plays a generated tone; returns when it has ended (at once when a handler
// is installed).
// Fails for a frequency outside 37..32767 hertz, as the desktop refuses it.
BOOL Beep(DWORD frequency, DWORD duration);
