// The main window: one tick of its one-second timer with nothing to do, a
// cold start offline to the page shown with its report filled, over 48
// markets of 2,000 instruments each, a second of its loop at rest, and the
// news ticker's steps beside the bare wake of a 30 ms timer and the bare
// wake that shows one column.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <poll.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include "core/ownerdrawpanel.h"
#include "market/blocks.h"
#include "market/dataio5.h"
#include "market/newsindex.h"
#include "platform/clock.h"
#include "platform/directshow.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/qtbridge.h"
#include "platform/winctrl.h"
#include "shell/maintimer.h"
#include "shell/mframe.h"
#include "shell/statusbar.h"
#include "shell/quoteconn.h"
#include "testing/market_fixture.h"
#include "testing/market_fixture_min.h"
#include "testing/msgbox_recorder.h"
#include "testing/shell_recorder.h"
#include "testing/view_harness.h"
#include "views/mvmain.h"
#include "views/report.h"

namespace {

class IdleHost : public TMainTimerHost {
 public:
  bool HasRequestClient() override { return false; }
  bool HasPushClient() override { return false; }
  DWORD PushLastActivity() override { return 0; }
  bool PushCongested() override { return false; }
  void SendPushKeepAlive() override {}
  void SendRequestKeepAlive() override {}
  void RequestCodeTable(int) override {}
  void ReconnectAttempt() override {}
  void PostReconnectQuestion() override {}
  void ClearKindQuotes(int, int) override {}
  void RebuildAgents(int, int) override {}
};

// Offline, no client, retry counter -1, no market loaded: the tick only
// counts, walks its pulses and calls the trading checks.
void BM_MainTimerIdleTick(benchmark::State &state) {
  IdleHost host;
  TRandomSource random;
  TMainTimer timer(host, random);
  DWORD now = 1000;
  for (auto _ : state) {
    now += 1000;
    timer.Tick(now);
    benchmark::DoNotOptimize(timer.tickCounter);
  }
}
BENCHMARK(BM_MainTimerIdleTick);

market_fixture::DataSetDesc LargeDataSet() {
  using namespace market_fixture;
  DataSetDesc desc = StandardDataSet(MakePackedDateTime(2024, 1, 15, 2, 0));
  desc.markets.clear();
  desc.sharedBlocks = BlockFileDesc{};
  desc.userBlocks = BlockFileDesc{};
  desc.news.clear();
  for (int m = 0; m < 48; ++m) {
    MarketDesc market;
    char text[16];
    std::snprintf(text, sizeof text, "M%02d", m);
    market.name = text;
    market.shortName = text;
    market.extension = text;
    market.type = 1;
    market.calendarKey = 0;
    market.kinds.push_back(KindDesc{"A", {{570, 690}, {780, 900}}, 560, 910});
    for (int i = 0; i < 2000; ++i) {
      InstrumentDesc instrument;
      std::snprintf(text, sizeof text, "%06d", i);
      instrument.code = text;
      std::snprintf(text, sizeof text, "S%d", i);
      instrument.name = text;
      instrument.price = 5.0 + i % 50;
      market.instruments.push_back(instrument);
    }
    desc.markets.push_back(market);
  }
  return desc;
}

class OfflineParts : public TFrameParts {
 public:
  int ShowLoginDialog(TMFrame &, bool) override { return 3; }
};

// The main window shown offline over the standard data set, closed when the
// benchmark ends.
struct ShellBenchOfflineFrame {
  ShellBenchOfflineFrame() {
    platform::RegisterStandardControls();
    market_fixture::WriteDataSet(market_fixture::StandardDataSet(MakePackedDateTime(2024, 1, 15, 2, 0)), box.Root());
    frame = new TMFrame(nullptr, parts);
    frame->Show();
    harness.Pump();
  }
  ~ShellBenchOfflineFrame() {
    frame->Close();
    harness.Pump();
    delete frame;
  }
  market_fixture::MarketSandbox box;
  testing_support::ViewHarness harness;
  MessageBoxRecorder boxes{IDNO};
  ShellRecorder shell;
  OfflineParts parts;
  TMFrame *frame = nullptr;
};

void BM_ColdStartOfflineToTheFilledReport(benchmark::State &state) {
  platform::RegisterStandardControls();
  market_fixture::MarketSandbox box;
  market_fixture::WriteDataSet(LargeDataSet(), box.Root());
  testing_support::ViewHarness harness;
  MessageBoxRecorder boxes(IDNO);
  ShellRecorder shell;
  OfflineParts parts;
  int rows = 0, markets = 0;
  for (auto _ : state) {
    auto *frame = new TMFrame(nullptr, parts);
    frame->Show();
    harness.Pump();
    auto *report = frame->page && frame->page->PaneCount() > 0 ? static_cast<TReport *>(frame->page->PaneAt(0))
                                                               : nullptr;
    rows = report ? report->Core().rowCount : 0;
    state.PauseTiming();
    markets = MarketTable.marketCount;
    frame->Close();
    harness.Pump();
    delete frame;
    state.ResumeTiming();
  }
  state.counters["markets"] = markets;
  state.counters["report_rows"] = rows;
}
BENCHMARK(BM_ColdStartOfflineToTheFilledReport)->Unit(benchmark::kMillisecond)->Iterations(5);

// A pushed quote on the quote board: the card of a visible member (its
// rectangle invalidated, arg 0) against an instrument the board does not
// show (only the member search, arg 1), with the standard data set's
// largest block on the board.
void BM_QuoteBoardPush(benchmark::State &state) {
  ShellBenchOfflineFrame offline;
  TMFrame *frame = offline.frame;
  testing_support::ViewHarness &harness = offline.harness;
  int id = -1, members = 0;
  for (int i = 0; i < BlockTable.blockCount; ++i)
    if (BlockTable.blocks[i].inUse && BlockTable.blocks[i].memberCount > members) {
      id = BlockTable.blocks[i].blockId;
      members = BlockTable.blocks[i].memberCount;
    }
  frame->quoteBoardBlock = id;
  frame->Q1Click(true);
  harness.Pump();
  const BLOCK *block = id >= 0 ? FindBlockById(id) : nullptr;
  const int visible = std::min(frame->board.columns * frame->board.rows, members);
  const uint32_t shown = block && visible > 0 ? uint32_t(block->members[visible - 1].market) |
                                                    (uint32_t(block->members[visible - 1].stock) << 16)
                                              : 0;
  const uint32_t key = state.range(0) ? (uint32_t(9) | (uint32_t(999) << 16)) : shown;
  for (auto _ : state) frame->RedrawQuoteBoardStock(key);
  state.counters["visible_cards"] = visible;
}
BENCHMARK(BM_QuoteBoardPush)->Arg(0)->Arg(1);

// The ticker as the ticker benches run it: the frame 1600 pixels wide (a
// ticker panel of some 800 pixels) and every headline it keeps.
void FillTicker(ShellBenchOfflineFrame &offline) {
  offline.frame->SetBounds(0, 0, 1600, 1000);
  offline.harness.Pump();
  for (int i = 0; i < TFrameCore::kMaxTickerItems; ++i) {
    char title[64];
    std::snprintf(title, sizeof title, "沪铜主力合约收盘上涨，成交放大 %d", i);
    offline.frame->Core().AppendTicker(title);
  }
}

// One step of the news ticker on the frame's 30 ms timer: the offset moves
// and only the strip of the ticker's text repaints (arg 0), against a
// repaint of the whole status bar (arg 1) and the bare draw of the same
// titles where the step leaves them, into a bitmap of the panel's size with
// the font chosen once (arg 2), all in the same run. The other panels'
// paints during the steps are counted: none are expected.
void BM_TickerStep(benchmark::State &state) {
  int others = 0, ticker = 0;  // counted by the panels until the frame is gone
  ShellBenchOfflineFrame offline;
  TMFrame *frame = offline.frame;
  FillTicker(offline);
  TFrameChrome &chrome = *frame->chrome;
  for (TOwnerDrawPanel *drawn : {chrome.Panel2, chrome.Panel5, chrome.Panel6}) {
    drawn->OnDraw = [previous = drawn->OnDraw, &others](TObject *sender, HDC dc, RECT *r) {
      ++others;
      if (previous) previous(sender, dc, r);
    };
  }
  int64_t columns = 0, rows = 0;  // of the ticker panel, painted
  chrome.Panel1->OnDraw = [previous = chrome.Panel1->OnDraw, &ticker, &columns, &rows](TObject *sender, HDC dc,
                                                                                       RECT *r) {
    ++ticker;
    RECT box{};
    if (GetClipBox(dc, &box) != RGN_ERROR) columns += box.right - box.left, rows += box.bottom - box.top;
    if (previous) previous(sender, dc, r);
  };
  const int mode = int(state.range(0));
  const int width = chrome.Panel1->Width(), height = chrome.Panel1->Height();
  HDC bare = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
  HGDIOBJ oldBitmap = SelectObject(bare, bitmap);
  HFONT font = CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");  // the ticker's
  HGDIOBJ oldFont = SelectObject(bare, font);
  SetBkMode(bare, TRANSPARENT);
  SIZE line{};
  GetTextExtentPoint32A(bare, "沪", 2, &line);
  const int y = (height - line.cy) / 2;
  for (auto _ : state) {
    if (mode == 1) {
      frame->StatusPanel->Repaint();
    } else if (mode == 0) {
      frame->Timer2Timer(nullptr);
    } else {
      TFrameCore &core = frame->Core();
      core.StepTicker(width);
      const TFrameCore::TickerItem *item = core.tickerHead;
      for (int x = width - core.tickerOffset; item && x < width; x += item->width + 30, item = item->next)
        TextOutA(bare, x, y, item->text, int(std::strlen(item->text)));
      benchmark::ClobberMemory();
    }
  }
  SelectObject(bare, oldFont);
  DeleteObject(font);
  SelectObject(bare, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(bare);
  state.counters["other_panel_paints"] = mode == 0 ? others : 0;
  const double steps = double(std::max<int64_t>(1, state.iterations()));
  state.counters["ticker_paints_per_step"] = benchmark::Counter(double(ticker) / steps);
  state.counters["ticker_width"] = width;
  state.counters["ticker_columns_per_step"] = benchmark::Counter(double(columns) / steps);
  state.counters["ticker_rows_per_step"] = benchmark::Counter(double(rows) / steps);
}
BENCHMARK(BM_TickerStep)->Arg(0)->Arg(1)->Arg(2)->Iterations(20000);  // the same stretch of scrolling each

// Qt's paints of a widget.
class QtPaintCounter : public QObject {
 public:
  int64_t paints = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    paints += event->type() == QEvent::Paint;
    return false;
  }
};

// The ticker's steps as the loop takes them: the fake clock moves 30 ms
// and the loop fires the frame's timer, the panel paints its strip and the
// strip is shown, through a paint of Qt's as before (arg 0) or copied
// straight into the window's backing store (arg 1), in the same run over
// the same stretch of scrolling. Counted: the steps a simulated second (one
// pixel each) and Qt's paints of the panel a step. Run it with
// QT_QPA_PLATFORM=xcb on an X server to take the flush to the server in.
void BM_TickerStepShown(benchmark::State &state) {
  ShellBenchOfflineFrame offline;
  TMFrame *frame = offline.frame;
  testing_support::ViewHarness &harness = offline.harness;
  FillTicker(offline);
  TOwnerDrawPanel *ticker = frame->chrome->Panel1;
  platform::ShowDrawnDirectly(ticker->Handle(), state.range(0) != 0);
  frame->Wheel().Wake();
  harness.Advance(300, 30);
  int64_t steps = 0;
  ticker->OnDraw = [previous = ticker->OnDraw, &steps](TObject *sender, HDC dc, RECT *r) {
    ++steps;
    if (previous) previous(sender, dc, r);
  };
  QtPaintCounter paints;
  QWidget *widget = platform::WidgetFromHandle(ticker->Handle());
  if (widget) widget->installEventFilter(&paints);
  for (auto _ : state) harness.Advance(30, 30);
  if (widget) widget->removeEventFilter(&paints);
  const double iterations = double(std::max<int64_t>(1, state.iterations()));
  state.counters["steps_per_s"] = double(steps) / (iterations * 0.030);
  state.counters["qt_paints_per_step"] = double(paints.paints) / iterations;
}
BENCHMARK(BM_TickerStepShown)->Arg(0)->Arg(1)->Iterations(3000);

// The ticker's steps as the running program pays for them: the process
// clock is the machine's, and the application's own loop sleeps until the
// frame's 30 ms timer wakes it, steps the ticker and shows the step on the
// screen, with caches as cold as a wake leaves them. Each iteration is one
// step: the loop's turns from one step to the next. The frame's own step
// (arg 0) beside two floors in the same run over the same titles: the
// strip of the text shown as the step shows it, but not drawn again (its
// pixels copied onto themselves, arg 1), and the wakes alone, the offset
// moved and nothing drawn or shown (arg 2). Run it with QT_QPA_PLATFORM=xcb
// on an X server to take the flush in.
void BM_TickerStepLoop(benchmark::State &state) {
  ShellBenchOfflineFrame offline;
  TMFrame *frame = offline.frame;
  testing_support::ViewHarness &harness = offline.harness;
  FillTicker(offline);
  TOwnerDrawPanel *ticker = frame->chrome->Panel1;
  TFrameCore &core = frame->Core();
  if (state.range(0) == 1) {
    frame->Timer2->OnTimer = [frame, ticker, &core](TObject *) {
      const int width = ticker->Width();
      const int offset = core.tickerOffset;
      const TFrameCore::TickerItem *head = core.tickerHead;
      core.StepTicker(width);
      int left = width, right = 0;
      for (const auto &[from, to] : {TickerTextColumns(head, offset, width),
                                     TickerTextColumns(core.tickerHead, core.tickerOffset, width)})
        if (from < to) left = std::min(left, from), right = std::max(right, to);
      const auto [top, bottom] = frame->chrome->tickerFont.TextRows(ticker->Height());
      if (left >= right || top >= bottom) return;
      HDC dc = GetDC(ticker->Handle());
      BitBlt(dc, left, top, right - left, bottom - top, dc, left, top, SRCCOPY);
      ReleaseDC(ticker->Handle(), dc);
    };
  } else if (state.range(0) == 2) {
    frame->Timer2->OnTimer = [&core, ticker](TObject *) { core.StepTicker(ticker->Width()); };
  }
  frame->Wheel().Wake();
  harness.Advance(300, 30);
  platform::ClockSource *fake = platform::SetClockSource(nullptr);
  TApplication *application = Application();
  // The timers armed on the fake clock fire once on the real one and are
  // armed again on it.
  for (int settle = 0; settle < 20; ++settle) {
    const int before = core.tickerOffset;
    while (core.tickerOffset == before) application->HandleMessage();
  }
  int64_t turns = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int before = core.tickerOffset;
    const TFrameCore::TickerItem *head = core.tickerHead;
    while (core.tickerOffset == before && core.tickerHead == head) {
      application->HandleMessage();
      ++turns;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  platform::SetClockSource(fake);
  const double iterations = double(std::max<int64_t>(1, state.iterations()));
  state.counters["steps_per_s"] = iterations / std::max(seconds, 1e-9);
  state.counters["loop_turns_per_step"] = double(turns) / iterations;
}
BENCHMARK(BM_TickerStepLoop)->Arg(0)->Arg(1)->Arg(2)->Iterations(300);

// Beside the steps, the floor under any timer that ticks at rest: the
// processor time of a thread that sleeps the ticker's 30 ms and wakes with
// nothing to do, which the kernel (and a virtual machine's host) charges
// to the thread for each wake. The ticker's timer wakes the program 33
// times a second however little its step costs.
void BM_BareWake30ms(benchmark::State &state) {
  for (auto _ : state) poll(nullptr, 0, 30);
  state.counters["wakes_per_s"] = 1000.0 / 30.0;
}
BENCHMARK(BM_BareWake30ms)->Iterations(200);

// And the floor under any step that shows something: the same wake, then
// one column of 12 pixels written into a plain window's backing store and
// flushed, with no paint of Qt's and nothing else done. On an X server
// (QT_QPA_PLATFORM=xcb) the flush wakes the server every 30 ms however few
// its pixels are, and the program pays for that wake in its write.
void BM_BareShow30ms(benchmark::State &state) {
  QWidget window;
  window.setAttribute(Qt::WA_OpaquePaintEvent);
  window.resize(1600, 1000);
  window.show();
  for (int i = 0; i < 200 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i) {
    QCoreApplication::processEvents();
    poll(nullptr, 0, 5);
  }
  QBackingStore *store = window.backingStore();
  int x = 700;
  for (auto _ : state) {
    poll(nullptr, 0, 30);
    x = x < 1500 ? x + 1 : 700;
    const QRect column(x, 980, 1, 12);
    store->beginPaint(column);
    QPaintDevice *device = store->paintDevice();
    if (device && device->devType() == QInternal::Image) {
      auto *image = static_cast<QImage *>(device);
      for (int y = column.top(); y <= column.bottom(); ++y) image->setPixel(x, y, qRgb(x & 0xFF, y, 90));
    }
    store->endPaint();
    store->flush(column, window.windowHandle());
  }
  state.counters["wakes_per_s"] = 1000.0 / 30.0;
}
BENCHMARK(BM_BareShow30ms)->Iterations(200);

// The timer and paint messages the thread takes off its queue.
int g_restTimerTicks = 0, g_restPaints = 0;

// The events of the platform's own (above QEvent::User) that Qt's loop
// delivers: each was posted to wake the loop.
class WakeCounter : public QObject {
 public:
  int wakes = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    wakes += event->type() >= QEvent::User && event->type() <= QEvent::MaxUser;
    return false;
  }
};
LRESULT CountRestMessages(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0) {
    const UINT message = reinterpret_cast<const MSG *>(lParam)->message;
    g_restTimerTicks += message == WM_TIMER;
    g_restPaints += message == WM_PAINT;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// One second of the main window's loop on the fake clock in 10 ms steps,
// with a page of a quote report and two intraday charts at rest (arg 0),
// against the same second with a headline in the news ticker, which moves
// every 30 ms (arg 1), in the same run. Counted per second: the timer ticks
// and the paints the thread takes, and the events posted to wake the loop
// (what the thread's own messages post, invalidate or draw needs none: the
// loop looks again before it waits). Per paint of the ticker: the columns
// painted, against the panel's width.
void BM_PageAtRest(benchmark::State &state) {
  ShellBenchOfflineFrame offline;
  TMFrame *frame = offline.frame;
  testing_support::ViewHarness &harness = offline.harness;
  frame->SetBounds(0, 0, 1600, 1000);
  harness.Pump();
  frame->page->PaneAt(0)->PostToPage(WM_MVM_SPLIT_VERT);
  harness.Pump();
  frame->page->PaneAt(1)->PostToPage(WM_MVM_SPLIT_HORZ);
  harness.Pump();
  if (frame->page->PaneCount() != 3) {
    state.SkipWithError("the page did not split");
    return;
  }
  frame->page->PaneAt(0)->PostToPage(WM_MVM_SHOW_REPORT);
  for (int i : {1, 2}) frame->page->PaneAt(i)->PostToPage(WM_MVM_SHOW_MINUTE);
  harness.Pump();
  if (state.range(0)) {
    NEWSREC news{};
    news.dateTime = 240115 | 930u << 20;
    std::snprintf(news.title, sizeof news.title, "%s", "沪铜主力合约收盘上涨，成交放大");
    SendMessageA(frame->Handle(), WM_NEWS_ARRIVED, 0, LPARAM(&news));
  }
  harness.Advance(3000, 10);
  int64_t tickerPaints = 0, tickerColumns = 0;
  TOwnerDrawPanel *ticker = frame->chrome->Panel1;
  ticker->OnDraw = [previous = ticker->OnDraw, &tickerPaints, &tickerColumns](TObject *sender, HDC dc, RECT *r) {
    ++tickerPaints;
    RECT box{};
    if (GetClipBox(dc, &box) != RGN_ERROR) tickerColumns += box.right - box.left;
    if (previous) previous(sender, dc, r);
  };
  WakeCounter wakes;
  QCoreApplication::instance()->installEventFilter(&wakes);
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, CountRestMessages, nullptr, GetCurrentThreadId());
  g_restTimerTicks = g_restPaints = 0;
  for (auto _ : state) harness.Advance(1000, 10);
  UnhookWindowsHookEx(hook);
  QCoreApplication::instance()->removeEventFilter(&wakes);
  const double seconds = double(std::max<int64_t>(1, state.iterations()));
  state.counters["timer_ticks_per_s"] = g_restTimerTicks / seconds;
  state.counters["paints_per_s"] = g_restPaints / seconds;
  state.counters["loop_wakes_per_s"] = wakes.wakes / seconds;
  state.counters["ticker_columns_per_paint"] = tickerPaints ? double(tickerColumns) / double(tickerPaints) : 0.0;
  state.counters["ticker_width"] = ticker->Width();
}
BENCHMARK(BM_PageAtRest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
