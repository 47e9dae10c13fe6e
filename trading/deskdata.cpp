/*
 * Keeps a trading desk's tables in memory and moves them between the plug-in's blocks, the
 * account's files and the order code. The account must be set before a load or save, because it
 * decides the folder both use. Contract lookups go through an index keyed by the case-folded code,
 * rebuilt with each new table. A close call counts from its begin until its order is in the order
 * table or a later order list is held, so its lots can be kept out of what is free. The last
 * functions pick stop or ordinary options by task kind.
 */
#include "trading/deskdata.h"

#include <strings.h>
#include <algorithm>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/efile.h"
#include "core/emem.h"
#include "market/dataio5.h"
#include "market/merger.h"
#include "market/utildata.h"
#include "platform/gbk.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

namespace {

// Copies a fixed field of width bytes that may lack its NUL.
void CopyField(char *out, size_t outWidth, const char *field, size_t fieldWidth) {
  // The read stops at the field's width and the copy leaves one byte for the NUL. Bytes of out
  // behind the NUL keep their old content.
  const size_t length = std::min(strnlen(field, fieldWidth), outWidth - 1);
  memcpy(out, field, length);
  out[length] = '\0';
}

// The code folded to upper case in eight bytes; false when it is longer
// than any code of the table (7 bytes).
bool CodeKey(const char *code, uint64_t *key) {
  // The zero tail makes equal codes give equal keys: "if2406" and "IF2406" both fold to the same
  // eight bytes.
  unsigned char bytes[8] = {};
  for (int i = 0; i < 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (!c) {
      memcpy(key, bytes, sizeof bytes);
      return true;
    }
    // A character in the eighth byte means the code is too long, and reading stops there, so an
    // 8-byte field without a NUL is not overrun.
    if (i == 7) return false;
    bytes[i] = (c >= 'a' && c <= 'z') ? c - 32 : c;
  }
  return false;
}

constexpr OptionShortcut kDefaultShortcuts[9] = {
    {0, '1', {0, 0}, 0}, {1, '3', {0, 0}, 1}, {2, '1', {0, 0}, 0}, {3, '3', {0, 0}, 1}, {4, '2', {0, 0}, 2},
    {5, '1', {0, 0}, 0}, {6, '2', {0, 0}, 0}, {7, '3', {0, 0}, 0}, {8, '4', {0, 0}, 0},
};

// One record as the file holds it, field by field.
void PutShortcut(const OptionShortcut &record, unsigned char out[8]) {
  out[0] = record.Slot;
  out[1] = static_cast<unsigned char>(record.Key);
  out[2] = out[3] = 0;
  const uint32_t value = static_cast<uint32_t>(record.Value);
  // Low byte first, whatever the host's order: 258 goes out as 2, 1, 0, 0. The unsigned copy keeps
  // the shifts well defined for negative values.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(value >> (8 * i));
}
OptionShortcut GetShortcut(const unsigned char in[8]) {
  OptionShortcut record{};
  record.Slot = in[0];
  record.Key = static_cast<char>(in[1]);
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(in[4 + i]) << (8 * i);
  record.Value = static_cast<int32_t>(value);
  return record;
}

}  // namespace

void CopyGbkCut(char *out, size_t width, const char *text) {
  platform::GbkCopyCut(text, SIZE_MAX, out, width);
}

// ---- records from the plug-in's blocks ----

std::string TradeKey(const Trade_Lite &trade) {
  // A trade without a number in Text19 gets an empty key, which identifies nothing. Blanks in the
  // order reference are dropped, so " 12" and "12" give the same key; the bar keeps "1" with "23"
  // apart from "12" with "3".
  const size_t number = strnlen(trade.Text19, sizeof trade.Text19);
  if (number == 0) return {};
  std::string key;
  for (size_t i = 0; i < sizeof trade.OrderRef && trade.OrderRef[i]; ++i)
    if (trade.OrderRef[i] != ' ') key += trade.OrderRef[i];
  key += '|';
  key.append(trade.Text19, number);
  return key;
}

