/*
 * Drives a real report page, opened over an invented market world and a recording frame host, and
 * checks what the user or the host would notice: rows, tabs, pixels, files, messages and calls.
 * The fixture builds the world, the quotes and the rights first. Each test then opens the page
 * through Open() and acts on it by key, mouse, Notify code or window message. Posted work shows up
 * after the harness pumps, so checks of painting and of posted messages follow a Pump or an
 * Advance. Several tests also change state that outlives the page, such as the request queue, the
 * answer folder, hooks or the environment, and put it back at their end.
 */
#include "views/report.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "market/answer.h"
#include "market/blocks.h"
#include "market/reqqueue.h"
#include "market/rights.h"
#include "market/utildata.h"
#include "platform/messages.h"
#include "platform/qtbridge.h"
#include "platform/winuser.h"
#include "testing/image_capture.h"
#include "testing/msgbox_recorder.h"
#include "testing/print_dialog_standin.h"
#include "testing/report_host.h"
#include "testing/report_world.h"
#include "testing/view_harness.h"
#include "views/colschemes.h"
#include "views/dragdrop.h"
#include "views/mvmain.h"
#include "views/openrecord.h"

using testing_support::RecordingFrameHost;
using testing_support::ReportPage;
using testing_support::ReportWorld;
using testing_support::ViewHarness;

namespace {

// Three entries, but XX 123456 names no instrument of the world: the block loads with two members,
// and the unresolved entry still has to survive when the file is written again.
const char kUserBlocks[] =
    "[FileInfo]\r\nVersion=1\r\n"
    "[自选一]\r\nI1=SH 600000\r\nI2=XX 123456\r\nI3=SZ 000001\r\n";

// The big market holds 60 contracts named "B00000".. so that pages scroll.
class ReportTest : public testing::Test {
 protected:
  // Tests reach rows by number: market 4 holds the 60 contracts, so its stock s stands in grid row
  // s + 1 while the block is unsorted and nothing is hidden.
  ReportTest() : world_(60, kUserBlocks) {
    // The three names become tabs 0, 1 and 2 in this order; tests count on 大表 being loaded first
    // and 大连 being next to it.
    world_.Box().WriteText("cfg/SETTING.INI", "[PARAMETER]\r\nSysBlocks=大表 大连 上海\r\n");
    // Every loaded instrument gets a quote before a page exists, so the first paint and the local
    // sorts have values to work on.
    for (int m = 0; m < 5; ++m)
      for (int s = 0; s < MarketTable.markets[m]->m_loadedCount; ++s) world_.PutQuote(m, s);
    ViewDisplay().selectedRowStyle = kRowStyleBackground | kRowStyleFrame | kRowStyleLimits;
    // All bits of the market rights are set, so no market is held back from the tests; the
    // destructor takes the rights away again.
    DSINFO grant{};
    std::memset(grant.marketRights, 0xFF, sizeof grant.marketRights);
    TakeOverRights(grant);
  }
  ~ReportTest() override {
    ClearRights();
    // The page is destroyed here by hand. Left to the members' own destruction, which runs after
    // this body, it would outlive the column schemes freed on the next line.
    page_.reset();
    FreeColumnSchemes();
  }
  // Returns null when no report came up. An ASSERT cannot be used in a function that returns a
  // value, so the failure is only recorded here and the caller gets the null pointer. The grid
  // takes the focus because the key tests type into it.
  TReport *Open(int width = 640, int height = 400) {
    page_ = std::make_unique<ReportPage>(width, height);
    harness_.Pump();
    TReport *r = page_->Report();
    EXPECT_NE(r, nullptr);
    if (r) r->Grid()->SetFocus();
    harness_.Pump();
    return r;
  }
  // Gives at most n stock numbers from the top, fewer if the report is shorter. The market is left
  // out, so the result identifies rows only in blocks of a single market.
  std::vector<int> Rows(TReport *r, int n) {
    std::vector<int> out;
    for (int i = 0; i < n && i < r->Core().rowCount; ++i) out.push_back(r->Core().rows[i].stock);
    return out;
  }
  void Key(TReport *r, int key, TShiftState shift = TShiftState()) { harness_.Key(key, shift, r->Grid()->Handle()); }
  // Colour numbers count from 1 and the array from 0: C(34) reads colors[33], and 0 is not a valid
  // argument.
  COLORREF C(int nn) { return world_.colors[nn - 1]; }

