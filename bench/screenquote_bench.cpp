// A pushed quote until its pixels are on screen, through the main window as
// the program builds it: the real view classes, a page of a quote report, an
// intraday chart and a K-line chart (1,000 day bars; K, VOL and MACD) all on
// one instrument at 1920 x 1080, the frame's fan-out, then the message loop
// turned until Qt has painted. The clock is the data set's, inside today's
// session. Set against a quote of an instrument no view shows, in the same
// run; and the report alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charts/rendform.h"
#include "charts/techform.h"
#include "formula/kvindexlib.h"
#include "formula/libsource.h"
#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/winctrl.h"
#include "shell/framecore.h"
#include "shell/mframe.h"
#include "testing/fake_clock.h"
#include "testing/market_fixture.h"
#include "testing/market_fixture_min.h"
#include "testing/msgbox_recorder.h"
#include "testing/shell_recorder.h"
#include "testing/system_library.h"
#include "testing/view_harness.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/report.h"

namespace {

// Counts the paints Qt makes of our windows.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  long long paints = 0;
};

constexpr uint64_t kTurnMs = 5;
constexpr uint64_t kTurnsPerStep = 50;

class OfflineLogin : public TFrameParts {
 public:
  int ShowLoginDialog(TMFrame &, bool) override { return 3; }
};

// The main window offline over the standard data set with 1,000 day bars,
// at 1920 x 1080, its page made of the given panes on SH 600000.
struct ScreenWorld {
  // The data set's own time, 10:00 in Shanghai: the instrument trades now,
  // so the intraday chart has today's minutes and the K-line today's bar.
  ScopedFakeClock clock{market_fixture::UtcAt(2024, 1, 15, 2, 0)};
  market_fixture::MarketSandbox box;
  testing_support::ViewHarness harness;
  MessageBoxRecorder boxes{IDNO};
  ShellRecorder shell;
  OfflineLogin parts;
  TMFrame *frame = nullptr;
  STKPTR shown, unshown;
  PaintCounter counter;
  uint64_t turns = 0;