Trade_Lite::Trade_Lite(const TB_TRADE &t) {
  // Must come first: it clears the padding and the bytes behind each short string, and would wipe
  // any field set before it.
  memset(static_cast<void *>(this), 0, sizeof *this);
  CopyField(InstrumentID, sizeof InstrumentID, t.InstrumentID, sizeof t.InstrumentID);
  CopyField(OrderRef, sizeof OrderRef, t.OrderRef, sizeof t.OrderRef);
  Direction = t.Direction;
  CopyField(Text18, sizeof Text18, t.Text43, sizeof t.Text43);
  CopyField(Text19, sizeof Text19, t.Text21, sizeof t.Text21);
  OffsetFlag = t.OffsetFlag;
  HedgeFlag = t.HedgeFlag;
  Price = t.Price;
  Volume = t.Volume;
  CopyField(TradeTime, sizeof TradeTime, t.TradeTime, sizeof t.TradeTime);
}

InvestorPosition_Lite::InvestorPosition_Lite(const TB_POSITION &p, int minute) {
  memset(static_cast<void *>(this), 0, sizeof *this);
  CopyField(InstrumentID, sizeof InstrumentID, p.InstrumentID, sizeof p.InstrumentID);
  PosiDirection = p.PosiDirection;
  HedgeFlag = p.HedgeFlag;
  Volume = p.Volume;
  // Both averages start equal to their amounts; nothing is divided by the volume here.
  OpenAverage = OpenAmount = p.OpenAmount;
  HoldingAverage = HoldingAmount = p.HoldingAmount;
  Stops = nullptr;
  // The minute passed in must not yet carry the 480 that MergerMinute adds, or the shift would
  // count twice.
  Stock = LookupContractStock(InstrumentID, minute + 480);
}

// Takes the first futures market where the code is both found and mapped; a market whose mapping
// fails is passed over. The minute is already shifted here. A default STKPTR comes back when no
// market fits.
STKPTR LookupContractStock(const char *code, int minute) {
  for (int i = 0; i < GetFuturesMarketCount(); ++i) {
    STKINFO *entry = FindStockByAltCode(code, GetFuturesMarketAt(i));
    if (!entry) continue;
    STKINFO *mapped = CMarketMerger::Instance()->MapStock(entry, minute);
    if (!mapped) continue;
    STKPTR stock;
    stock.market = mapped->market;
    stock.kind = mapped->kind;
    stock.stock = mapped->index;
    return stock;
  }
  return STKPTR();
}

// ---- contracts ----

void ContractProductCodeOf(const char *code, char out[9]) {
  // Up to six characters, the leading ones above '9' are the product: "IF2406" gives "IF". A
  // longer code such as "IO2406-C" is kept whole, cut at eight characters to fit out with its NUL.
  const size_t length = strnlen(code, 8);
  if (length > 6) {
    memcpy(out, code, length);
    out[length] = '\0';
    return;
  }
  size_t n = 0;
  while (n < length && code[n] > '9') ++n;
  memcpy(out, code, n);
  out[n] = '\0';
}

// The buffer is shared by all callers, so a result must be copied before the next call.
const char *ContractProductCode(const char *code) {
  static char buffer[9];
  ContractProductCodeOf(code, buffer);
  return buffer;
}

void ContractGroupName(const CContractInfo &contract, char out[8]) {
  memset(out, 0, 8);
  const char *code = contract.InstrumentID;
  const size_t length = strnlen(code, sizeof contract.InstrumentID);
  if (length > 6) {
    CopyGbkCut(out, 8, "其它");
    return;
  }
  char name[32] = {};
  size_t n = 0;
  while (n < length && code[n] > '9') name[n] = code[n], ++n;
  // A one-letter product gets a second blank to line up with two letters: "m  " and "IF ". Three
  // bytes then leave room in out for two double-byte characters and the NUL.
  if (n == 1) name[n++] = ' ';
  name[n++] = ' ';
  if (const STKINFO *info = contract.Stock.IsNone() ? nullptr : GetStockInfo(contract.Stock)) {
    for (size_t i = 0; i < sizeof info->name && info->name[i]; ++i) {
      const char c = info->name[i];
      // The name ends at its first blank or digit, so "沪深300" adds "沪深". Comparing single bytes
      // works because the second byte of a GBK character is never a blank or a digit.
      if (c == ' ' || (c >= '0' && c <= '9')) break;
      name[n++] = c;
    }
  }
  CopyGbkCut(out, 8, name);
}

