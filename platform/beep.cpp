#include "platform/beep.h"

#include <QApplication>
#include <QMetaObject>

#include <mutex>

#include "platform/clock.h"
#include "platform/debugout.h"
#include "platform/fileapi.h"
#include "platform/internal/sound.h"

namespace {

std::mutex g_beepLock;

platform::BeepHandler &InstalledBeep() {
  static auto *handler = new platform::BeepHandler;  // lives past static destruction
  return *handler;
}

platform::SoundHandler &InstalledSound() {
  static auto *handler = new platform::SoundHandler;  // lives past static destruction
  return *handler;
}

void DesktopBeep() {
  if (qobject_cast<QApplication *>(QCoreApplication::instance()))
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QApplication::beep(); }, Qt::QueuedConnection);
}

// False when the desktop's beep sounded or no device played the tone (a
// handler or the sound device took it otherwise).
bool Sound(const platform::BeepCall &call) {
  platform::BeepHandler handler;
  {
    std::lock_guard guard(g_beepLock);
    handler = InstalledBeep();
  }
  if (handler) {
    handler(call);
    return true;
  }
  if (call.tone) return platform::sound::Play(platform::sound::MakeTone(call.frequency, call.duration), true);
  DesktopBeep();
  return false;
}

// A wave file's bytes; false for an unreadable file or one past 64 MB.
bool ReadWholeFile(LPCSTR path, std::string &bytes) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= (64u << 20);
  if (ok) {
    bytes.resize(size);
    DWORD read = 0;
    ok = ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

namespace platform {

BeepHandler SetBeepHandler(BeepHandler handler) {
  std::lock_guard guard(g_beepLock);
  std::swap(InstalledBeep(), handler);
  return handler;
}

SoundHandler SetSoundHandler(SoundHandler handler) {
  std::lock_guard guard(g_beepLock);
  std::swap(InstalledSound(), handler);
  return handler;
}

}  // namespace platform

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  if (!sound) {
    platform::sound::Stop();
    return TRUE;
  }
  if (!(flags & SND_FILENAME)) return FALSE;
  const DWORD attributes = GetFileAttributesA(sound);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  platform::SoundHandler handler;
  {
    std::lock_guard guard(g_beepLock);
    handler = InstalledSound();
  }
  if (handler) {
    handler({sound, (flags & SND_ASYNC) != 0});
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
  platform::sound::Play(std::move(pcm), !(flags & SND_ASYNC));
  return TRUE;
}

BOOL MessageBeep(UINT type) {
  Sound({false, type, 0, 0});
  return TRUE;
}

BOOL Beep(DWORD frequency, DWORD duration) {
  if (frequency < 37 || frequency > 32767) return FALSE;
  if (!Sound({true, 0, frequency, duration})) Sleep(duration);
  return TRUE;
}
