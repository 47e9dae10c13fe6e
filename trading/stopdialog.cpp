/*
 * Edits the stop entries of one position on a private copy, which reaches the position only
 * through Save. SetPosition makes the copy, Fill tops it up until its volumes cover the position
 * and rebuilds the rows in list order, so a row index also finds its entry. FinishEdit changes the
 * copy and the row texts together. SetStopOrderForPosition runs the dialog modally and publishes
 * the model in gStopDialogOpen, through which position changes and the lock reach it while it
 * runs.
 */
#include "trading/stopdialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "market/dataio5.h"
#include "platform/msgbox.h"
#include "trading/deskdata.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

namespace {

bool StopDlgSameKey(const InvestorPosition_Lite &a, const InvestorPosition_Lite &b) {
  return strncmp(a.InstrumentID, b.InstrumentID, sizeof a.InstrumentID) == 0 && a.PosiDirection == b.PosiDirection &&
         a.HedgeFlag == b.HedgeFlag;
}

// Text without a leading number gives 0, which the edit code stores as "no price".
double StopDlgNumber(const std::string &text) { return text.empty() ? 0 : strtod(text.c_str(), nullptr); }

}  // namespace

// Codes without a text, 7 among them, give nullptr, so the result needs a test before use.
const char *StopDialogNoticeText(int code) {
  switch (code) {
    case 1: return "止损价必须低于该合约的最新价，请重新设置。  ";
    case 2: return "止损价必须高于该合约的最新价，请重新设置。  ";
    case 3: return "止盈价必须高于该合约的最新价，请重新设置。  ";
    case 4: return "止盈价必须低于该合约的最新价，请重新设置。  ";
    case 5: return "最新价为 0 时，浮动止损无效。  ";
    case 6: return "平仓成交导致持仓数量变化，最接近现价的止损止盈已被修改数量或删除。  ";
    case 8: return "开仓成交，已自动添加止损止盈设置。  ";
    default: return nullptr;
  }
}

std::string StopSaveRefusalText(char direction) {
  return std::string("止损止盈设置有误：\n\n") +
         (direction == '2' ? "止损价必须低于该合约的最新价，止盈价必须高于该合约的最新价。  "
                           : "止损价必须高于该合约的最新价，止盈价必须低于该合约的最新价。  ");
}

TStopDialogModel::TStopDialogModel(TTradeDesk &desk) : desk_(desk) {}

TStopDialogModel::~TStopDialogModel() {
  // Save sets copy_ to null after handing the entries over, so nothing is left to destroy here in
  // that case.
  if (copy_ && copy_->References == 1) StopOrderPointer::Destroy(copy_);
}

int TStopDialogModel::ExpiryDefault() const { return desk_.options.StopExpiredDefault == 1 ? 1 : 0; }

double TStopDialogModel::Last() const { return lastPrice ? lastPrice() : InstrumentLastPrice(position_.Stock); }
int32_t TStopDialogModel::TradeDate() const { return tradeDate ? tradeDate() : PluginTradeDate(); }
void TStopDialogModel::Notice(int code) const {
  if (notice) notice(code);
}

void TStopDialogModel::SetPosition(const InvestorPosition_Lite &position, double tick, int32_t defaultCloseVolume) {
  position_ = position;
  tick_ = tick;
  defaultVolume_ = defaultCloseVolume;
  decimals_ = 2;
  if (!position.Stock.IsNone())
    if (const STKINFO *info = GetStockInfo(position.Stock)) decimals_ = std::clamp<int>(info->decimals, 0, 6);
  // The old copy goes before the new one is made, so a model can be given another position.
  if (copy_) StopOrderPointer::Destroy(copy_);
  copy_ = position.Stops ? StopOrderPointer::Copy(*position.Stops) : StopOrderPointer::Create();
  split = TStopSplit::Auto;
  // Fill reads the decimals, default volume, copy and split, so it has to come after all of them
  // are set.
  Fill(true);
}

std::string TStopDialogModel::Caption() const {
  const char *hedge = position_.HedgeFlag == '2' ? "套利" : position_.HedgeFlag == '3' ? "保值" : "投机";
  char text[128];
  snprintf(text, sizeof text, "为 %.7s （%s,%s）设置止损止盈。", position_.InstrumentID,
           position_.PosiDirection == '2' ? "买入" : "卖出", hedge);
  return text;
}