  ViewHarness harness_;
  ReportWorld world_;
  RecordingFrameHost host_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<ReportPage> page_;
};

TEST_F(ReportTest, OpensTheFirstTabAndPaintsIt) {
  TReport *r = Open();
  ASSERT_EQ(r->TabCount(), 3);
  EXPECT_EQ(r->LoadedTab(), 0);
  ASSERT_NE(r->CurrentBlock(), nullptr);
  EXPECT_STREQ(r->CurrentBlock()->name, "大表");
  EXPECT_EQ(r->Core().rowCount, 60);
  // Grid row 0 is the header, so 60 instruments make 61 rows and row n of the grid shows entry n -
  // 1 of the core.
  EXPECT_EQ(r->Grid()->RowCount(), 61);
  EXPECT_EQ(r->Grid()->Row(), 1);
  EXPECT_GE(host_.Count(WM_MF_REFRESH_SUBSCRIPTION), 1u);

  // Header in COLOR34, the selected row in COLOR64, the next in COLOR63.
  TMsgDrawGrid *g = r->Grid();
  // The three cells share column 3 and differ in row only, so a difference in colour comes from
  // the row. The pixels are taken near the cell's corner to read the background.
  const TRect header = g->CellRect(3, 0), selected = g->CellRect(3, 1), even = g->CellRect(3, 2);
  EXPECT_EQ(harness_.Pixel(g, header.Left + 2, header.Top + 2), C(34));
  EXPECT_EQ(harness_.Pixel(g, selected.Left + 3, selected.Top + 4), C(64));
  EXPECT_EQ(harness_.Pixel(g, even.Left + 2, even.Top + 3), C(63));
  harness_.SavePng(harness_.Render(page_->Window()->Handle()), "report_normal");

  // The subscription lists the visible rows.
  EArray<STKMS> stocks;
  r->CollectStocks(&stocks);
  EXPECT_GT(stocks.GetCount(), 5);
  // One row more than the visible count is allowed for.
  EXPECT_LE(stocks.GetCount(), g->VisibleRowCount() + 1);
}

TEST_F(ReportTest, PagingKeysWrapAndKeepTheDistanceFromTheTop) {
  TReport *r = Open();
  // With v visible rows the last page starts at 61 - v: for v = 20 that is row 41, and rows 41 to
  // 60 fill the page.
  const int v = r->Grid()->VisibleRowCount();
  ASSERT_GT(v, 3);
  ASSERT_LT(v, 60);
  Key(r, VK_DOWN);
  Key(r, VK_DOWN);
  EXPECT_EQ(r->Grid()->Row(), 3);
  // The selection was two rows below the top and stays so: with v = 20 the top goes from 1 to 21
  // and the row from 3 to 23. The exact figures need 1 + v to be no more than 61 - v, so a taller
  // window that shows over 30 rows would break them.
  Key(r, VK_NEXT);
  EXPECT_EQ(r->Grid()->TopRow(), 1 + v);
  EXPECT_EQ(r->Grid()->Row(), 3 + v);
  // The count of 10 bounds the loop, so paging that never reaches the last page fails the next
  // check instead of hanging the test.
  for (int i = 0; i < 10 && r->Grid()->TopRow() != 61 - v; ++i) Key(r, VK_NEXT);
  EXPECT_EQ(r->Grid()->TopRow(), 61 - v);  // the last page
  Key(r, VK_NEXT);
  EXPECT_EQ(r->Grid()->TopRow(), 1);  // wraps to the first
  EXPECT_EQ(r->Grid()->Row(), 3);
  Key(r, VK_PRIOR);
  EXPECT_EQ(r->Grid()->TopRow(), 61 - v);  // PageUp at the top wraps to the end

  Key(r, VK_UP);
  Key(r, VK_HOME);
  // Up on the first row selects the last.
  while (r->Grid()->Row() != 1) Key(r, VK_DOWN);
  Key(r, VK_UP);
  EXPECT_EQ(r->Grid()->Row(), 60);
  // Grid row 60 is entry 59 of the core, and the unsorted block keeps stock 59 there.
  EXPECT_EQ(r->Core().RowStock(59).stock, 59);
  EXPECT_FALSE(TReport::ScrollBarTracking());  // the keys were released
  EXPECT_FALSE(host_.Calls("SetOrderContract").empty());
}

// Two tab numbers are in play: TabIndex is the tab marked by the arrow keys, LoadedTab the one
// whose rows show. Enter loads the marked tab if they differ and opens the selected row if they
// agree.
TEST_F(ReportTest, TabKeysMoveTheSelectionEnterLoads) {
  TReport *r = Open();
  Key(r, VK_RIGHT);
  EXPECT_EQ(r->TabSet()->TabIndex(), 1);
  EXPECT_EQ(r->LoadedTab(), 0);
  Key(r, VK_HOME);  // any other key puts the selection back
  EXPECT_EQ(r->TabSet()->TabIndex(), 0);
  Key(r, VK_RIGHT);
  Key(r, VK_RIGHT);
  Key(r, VK_RIGHT);  // not past the end
  EXPECT_EQ(r->TabSet()->TabIndex(), 2);
  Key(r, VK_RETURN);
  // Enter brings both numbers together, which is what gives the next Enter its other meaning.
  EXPECT_EQ(r->LoadedTab(), 2);
  EXPECT_STREQ(r->CurrentBlock()->name, "上海");
  EXPECT_EQ(r->Core().rowCount, 4);

  // Enter on the loaded tab opens the row in a chart with the rows handed
  // over; a second Enter before the main window reads the first leaves the
  // first record as it was.
  host_.ClearMessages();
  Key(r, VK_RETURN);
  Key(r, VK_DOWN);
  Key(r, VK_RETURN);
  harness_.Pump();
  ASSERT_EQ(host_.Count(WM_MF_EVENT), 2u);
  std::vector<int> opened;
  for (const auto &m : host_.Messages()) {
    // The host records other messages as well, subscription refreshes among them, so only the open
    // events are read.
    if (m.message != WM_MF_EVENT) continue;
    VIEW_ATTR_13 open{};
    // The message carries a key to the record in its lParam. Taking each record by its own key
    // shows whether the second Enter wrote over the first.
    ASSERT_TRUE(TakeOpenRecord(m.lParam, &open));
    EXPECT_EQ(open.viewType, VIEW_TYPE_KLINE);
    opened.push_back(open.stock.stock);
    // The record names its list of rows by a handle; the list must still be found here and hold
    // the four rows of the loaded block.
    const ViewStockList *list = FindViewStockList(open.HandOverList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 4u);
    DropUnusedViewStockList(open.HandOverList());  // the main window would take it over
  }
  ASSERT_EQ(opened.size(), 2u);
  // Down was pressed between the two Enters, so one record shared by both would give the same
  // stock twice.
  EXPECT_NE(opened[0], opened[1]);
}

// Contracts group by the letters of their code, and a page key goes to the contract with the
// largest volume in the next group. M2405 leads its group with 90000 and C2405 with 80000; both
// are the second of their group, so a jump to a group's first row would fail.
TEST_F(ReportTest, GroupJumpToTheMostActiveContract) {
  TReport *r = Open();
  ASSERT_TRUE(r->OpenBlockTab(world_.Block("大连")->blockId, false));
  // The codes are replaced after the block is loaded, so the rows have to be sorted again below
  // before equal letters stand together.
  std::strcpy(world_.Info(2, 0).code, "M2401");
  std::strcpy(world_.Info(2, 1).code, "M2405");
  std::strcpy(world_.Info(2, 2).code, "C2401");
  std::strcpy(world_.Info(2, 3).code, "C2405");
  world_.Quote(2, 1).volume = 90000;
  world_.Quote(2, 3).volume = 80000;
  r->m_attr.displayFlags |= 0x100;
  r->Core().sortColumn = 1;
  r->SortRows(false);  // C2401 C2405 M2401 M2405
  // Row 1 is C2401. The first jump passes C2405 and lands on row 4; the second finds no group
  // further down and comes round to row 2.
  r->SelectRow(1);
  Key(r, VK_NEXT);
  EXPECT_EQ(r->Core().RowStock(r->Grid()->Row() - 1).stock, 1);  // M2405
  Key(r, VK_NEXT);
  EXPECT_EQ(r->Core().RowStock(r->Grid()->Row() - 1).stock, 3);  // wraps to C2405
}

TEST_F(ReportTest, HeaderDoubleClickSortsAndReverses) {
  TReport *r = Open();
  ASSERT_TRUE(r->OpenBlockTab(world_.Block("大连")->blockId, false));
  TMsgDrawGrid *g = r->Grid();
  // The columns array maps a position in the grid to a column code. Positions depend on the
  // scheme, so they are looked up and -1 means the column is not in it.
  int codeColumn = -1, timeColumn = -1;
  for (int c = 0; c < r->Core().columnCount; ++c) {
    if (r->Core().columns[c] == 1) codeColumn = c;
    if (r->Core().columns[c] == 30) timeColumn = c;
  }
  ASSERT_GE(codeColumn, 0);
  const TRect name = g->CellRect(codeColumn, 0);
  harness_.DoubleClick(g->Handle(), name.Left + 5, name.Top + 5);
  EXPECT_EQ(r->Core().sortColumn, 1);
  EXPECT_EQ(Rows(r, 4), (std::vector<int>{2, 3, 0, 1}));  // C01 C05 M01 M05
  harness_.DoubleClick(g->Handle(), name.Left + 5, name.Top + 5);
  // The same header again flips the direction and keeps the column; 2, 3, 0, 1 becomes exactly 1,
  // 0, 3, 2.
  EXPECT_EQ(r->Core().direction, 0);
  EXPECT_EQ(Rows(r, 4), (std::vector<int>{1, 0, 3, 2}));
  if (timeColumn >= 0) {  // columns 30..44 never sort
    // The time column may be missing from the scheme or have no width on screen; it is clicked
    // only when there is something to hit. The sort column then has to stay at 1.
    const TRect t = g->CellRect(timeColumn, 0);
    if (t.Width() > 0) {
      harness_.DoubleClick(g->Handle(), t.Left + 5, t.Top + 5);
      EXPECT_EQ(r->Core().sortColumn, 1);
    }
  }
}

TEST_F(ReportTest, PushedQuotesFlashTheirRowUntilTheTimerEndsIt) {
  TReport *r = Open();
  // Stock 1 is put at its upper limit before the push, so its last price has two claims on the
  // background, the flash and the limit colour.
  world_.Quote(4, 1).limitUp = world_.Quote(4, 1).last;
  // The instrument travels in one word, stock in the high half and market in the low half: (2 <<
  // 16) | 4 is stock 2 of market 4, which shows in grid row 3.
  r->Notify(0, (2u << 16) | 4u, 0, kChangedLast | kChangedVolume);
  r->Notify(0, (1u << 16) | 4u, 0, kChangedLast);
  harness_.Pump();
  TMsgDrawGrid *g = r->Grid();
  int last = -1;
  for (int c = 0; c < r->Core().columnCount; ++c)
    if (r->Core().columns[c] == 6) last = c;
  ASSERT_GE(last, 0);
  const TRect flash = g->CellRect(last, 3), limit = g->CellRect(last, 2);
  EXPECT_EQ(harness_.Pixel(g, flash.Left + 2, flash.Top + 3), C(25));
  EXPECT_EQ(harness_.Pixel(g, limit.Left + 2, limit.Top + 3), C(21));  // limit highlight wins
  harness_.SavePng(harness_.Render(page_->Window()->Handle()), "report_flash");
  // The flash is still lit after 1500 ms and gone 200 ms later, so the test pins its end to that
  // span without naming the exact moment.
  harness_.Advance(1500, 100);
  EXPECT_EQ(harness_.Pixel(g, flash.Left + 2, flash.Top + 3), C(25));
  harness_.Advance(200, 100);
  // Row 3 goes back to COLOR17, the ground of the odd rows; the even rows have COLOR63.
  EXPECT_EQ(harness_.Pixel(g, flash.Left + 2, flash.Top + 3), C(17));
}

// The regions Qt was asked to paint of a widget.
class PaintedRegion : public QObject {
 public:
  // The widget is not owned and must outlive this object, because the destructor takes the filter
  // off it again.
  explicit PaintedRegion(QWidget *widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintedRegion() override { widget_->removeEventFilter(this); }
  // Regions add up over all paint events since construction. Returning false lets the widget
  // handle the event as usual, so watching does not change what is painted.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent *>(event)->region();
    return false;
  }
  QRegion region;