// ---- the desk ----

TTradeDesk::TTradeDesk() {
  // The default clock gives the minute of the UTC day, 0 to 1439.
  serverMinute = [] {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return now.wHour * 60 + now.wMinute;
  };
}

TTradeDesk::~TTradeDesk() {
  FreeContracts();
  CloseAnsweredFile();
}

void TTradeDesk::SetAccount(const char *account) {
  char before[sizeof account_];
  // The old name is saved before being overwritten in place. Setting the same account again writes
  // the same bytes, so the whole-array compare below sees no change.
  memcpy(before, account_, sizeof before);
  CopyField(account_, sizeof account_, account ? account : "", 16);
  // Another account's orders are numbered apart, and its logins are its
  // own.
  if (memcmp(before, account_, sizeof before) != 0) {
    loginDay_ = 0;
    ForgetAnsweredCalls();
  }
}

std::string TTradeDesk::AccountFolder() const { return std::string(UserDataPath) + account_ + "\\"; }

std::string TTradeDesk::AccountFile(const char *name) const { return AccountFolder() + name; }

// False means the text was kept by the hook and no box was shown; true comes only after the box
// has closed.
bool TTradeDesk::TellBox(HWND boxOwner, const char *text, const char *caption, UINT type) {
  if (keptForUnlock && keptForUnlock(text)) return false;
  MessageBoxA(boxOwner, text, caption, type);
  return true;
}

// The call counts in ClosingUnbooked from here on, before any answer. The number returned must go
// to EndCloseCall, or the lots stay counted.
int32_t TTradeDesk::BeginCloseCall(const char *code, char direction, char hedge, int32_t volume) {
  TCloseCall call{};
  call.call = ++closeCallsMade_;
  if (code) strncpy(call.code, code, sizeof call.code - 1);
  call.direction = direction;
  call.hedge = hedge;
  call.volume = volume;
  closeCalls_.push_back(call);
  return call.call;
}

// With a reference the call stays until its order is booked; without one it is dropped and its
// lots count no more. An unknown number changes nothing.
void TTradeDesk::EndCloseCall(int32_t call, const char *reference) {
  for (size_t i = 0; i < closeCalls_.size(); ++i) {
    if (closeCalls_[i].call != call) continue;
    if (reference && reference[0]) {
      strncpy(closeCalls_[i].reference, reference, sizeof closeCalls_[i].reference - 1);
      const uint32_t tick = GetTickCount();
      // Zero is the tick of an unanswered call, so an answer at tick 0 is stored as 1.
      closeCalls_[i].answeredTick = tick == 0 ? 1 : tick;
    } else
      closeCalls_.erase(closeCalls_.begin() + ptrdiff_t(i));
    return;
  }
}

// Sums the matching calls and drops the settled ones of every contract on the way. With 3 lots
// unanswered and 2 answered but not booked it gives 5, and 3 once the second order is in the
// table. Walking backwards keeps the index right after an erase.
int32_t TTradeDesk::ClosingUnbooked(const char *code, char direction, char hedge) {
  int32_t lots = 0;
  for (size_t i = closeCalls_.size(); i-- > 0;) {
    const TCloseCall &call = closeCalls_[i];
    if (call.reference[0]) {
      // Booked: the order's own state counts from now on.
      bool booked = false;
      for (int32_t k = orders.GetCount(); k-- > 0 && !booked;)
        booked = strncmp(orders.GetData()[k].OrderRef, call.reference, sizeof call.reference) == 0;
      // The signed difference survives the tick counter's wrap: a list held at 5 after an answer
      // at 0xFFFFFFF0 gives 21, so it is later. An equal tick doesn't count as later.
      const bool listedSince = orderListHeldTick != 0 && int32_t(orderListHeldTick - call.answeredTick) > 0;
      if (booked || listedSince) {
        closeCalls_.erase(closeCalls_.begin() + ptrdiff_t(i));
        continue;
      }
    }
    if (call.direction == direction && call.hedge == hedge && strncasecmp(call.code, code, sizeof call.code) == 0)
      lots += std::max<int32_t>(call.volume, 0);
  }
  return lots;
}

