/*
 * Turns the window's trace of WM_TRADE_NOTIFY messages into a growing list of notes that tests
 * search by code. Everything passes through Notes(): the waits call it while pumping messages and
 * the filters call it before they look, so blocks are copied and handed back as they are met.
 * taken_ marks how far the trace has been read, so no message is taken twice.
 */
#include "tests/plugin/session_fixture.h"

#include <cstring>

#include "plugin/tradebridge.h"
#include "testing/plugin_session.h"
#include "testing/pump.h"

namespace plugin_test {

using namespace tb;

void SessionTest::SetUp() {
  ASSERT_TRUE(link_.Attached());
  window_ = trace_.Create(WS_OVERLAPPED);
}

void SessionTest::TearDown() {
  EndSession();
  Notes();  // returns what is still queued
  for (int kind = 1; kind < kRequestKinds; ++kind) SetRequestRoutine(kind, nullptr);
  DestroyWindow(window_);
}

std::shared_ptr<Session> SessionTest::Login() { return testing_support::OpenSimSession(window_); }

bool SessionTest::WaitFor(const std::function<bool()> &condition, std::source_location where) {
  return testing_support::PumpUntil([&] {
    Notes();
    return condition();
  }, testing_support::kEventWaitMs, where);
}

bool SessionTest::WaitForCode(uint32_t code, bool text) {
  return WaitFor([&] {
    // Searches the whole history, so a matching note from before the call ends the wait at once.
    for (const auto &note : notes_)
      if (note.code == code && note.text == text) return true;
    return false;
  });
}

const std::vector<Note> &SessionTest::Notes() {
  const auto &messages = trace_.Messages();
  for (; taken_ < messages.size(); ++taken_) {
    const auto &m = messages[taken_];
    if (m.message != WM_TRADE_NOTIFY) continue;
    Note note{uint32_t(m.wParam & 0xFFFF), (m.wParam & TN_TEXT_FLAG) != 0, m.lParam, {}, {}};
    // A password change's success carries the kind, not a block; its
    // refusal carries a text block.
    const bool block = m.lParam != 0 && note.code != TN_CONNECTION_STATE && note.code != TN_EXCHANGE_STATUS &&
                       (note.code != TN_PASSWORD_CHANGED || note.text);
    if (block) {
      const char *data = reinterpret_cast<const char *>(m.lParam);
      // Text ends at its NUL, but a record may hold zero bytes anywhere, so a fixed 64 bytes are
      // taken.
      note.bytes = note.text ? std::string(data) : std::string(data, 64);
      note.raw.assign(data, kResultBlockSize);
      TraderDllFree(reinterpret_cast<void *>(m.lParam));
    }
    notes_.push_back(note);
  }
  return notes_;
}

std::vector<Note> SessionTest::NotesOf(uint32_t code) {
  std::vector<Note> out;
  for (const auto &note : Notes())
    if (note.code == code) out.push_back(note);
  return out;
}

std::vector<CKivoOrderField> SessionTest::Returns() {
  std::vector<CKivoOrderField> out;
  for (const auto &note : NotesOf(TN_ORDER_RETURN)) {
    CKivoOrderField record{};
    // Read from raw because bytes stops at 64 for a record.
    memcpy(&record, note.raw.data(), sizeof record);
    out.push_back(record);
  }
  return out;
}

namespace {

std::vector<CKivoOrderField> Only(std::vector<CKivoOrderField> returns, bool pushed) {
  // Erases the records of the other kind: with pushed true, an empty CancelText120 gives false !=
  // true and the record goes.
  std::erase_if(returns, [&](const CKivoOrderField &r) { return (r.CancelText120[0] != '\0') != pushed; });
  return returns;
}

}  // namespace

std::vector<CKivoOrderField> SessionTest::AnswerReturns() { return Only(Returns(), false); }
std::vector<CKivoOrderField> SessionTest::PushedReturns() { return Only(Returns(), true); }

}  // namespace plugin_test
