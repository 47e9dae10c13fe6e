/*
 * Sends beeps, tones and wave files to an installed handler, or to the desktop and the audio
 * device when there is none. MessageBeep, Beep and BeepUnless meet in Sound, PlaySoundA and
 * PlaySoundUnless in PlayFile. The hooks for beeps, sounds and file reading share one lock; a call
 * copies its hook under the lock and runs the copy after releasing it.
 */
#include "platform/beep.h"

#include <QApplication>
#include <QMetaObject>

#include <mutex>

#include "platform/clock.h"
#include "platform/debugout.h"
#include "platform/fileapi.h"
#include "platform/internal/sound.h"

namespace {

// Held only while a hook is copied or swapped, so a running handler may itself install another one
// without deadlock.
std::mutex g_beepLock;

platform::BeepHandler &InstalledBeep() {
  static auto *handler = new platform::BeepHandler;  // lives past static destruction
  return *handler;
}

platform::SoundHandler &InstalledSound() {
  static auto *handler = new platform::SoundHandler;  // lives past static destruction
  return *handler;
}

// The beep is queued to the application's thread, so any thread may ask for it. Without a
// QApplication, as in a console program, nothing happens.
void DesktopBeep() {
  if (qobject_cast<QApplication *>(QCoreApplication::instance()))
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QApplication::beep(); }, Qt::QueuedConnection);
}

platform::sound::Reader &InstalledReader() {
  static auto *reader = new platform::sound::Reader;  // lives past static destruction
  return *reader;
}

// False when the desktop's beep sounded or no device played the tone (a
// handler or the sound device took it otherwise).
bool Sound(const platform::BeepCall &call, const std::function<bool()> &stopped = {}) {
  platform::BeepHandler handler;
  {
    std::lock_guard guard(g_beepLock);
    handler = InstalledBeep();
  }
  if (handler) {
    // A stop seen here skips the handler, yet the call still counts as taken.
    if (!stopped || !stopped()) handler(call);
    return true;
  }
  if (call.tone) {
    platform::sound::Pcm tone = platform::sound::MakeTone(call.frequency, call.duration);
    return stopped ? platform::sound::PlayUnless(std::move(tone), stopped)
                   : platform::sound::Play(std::move(tone), true);
  }
  DesktopBeep();
  return false;
}

// A wave file's bytes; false for an unreadable file or one past 64 MB.
bool ReadWholeFile(LPCSTR path, std::string &bytes) {
  platform::sound::Reader reader;
  {
    std::lock_guard guard(g_beepLock);
    reader = InstalledReader();
  }
  if (reader) return reader(path, bytes);
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  // Checked before the resize, so an oversized file costs no memory. A file of exactly 64 MB still
  // passes.
  bool ok = size != INVALID_FILE_SIZE && size <= (64u << 20);
  if (ok) {
    bytes.resize(size);
    DWORD read = 0;
    // A short read is a failure, so the decoder never sees a half-filled buffer.
    ok = ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

namespace platform {

BeepHandler SetBeepHandler(BeepHandler handler) {
  std::lock_guard guard(g_beepLock);
  // The swap leaves the old handler in the parameter, so it is returned rather than destroyed
  // under the lock.
  std::swap(InstalledBeep(), handler);
  return handler;
}

SoundHandler SetSoundHandler(SoundHandler handler) {
  std::lock_guard guard(g_beepLock);
  std::swap(InstalledSound(), handler);
  return handler;
}

namespace sound {

Reader SetReader(Reader reader) {
  std::lock_guard guard(g_beepLock);
  std::swap(InstalledReader(), reader);
  return reader;
}

}  // namespace sound

}  // namespace platform

namespace {

// A wave file, played as PlaySoundA plays it; with `stopped` (waiting only)
// not started or cut off once that says so.
BOOL PlayFile(LPCSTR sound, DWORD flags, const std::function<bool()> &stopped) {
  const DWORD attributes = GetFileAttributesA(sound);
  // Comes before the handler, so a missing file or a folder gives FALSE even when a handler is
  // installed.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  platform::SoundHandler handler;
  {
    std::lock_guard guard(g_beepLock);
    handler = InstalledSound();
  }
  if (handler) {
    handler({sound, (flags & SND_ASYNC) != 0, stopped});
    return TRUE;
  }
  std::string bytes;
  if (!ReadWholeFile(sound, bytes)) return FALSE;
  platform::sound::Pcm pcm;
  std::string why;
  if (!platform::sound::DecodeWave(bytes, pcm, why)) {
    OutputDebugStringA((std::string("sound: ") + sound + ": " + why).c_str());
    return FALSE;
  }
  // The result is not looked at: a sound that was cut off still returns TRUE.
  if (stopped) platform::sound::PlayUnless(std::move(pcm), stopped);
  else platform::sound::Play(std::move(pcm), !(flags & SND_ASYNC));
  return TRUE;
}

}  // namespace

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  if (!sound) {
    platform::sound::Stop();
    return TRUE;
  }
  return PlayFile(sound, flags, {});
}

namespace platform {

BOOL PlaySoundUnless(LPCSTR path, const std::function<bool()> &stopped) {
  // A null path fails here, while for PlaySoundA it means stop the sound playing.
  if (!path || (stopped && stopped())) return FALSE;
  return PlayFile(path, SND_FILENAME, stopped);
}

BOOL BeepUnless(DWORD frequency, DWORD duration, const std::function<bool()> &stopped) {
  if (frequency < 37 || frequency > 32767) return FALSE;
  // An early stop is a success; FALSE is kept for a frequency out of range.
  if (stopped && stopped()) return TRUE;
  Sound({true, 0, frequency, duration}, stopped);
  return TRUE;
}

}  // namespace platform

BOOL MessageBeep(UINT type) {
  Sound({false, type, 0, 0});
  return TRUE;
}

BOOL Beep(DWORD frequency, DWORD duration) {
  if (frequency < 37 || frequency > 32767) return FALSE;
  // When no device played the tone, sleeping for its length keeps the caller's timing the same as
  // with sound.
  if (!Sound({true, 0, frequency, duration})) Sleep(duration);
  return TRUE;
}