 private:
  QWidget *widget_;
};

TEST_F(ReportTest, QuotesOfAPushDrawOnlyTheCellsTheyChangedWhenTheLoopTurns) {
  TReport *r = Open();
  TMsgDrawGrid *g = r->Grid();
  page_->Window()->Show();  // Qt paints only what is on screen
  harness_.Pump();
  int last = -1, name = -1;
  for (int c = 0; c < r->Core().columnCount; ++c) {
    if (r->Core().columns[c] == 6) last = c;
    if (r->Core().columns[c] == 1) name = c;
  }
  ASSERT_GE(last, 0);
  ASSERT_GE(name, 0);
  // A copy by value, kept to compare with the window's image after the quotes have come in.
  const QImage before = *platform::WindowImage(g->Handle());
  // Watching starts after the page has been shown and pumped, so the first full paint does not
  // count.
  PaintedRegion painted(platform::WidgetFromHandle(g->Handle()));
  // Three quotes of the instrument of grid row 2 before the loop turns.
  for (int i = 1; i <= 3; ++i) {
    world_.Quote(4, 1).last += 10;
    // Stock 1 shows in grid row 2. Each push reports the last price as the only change, so the
    // other cells of the row have no reason to be drawn.
    r->Notify(0, (1u << 16) | 4u, 0, kChangedLast);
  }
  EXPECT_EQ(*platform::WindowImage(g->Handle()), before) << "drawn when the loop turns";
  harness_.Pump();
  const QImage onScreen = testing_support::ShownImage(g->Handle());  // Qt's paints done
  const QImage shown = *platform::WindowImage(g->Handle());
  EXPECT_NE(shown, before);
  // The window's own image and what Qt put on the screen are separate; a cell drawn into the first
  // but not passed on to Qt would make them differ.
  EXPECT_EQ(onScreen, shown);
  // Cells the quotes left alone are not drawn again: the name stays out of
  // what is shown anew; the last price is in it.
  const TRect lastCell = g->CellRect(last, 2), nameCell = g->CellRect(name, 2);
  EXPECT_TRUE(painted.region.contains(QPoint(lastCell.Left + 2, lastCell.Top + 2)));
  EXPECT_FALSE(painted.region.intersects(QRect(nameCell.Left, nameCell.Top, nameCell.Width(), nameCell.Height())));
  // The strip checked below runs through the middle of row 3 over the whole width, clear of the
  // edges it has in common with its neighbours.
  const TRect below = g->CellRect(last, 3);
  EXPECT_FALSE(painted.region.intersects(QRect(0, (below.Top + below.Bottom) / 2, g->ClientWidth(), 1))) << "other rows";
  // What shows is what the whole grid drawn afresh shows.
  g->Invalidate();
  harness_.Pump();
  EXPECT_EQ(shown, *platform::WindowImage(g->Handle()));
}

// A sort answer comes as a file whose number is in wParam, with the request counter in lParam. The
// report applies it only if the counter is the current one, but deletes the file in both cases.
TEST_F(ReportTest, ServerSortAnswersOfOlderRequestsAreDeletedUnread) {
  host_.online = true;
  TReport *r = Open();
  ASSERT_TRUE(r->OpenBlockTab(world_.Block("大连")->blockId, false));
  // The folder has to be set before an answer is announced, since the message carries only the
  // file's number and the report builds the path from this hook.
  std::snprintf(AnswerHooks().tempFolder, sizeof AnswerHooks().tempFolder, "%s", "..\\tmp\\");
  r->Core().sortColumn = 10;
  // Read after the tab is opened, so that it is the counter the report will compare with.
  const int counter = r->RequestCounter();
  auto answer = [&](int number, std::vector<float> changes) {
    std::string bytes;
    for (size_t i = 0; i < changes.size(); ++i) {
      // A record is 11 bytes: market, stock number with the low byte first, then two floats at
      // offsets 3 and 7. The floats are copied bytewise because those offsets are not aligned.
      uint8_t rec[11] = {2, uint8_t(i), 0};
      float a = 1000 + changes[i], b = 1000;
      std::memcpy(rec + 3, &a, 4);
      std::memcpy(rec + 7, &b, 4);
      bytes.append(reinterpret_cast<char *>(rec), sizeof rec);
    }
    world_.Box().Write("tmp/" + std::to_string(number) + ".tmp", bytes.data(), bytes.size());
  };
  // Against the base of 1000 the stocks 0 to 3 have changes of 10, 30, 20 and 0, so an applied
  // answer gives 1, 2, 0, 3. The untouched order 0 to 3 shows that the stale one was not used.
  answer(7, {10, 30, 20, 0});
  SendMessageA(r->Handle(), WM_SORT_DATA_READY, 7, counter - 1);  // stale
  EXPECT_FALSE(world_.Box().Exists("tmp/7.tmp"));
  EXPECT_EQ(Rows(r, 4), (std::vector<int>{0, 1, 2, 3}));
  answer(8, {10, 30, 20, 0});
  SendMessageA(r->Handle(), WM_SORT_DATA_READY, 8, counter);
  EXPECT_FALSE(world_.Box().Exists("tmp/8.tmp"));
  EXPECT_EQ(Rows(r, 4), (std::vector<int>{1, 2, 0, 3}));
  // The hooks are shared by the whole process, so the folder is cleared for the tests that follow.
  AnswerHooks().tempFolder[0] = 0;
}

TEST_F(ReportTest, DroppingIntoAUserBlockMovesOrAdds) {
  const std::string appData = world_.Box().Path("appdata");
  // The application data folder is looked up through the environment; this moves it into the
  // test's own box, where the hand-over files can be checked.
  setenv("XDG_DATA_HOME", appData.c_str(), 1);
  TReport *r = Open();
  BLOCK *mine = world_.Block("自选一");
  ASSERT_TRUE(r->OpenBlockTab(mine->blockId, false));
  ASSERT_EQ(r->Core().rowCount, 2);
  char folder[MAX_PATH];
  ASSERT_TRUE(GetAppDataFolder(folder));
  // The dragged stocks are passed in a numbered text file and the drop message carries just the
  // number. The number written must be the one asked for, or the message would point at another
  // file.
  auto handOver = [&](int number, const char *text) {
    uint32_t written = 0;
    ASSERT_TRUE(WriteHandOverFile(text, uint32_t(number), &written));
    ASSERT_EQ(written, uint32_t(number));
  };
  const TRect first = r->Grid()->CellRect(2, 1);
  POINT p{first.Left + 5, first.Top + 5};
  // The drop message takes screen coordinates, while CellRect gives those of the grid's client
  // area.
  ClientToScreen(r->Grid()->Handle(), &p);
  handOver(5, "DL,M05");
  EXPECT_EQ(SendMessageA(r->Handle(), WM_DROP_STOCKS, 5, MAKELPARAM(p.x, p.y)), 0);
  EXPECT_EQ(mine->memberCount, 3);
  // M05 belongs to market 2. The drop lands on the first row, so it becomes member 0 and the two
  // older members move down.
  EXPECT_EQ(mine->members[0].market, 2);  // inserted where it was dropped
  EXPECT_FALSE(world_.Box().Exists("appdata/5.txt"));
  ASSERT_FALSE(host_.notices.empty());
  EXPECT_EQ(host_.notices.back()[0], 10);
  EXPECT_NE(world_.Box().Read("user/blocks.ini").find("XX 123456"), std::string::npos);

  // A market code the world does not know is turned down with -1. No message box goes with it: the
  // single box counted below belongs to the system block.
  handOver(6, "QQ,M05");
  EXPECT_EQ(SendMessageA(r->Handle(), WM_DROP_STOCKS, 6, MAKELPARAM(p.x, p.y)), -1);
  ASSERT_TRUE(r->OpenBlockTab(world_.Block("大连")->blockId, false));
  handOver(7, "SH,600000");
  EXPECT_EQ(SendMessageA(r->Handle(), WM_DROP_STOCKS, 7, MAKELPARAM(p.x, p.y)), -1);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "不能向系统板块中添加品种。  ");
  // The environment belongs to the process, so the redirection is lifted for later tests.
  unsetenv("XDG_DATA_HOME");
}

