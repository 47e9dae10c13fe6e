/*
 * Turns the desk's condition orders and the stored records of fired ones into rows of text, and
 * runs the page's commands on the selected rows. Fill rebuilds the rows from the live list or from
 * the file; an active row carries its order's list index, which leads a command from the selection
 * back to the list. Orders can fire while a message box or dialog is open, so a command that asks
 * first copies the orders and finds them again by content before it acts. Edits, deletions and
 * pauses are then saved through TConditionOrders.
 */
#include "trading/conditionpage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/efile.h"
#include "market/dataio5.h"
#include "market/rights.h"
#include "platform/fileapi.h"
#include "platform/msgbox.h"
#include "trading/conditiondialog.h"
#include "trading/conditionorders.h"
#include "trading/deskdata.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

namespace {

// Bits of an order's State. The second is read here only from fired records, where it chooses "手动"
// over "自动".
constexpr uint8_t kPagePausedBit = 0x01, kPageByHandBit = 0x02;
// The gap between the two numbers spaces out the rewriting: after a cut to 100, 51 more records
// must arrive before the next one.
constexpr int32_t kPageCutAt = 151, kPageKept = 100;

std::string PageCode(const ConditionOrder &o) { return std::string(o.InstrumentID, strnlen(o.InstrumentID, 8)); }

// Two decimals stand in when the order has no instrument or its information is not found, so a
// price can still be printed.
int PageDecimals(const ConditionOrder &o) {
  if (o.Stock.IsNone()) return 2;
  const STKINFO *info = GetStockInfo(o.Stock);
  return info ? std::clamp<int>(info->decimals, 0, 6) : 2;
}

// The columns shared by both tabs (1 to 7; 7 is the expiry on the active tab).
void PageColumns(const ConditionOrder &o, int decimals, std::array<std::string, kConditionPageColumns> &cells) {
  char text[128];
  cells[1] = ConditionPageCondition(o, decimals);
  cells[2] = ConditionPagePrice(o, decimals);
  cells[3] = ConditionPageVolume(o);
  if (PriceIsSet(o.StopPrice) || PriceIsSet(o.ProfitPrice)) {
    snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, o.StopPrice, decimals, o.Trailing, decimals,
             o.ProfitPrice);
    cells[4] = text;
  }
  if (o.CancelAfter >= 1) {
    snprintf(text, sizeof text, "%i秒", int(o.CancelAfter));
    cells[5] = text;
    cells[6] = o.Reorder ? "√" : "×";
  }
  cells[7] = o.Expiry != 0 ? "当日" : "永久";
}

// Compares market and stock but not kind. The result points into the desk's own table, so it is
// good only while that table stays in place.
const CContractInfo *PageContractOf(const TTradeDesk &desk, STKPTR stock) {
  for (int32_t i = 0; i < desk.contractCount; ++i)
    if (desk.contracts[i].Stock.market == stock.market && desk.contracts[i].Stock.stock == stock.stock)
      return &desk.contracts[i];
  return nullptr;
}

}  // namespace

std::string ConditionPageCondition(const ConditionOrder &o, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  const std::string code = PageCode(o);
  char text[160];
  switch (o.TriggerKind) {
    case 2: snprintf(text, sizeof text, "%s 开盘时", code.c_str()); break;
    case 3: {
      const CTime32 at = TriggerTimeOf(o);
      snprintf(text, sizeof text, "%s 时间到达 %02u:%02u:%02u", code.c_str(), unsigned(at.hour), unsigned(at.minute),
               unsigned(at.second));
      break;
    }
    case 0:
    case 1: {
      static const char *const sources[] = {"最新价", "买一价", "卖一价"};
      char ticks[32] = "";
      // The count the condition acts on (a stored count is kept as it is).
      const int count = std::clamp<int>(o.Ticks, 1, 6);
      if (count > 1) snprintf(ticks, sizeof ticks, " 连续%i笔 ", count);
      // Ticks 3, PriceSource 1, TriggerKind 0 and a price of 3500 without decimals give "买一价 连续3笔
      // >= 3500" after the code. A PriceSource above 2 is shown as the last price.
      snprintf(text, sizeof text, "%s %s%s%s %.*f", code.c_str(), sources[o.PriceSource < 3 ? o.PriceSource : 0], ticks,
               o.TriggerKind == 0 ? ">=" : "<=", decimals, o.TriggerPrice);
      break;
    }
    default: snprintf(text, sizeof text, "%s 预埋", code.c_str()); break;
  }
  return text;
}