// Drops nothing itself, so a call booked meanwhile can still give true until ClosingUnbooked has
// run.
bool TTradeDesk::CloseCallUnbooked(const char *reference) const {
  if (!reference || !reference[0]) return false;
  for (const TCloseCall &call : closeCalls_)
    if (strncmp(call.reference, reference, sizeof call.reference) == 0) return true;
  return false;
}

// The sum isn't wrapped at midnight: 23:00 UTC is 1380 and gives 1860.
int TTradeDesk::MergerMinute() const { return (serverMinute ? serverMinute() : 0) + 480; }

// The old table is freed first, so records must not point into it. A count of 0 or less leaves an
// empty table and succeeds; a failed allocation leaves it empty too.
bool TTradeDesk::SetContracts(const CContractInfo *records, int32_t count) {
  FreeContracts();
  // FreeContracts has counted already, so one call moves the counter by two: compare it for
  // change, not for a number of updates.
  ++contractChanges_;
  if (count <= 0) return true;
  contracts = static_cast<CContractInfo *>(Malloc(int32_t(sizeof(CContractInfo)) * count));
  if (!contracts) return false;
  memcpy(contracts, records, sizeof(CContractInfo) * size_t(count));
  contractCount = count;
  contractIndex_.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    uint64_t key;
    // A code of eight or more characters stays in the table but gets no index entry, so
    // FindContract can't find it.
    if (CodeKey(contracts[i].InstrumentID, &key)) contractIndex_.emplace(key, i);  // the first one stays
  }
  return true;
}

void TTradeDesk::FreeContracts() {
  if (contracts) Free(contracts);
  contracts = nullptr;
  contractCount = 0;
  contractIndex_.clear();
  ++contractChanges_;
}

// The pointer leads into the table itself and is void after the next SetContracts or
// FreeContracts.
CContractInfo *TTradeDesk::FindContract(const char *code) const {
  uint64_t key;
  if (!code || !CodeKey(code, &key)) return nullptr;
  const auto it = contractIndex_.find(key);
  return it == contractIndex_.end() ? nullptr : &contracts[it->second];
}

// ---- short names ----

void TTradeDesk::LoadShortContractNames() {
  shortNames.RemoveAll();
  const std::string file = AccountFile("Consign.ini");
  for (int n = 1;; ++n) {
    char key[16], value[32];
    snprintf(key, sizeof key, "sc%i", n);
    GetPrivateProfileStringA("ShortCut", key, "", value, sizeof value, file.c_str());
    // The first missing number ends the list: with sc1 and sc3 but no sc2, only sc1 is read. A
    // malformed line is merely skipped.
    if (!value[0]) break;
    char *comma = strchr(value, ',');
    if (!comma) continue;
    *comma = '\0';
    if (!value[0] || !comma[1]) continue;
    ShortContractName record{};
    CopyGbkCut(record.ShortName, sizeof record.ShortName, value);
    CopyGbkCut(record.Contract, sizeof record.Contract, comma + 1);
    if (shortNames.Add(record) < 0) {
      TellBox(nullptr, "内存不足，部分快捷键设置未能读入。  ", "错误", MB_ICONWARNING | MB_TOPMOST);
      break;
    }
  }
}

void TTradeDesk::SaveShortContractNames() {
  const std::string file = AccountFile("Consign.ini");
  // A null key deletes the whole section. Otherwise, after shrinking from five names to three, the
  // old sc4 and sc5 would be loaded again.
  WritePrivateProfileStringA("ShortCut", nullptr, nullptr, file.c_str());
  for (int32_t i = 0; i < shortNames.GetCount(); ++i) {
    const ShortContractName &record = shortNames.GetData()[i];
    char key[16], value[40];
    snprintf(key, sizeof key, "sc%i", i + 1);
    snprintf(value, sizeof value, "%.*s,%.*s", 7, record.ShortName, 7, record.Contract);
    WritePrivateProfileStringA("ShortCut", key, value, file.c_str());
  }
}