// Several records can share the key: volumes 3 and 5 give 8. The sum is kept in 64 bits and capped
// at the end, so it can't overflow on the way.
int32_t TStopDialogModel::PositionTotal() const {
  int64_t total = 0;
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
    if (p.Volume > 0 && StopDlgSameKey(p, position_)) total += p.Volume;
  }
  return int32_t(std::min<int64_t>(total, INT32_MAX));
}

void TStopDialogModel::SetSplit(TStopSplit value) {
  split = value;
  Fill(true);
}

std::string TStopDialogModel::Price(double value) const {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals_, value);
  return text;
}

void TStopDialogModel::Fill(bool dropInvalid) {
  rows.clear();
  if (!copy_) return;
  if (dropInvalid) copy_->RemoveInvalid(-1);
  int64_t uncovered = PositionTotal() - copy_->TotalVolume();
  // Without a configured default, the first uncovered volume becomes the default and stays so for
  // later fills.
  if (defaultVolume_ == 0) defaultVolume_ = int32_t(std::clamp<int64_t>(uncovered, INT32_MIN, INT32_MAX));
  // With a position of 10 and entries totalling 4, 6 lots are uncovered. Auto adds one entry of 6,
  // One adds six entries of 1, and Default with a volume of 4 adds entries of 4 and 2.
  while (uncovered > 0) {
    const int32_t all = int32_t(uncovered);  // at most the position total
    int32_t size = split == TStopSplit::One ? 1 : split == TStopSplit::Default ? defaultVolume_ : all;
    // A size below 1 would never bring the uncovered volume down to 0, so the whole rest is taken
    // instead.
    if (size < 1) size = all;
    size = std::min(size, all);
    // A failed add ends the loop, since trying again would not make progress.
    if (!copy_->AddEntry(position_.Stock, size, 0, 0, 0, 0, desk_.options.StopExpiredDefault, TradeDate())) break;
    uncovered -= size;
  }
  for (const StopOrder *e = copy_->First; e; e = e->Next) {
    std::array<std::string, kStopColumns> row;
    char text[64];
    snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u", unsigned(e->SetTime.year) + 2000, unsigned(e->SetTime.month),
             unsigned(e->SetTime.day), unsigned(e->SetTime.hour), unsigned(e->SetTime.minute));
    row[kStopColumnTime] = text;
    row[kStopColumnVolume] = std::to_string(e->Volume);
    if (PriceIsSet(e->StopPrice)) row[kStopColumnStop] = Price(e->StopPrice);
    // The trailing distance shows only beside a stop price, the same pairing Save enforces.
    if (PriceIsSet(e->StopPrice) && PriceIsSet(e->Trailing)) row[kStopColumnTrailing] = Price(e->Trailing);
    if (PriceIsSet(e->ProfitPrice)) row[kStopColumnProfit] = Price(e->ProfitPrice);
    row[kStopColumnExpiry] = e->ExpiryDay != 0 ? "当日" : "永久";
    rows.push_back(std::move(row));
  }
}

StopOrder *TStopDialogModel::Entry(int row) const {
  if (!copy_ || row < 0) return nullptr;
  StopOrder *e = copy_->First;
  for (int i = 0; e && i < row; ++i) e = e->Next;
  return e;
}

int32_t TStopDialogModel::VolumeLimit(int row) const {
  const StopOrder *e = Entry(row);
  if (!e || !copy_) return 0;
  const int32_t own = PriceIsSet(e->StopPrice) || PriceIsSet(e->ProfitPrice) ? e->Volume : 0;
  // The limit is what other entries leave free; a priced entry gets its own volume back. With a
  // position of 10, an active volume of 7 and a priced entry of 3, it is 10 - 7 + 3 = 6. An entry
  // without a price would get 3.
  return int32_t(std::clamp<int64_t>(own + PositionTotal() - copy_->ActiveVolume(), 0, 32767));
}

