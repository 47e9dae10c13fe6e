/*
 * Holds the query page's state and turns the trader's clicks into calls on the trading plug-in.
 * ChangeTab picks the fields, default dates and hint of a tab; Query then checks the request,
 * passes it to the plug-in function for that tab and reports in the hint whether it was accepted.
 * The handlers only change members, so the form has to copy its fields in before a call and show
 * the members after it. Printing works on whatever text the memo holds at that moment.
 */
#include "trading/querypage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classlib/classes.h"
#include "classlib/printer.h"
#include "core/datetime.h"
#include "market/dataio5.h"
#include "platform/profile.h"
#include "trading/dispatcher.h"
#include "trading/pluginapi.h"

namespace {

constexpr int kMargin = 200;
const char *const kDateHint = "日期格式为YYYYMMDD，如20070801。";
const char *const kDailyHint = "日期格式为YYYYMMDD，如20070801。不填日期则查询当日。";
const char *const kMonthlyHint = "月份格式为YYYYMM，如200708。不填月份则查询当月。";

// A field as the plug-in gets it: at most 15 characters.
std::string Field(const std::string &text) { return text.substr(0, 15); }

std::vector<std::string> SplitLines(const std::string &text) {
  TStringList list;
  list.SetText(text);
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

}  // namespace

TQueryPage::TQueryPage(TQueryGate &gate) : gate_(gate) {
  // A missing market counts as locked, so history queries are refused until market 3 can be asked.
  historyLocked = [] {
    const TMarketData *market = MarketAt(3);
    return !market || market->IsTradingNow();
  };
}

void TQueryPage::Hint(COLORREF colour, std::string text) {
  hintColour = colour;
  hint = std::move(text);
}

// Empty when the plug-in offers no GetTradeDate; the text is cut to 15 characters.
std::string TQueryPage::TradeDate() {
  char date[32] = {};
  if (TradePlugin.GetTradeDate) TradePlugin.GetTradeDate(date);
  date[15] = 0;
  return date;
}

// Splits the number by division, 20070801 into 2007, 8 and 1, then steps back one day at a time so
// that month and year ends come out right. Six days before 20070801 is 20070726.
std::string TQueryPage::DaysBefore(const std::string &date, int days) {
  const unsigned value = unsigned(strtoul(date.c_str(), nullptr, 10));
  PackedDateTime packed = MakePackedDateTime(value / 10000, value / 100 % 100, value % 100, 0, 0);
  for (int i = 0; i < days; ++i) PackedPreviousDayInPlace(&packed);
  char text[16];
  snprintf(text, sizeof text, "%u%02u%02u", PackedYear(packed), PackedMonth(packed), PackedDay(packed));
  return text;
}

void TQueryPage::ChangeTab(int index) {
  tab = index;
  memo.clear();
  cfmmcShown = tab == kStatement && TradePlugin.QueryCFMMC;
  firstShown = secondShown = radiosShown = false;
  // The password tab returns early: the field flags are already off, and the hint and dates stay
  // as they were because their panel is hidden.
  if (tab == kPassword) {
    passwordPanel = true;
    return;
  }
  switch (tab) {
    case kFunds:
      firstLabel = "查询日期:";
      firstDate = TradeDate();
      firstShown = true;
      hint = kDateHint;
      break;
    case kStatement:
      secondLabel = "查询日期:";
      secondDate.clear();
      secondShown = radiosShown = true;
      daily = true;
      hint = kDailyHint;
      break;
    case kPositionDetail:
      hint.clear();
      break;
    default: {
      const std::string date = TradeDate();
      secondDate = date;
      // History covers seven days counting the trade date itself, the other two range tabs go back
      // 30 days: 20070801 gives 20070726 or 20070702.
      firstDate = DaysBefore(date, tab == kHistory ? 6 : 30);
      firstLabel = "起始日期:";
      secondLabel = "结束日期:";
      firstShown = secondShown = true;
      hint = kDateHint;
    }
  }
  passwordPanel = false;
  hintColour = kBlue;
}

void TQueryPage::StatementKindClick(bool dailyStatement) {
  daily = dailyStatement;
  secondDate.clear();
  secondLabel = daily ? "查询日期:" : "查询月份:";
  Hint(kBlue, daily ? kDailyHint : kMonthlyHint);
}

void TQueryPage::Query(uint32_t now) {
  // Every query here but the statement answers on the report's code.
  const bool report = tab >= kFunds && tab <= kMoney && tab != kStatement;
  // Checked before the gate, so a query refused here does not reach it. The memo is cleared only
  // after both checks, which keeps the previous answer on screen when either refuses.
  if (report && reportsHeld && reportsHeld()) return Hint(kRed, "前次查询尚未完成，请稍后重试。");
  if (!gate_.Pass(now)) return Hint(kRed, gate_.RefusalText());
  memo.clear();
  static const char *const kNames[] = {"资金状况", "结算单", "持仓明细", "历史成交", "交易统计", "出入金"};
  // Also keeps tab within kNames, which has no entry for the password tab.
  if (tab < kFunds || tab > kMoney) return;
  std::string first = Field(firstDate), second = Field(secondDate);
  if (tab >= kHistory) {
    // Money moves may be asked during a session; history and statistics may not.
    if (tab != kMoney && historyLocked && historyLocked())
      return Hint(kRed, tab == kHistory ? "交易时段内不允许查询历史成交。" : "交易时段内不允许查询交易统计。");
    const long start = atol(first.c_str()), end = atol(second.c_str());
    if (end < start) return Hint(kRed, "查询失败，起始日期应小于等于结束日期。");
    if (tab == kHistory) {
      const std::string trade = TradeDate();
      const long t = atol(trade.c_str());
      // Dates after the trade date are pulled back to it, in the page's members too so that the
      // fields show what was really asked. With trade date 20070801, a range of 20070805 to
      // 20070810 becomes 20070801 for both ends.
      if (t < end) secondDate = second = trade;
      if (t < start) firstDate = first = trade;
    }
  }
  // Stays -1 when the plug-in lacks the function, which then reads as a failed query. The plug-in
  // is handed the local copies of the dates, not the page's members.
  int r = -1;
  auto &p = TradePlugin;
  switch (tab) {
    case kFunds: r = p.QueryTradingAccount ? p.QueryTradingAccount(first.data(), 0) : r; break;
    case kStatement: r = p.QuerySettlementInfo ? p.QuerySettlementInfo(second.data(), daily ? 1 : 2, 0) : r; break;
    case kPositionDetail: r = p.QueryInvestorPositionDetail ? p.QueryInvestorPositionDetail() : r; break;
    case kHistory: r = p.QueryTrade ? p.QueryTrade(first.data(), second.data(), 0) : r; break;
    case kStatistics: r = p.QueryTradeStatistics ? p.QueryTradeStatistics(first.data(), second.data()) : r; break;
    case kMoney: r = p.QueryMoneyHistory ? p.QueryMoneyHistory(first.data(), second.data()) : r; break;
  }
  // Counted only when the plug-in accepted the query, since a refused one brings no report to wait
  // for.
  if (r == 0 && report && reportAsked) reportAsked();
  char text[80];
  if (r == 0) snprintf(text, sizeof text, "正在查询%s...", kNames[tab]);
  else snprintf(text, sizeof text, "查询%s失败 (%i) ", kNames[tab], r);
  Hint(r == 0 ? kBlue : kRed, text);
}

void TQueryPage::QueryCfmmc() {
  if (!TradePlugin.QueryCFMMC) return;
  // Only a failure changes the hint; on success the earlier text stays.
  if (const int r = TradePlugin.QueryCFMMC()) {
    char text[64];
    snprintf(text, sizeof text, "查监控中心结算单失败 (%i)", r);
    Hint(kRed, text);
  }
}

void PrintMemoLines(TPrinter &printer, const std::vector<std::string> &lines) {
  TCanvas *canvas = printer.Canvas();
  const int width = printer.PageWidth() - kMargin, bottom = printer.PageHeight() - kMargin;
  int y = kMargin;
  for (const std::string &line : lines) {
    const SIZE extent = canvas->TextExtent(line);
    // An empty line has no extent of its own, so it takes the height of a space and still moves
    // down the page.
    const int height = line.empty() ? canvas->TextHeight(" ") : int(extent.cy);
    const int wraps = width > 0 ? int(extent.cx) / width : 0;
    const double step = (wraps + 1.2) * height;
    // A line that does not fit goes to a new page; one that does not fit
    // an empty page either is printed at the top of its own.
    if (y + step > bottom && y != kMargin) {
      printer.NewPage();
      y = kMargin;
    }
    canvas->TextOut(kMargin, y, line);
    y = int(y + step);
  }
}

bool TQueryPage::Print() {
  TPrintDialog dialog;
  if (!dialog.Execute()) return false;
  TPrinter *printer = Printer();
  TFont *font = printer->Canvas()->Font();
  font->SetName("宋体");
  // Nine points in printer pixels: 9 * 600 / 72 = 75 at 600 dots per inch. The minus sign asks for
  // character height rather than cell height.
  font->SetHeight(-(9 * printer->PixelsPerInch() / 72));
  font->SetColor(0);
  try {
    // When the document cannot be started there is nothing to end, so EndDoc is skipped and the
    // result is the same false as for a cancelled dialog.
    printer->BeginDoc();
  } catch (const EPrinter &) {
    return false;
  }
  PrintMemoLines(*printer, SplitLines(memo));
  printer->EndDoc();
  return true;
}

void TQueryPage::DisclaimerClick() {
  char caption[32] = {};
  GetPrivateProfileStringA("UserInfo", "TradeAD", "", caption, sizeof caption, "..\\cfg\\usersetting.ini");
  if (!caption[0]) {
    // Without a TradeAD entry the general disclaimer is shown. Otherwise the callback gets a
    // pointer into this function's buffer, which is valid only during the call.
    if (showGeneralDisclaimer) showGeneralDisclaimer();
  } else if (showTradingDisclaimer) {
    showTradingDisclaimer(caption);
  }
}

void TQueryPage::FollowDispatcher(std::function<TTradeDispatcher *()> dispatcher) {
  // The dispatcher is asked for at each call and not kept, so it may be replaced or go away
  // between clicks.
  reportsHeld = [dispatcher] {
    const TTradeDispatcher *d = dispatcher();
    return d && d->ReportsHeld();
  };
  reportAsked = [dispatcher] {
    if (TTradeDispatcher *d = dispatcher()) d->ReportAsked();
  };
}
