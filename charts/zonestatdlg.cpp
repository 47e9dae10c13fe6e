/*
 * Turns a pair of times into statistics over a run of K-line bars, shown in read-only fields. The
 * constructor builds the controls and calls Compute, which shows the times, converts them to
 * market time, moves them inward onto existing bars, posts the range and fills the fields. A
 * spinner click reaches StepBound, which moves one index, takes that bar's time, converts both
 * times back to local and runs Compute again. StartTime and EndTime are therefore local when
 * Compute begins and market time when it returns. A set of live dialogs, kept by constructor and
 * destructor, answers OpenFor.
 */
#include "charts/zonestatdlg.h"

#include <cstdio>
#include <set>

#include "core/chartgfx.h"
#include "market/calendar.h"
#include "market/dataio5.h"
#include "platform/messages.h"

namespace {

// The dialogs alive now: the ranges a view may still read.
std::set<const TZoneStatDlg *> &OpenDialogs() {
  static std::set<const TZoneStatDlg *> open;
  return open;
}

// month must be 1 to 12, since it indexes the table unchecked. Century years are leap only when
// divisible by 400: February has 29 days in 2000 and 28 in 1900.
int DaysInMonth(unsigned year, unsigned month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

bool ValidDateTime(PackedDateTime t) {
  const unsigned month = PackedMonth(t), day = PackedDay(t);
  // The month range is tested first, so that the short-circuit keeps a bad month out of
  // DaysInMonth.
  return month >= 1 && month <= 12 && day >= 1 && int(day) <= DaysInMonth(PackedYear(t), month) &&
         PackedHour(t) <= 23 && PackedMinute(t) <= 59;
}

// Replaces the clock and keeps the date bits: minute in the low six bits, hour from bit 6 up, so
// 9:31 becomes 9 x 64 + 31 = 607.
PackedDateTime WithClock(PackedDateTime t, unsigned hour, unsigned minute) {
  return (t & kPackedDateMask) | (PackedDateTime(hour) << 6) | minute;
}

// One minute (intraday) or one calendar day forward or back; false for a
// value that is not a valid date-time, which ends a search.
bool StepTime(PackedDateTime *t, bool intraday, bool forward) {
  if (!ValidDateTime(*t)) return false;
  if (!intraday) {
    if (forward)
      PackedNextDayInPlace(t);
    else
      PackedPreviousDayInPlace(t);
    return true;
  }
  unsigned hour = PackedHour(*t), minute = PackedMinute(*t);
  if (forward) {
    if (minute < 59) {
      *t = WithClock(*t, hour, minute + 1);
    } else if (hour < 23) {
      *t = WithClock(*t, hour + 1, 0);
    } else {
      *t = WithClock(*t, 0, 0);
      PackedNextDayInPlace(t);
    }
  } else {
    if (minute > 0) {
      *t = WithClock(*t, hour, minute - 1);
    } else if (hour > 0) {
      *t = WithClock(*t, hour - 1, 59);
    } else {
      *t = WithClock(*t, 23, 59);
      PackedPreviousDayInPlace(t);
    }
  }
  return true;
}

// The format must consume exactly one double and write a literal percent sign as %%. Text beyond
// 63 bytes is cut off.
std::string Format(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Indexed by TZoneStatDlg::Field, so the order must follow that enum.
const char *const kFieldCaptions[TZoneStatDlg::kFieldCount] = {"期初价", "最低价",   "最高价",   "期末价",
                                                                 "成交量", "成交额",   "加权均价", "区间涨幅",
                                                                 "区间振幅", "区间换手"};

}  // namespace

TZoneStatDlg::TZoneStatDlg(TWinControl *owner, const int *barCount, PackedDateTime endTime,
                           PackedDateTime startTime, const KLINEBAR *bars, const uint32_t *times, int period,
                           STKPTR stock)
    : TForm(owner),
      StartTime(startTime),
      EndTime(endTime),
      view_(owner),
      barCount_(barCount),
      bars_(bars),
      times_(times),
      period_(period),
      stock_(stock) {
  // barCount, bars and times are kept as plain pointers and read again at later steps, so the
  // view's arrays must stay in place while the dialog lives.
  OpenDialogs().insert(this);
  const STKINFO *info = GetStockInfo(stock);
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s 区间统计", info ? info->name : "");
  SetCaption(caption);
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetWidth(300);
  SetHeight(330);

  auto label = [this](const char *text, int x, int y) {
    auto *l = new TLabel(this);
    l->SetParent(this);
    l->SetCaption(text);
    l->SetBounds(x, y, 64, 14);
    return l;
  };
  auto edit = [this](int x, int y, int w) {
    auto *e = new TEdit(this);
    e->SetParent(this);
    e->SetReadOnly(true);
    e->SetBounds(x, y, w, 20);
    return e;
  };
  label("起始时间", 12, 14);
  StartEdit = edit(80, 10, 130);
  label("结束时间", 12, 40);
  EndEdit = edit(80, 36, 130);
  XPUpDown1 = new TXPUpDown(this);
  XPUpDown2 = new TXPUpDown(this);
  int top = 10;
  for (TXPUpDown *spinner : {XPUpDown1, XPUpDown2}) {
    spinner->SetParent(this);
    spinner->Min = -1;
    spinner->Max = 1;
    spinner->SetPosition(0);
    spinner->SetBounds(212, top, 16, 20);
    top += 26;
  }
  // The handlers refuse every change, so the position stays at 0, midway between Min and Max, and
  // a click in either direction keeps arriving.
  XPUpDown1->OnChangingEx = [this](TObject *s, bool &allow, short v, TUpDownDirection d) {
    XPUpDown1ChangingEx(s, allow, v, d);
  };
  XPUpDown2->OnChangingEx = [this](TObject *s, bool &allow, short v, TUpDownDirection d) {
    XPUpDown2ChangingEx(s, allow, v, d);
  };
  // Two columns, filled row by row: field 3 gets column 1, row 1, with its label at (152, 100) and
  // its edit at (212, 96).
  for (int i = 0; i < kFieldCount; ++i) {
    const int column = i % 2, row = i / 2;
    Labels[i] = label(kFieldCaptions[i], 12 + 140 * column, 72 + 28 * row);
    Fields[i] = edit(72 + 140 * column, 68 + 28 * row, 76);
  }
  // Turnover needs the instrument's financial record.
  const TMarketData *market = MarketAt(stock.market);
  const bool finance = market && market->m_finance;
  Labels[kTurnover]->SetVisible(finance);
  Fields[kTurnover]->SetVisible(finance);
  CountLabel = label("共0个", 12, 216);
  PeriodLabel = label("分析周期", 150, 216);
  CloseButton = new TButton(this);
  CloseButton->SetParent(this);
  CloseButton->SetCaption("关闭");
  CloseButton->ModalResult = mrCancel;
  CloseButton->Cancel = true;
  CloseButton->SetBounds(110, 250, 72, 25);
  // Comes last because it writes into the controls created above.
  Compute();
}

TZoneStatDlg::~TZoneStatDlg() { OpenDialogs().erase(this); }

bool TZoneStatDlg::OpenFor(const TWinControl *view) {
  for (const TZoneStatDlg *dialog : OpenDialogs())
    if (view && dialog->view_ == view) return true;
  return false;
}

std::string TZoneStatDlg::FieldText(Field field) const { return Fields[field]->Text(); }
std::string TZoneStatDlg::FieldLabel(Field field) const { return Labels[field]->Caption(); }

void TZoneStatDlg::ShowTimes() {
  char text[32];
  for (int i = 0; i < 2; ++i) {
    const PackedDateTime t = i == 0 ? StartTime : EndTime;
    if (period_ < kZoneStatDailyPeriod)
      std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", PackedYear(t), PackedMonth(t), PackedDay(t),
                    PackedHour(t), PackedMinute(t));
    else
      std::snprintf(text, sizeof text, "%04u-%02u-%02u", PackedYear(t), PackedMonth(t), PackedDay(t));
    (i == 0 ? StartEdit : EndEdit)->SetText(text);
  }
}

void TZoneStatDlg::ClearFields() {
  CountLabel->SetCaption("共0个");
  for (TEdit *field : Fields) field->SetText("");
}

// Expects both times in local time and converts them in place, so a caller must convert them back
// before calling again, as StepBound does; otherwise the zone shift is applied twice.
void TZoneStatDlg::Compute() {
  ShowTimes();
  const TMarketData *market = MarketAt(stock_.market);
  const int kind = market ? StockKindOf(market, stock_.stock) : 0;
  LocalTimeToMarket(&TimeZoneTable, stock_.market, kind, &StartTime);
  LocalTimeToMarket(&TimeZoneTable, stock_.market, kind, &EndTime);

  const int count = barCount_ && bars_ ? *barCount_ : 0;
  const bool intraday = period_ < kZoneStatDailyPeriod;
  int i = count > 0 ? FindBarByTime(bars_, count, StartTime) : -1;
  // Moves a start without a bar forward, at most up to EndTime; the end then moves back the same
  // way. With daily bars on the 8th and 9th only, a range from the 6th to the 10th becomes the 8th
  // to the 9th.
  while (i < 0 && count > 0 && StartTime < EndTime && StepTime(&StartTime, intraday, true))
    i = FindBarByTime(bars_, count, StartTime);
  int j = count > 0 ? FindBarByTime(bars_, count, EndTime) : -1;
  while (j < 0 && count > 0 && EndTime > StartTime && StepTime(&EndTime, intraday, false))
    j = FindBarByTime(bars_, count, EndTime);
  if (i < 0 || j < 0 || i > j) {
    // Negative indices also make StepBound return at once, so the spinners do nothing after a
    // failed search. No range is posted in this case.
    StartIndex = EndIndex = -1;
    ClearFields();
    return;
  }
  StartIndex = i;
  EndIndex = j;
  FoundStart = bars_[i].time;
  FoundEnd = bars_[j].time;
  if (view_) PostMessageA(view_->Handle(), WM_ZONE_STAT_RANGE, WPARAM(FoundStart), LPARAM(FoundEnd));

  const STKINFO *info = GetStockInfo(stock_);
  const double divisor = info ? double(info->PriceDivisor()) : 1000.0;
  const int type = market ? market->m_info.type : 0;
  const bool noVolume = stock_.market == 4;
  char priceFormat[16];
  // Builds the format from the instrument's decimals: 2 gives "%.2f".
  std::snprintf(priceFormat, sizeof priceFormat, "%%.%df", info ? int(info->decimals) : 2);

  const KLINEBAR &first = bars_[i], &last = bars_[j];
  // The change is measured from the first bar's close, not its open, so a range of one bar shows
  // +0.00% unless the settlement price replaces the base.
  double base = first.close;
  if ((type == 2 || type == 8) && period_ == kZoneStatDailyPeriod && first.settlement != 0) base = first.settlement;
  uint32_t high = first.high, low = first.low;
  double volume = 0, amount = 0, weighted = 0;
  for (int k = i; k <= j; ++k) {
    const KLINEBAR &bar = bars_[k];
    if (bar.high > high) high = bar.high;
    if (bar.low < low) low = bar.low;
    volume += bar.volume;
    amount += bar.amount;
    // Real price times volume, divided by the total volume below: 100 at 10.00 and 300 at 11.00
    // give 4300 / 400 = 10.75.
    weighted += bar.close / divisor * bar.volume;
  }
  char text[32];
  std::snprintf(text, sizeof text, "共%u个", unsigned(j - i + 1));
  CountLabel->SetCaption(text);
  Fields[kOpen]->SetText(Format(priceFormat, first.open / divisor));
  Fields[kClose]->SetText(Format(priceFormat, last.close / divisor));
  Fields[kHigh]->SetText(Format(priceFormat, high / divisor));
  Fields[kLow]->SetText(Format(priceFormat, low / divisor));
  Fields[kVolume]->SetText(noVolume ? "" : Format("%.0f", volume));
  // These types show the last bar's amount minus the first bar's, which may be negative, instead
  // of a sum.
  if (type == 2 || type == 7) {
    Labels[kAmount]->SetCaption("仓差");
    Fields[kAmount]->SetText(Format("%.0f", double(last.amount) - double(first.amount)));
  } else {
    Labels[kAmount]->SetCaption("成交额");
    std::string shown;
    // The largest unit is tested first, so 123456789 is shown as 1.23亿. Type 8 shows the plain
    // sum.
    if (type == 8)
      shown = Format("%.0f", amount);
    else if (amount >= 1e12)
      shown = Format("%.2f万亿", amount / 1e12);
    else if (amount >= 1e8)
      shown = Format("%.2f亿", amount / 1e8);
    else if (amount >= 1e4)
      shown = Format("%.2f万", amount / 1e4);
    else
      shown = Format("%8.2f", amount);
    Fields[kAmount]->SetText(noVolume ? "" : shown);
  }
  Fields[kAverage]->SetText(noVolume || volume == 0 ? "" : Format(priceFormat, weighted / volume));
  // Both over the base price: signed, and 0 when there is no base.
  const double change = base != 0 ? (double(last.close) - base) * 100 / base : 0;
  const double amplitude = base != 0 ? (double(high) - double(low)) * 100 / base : 0;
  Fields[kChange]->SetText(Format("%+.2f%%", change));
  Fields[kAmplitude]->SetText(Format("%.2f%%", amplitude));
  Fields[kTurnover]->SetText("");
  // Checks the stock index against the table size before reading the record. The quotient is
  // printed as a percentage without a factor of 100: volume 500 over floatShares 200 shows 2.50%.
  if (market && market->m_finance && stock_.stock < market->m_stockCount) {
    const float floatShares = market->m_finance[stock_.stock].floatShares;
    if (floatShares != 0) Fields[kTurnover]->SetText(Format("%.2f%%", volume / floatShares));
  }
}

void TZoneStatDlg::StepBound(bool start, bool up) {
  if (StartIndex < 0 || EndIndex < 0 || !times_) return;
  const int count = barCount_ ? *barCount_ : 0;
  if (start) {
    // A step up must leave the start below the end: with bars 5 and 7 it reaches 6 and then stops.
    // The end's step down mirrors this.
    if (up && StartIndex + 1 < EndIndex)
      ++StartIndex;
    else if (!up && StartIndex > 0)
      --StartIndex;
    else
      return;
    StartTime = times_[StartIndex];
  } else {
    // count was read afresh above, so the end can move onto bars added since the dialog opened.
    if (up && EndIndex + 1 < count)
      ++EndIndex;
    else if (!up && EndIndex - 1 > StartIndex)
      --EndIndex;
    else
      return;
    EndTime = times_[EndIndex];
  }
  const TMarketData *market = MarketAt(stock_.market);
  const int kind = market ? StockKindOf(market, stock_.stock) : 0;
  // The bound that did not move is still in market time from the last Compute, so both are
  // converted.
  MarketTimeToLocal(&TimeZoneTable, stock_.market, kind, &StartTime);
  MarketTimeToLocal(&TimeZoneTable, stock_.market, kind, &EndTime);
  Compute();
}

void TZoneStatDlg::XPUpDown1ChangingEx(TObject *, bool &allow, short, TUpDownDirection direction) {
  allow = false;
  if (direction != updNone) StepBound(true, direction == updUp);
}

void TZoneStatDlg::XPUpDown2ChangingEx(TObject *, bool &allow, short, TUpDownDirection direction) {
  allow = false;
  if (direction != updNone) StepBound(false, direction == updUp);
}