std::string ConditionPagePrice(const ConditionOrder &o, int decimals) {
  char text[96];
  switch (o.PriceKind) {
    case 2: snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), o.FixedPrice); return text;
    case 3: return "挂单价";
    case 5: return "涨停价";
    case 6: return "跌停价";
    default:
      // Kinds 0 and 4 fire like kind 1 but show no tick offset.
      if (o.TickOffset == 0 || o.PriceKind == 0 || o.PriceKind == 4) return "对手价";
      // A buy with TickOffset 2 reads "对手价 向上调整2个价位"; a sell with the same offset reads "向下", as
      // the offset counts towards the worse price for either side.
      snprintf(text, sizeof text, "%s %s调整%i个价位", "对手价", o.Direction == '0' ? "向上" : "向下",
               int(o.TickOffset));
      return text;
  }
}

// An OffsetFlag other than '0' and '1' counts as closing today's position: Direction '1',
// OffsetFlag '3' and Volume 2 give "卖平今 2手".
std::string ConditionPageVolume(const ConditionOrder &o) {
  char text[64];
  snprintf(text, sizeof text, "%s%s %i手", o.Direction == '0' ? "买" : "卖",
           o.OffsetFlag == '0' ? "开仓" : o.OffsetFlag == '1' ? "平仓" : "平今", int(o.Volume));
  return text;
}

TConditionPage::TConditionPage(TTradeDesk &desk, TConditionOrders &conditions)
    : desk_(desk), conditions_(conditions) {}

// Row numbers mean nothing once the rows are rebuilt, so the selection goes with them; a caller
// that wants a row selected must set it afterwards, as Modify does.
void TConditionPage::Fill(int which) {
  tab = which == 1 ? 1 : 0;
  rows.clear();
  selected.clear();
  if (tab == 0)
    FillActive();
  else
    FillFired();
}

// Walks the list backwards, so the last order is row 0. Modify relies on this order to work out
// the row of an edited order. The tag returns to 0 because nothing is selected any more.
void TConditionPage::FillActive() {
  pauseTag = 0;
  for (int32_t i = desk_.conditions.GetCount() - 1; i >= 0; --i) {
    const ConditionOrder &o = desk_.conditions.GetData()[i];
    TConditionPageRow row;
    row.index = i;
    row.paused = (o.State & kPagePausedBit) != 0;
    row.cells[0] = row.paused ? "暂停" : "正常";
    PageColumns(o, PageDecimals(o), row.cells);
    rows.push_back(std::move(row));
  }
}