void TStopDialogModel::BeginVolumeEdit(int row) {
  if (!Entry(row)) return;
  volumeEditing = true;
  volumeRow = row;
  // The limit is kept in a field because the position can change while the editor is open;
  // OnPositionChanged then lowers the limit and the value.
  volumeMaximum = VolumeLimit(row);
  volumeValue = Entry(row)->Volume;
}

void TStopDialogModel::FinishEdit(int row, int column, const std::string &text) {
  StopOrder *e = Entry(row);
  if (!e) return;
  const double last = Last();
  const bool longSide = position_.PosiDirection == '2';
  // Writes the cell directly, which relies on rows and the copy still having the same order and
  // length since the last Fill.
  auto cell = [&](const std::string &value) { rows[size_t(row)][size_t(column)] = value; };
  switch (column) {
    case kStopColumnVolume: {
      const long typed = strtol(text.c_str(), nullptr, 10);
      e->Volume = int32_t(std::clamp<long>(typed, 0, 32767));
      volumeEditing = false;
      // The list may change from here on, so e is not used again and the rows are rebuilt rather
      // than patched.
      copy_->RemoveInvalid(typed < 1 ? -1 : row);
      Fill(false);
      if (hideEditors) hideEditors();
      return;
    }
    case kStopColumnStop: {
      double p = StopDlgNumber(text);
      // A price equal to the last one is refused too: a long stop of 100 with a last price of 100
      // brings notice 1 and is cleared. A last price of 0 gives nothing to compare with, so the
      // check is left out.
      if (PriceIsSet(p) && last != 0 && (longSide ? !(p < last) : !(p > last))) {
        Notice(longSide ? 1 : 2);
        p = 0;
      }
      e->StopPrice = PriceIsSet(p) ? p : 0;
      cell(PriceIsSet(p) ? text : std::string());
      return;
    }
    case kStopColumnTrailing: {
      double d = StopDlgNumber(text);
      // The distance is measured from the last price, which is stored below as the reference, so
      // it can't be set while that price is 0.
      if (PriceIsSet(d) && last == 0) {
        Notice(5);
        d = 0;
      }
      e->Trailing = PriceIsSet(d) ? d : 0;
      if (PriceIsSet(d)) e->TrailReference = last;
      cell(PriceIsSet(d) ? text : std::string());
      return;
    }
    case kStopColumnProfit: {
      double t = StopDlgNumber(text);
      if (PriceIsSet(t) && last != 0 && (longSide ? !(t > last) : !(t < last))) {
        Notice(longSide ? 3 : 4);
        t = 0;
      }
      e->ProfitPrice = PriceIsSet(t) ? t : 0;
      cell(PriceIsSet(t) ? text : std::string());
      return;
    }
    case kStopColumnExpiry: {
      const bool day = text == "当日";
      // The entry stores the trade date itself, not a flag; 0 means it has no expiry day.
      e->ExpiryDay = day ? TradeDate() : 0;
      cell(day ? "当日" : "永久");
      return;
    }
    default: return;
  }
}

std::string TStopDialogModel::Step(int column, const std::string &text, bool up) const {
  if (!(tick_ > 0)) return text;
  // Rounds down to a whole number of ticks. With tick 0.2, stepping 3.5 up gives 3.7 / 0.2 = 18.5,
  // cut to 18, so 3.6. The small addend keeps a quotient such as 17.9999999 from losing a tick.
  auto q = [this](double x) { return std::trunc(x / tick_ + 0.000001) * tick_; };
  double p = StopDlgNumber(text);
  if (column == kStopColumnStop || column == kStopColumnProfit) {
    if (p < 0.01) {
      const double last = Last();
      // An empty price starts one tick on the far side of the last price, so the first step in
      // either direction lands on the last price, rounded to the tick.
      p = last == 0 ? 0 : up ? last - tick_ : last + tick_;
    }
  } else if (column != kStopColumnTrailing) {
    return text;
  }
  const double result = std::max(0.0, q(up ? p + tick_ : p - tick_));
  return Price(result + 0.00001);
}

void TStopDialogModel::DeleteAll() {
  if (!copy_) return;
  copy_->FreeEntries();
  // With the list empty, Fill adds blank entries for the whole position again. The position's own
  // stops stay as they are until Save.
  Fill(false);
}