TEST_F(ReportTest, TabsCloseLocateAndZoom) {
  TReport *r = Open();
  r->N3Click();  // closes the current tab, the next one loads
  EXPECT_EQ(r->TabCount(), 2);
  EXPECT_STREQ(r->CurrentBlock()->name, "大连");
  // Low half market 3, high half stock 2. Neither 大连 nor 上海 contains it, so the count goes from 2
  // to 3 and the new tab selects the stock's row.
  r->LocateStock((3u << 0) | (2u << 16));  // ZJ IF01: in no tab, its market's block is added
  EXPECT_EQ(r->TabCount(), 3);
  EXPECT_EQ(r->CurrentBlock()->blockId, 3);
  EXPECT_EQ(r->Core().RowStock(r->Grid()->Row() - 1).stock, 2);
  // From three tabs the clicks lead to 2, then 1, and the third has no effect, since a report
  // always keeps one tab.
  r->N3Click();
  r->N3Click();
  r->N3Click();  // the only tab stays
  EXPECT_EQ(r->TabCount(), 1);
  // Step 10 is the upper end: one step up leaves it there, one step down gives 9.
  r->m_attr.zoomStep = 10;
  r->Notify(15, 0, 1, 0);
  EXPECT_EQ(r->m_attr.zoomStep, 10);
  r->Notify(15, 0, -1, 0);
  EXPECT_EQ(r->m_attr.zoomStep, 9);
}

}  // namespace

