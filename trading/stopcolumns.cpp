/*
 * Formats the nearest stop and take-profit of a position as short texts and puts them into the
 * matching rows of a list. UpdatePositionStopColumns gets both prices and volumes from the
 * position, formats them with the instrument's decimals, adds the held mark and then copies the
 * texts into rows of the same instrument, direction and hedge flag.
 */
#include "trading/stopcolumns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "market/dataio5.h"
#include "trading/positions.h"

std::string StopColumnText(double price, int32_t volume, int decimals) {
  if (volume == 0) return {};
  // The instrument's decimals come from market data: keep them printable.
  decimals = std::clamp(decimals, 0, 6);
  char text[64];
  // Price 3512.5 with volume 3 and one decimal gives "3512.5/3".
  snprintf(text, sizeof text, "%.*f/%i", decimals, price, int(volume));
  return text;
}

int PositionDecimals(const InvestorPosition_Lite &p) {
  if (p.Stock.IsNone()) return 2;
  const STKINFO *info = GetStockInfo(p.Stock);
  return info ? std::clamp<int>(info->decimals, 0, 6) : 2;
}

namespace {

bool SamePosition(const InvestorPosition_Lite &a, const InvestorPosition_Lite &b) {
  return strncmp(a.InstrumentID, b.InstrumentID, sizeof a.InstrumentID) == 0 && a.PosiDirection == b.PosiDirection &&
         a.HedgeFlag == b.HedgeFlag;
}

}  // namespace

void UpdatePositionStopColumns(TListModel &rows, const EArray<InvestorPosition_Lite> &positions,
                               const InvestorPosition_Lite &p, int rowIndex) {
  double stop = 0, profit = 0;
  int32_t stopVolume = 0, profitVolume = 0;
  p.BestStopAndProfit(&stop, &stopVolume, &profit, &profitVolume);
  const int decimals = PositionDecimals(p);
  std::string stopText = StopColumnText(stop, stopVolume, decimals);
  std::string profitText = StopColumnText(profit, profitVolume, decimals);
  // An entry hit while every lot was held by closes says so where it shows.
  for (const StopOrder *e = p.Stops ? p.Stops->First : nullptr; e; e = e->Next) {
    std::string &text = e->Held == 1 ? stopText : profitText;
    // Several held entries can share a column, so the search keeps the mark from being added
    // twice.
    if (e->Held && !text.empty() && text.find(kStopHeldMark) == std::string::npos) text += kStopHeldMark;
  }
  const int count = int(rows.rows.size());
  // The range is half open: row 3 of 10 gives 3 to 4, while row 12 gives 12 to 10 and the loop
  // does nothing.
  const int first = rowIndex < 0 ? 0 : rowIndex, last = rowIndex < 0 ? count : std::min(rowIndex + 1, count);
  for (int i = first; i < last; ++i) {
    TListRow &row = rows.rows[size_t(i)];
    if (row.data < 0 || row.data >= positions.GetCount()) continue;
    if (!SamePosition(positions.GetData()[row.data], p)) continue;
    if (row.items.size() < size_t(kPosColumns)) row.items.resize(kPosColumns);
    row.items[kPosStop] = stopText;
    row.items[kPosProfit] = profitText;
  }
}