void TStopDialogModel::EndByLock() {
  if (endedByLock_) return;
  // Set before the callbacks run, so a call that comes back here through them returns at once.
  endedByLock_ = true;
  volumeEditing = false;
  if (hideEditors) hideEditors();
  if (close) close();
}

bool TStopDialogModel::Save() {
  // Ended by the lock: the copy goes unsaved, the dialog closes.
  if (endedByLock_) return true;
  // Returns false with the copy untouched, so the edits are still there for another try.
  if (refusedByLock && refusedByLock()) return false;
  if (!copy_) return true;
  copy_->RemoveInvalid(-1);
  const double last = Last();
  const bool longSide = position_.PosiDirection == '2';
  if (last != 0) {
    bool wrong = false;
    for (StopOrder *e = copy_->First; e; e = e->Next) {
      const bool stop = PriceIsSet(e->StopPrice), profit = PriceIsSet(e->ProfitPrice);
      if (longSide)
        wrong |= stop ? e->StopPrice >= last : profit && e->ProfitPrice <= last;
      else
        wrong |= stop ? e->StopPrice <= last : profit && e->ProfitPrice >= last;
      // A trailing distance works only with a stop price. With one, its reference moves to the
      // price at saving; without one, the distance is cleared.
      if (PriceIsSet(e->Trailing)) {
        if (stop)
          e->TrailReference = last;
        else
          e->Trailing = 0;
      }
    }
    if (wrong) {
      MessageBoxA(desk_.owner, StopSaveRefusalText(position_.PosiDirection).c_str(), "警告",
                  MB_OK | MB_ICONWARNING | MB_TOPMOST);
      // RemoveInvalid may have taken entries out above, so the rows are rebuilt to match the list
      // before editing goes on.
      Fill(false);
      return false;
    }
  }
  // position_ is only a copy, so the live record is looked up by key in the array.
  InvestorPosition_Lite *record = nullptr;
  for (int32_t i = 0; i < desk_.positions.GetCount() && !record; ++i)
    if (StopDlgSameKey(desk_.positions.GetData()[i], position_)) record = &desk_.positions.GetData()[i];
  if (!record) return true;
  // A record without stops gets a placeholder entry so that it owns a list for Assign to write
  // into.
  if (!record->Stops) record->AddStop(desk_.positions, 1, 1.0, 0, 0, 0, 0, TradeDate());
  if (!record->Stops) return true;
  record->Stops->Assign(copy_);
  StopOrderPointer::Destroy(copy_);
  copy_ = nullptr;
  WriteTradeLog(desk_, TLOG_STOP_EVENT, "1|");
  // Sorting and trimming come before SaveStopOrders, so the stored entries are the final ones.
  record->SortStops();
  record->TrimStops(desk_.positions);
  SaveStopOrders(desk_, record, true);
  return true;
}

// Returns false only when the change concerns another position or there is no copy. The checks run
// from the strongest effect to the weakest: entries trimmed, position gone, entries above the
// total, no new stop to add, and last a new stop to fold in.
bool TStopDialogModel::OnPositionChanged(const InvestorPosition_Lite &position, const TStopAddition *added) {
  if (!StopDlgSameKey(position, position_) || !copy_) return false;
  if (copy_->TrimToPosition(desk_.positions, position_.Stock, position_.PosiDirection, position_.HedgeFlag)) {
    if (!copy_->First) {
      if (close) close();
    } else {
      if (hideEditors) hideEditors();
      volumeEditing = false;
      Fill(true);
      Notice(6);
    }
    return true;
  }
  const int32_t total = PositionTotal();
  if (total == 0) {
    if (close) close();
    return true;
  }
  if (copy_->TotalVolume() > total) {
    if (hideEditors) hideEditors();
    volumeEditing = false;
    Fill(true);
    return true;
  }
  if (!added || added->volume < 1) {
    if (volumeEditing) {
      // If the limit falls from 6 to 4 while the editor shows 5, the value becomes 4. The editor
      // stays open.
      volumeMaximum = VolumeLimit(volumeRow);
      volumeValue = std::min(volumeValue, volumeMaximum);
    }
    return true;
  }
  // The new entry is added, sorted and trimmed before Fill, so blank entries are made only for
  // volume it leaves uncovered.
  copy_->AddEntry(position_.Stock, added->volume, added->stop, added->trailing, added->profit, added->reference,
                  added->expiryKind, TradeDate());
  copy_->Sort(position_.PosiDirection);
  copy_->TrimToPosition(desk_.positions, position_.Stock, position_.PosiDirection, position_.HedgeFlag);
  if (hideEditors) hideEditors();
  volumeEditing = false;
  Fill(true);
  Notice(8);
  return true;
}