namespace {

// A dark theme as the terminal ships it, for the pictures a person looks at.
void DarkTheme(COLORREF (&c)[64]) {
  // Each colour starts as light grey, so a number not set below still shows against the dark
  // ground. The parameter is a reference to an array of exactly 64, so a shorter table does not
  // compile.
  for (COLORREF &x : c) x = RGB(192, 192, 192);
  auto set = [&](int nn, COLORREF v) { c[nn - 1] = v; };
  set(1, RGB(0, 0, 0));
  set(17, RGB(0, 0, 0));
  set(18, RGB(192, 192, 192));
  set(19, RGB(0, 230, 0));
  set(20, RGB(230, 230, 230));
  set(21, RGB(255, 60, 60));
  set(22, RGB(200, 200, 200));
  set(23, RGB(255, 255, 0));
  set(25, RGB(0, 0, 200));
  set(26, RGB(80, 0, 0));
  set(34, RGB(40, 40, 40));
  set(36, RGB(120, 255, 120));
  set(37, RGB(255, 255, 255));
  set(38, RGB(255, 160, 160));
  set(39, RGB(255, 255, 255));
  set(42, RGB(255, 255, 255));
  set(47, RGB(255, 255, 0));
  set(48, RGB(255, 255, 0));
  set(49, RGB(0, 230, 230));
  set(50, RGB(255, 128, 255));
  set(63, RGB(16, 16, 24));
  set(64, RGB(0, 0, 128));
}

// Makes pictures for the eye and checks no pixels. The steps build on each other: what an earlier
// one changed in quotes or selection is still there in the later pictures.
TEST_F(ReportTest, PicturesOfTheReport) {
  // Colours are set before the page is opened, so even its first paint uses the dark theme.
  DarkTheme(world_.colors);
  ViewDisplay().tabSet = RGB(30, 30, 30);
  ViewDisplay().tabSetLight = RGB(90, 90, 90);
  ViewDisplay().tabSetHot = RGB(200, 200, 255);
  ViewDisplay().tabSetHotLight = RGB(255, 255, 255);
  TReport *r = Open(700, 330);
  testing_support::PictureSheet sheet(2);
  HWND window = page_->Window()->Handle();
  sheet.Add("normal", harness_.Render(window));

  r->Notify(0, (2u << 16) | 4u, 0, kChangedLast | kChangedVolume | kChangedBid);
  r->Notify(0, (4u << 16) | 4u, 0, kChangedAsk | kChangedLastVolume);
  harness_.Pump();
  sheet.Add("flashing cells", harness_.Render(window));

  // Stock 6 has its last price at the upper limit, stock 7 its low at the lower one, so the
  // highlight appears in different columns.
  world_.Quote(4, 6).limitUp = world_.Quote(4, 6).last;
  world_.Quote(4, 7).limitDown = world_.Quote(4, 7).low;
  // The quotes were changed in place without a Notify, so nothing has told the grid to draw; it
  // has to be invalidated by hand.
  r->Grid()->Invalidate();
  harness_.Pump();
  sheet.Add("limit highlight", harness_.Render(window));

  Key(r, VK_DOWN);
  Key(r, VK_DOWN);
  sheet.Add("selected row with its frame", harness_.Render(window));

  r->TabSet()->Tabs.Put(1, "^大连");
  r->TabSet()->Invalidate();
  // A width of 18 is too narrow for the values of column 3, which makes its cells show asterisks
  // instead of a cut-off number.
  r->Grid()->SetColWidths(3, 18);
  r->Grid()->Invalidate();
  harness_.Pump();
  sheet.Add("^ tab and *** cells", harness_.Render(window));

  harness_.SavePng(sheet.Compose(), "report_sheet");
}

TEST_F(ReportTest, PrintsTheReportInBlackAndWhite) {
  TReport *r = Open(640, 300);
  const std::string pdf = world_.Box().Path("report.pdf");
  {
    // Each dialog double answers only within its own block, so the cancelled run and the printed
    // run cannot mix. Cancelling must still have shown the dialog once and left no file.
    PrintDialogStandIn cancelled("");
    r->Print();
    EXPECT_EQ(cancelled.Shown(), 1);
  }
  EXPECT_FALSE(world_.Box().Exists("report.pdf"));
  {
    PrintDialogStandIn dialog(pdf);  // a wide report on a portrait page: turned
    r->Print();
  }
  ASSERT_TRUE(world_.Box().Exists("report.pdf"));
  // The size only proves that something was drawn on the page; the content is not compared.
  EXPECT_GT(world_.Box().Read("report.pdf").size(), 1000u);
  EXPECT_TRUE(boxes_.Calls().empty());
}

}  // namespace