void TConditionPage::FillFired() {
  const std::string path = desk_.AccountFile("Dealed.dat");
  const int32_t file = FileOpen(path.c_str(), "rb");
  if (file <= 0) return;
  const int32_t size = FileSize(file);
  char magic[6] = {};
  // A file that is too short or starts with other bytes leaves the tab empty and is not rewritten.
  if (size < 6 || FileRead(file, magic, 1, 6) != 6 || memcmp(magic, "KVDD13", 6) != 0) {
    FileClose(file);
    return;
  }
  // The division drops an incomplete record at the end: 6 + 151 * 104 + 50 bytes still count as
  // 151.
  const int32_t count = (size - 6) / int32_t(kConditionRecordSize);
  // With 151 records reading starts at record 51 and keeps 51 to 150; with 150 it starts at 0 and
  // the file stays as it is.
  const int32_t first = count >= kPageCutAt ? count - kPageKept : 0;
  std::string kept("KVDD13");
  FileSeek(file, 6 + first * int32_t(kConditionRecordSize), 0);
  for (int32_t i = first; i < count; ++i) {
    unsigned char record[kConditionRecordSize];
    if (FileRead(file, record, 1, int32_t(sizeof record)) != int32_t(sizeof record)) break;
    kept.append(reinterpret_cast<const char *>(record), sizeof record);
    const ConditionOrder o = GetConditionRecord(record);
    TConditionPageRow row;
    char text[64];
    snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u", unsigned(o.Made.wYear), unsigned(o.Made.wMonth),
             unsigned(o.Made.wDay), unsigned(o.Made.wHour), unsigned(o.Made.wMinute), unsigned(o.Made.wSecond));
    row.cells[0] = text;
    // GetConditionRecord leaves the instrument as none, so the decimals are fixed at 2. The expiry
    // that this puts in the last cell is replaced just below.
    PageColumns(o, 2, row.cells);
    row.cells[7] = (o.State & kPageByHandBit) ? "手动" : "自动";
    rows.insert(rows.begin(), std::move(row));
  }
  FileClose(file);
  if (count < kPageCutAt) return;
  // The cut goes through a second file renamed over the first, so that a
  // failure leaves the whole record.
  const std::string cut = desk_.AccountFile("Dealed2.dat");
  HANDLE out = CreateFileA(cut.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  bool written = WriteFile(out, kept.data(), DWORD(kept.size()), &done, nullptr) && done == kept.size();
  // The flush stands before the && so that it runs whatever the write gave. Renaming before the
  // data is on disk could leave a damaged file in place of the whole one after a power failure.
  written = FlushFileBuffers(out) && written;
  CloseHandle(out);
  if (!written || !MoveFileExA(cut.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    DeleteFileA(cut.c_str());
  else
    platform::FlushFolderOf(path.c_str());
}

// Stale rows, fired rows (index -1) and indexes past the end of the list are dropped. The sort
// puts equal indexes side by side, which unique needs: with five orders, selected rows 2, 0 and 0
// give indexes 4 and 2.
std::vector<int32_t> TConditionPage::SelectedIndexes() const {
  std::vector<int32_t> out;
  for (int r : selected)
    if (r >= 0 && size_t(r) < rows.size() && rows[size_t(r)].index >= 0 &&
        rows[size_t(r)].index < desk_.conditions.GetCount())
      out.push_back(rows[size_t(r)].index);
  std::sort(out.begin(), out.end(), std::greater<>());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Copies the orders instead of pointing at them, so they can still be compared after the list has
// changed.
std::vector<std::pair<int32_t, ConditionOrder>> TConditionPage::SelectedOrders() const {
  std::vector<std::pair<int32_t, ConditionOrder>> out;
  for (int32_t index : SelectedIndexes()) out.emplace_back(index, desk_.conditions.GetData()[index]);
  return out;
}

void TConditionPage::TellGone(int gone) const {
  if (gone <= 0) return;
  char text[160];
  snprintf(text, sizeof text, "选中的条件单中有 %i 个已触发或已被删除，未对其操作。  ", gone);
  MessageBoxA(desk_.owner, text, "提示", MB_OK | MB_ICONINFORMATION);
}

// Without a callback no command is refused.
bool TConditionPage::Locked() const { return refusedByLock && refusedByLock(); }

void TConditionPage::Modify() {
  if (Locked()) return;
  if (!rights || !(rights() & kRightConditionOrders)) {
    MessageBoxA(desk_.owner, "您没有使用条件单的权限。  ", "警告", MB_OK | MB_ICONWARNING);
    return;
  }
  const std::vector<int32_t> indexes = SelectedIndexes();
  if (indexes.empty()) {
    if (!rows.empty()) {
      MessageBoxA(desk_.owner, "请先选中要修改的条件单。  ", "提示", MB_OK | MB_ICONINFORMATION);
      if (focusList) focusList();
    }
    return;
  }
  // Only the first selected row is edited, even when several are selected.
  const int32_t index = rows[size_t(selected.front())].index;
  const CContractInfo *contract = PageContractOf(desk_, desk_.conditions.GetData()[index].Stock);
  if (!contract) return;
  // Copied before the pause bit is set, so that asked.State is what the order goes back to. The
  // pause keeps triggers from firing the order while it is being edited.
  const ConditionOrder asked = desk_.conditions.GetData()[index];
  desk_.conditions.GetData()[index].State |= kPagePausedBit;
  TConditionDialogModel model(desk_);
  model.hedge = asked.HedgeFlag;
  model.InitFromOrder(contract, index);
  // Locked while the dialog is open, OK keeps nothing and the dialog stays
  // for the trader to cancel.
  model.refusedByLock = refusedByLock;
  // Points at a local model and lets EndModifyByLock reach the open dialog; it must be cleared
  // before this method returns.
  modifying_ = &model;
  modifyAsked_ = asked;
  modifyIndex_ = index;
  const bool ok = runDialog && runDialog(model);
  modifying_ = nullptr;
  // Orders before this one may have fired while the dialog was open: the
  // edited order (or, cancelled, the one asked about) is found again.
  const int32_t now = ok ? model.editing : FindConditionOrder(desk_, asked, index);
  // Puts back the earlier state after OK and cancel alike: an order that was paused before the
  // edit stays paused, another one runs again.
  if (now >= 0 && now < desk_.conditions.GetCount()) desk_.conditions.GetData()[now].State = asked.State;
  if (!ok) {
    if (model.editedGone) Fill(0);
    return;
  }
  conditions_.SaveConditionOrders();
  Fill(0);
  // Rows run from the last order to the first.
  const int row = desk_.conditions.GetCount() - 1 - now;
  if (row >= 0 && size_t(row) < rows.size()) selected = {row};
}

// Restores the state at once, without waiting for the dialog to return; Modify then writes the
// same state again. The endedByLock flag makes a second call return false, and modifying_ is left
// for Modify to clear.
bool TConditionPage::EndModifyByLock() {
  if (!modifying_ || modifying_->endedByLock) return false;
  modifying_->endedByLock = true;
  const int32_t now = FindConditionOrder(desk_, modifyAsked_, modifyIndex_);
  if (now >= 0) desk_.conditions.GetData()[now].State = modifyAsked_.State;
  if (modifying_->close) modifying_->close();
  return true;
}

void TConditionPage::Delete() {
  if (Locked()) return;
  // On the fired tab the command works on the whole file, whatever is selected.
  if (tab == 1) {
    DeleteFileA(desk_.AccountFile("Dealed.dat").c_str());
    rows.clear();
    selected.clear();
    return;
  }
  const std::vector<int32_t> indexes = SelectedIndexes();
  if (indexes.empty()) {
    if (!rows.empty())
      MessageBoxA(desk_.owner, "请先选中要删除的条件单，按住 Ctrl 键可进行多选。  ", "提示", MB_OK | MB_ICONINFORMATION);
    return;
  }
  const auto asked = SelectedOrders();
  if (MessageBoxA(desk_.owner, "删除选中的条件单？  ", "提示", MB_YESNO | MB_ICONQUESTION) != IDYES || Locked())
    return;
  // Only the orders the user confirmed, wherever they are now.
  std::vector<int32_t> found;
  // Passing the places already found keeps identical orders apart. If twins at 4 and 2 move to 3
  // and 1, the first search yields 1 and the second, with 1 taken, yields 3; otherwise both would
  // yield 1.
  for (const auto &[hint, order] : asked) {
    const int32_t now = FindConditionOrder(desk_, order, hint, found);
    if (now >= 0) found.push_back(now);
  }
  // Removing from the highest place down leaves the lower places valid.
  std::sort(found.begin(), found.end(), std::greater<>());
  for (int32_t index : found) desk_.conditions.RemoveAt(index);
  if (!found.empty()) {
    WriteTradeLog(desk_, TLOG_CONDITION_EVENT, "2|手动");
    conditions_.SaveConditionOrders();
  }
  Fill(0);
  TellGone(int(asked.size() - found.size()));
}

void TConditionPage::FireSelected() {
  if (Locked()) return;
  const auto asked = SelectedOrders();
  if (asked.empty()) {
    if (!rows.empty())
      MessageBoxA(desk_.owner, "请先选中要立即发出的条件单。按住 Ctrl 键可进行多选。  ", "提示",
                  MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (MessageBoxA(desk_.owner,
                  "立即触发选中的条件单，根据其设定的参数（买卖、开平、投保、数量、价格）下单？  ", "提示",
                  MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Each order is found again right before it fires: the box, and any
  // refusal shown by a firing, let quotes and the timer fire others, and
  // the idle lock come, after which none fires by hand.
  int gone = 0;
  // The hints run from high to low, so an order leaving the list by its own firing does not shift
  // those still to come. The result of a firing is not looked at: an order that stays in the list
  // is not counted as gone.
  for (const auto &[hint, order] : asked) {
    if (Locked()) break;
    const int32_t now = FindConditionOrder(desk_, order, hint);
    if (now < 0)
      ++gone;
    else
      conditions_.FireConditionOrder(now, nullptr);
  }
  Fill(0);
  TellGone(gone);
  // Started once after the whole batch, and also for tasks that were already waiting.
  if (desk_.tasks.GetCount() > 0 && startQueue) startQueue();
}

void TConditionPage::TogglePause() {
  if (Locked()) return;
  const std::vector<int32_t> indexes = SelectedIndexes();
  if (indexes.empty()) {
    if (!rows.empty())
      MessageBoxA(desk_.owner,
                  pauseTag ? "请先选中要启用的条件单，按住 Ctrl 键可进行多选。  "
                           : "请先选中要暂停的条件单，按住 Ctrl 键可进行多选。  ",
                  "提示", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // One tag decides for the whole selection, so a mixed one is paused throughout. The rows are
  // patched in place because Fill would clear the selection.
  for (int r : selected) {
    if (r < 0 || size_t(r) >= rows.size()) continue;
    TConditionPageRow &row = rows[size_t(r)];
    if (row.index < 0 || row.index >= desk_.conditions.GetCount()) continue;
    uint8_t &state = desk_.conditions.GetData()[row.index].State;
    state = pauseTag ? uint8_t(state & ~kPagePausedBit) : uint8_t(state | kPagePausedBit);
    row.paused = (state & kPagePausedBit) != 0;
    row.cells[0] = row.paused ? "暂停" : "正常";
  }
  WriteTradeLog(desk_, TLOG_CONDITION_EVENT, pauseTag ? "6|" : "5|");
  conditions_.SaveConditionOrders();
  // Works out the tag anew from the changed rows. It has to follow the log line, which still needs
  // the old tag; -1 leaves the order panel alone.
  SelectionChanged(-1);
}

// The tag becomes 1 only when each valid selected row is paused. The first running one ends the
// search with 0, and so does an empty selection.
void TConditionPage::SelectionChanged(int row) {
  if (tab == 0) {
    bool allPaused = false;
    for (int r : selected) {
      if (r < 0 || size_t(r) >= rows.size()) continue;
      allPaused = rows[size_t(r)].paused;
      if (!allPaused) break;
    }
    pauseTag = allPaused ? 1 : 0;
  }
  if (row < 0 || size_t(row) >= rows.size() || !setPanelContract) return;
  const int32_t index = rows[size_t(row)].index;
  if (index < 0 || index >= desk_.conditions.GetCount()) return;
  const std::string code = PageCode(desk_.conditions.GetData()[index]);
  // Setting the field also runs its exit handling, so a code already shown there is not set again.
  if (!panelContract || panelContract() != code) setPanelContract(code);
}