  explicit ScreenWorld(bool charts) {
    platform::RegisterStandardControls();
    market_fixture::DataSetDesc desc = market_fixture::StandardDataSet(MakePackedDateTime(2024, 1, 15, 2, 0));
    desc.dayBars = 1000;
    market_fixture::WriteDataSet(desc, box.Root());
    // The program's start takes the time before the market table is built.
    UpdateCurrentUtcTime();
    frame = new TMFrame(nullptr, parts);
    frame->Show();
    frame->SetBounds(0, 0, 1920, 1080);
    harness.Pump();
    if (!KvIndexManager().FindIndex("MACD")) {
      std::string error;
      ReadIndexLibrarySource(testing_support::ReadWholeFile(testing_support::SystemLibrarySource()),
                             KvIndexManager(), &error);
    }
    uint16_t market = 0;
    FindStockRef("600000", &market, &shown, 0);
    unshown = STKPTR(1, 0, 0);
    if (const TMarketData *sz = MarketAt(1)) unshown = STKPTR(1, 0, uint16_t(sz->m_loadedCount - 1));
    TMultiViewMain *page = frame->page;
    if (page && page->PaneCount() > 0) {
      // The report keeps its list; the charts go beside it.
      if (charts) {
        // Splitting moves a pane to a node of its own: the report is known by its view.
        TMultiViewChild *report = page->PaneAt(0);
        page->SplitPane(report->m_node, nullptr, 0.4f, 1);
        harness.Pump();
        PaneNode *right = nullptr;
        for (int i = 0; i < page->PaneCount(); ++i)
          if (page->PaneAt(i) != report) right = page->PaneAt(i)->m_node;
        if (right) page->SplitPane(right, nullptr, 0.5f, 0);
        harness.Pump();
        std::vector<PaneNode *> others;
        for (int i = 0; i < page->PaneCount(); ++i)
          if (page->PaneAt(i) != report) others.push_back(page->PaneAt(i)->m_node);
        const auto paneOf = [page](PaneNode *node) -> TMultiViewChild * {
          for (int i = 0; i < page->PaneCount(); ++i)
            if (page->PaneAt(i)->m_node == node) return page->PaneAt(i);
          return nullptr;
        };
        // The new views take their instrument when the page has laid them
        // out (WM_MVC_LAYOUT_DONE, posted to each), in the pump below.
        if (others.size() == 2) {
          VIEW_ATTR_13 record{};
          InitViewAttr(VIEW_TYPE_INTRADAY, &record);
          record.stock = shown;
          page->CreateView(others[0], &record, 1, 0);
          if (TMultiViewChild *pane = paneOf(others[1])) {
            MVCDATA_12 data{};
            data.windowCount = 3;
            std::strcpy(data.formulas[0], "K");
            std::strcpy(data.formulas[1], "VOL");
            std::strcpy(data.formulas[2], "MACD");
            for (STKPTR &s : data.overlays) s.market = 255;
            *pane->m_viewData = data;
          }
          InitViewAttr(VIEW_TYPE_KLINE, &record);
          record.stock = shown;
          record.period = 8;
          page->CreateView(others[1], &record, 1, 0);
        }
      }
    }
    harness.Pump();
    qApp->installEventFilter(&counter);
  }
  ~ScreenWorld() {
    qApp->removeEventFilter(&counter);
    frame->Close();
    harness.Pump();
    delete frame;
  }
  template <class T>
  T *View() const {
    for (int i = 0; frame->page && i < frame->page->PaneCount(); ++i)
      if (auto *v = dynamic_cast<T *>(frame->page->PaneAt(i))) return v;
    return nullptr;
  }
  // A trade of the instrument a few ticks from the last price, as the push
  // brings it.
  void Trade(STKPTR stock, int step) {
    TMarketData *market = MarketAt(stock.market);
    if (!market || stock.stock >= market->m_loadedCount) return;
    REALQUOTE &q = market->m_quotes[stock.stock];
    const uint32_t base = q.prevClose ? q.prevClose : 10000;
    const uint32_t tick = std::max<uint32_t>(1, base / 1000);
    q.last = base + tick * uint32_t(step % 7);
    if (q.high < q.last) q.high = q.last;
    if (q.low == 0 || q.low > q.last) q.low = q.last;
    q.volume += 100;
    q.amount += 100.0f * float(q.last);
    q.lastVolume = 100;
    q.bid[0].price = q.last - tick;
    q.ask[0].price = q.last + tick;
    frame->Core().OnQuote(MFEVENTSLOT{stock.Word(), 0x81}, false);
  }
  // The loop turned until what was drawn is painted. A turn is 5 ms, as a
  // busy push brings a couple of hundred quotes a second; the clock moves
  // in steps of 50 turns, so that the timers fire as often as they would
  // while moving the fake clock (it wakes every wait) stays out of the
  // figures.
  void Paint() {
    if (++turns % kTurnsPerStep == 0) clock.Advance(kTurnMs * kTurnsPerStep);
    platform::ProcessPendingMessages();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
};

// Quotes of one instrument, each painted (arg 1 0: the instrument on
// screen; 1: one no view shows), or a push body of 68 quotes of the
// instrument on screen painted once (2). Three views, or the report alone
// (second arg 0).
void BM_ScreenQuotePainted(benchmark::State &state) {
  const bool charts = state.range(1) != 0;
  ScreenWorld w(charts);
  const STKPTR stock = state.range(0) == 1 ? w.unshown : w.shown;
  const int perTurn = state.range(0) == 2 ? 68 : 1;
  if (charts && (!w.View<TTechForm>() || !w.View<TRendForm>())) {
    std::string why = "the charts are not on the page: panes " + std::to_string(w.frame->page ? w.frame->page->PaneCount() : -1);
    for (int i = 0; w.frame->page && i < w.frame->page->PaneCount(); ++i)
      why.append(" ").append(std::to_string(w.frame->page->PaneAt(i)->ViewType()));
    state.SkipWithError(why.c_str());
    return;
  }
  if (charts) {
    // The chart must hold the day bars and its three windows, or the
    // figures would be of an empty chart.
    TTechForm *kline = w.View<TTechForm>();
    if (kline->barCount < 1000 || kline->windowCount != 3 || !kline->windows[2]) {
      char why[80];
      std::snprintf(why, sizeof why, "the K-line holds %u bars in %u windows", unsigned(kline->barCount),
                    unsigned(kline->windowCount));
      state.SkipWithError(why);
      return;
    }
  }
  int step = 0;
  for (int i = 0; i < 8; ++i) {
    w.Trade(stock, step++);
    w.Paint();
  }
  const long long before = w.counter.paints;
  TRendForm *trend = w.View<TRendForm>();
  const uint32_t draws = trend ? trend->ChartDraws : 0, columns = trend ? trend->ColumnDraws : 0;
  for (auto _ : state) {
    for (int i = 0; i < perTurn; ++i) w.Trade(stock, step++);
    w.Paint();
  }
  state.counters["paints/turn"] = double(w.counter.paints - before) / double(state.iterations());
  if (TTechForm *kline = w.View<TTechForm>()) state.counters["bars"] = kline->barCount;
  if (trend) {
    state.counters["trend draws"] = trend->ChartDraws - draws;
    state.counters["trend columns"] = trend->ColumnDraws - columns;
  }
  state.SetItemsProcessed(state.iterations() * perTurn);
}
BENCHMARK(BM_ScreenQuotePainted)
    ->ArgNames({"quote", "charts"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