namespace {

TEST_F(ReportTest, ServerSortsAreAskedForOnlyOnline) {
  // The request queue is shared by the process, so it is emptied before counting and again at the
  // end.
  ResetRequestQueue();
  TReport *r = Open();
  // Counts waiting and sent requests together, so the figure does not depend on whether one has
  // already left the queue.
  auto asked = [] { return RequestsQueued() + RequestsInFlight(); };
  r->Core().sortColumn = 11;
  r->SortRows(true);  // offline: the order stays
  EXPECT_EQ(asked(), 0);
  host_.online = true;
  r->SortRows(true);
  ASSERT_EQ(asked(), 1);
  uint32_t tag = 0, value = 0;
  EXPECT_EQ(FindPendingSortRequest(&tag, &value), 0);  // a file for the view
  // The pending request carries the report's tag and its counter, the pair by which an answer
  // finds its way back and is recognised as current.
  EXPECT_EQ(tag, r->m_requestTag);
  EXPECT_EQ(value, uint32_t(r->RequestCounter()));
  // The re-sort pulse asks again with a new request counter; 0, 1 and 9 never.
  const int counter = r->RequestCounter();
  r->Notify(8, 0, 1, 0);
  EXPECT_EQ(r->RequestCounter(), counter + 1);
  // The first request is not withdrawn, so both are counted; its answer would now be stale because
  // the counter has moved on.
  EXPECT_EQ(asked(), 2);
  r->Core().sortColumn = 9;
  r->Notify(8, 0, 1, 0);
  EXPECT_EQ(asked(), 2);
  ResetRequestQueue();
}

TEST_F(ReportTest, ShowBlockNoticesTheTabLimitAndDeletedBlocks) {
  TReport *r = Open();
  // Notice 1 carries the block id and the column to sort by. The block is in no tab yet, so a
  // fourth one is added for it.
  r->Notify(1, 0, world_.Block("中金")->blockId, 9);
  EXPECT_EQ(r->TabCount(), 4);
  EXPECT_STREQ(r->CurrentBlock()->name, "中金");
  EXPECT_EQ(r->Core().sortColumn, 9);
  EXPECT_EQ(Rows(r, 3), (std::vector<int>{2, 0, 1}));  // IF01 (kind 0), then 0401A 0401B

  // Deleting the current block with other tabs closes its tab.
  r->OnBlockDeleted(world_.Block("中金")->blockId);
  EXPECT_EQ(r->TabCount(), 3);
  // Deleting another tab's block drops that tab.
  r->OnBlockDeleted(world_.Block("上海")->blockId);
  EXPECT_EQ(r->TabCount(), 2);
  r->N3Click();
  ASSERT_EQ(r->TabCount(), 1);
  // The only tab's block deleted: the first block of SysBlocks shows.
  r->OnBlockDeleted(r->CurrentBlock()->blockId);
  EXPECT_EQ(r->TabCount(), 1);
  EXPECT_STREQ(r->CurrentBlock()->name, "大表");

  // 64 tabs: showing another block is refused with a message.
  for (int id = 2000; r->TabCount() < 64; ++id) r->OpenBlockTab(id, false);  // tabs of no block
  // The limit is reached with ids that belong to no block; a tab is counted whether or not its
  // block exists.
  EXPECT_EQ(r->TabCount(), 64);
  EXPECT_FALSE(r->OpenBlockTab(world_.Block("自选一")->blockId, false));
  r->Notify(1, 0, world_.Block("自选一")->blockId, 0);
  // Two attempts were refused, the direct call and the notice, but only one box came up.
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].caption, "提示");
}