// ---- quick-order keys ----

void TTradeDesk::LoadOptionShortcuts() {
  shortcuts.RemoveAll();
  const std::string path = AccountFile("OptionShortcut.dat");
  const int32_t file = FileOpen(path.c_str(), "rb");
  if (file <= 0) {
    for (const OptionShortcut &record : kDefaultShortcuts) shortcuts.Add(record);
    SaveOptionShortcuts();
    return;
  }
  unsigned char bytes[8];
  // A tail shorter than a record ends the reading: 20 bytes give two records.
  while (FileRead(file, bytes, 1, sizeof bytes) == int32_t(sizeof bytes))
    if (shortcuts.Add(GetShortcut(bytes)) < 0) break;
  FileClose(file);
}

// The new file is written beside the old one and replaces it only when every record went out, so a
// failed write leaves the old keys on disk.
bool TTradeDesk::SaveOptionShortcuts() {
  const std::string path = AccountFile("OptionShortcut.dat");
  const std::string temporary = path + ".new";
  DeleteFileA(temporary.c_str());
  const int32_t file = FileOpen(temporary.c_str(), "wb");
  if (file <= 0) return false;
  bool written = true;
  for (int32_t i = 0; i < shortcuts.GetCount() && written; ++i) {
    unsigned char bytes[8];
    PutShortcut(shortcuts.GetData()[i], bytes);
    written = FileWrite(file, bytes, 1, sizeof bytes) == int32_t(sizeof bytes);
  }
  // Closed before the move, since Windows normally refuses to rename a file that is still open.
  FileClose(file);
  if (written && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileA(temporary.c_str());
  return false;
}

// The first record of the slot wins. Either pointer may be null; a miss sets both results to 0.
bool TTradeDesk::FindOptionShortcut(int slot, char *key, int32_t *value) const {
  for (int32_t i = 0; i < shortcuts.GetCount(); ++i) {
    const OptionShortcut &record = shortcuts.GetData()[i];
    if (record.Slot != slot) continue;
    if (key) *key = record.Key;
    if (value) *value = record.Value;
    return true;
  }
  if (key) *key = 0;
  if (value) *value = 0;
  return false;
}

// False for a slot outside 0 to 14, but also when saving fails, and then the change still holds in
// memory.
bool TTradeDesk::SetOptionShortcut(int slot, char key, int32_t value) {
  if (slot < 0 || slot > 14) return false;
  OptionShortcut *found = nullptr;
  for (int32_t i = 0; i < shortcuts.GetCount() && !found; ++i)
    if (shortcuts.GetData()[i].Slot == slot) found = &shortcuts.GetData()[i];
  if (found) {
    found->Key = key;
    found->Value = value;
  } else {
    OptionShortcut record{};
    record.Slot = uint8_t(slot);
    record.Key = key;
    record.Value = value;
    if (shortcuts.Add(record) < 0) return false;
  }
  return SaveOptionShortcuts();
}

// ---- the options by task kind ----

int TTradeDesk::TaskPriceOffset(const OrderScript &task) const {
  return task.TaskKind == kTaskStop ? options.PriceOffsetS : options.PriceOffset;
}

int TTradeDesk::TaskTimeOut(const OrderScript &task) const {
  return task.TaskKind == kTaskStop ? options.TimeOutS : options.TimeOut;
}

// Unlike the other options, a condition order's task brings its own reorder flag.
bool TTradeDesk::TaskReorder(const OrderScript &task) const {
  if (task.TaskKind == kTaskStop) return options.ReInputOrderS;
  if (task.TaskKind == kTaskCondition) return task.Reorder != 0;
  return options.ReInputOrder;
}

bool TTradeDesk::TaskActionOnLimit(const OrderScript &task) const {
  return task.TaskKind == kTaskStop ? options.ActionOnLimitS : options.ActionOnLimit;
}
