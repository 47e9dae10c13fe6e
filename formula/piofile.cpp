// Writing and reading indicator export files.
#include "formula/piofile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/desenc.h"
#include "core/eautolock.h"
#include "core/efile.h"
#include "core/emem.h"
#include "formula/indexrecord.h"
#include "formula/lexer.h"
#include "platform/msgbox.h"

namespace {

// The array holds eight characters and no terminator, so sizeof gives exactly the bytes that the
// header is built from and that the import compares.
const char kPioMagic[8] = {'P', 'i', 'O', 'u', 't', 'p', 'r', 't'};
constexpr uint32_t kVersion = 1;
// The parameter records go by the in-memory size of CKvIndexParam, so changing that struct changes
// the file format and older exports no longer line up.
constexpr uint32_t kPioParamSize = sizeof(CKvIndexParam);
// One less than the 512 bytes the description field must have, because the terminator goes to
// index 511 at most.
constexpr uint32_t kDescriptionKept = 511;

const char kExportOpenFailed[] = "导出指标时出现错误：打开文件失败。  ";
const char kExportWriteFailed[] = "导出指标时出现错误：无法写入文件。  ";
const char kExportCipherFailed[] = "导出指标时出现错误：写入文件失败。  ";
const char kImportNotDeciphered[] = "导入时出现错误，可能是文件格式不正确。  ";
const char kImportNotOpened[] = "导入时出现错误，无法读取文件。  ";
const char kImportWrongMagic[] = "指标导出文件格式不正确。  ";
const char kImportTooNew[] = "指标导出文件版本太新，无法识别。请下载使用最新版本的行情软件。  ";

void ShowPioError(const char *text) { MessageBoxA(nullptr, text, "错误", MB_ICONERROR | MB_TOPMOST); }

bool NameIsOneOf(const char *name, std::initializer_list<const char *> names) {
  if (!name) return false;
  // At most 16 bytes are looked at, so a name field filled to its end without a terminator is not
  // read past.
  const int length = int(strnlen(name, 16));
  for (const char *n : names)
    if (indexlex::SameName(name, length, n)) return true;
  return false;
}

// Closes the staging file, deletes it and lets the lock go.
void CloseExport(IndexExportFile &out) {
  // The handle goes first, since Windows does not delete a file held open without delete sharing,
  // and the lock goes last, since the staging file is shared under it. Each member is reset as it
  // is released, so a second call, such as the destructor's after a finished export, does nothing.
  if (out.file != INVALID_HANDLE_VALUE) {
    CloseHandle(out.file);
    out.file = INVALID_HANDLE_VALUE;
  }
  if (!out.staging.empty()) {
    DeleteFileA(out.staging.c_str());
    out.staging.clear();
  }
  // A critical section must be left by the thread that entered it, so an export has to be finished
  // or dropped on the thread that created it.
  if (out.lock) {
    LeaveCriticalSection(out.lock);
    out.lock = nullptr;
  }
}

bool Fail(IndexExportFile &out, const char *message) {
  // Closing comes before the message so that the library's lock is not held while the box waits
  // for the user. The failed flag then makes later writes return false without another box.
  CloseExport(out);
  out.failed = true;
  ShowPioError(message);
  return false;
}

bool Write(IndexExportFile &out, const std::string &bytes) {
  if (out.failed || out.file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure too, since a record cut in the middle would misalign
  // everything after it.
  if (!WriteFile(out.file, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size())
    return Fail(out, kExportWriteFailed);
  return true;
}

// Sets a formula's text as it is, without compiling it.
bool SetText(CKvIndex &formula, const std::string &text) {
  // The new buffer is obtained before the old text is freed, so a failed allocation leaves the
  // formula with the text it had.
  auto *buffer = static_cast<char *>(Malloc(int32_t(text.size() + 1)));
  if (!buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  Free(formula.formulaText);
  formula.formulaText = buffer;
  return true;
}

enum class RecordRead { kRead, kShort };

// One formula record after its marker byte, into a new formula. The
// lengths are bounded by their fields and by the bytes left: a description
// past 511 bytes is cut and the rest skipped, parameters past 16 are read
// past, and a length that runs past the end (a negative one does) makes the
// record short.
RecordRead ReadFormula(IndexPlainReader &r, CKvIndex &scratch) {
  if (!r.Bytes(scratch.name, sizeof scratch.name) || !r.Bytes(scratch.password, sizeof scratch.password))
    return RecordRead::kShort;
  // The file may fill these fixed fields to the last byte, so a terminator is forced before they
  // are used as strings.
  scratch.name[sizeof scratch.name - 1] = 0;
  scratch.password[sizeof scratch.password - 1] = 0;

  const char *description, *text, *notes;
  uint32_t descriptionLength, paramCount, textLength, notesLength, flags;
  if (!r.Span(description, descriptionLength)) return RecordRead::kShort;
  // For a length of 600, 511 bytes are kept and the terminator lands at index 511.
  const size_t kept = std::min<size_t>(descriptionLength, kDescriptionKept);
  std::memcpy(scratch.description, description, kept);
  scratch.description[kept] = 0;

  // The count is checked by division because a multiplication could overflow. With 200 bytes left
  // and 72-byte records, 200 / 72 is 2, so a count of 3 is refused.
  if (!r.U32(paramCount) || paramCount > r.Left() / kPioParamSize) return RecordRead::kShort;
  for (uint32_t i = 0; i < paramCount; ++i) {
    CKvIndexParam param;
    // The result needs no test, as the count check has shown that these bytes are there.
    r.Bytes(&param, kPioParamSize);
    param.name[sizeof param.name - 1] = 0;
    scratch.AddParam(param);  // a repeated name or a 17th parameter is dropped
  }
  if (!r.Span(text, textLength) || !r.Span(notes, notesLength) || !r.U32(flags)) return RecordRead::kShort;

  // The text is kept whole and upper-cased the way the compiler stores it,
  // whether or not our compiler takes it: a formula is never lost on the
  // way in. It is compiled when a chart uses it.
  std::string source(text, textLength);
  // Cuts the text at an embedded NUL, since the formula keeps it as a C string.
  source.resize(strnlen(source.c_str(), source.size()));
  // The pointer leads into source itself, so upper-casing changes that string in place and leading
  // comments keep their case.
  char *body = const_cast<char *>(indexlex::SkipBlanksAndComments(source.data()));
  indexlex::UpperCase(body);
  // A failed allocation is reported like a short record, which ends the import and keeps the
  // formulas already taken.
  if (!SetText(scratch, source)) return RecordRead::kShort;
  // The notes in the reader's buffer have no terminator of their own, so they are measured within
  // their length and copied into a string first.
  if (notesLength) scratch.SetUsageNotes(std::string(notes, strnlen(notes, notesLength)).c_str());
  scratch.flags = flags;
  return RecordRead::kRead;
}

}  // namespace

bool IsUnmodifiableIndex(const char *name) { return NameIsOneOf(name, {"K", "TWR", "BAR", "OX"}); }
bool IsUndeletableIndex(const char *name) { return NameIsOneOf(name, {"K", "VOL"}); }

// ---- Writing -------------------------------------------------------------------------------

IndexExportFile::~IndexExportFile() { CloseExport(*this); }

bool ExportFileCreate(IndexExportFile &out, CKvIndexManager &library) {
  // An export still open in this record is dropped first, which also lets its lock go before the
  // lock is entered again.
  CloseExport(out);
  out.failed = false;
  EnterCriticalSection(&library.lock);
  out.lock = &library.lock;
  out.file = CreateFileA(library.StagingFile().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (out.file == INVALID_HANDLE_VALUE) return Fail(out, kExportOpenFailed);
  // The name is noted only once the file is open, so a failed open does not delete a file this
  // export did not create.
  out.staging = library.StagingFile();
  std::string header(kPioMagic, sizeof kPioMagic);
  PutIndexU32(header, kVersion);
  return Write(out, header);
}

bool ExportFileWriteGroup(IndexExportFile &out, const char *groupName) {
  std::string record(1, '\0');
  char name[32] = {};
  // At most 31 bytes are copied into a zeroed field, so the name stays terminated; a null name
  // gives 32 zero bytes.
  if (groupName) std::memcpy(name, groupName, strnlen(groupName, sizeof name - 1));
  record.append(name, sizeof name);
  return Write(out, record);
}

bool ExportFileWriteFormula(IndexExportFile &out, const CKvIndex &formula) {
  std::string record(1, '\1');
  PutIndexRecord(record, formula);
  return Write(out, record);
}

bool ExportFileFinish(IndexExportFile &out, const char *target) {
  if (out.failed || out.file == INVALID_HANDLE_VALUE) return false;
  // The write handle must be closed before the file is enciphered by name.
  CloseHandle(out.file);
  out.file = INVALID_HANDLE_VALUE;
  SetFileAttributesA(out.staging.c_str(), FILE_ATTRIBUTE_NORMAL);
  const bool enciphered = CDesEnc(kIndexExportKey).EncryptFile(out.staging.c_str(), target) != 0;
  if (!enciphered) return Fail(out, kExportCipherFailed);
  CloseExport(out);
  return true;
}

// ---- Reading -------------------------------------------------------------------------------

int ImportIndexFile(const char *path, CKvIndexManager &library) {
  // Held for the whole import, questions to the user included, since both the staging file and the
  // library are used throughout.
  EAutoLock hold(&library.lock);
  const char *staging = library.StagingFile().c_str();
  if (!CDesEnc(kIndexExportKey).DecryptFile(path, staging)) {
    DeleteFileA(staging);
    ShowPioError(kImportNotDeciphered);
    return -1;
  }
  const int32_t file = FileOpen(staging, "rb");
  const int32_t size = file > 0 ? FileSize(file) : -1;
  if (file <= 0 || size < 0) {
    FileClose(file);
    DeleteFileA(staging);
    ShowPioError(kImportNotOpened);
    return -1;
  }
  std::string plain(size_t(size), '\0');
  const int32_t got = size ? FileRead(file, plain.data(), 1, size) : 0;
  // Shrinks the buffer to the bytes really read, so the reader's end never covers filler.
  plain.resize(size_t(got > 0 ? got : 0));
  FileClose(file);
  // The plain copy is deleted before parsing, so the returns below have no file to clean up.
  DeleteFileA(staging);

  IndexPlainReader r(plain.data(), plain.data() + plain.size());
  char magic[sizeof kPioMagic];
  if (!r.Bytes(magic, sizeof magic) || std::memcmp(magic, kPioMagic, sizeof kPioMagic) != 0) {
    ShowPioError(kImportWrongMagic);
    return -1;
  }
  uint32_t version = 0;
  if (!r.U32(version) || version != kVersion) {
    ShowPioError(kImportTooNew);
    return -1;
  }

  int imported = 0;
  CKvIndexGroup *group = nullptr;
  bool stop = false;
  // A record cut short only ends the loop: formulas taken before it stay and are counted in the
  // closing message.
  while (!stop && r.Left() > 0) {
    uint8_t marker = 0;
    r.Bytes(&marker, 1);
    if (marker == 0) {
      char name[32];
      if (!r.Bytes(name, sizeof name)) break;
      name[sizeof name - 1] = 0;
      group = library.FindGroup(name);
      if (!group) {
        group = new CKvIndexGroup(name);
        library.AddGroup(group);
      }
      continue;
    }
    if (!group) break;  // the first record must be a group
    // The pointer owns the formula until a group takes it, so short, declined and merely assigned
    // records are freed by themselves.
    auto incoming = std::make_unique<CKvIndex>();
    if (ReadFormula(r, *incoming) == RecordRead::kShort) break;
    // The search covers the library, not just the current group, so an overwritten formula stays
    // in the group it had. A name repeated within one file finds the formula just added and raises
    // the question as well.
    if (CKvIndex *existing = library.FindIndex(incoming->name)) {
      char question[96];
      std::snprintf(question, sizeof question, "指标 %s 已存在，是否覆盖？  ", incoming->name);
      switch (MessageBoxA(nullptr, question, "确认", MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST)) {
        case IDYES:
          existing->Assign(*incoming);
          ++imported;
          break;
        // The break leaves only the switch; the flag is what ends the loop.
        case IDCANCEL: stop = true; break;
        default: break;
      }
      continue;
    }
    group->Add(incoming.release());
    ++imported;
  }

  char done[64];
  std::snprintf(done, sizeof done, "共导入 %d 个指标。  ", imported);
  MessageBoxA(nullptr, done, "导入完毕", MB_ICONINFORMATION | MB_TOPMOST);
  return imported;
}