// Stock 1 is the selected row throughout: it is added to the user block first and hidden
// afterwards, which are independent of each other.
TEST_F(ReportTest, AddSelectedToBlockAndHideFromThePopup) {
  TReport *r = Open();
  BLOCK *mine = world_.Block("自选一");
  Key(r, VK_DOWN);
  r->AddSelectedToBlock(mine->blockId);
  ASSERT_EQ(mine->memberCount, 3);
  // Without a drop position the stock goes to the end, at index 2 behind the two resolved members.
  EXPECT_EQ(mine->members[2].stock, 1);
  EXPECT_EQ(host_.notices.back(), (std::vector<intptr_t>{10, intptr_t(STKPTR(4, 0, 1).Word()), mine->blockId, 0}));
  r->Notify(10, 0, mine->blockId, 0);  // another block: only its tab caption would change
  EXPECT_STREQ(r->CurrentBlock()->name, "大表");

  // The item is found by its caption and its handler called directly, so the popup need not be
  // open.
  for (int i = 0; i < r->Popup()->Items()->Count(); ++i) {
    TMenuItem *item = r->Popup()->Items()->Items(i);
    if (item->Caption == "隐藏(&H)") item->OnClick(item);
  }
  EXPECT_EQ(r->Core().rowCount, 59);
  EXPECT_NE(world_.Box().Read("user/HideCode.ini").find("B00001"), std::string::npos);
  // Going to another block and back loads the rows anew, so the count of 59 must come from the
  // stored hidden codes and not from the rows left in memory.
  r->OpenBlockTab(mine->blockId, false);
  r->OpenBlockTab(world_.Block("大表")->blockId, false);
  EXPECT_EQ(r->Core().rowCount, 59);  // still hidden after a reload
}

}  // namespace