namespace {
// Points to a local of SetStopOrderForPosition and is set only while that dialog runs, so the
// pointer must not be kept beyond it.
TStopDialogModel *gStopDialogOpen = nullptr;
}  // namespace

TStopDialogModel *OpenStopDialog() { return gStopDialogOpen; }

const InvestorPosition_Lite *StopDialogPausedPosition() {
  // The result points into the model, so it lasts no longer than the dialog. After the lock has
  // ended the dialog, the position no longer counts as paused.
  return gStopDialogOpen && !gStopDialogOpen->EndedByLock() ? &gStopDialogOpen->Position() : nullptr;
}

bool EndStopDialogByLock() {
  if (!gStopDialogOpen || gStopDialogOpen->EndedByLock()) return false;
  gStopDialogOpen->EndByLock();
  return true;
}

void SetStopOrderForPosition(TTradeDesk &desk, const InvestorPosition_Lite *position, const TStopDialogRun &run) {
  if (!position || position->Volume <= 0 || (position->PosiDirection != '2' && position->PosiDirection != '3')) return;
  if (position->Stock.market == kNoMarket) {
    MessageBoxA(desk.owner, "该合约不存在或不可交易。  ", "提示", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Taken by value, because the caller's pointer may lead into the positions array, which can
  // change while the dialog runs.
  const InvestorPosition_Lite key = *position;
  TStopDialogModel model(desk);
  gStopDialogOpen = &model;
  // Without a matching contract both stay 0: Step then returns its text unchanged, and Fill picks
  // the default volume itself.
  double tick = 0;
  int32_t defaultClose = 0;
  for (int32_t i = 0; i < desk.contractCount; ++i) {
    const CContractInfo &c = desk.contracts[i];
    if (c.Stock.market == key.Stock.market && c.Stock.stock == key.Stock.stock) {
      tick = c.PriceTick;
      defaultClose = c.DefaultCloseVolume;
      break;
    }
  }
  model.SetPosition(key, tick, defaultClose);
  model.refusedByLock = run.refusedByLock;
  char text[64];
  snprintf(text, sizeof text, "3|手动修改|%.7s|%c|%c", key.InstrumentID, key.PosiDirection, key.HedgeFlag);
  WriteTradeLog(desk, TLOG_STOP_EVENT, text);
  if (run.runModal) run.runModal(model);
  // Cleared before the columns are updated, so the position is no longer reported as paused by
  // then.
  gStopDialogOpen = nullptr;
  // The closing log line is the opening one with its leading 3 turned into 4.
  text[0] = '4';
  WriteTradeLog(desk, TLOG_STOP_EVENT, text);
  if (run.updateStopColumns)
    for (int32_t i = 0; i < desk.positions.GetCount(); ++i)
      if (StopDlgSameKey(desk.positions.GetData()[i], key)) {
        run.updateStopColumns(desk.positions.GetData()[i]);
        break;
      }
  if (run.refocusOrderPanel) run.refocusOrderPanel();
}

void StopDialogPositionChanged(const InvestorPosition_Lite *position, const TStopAddition *added) {
  TStopDialogModel *dialog = OpenStopDialog();
  // Ended by the lock, its copy is dropped: nothing to fold in, no notice.
  if (!dialog || dialog->EndedByLock()) return;
  // No position means the dialog checks its own one again, with no stop to add.
  if (!position) {
    const InvestorPosition_Lite own = dialog->Position();
    dialog->OnPositionChanged(own, nullptr);
    return;
  }
  dialog->OnPositionChanged(*position, added);
}