namespace {

TEST_F(ReportTest, MenuCaptionsShowTheHotKeys) {
  // The hook returns whether a command has a key and fills in the flags and the letter. It is set
  // before the page is opened, so the captions see it whenever they are built.
  ViewDisplay().hotKey = [](int command, uint32_t *flags, char keys[16]) {
    if (command == 63) *flags = 1, std::strcpy(keys, "M");
    if (command == 44) *flags = 0x20000 << 7;  // F8
    return command == 63 || command == 44;
  };
  TReport *r = Open();
  std::vector<std::string> captions;
  for (int i = 0; i < r->Popup()->Items()->Count(); ++i) captions.push_back(r->Popup()->Items()->Items(i)->Caption);
  EXPECT_NE(std::find(captions.begin(), captions.end(), "添加板块      CTRL+M"), captions.end());
  EXPECT_NE(std::find(captions.begin(), captions.end(), "新闻资讯      F8"), captions.end());
  // A command for which the hook returns false keeps its plain caption, without padding.
  EXPECT_NE(std::find(captions.begin(), captions.end(), "加入预警(&A)"), captions.end());  // no key
  ViewDisplay().hotKey = nullptr;
}

TEST_F(ReportTest, APressOnTheSelectedRowHandsItToTheOrderPanelAndThePagePulsePages) {
  TReport *r = Open();
  // Calls made while the page was opening are dropped, so the first one found below comes from the
  // click.
  host_.Clear();
  const TRect cell = r->Grid()->CellRect(2, 1);
  // Row 1 is already selected, so the order panel is told even though the selection does not
  // change.
  harness_.Click(r->Grid()->Handle(), cell.Left + 4, cell.Top + 4);
  const auto calls = host_.Calls("SetOrderContract");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "SetOrderContract " + std::to_string(r->m_attr.stock.Word()) + " 1");

  const int v = r->Grid()->VisibleRowCount();
  r->Notify(8, 0, 0, 0);  // the page pulse pages down
  harness_.Pump();
  EXPECT_EQ(r->Grid()->TopRow(), 1 + v);
  r->SelectRow(60);
  // Cleared so that the refresh counted at the end can only come from the jump back to the first
  // row.
  host_.ClearMessages();
  r->Notify(8, 0, 0, 0);  // at the last row: back to the first
  EXPECT_EQ(r->Grid()->Row(), 1);
  harness_.Pump();
  EXPECT_GE(host_.Count(WM_MF_REFRESH_SUBSCRIPTION), 1u);
}

}  // namespace

namespace {

TEST_F(ReportTest, DraggingARowOntoAnotherMovesItInTheUserBlock) {
  const std::string appData = world_.Box().Path("appdata");
  setenv("XDG_DATA_HOME", appData.c_str(), 1);
  CReportViewDropSource *source = new CReportViewDropSource;
  // The drag source is counted by reference: the test holds one from new and gives it back at the
  // end, after the global pointer has been cleared so that it does not dangle.
  GlobalDropSource() = source;
  TReport *r = Open();
  BLOCK *mine = world_.Block("自选一");
  ASSERT_TRUE(r->OpenBlockTab(mine->blockId, false));
  harness_.Pump();
  HWND grid = r->Grid()->Handle();
  const TRect first = r->Grid()->CellRect(2, 1), second = r->Grid()->CellRect(2, 2);
  harness_.MouseDown(grid, first.Left + 4, first.Top + 4);  // SH 600000, the selected row
  // The move onto row 2 and the button's release are scheduled before the move that starts the
  // drag, so they are on hand to finish it while it runs.
  harness_.Soon([&] {
    PostMessageA(grid, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(second.Left + 6, second.Top + 4));
    PostMessageA(grid, WM_LBUTTONUP, 0, MAKELPARAM(second.Left + 6, second.Top + 4));
  });
  // Sixteen pixels to the right with the button held, still inside row 1: enough to turn the press
  // into a drag.
  harness_.MouseMove(grid, first.Left + 20, first.Top + 4, MK_LBUTTON);
  harness_.Pump();
  // Still two members: a stock that is already in the block is moved, not added a second time.
  ASSERT_EQ(mine->memberCount, 2);
  EXPECT_EQ(mine->members[1].market, 0);  // 600000 moved below SZ 000001
  EXPECT_EQ(mine->members[1].stock, 1);
  // The selection follows the moved stock to its new row.
  EXPECT_EQ(r->Grid()->Row(), 2);
  GlobalDropSource() = nullptr;
  source->Release();
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
