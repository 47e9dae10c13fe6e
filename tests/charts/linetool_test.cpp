// The line palette, the text and property dialogs and the spiral-calendar
// aid, driven through the view harness; and the picture sheets of the
// drawing objects.
#include <gtest/gtest.h>

#include "charts/lineproperty.h"
#include "charts/linetool.h"
#include "charts/luoli.h"
#include "charts/textline.h"
#include "classlib/stdctrls.h"
#include "core/monthcalendar.h"
#include "market/utildata.h"
#include "platform/gdi.h"
#include "platform/profile.h"
#include "testing/common_dialog_recorder.h"
#include "testing/layout_check.h"
#include "testing/msgbox_recorder.h"
#include "testing/view_harness.h"
#include "tests/charts/line_fixture.h"

using namespace line_fixture;
using testing_support::PictureSheet;
using testing_support::ViewHarness;

namespace {

// The active K-line view as the palette sees it.
struct FakeKLine : TLinePaletteClient {
  // Each call is stored as text together with its argument, so one comparison of the list checks
  // which calls came, in what order and with what value.
  void DeleteAllLines() override { calls.push_back("DeleteAllLines"); }
  void SetLuoliShown(bool shown) override { calls.push_back(std::string("SetLuoliShown ") + (shown ? "1" : "0")); }
  void SetLineToolItemChecked(bool checked) override {
    std::string call = "SetLineToolItemChecked ";
    call += checked ? "1" : "0";
    calls.push_back(call);
  }
  std::vector<std::string> calls;
};

// The fixture sets up a chart window with an edit field that holds the focus, and the palette
// beside it. Clicks go through the harness, and their effect is read from the host's lineTool, the
// buttons' Down() state and the calls recorded in view.
class Palette : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.SetCaption("chart");
    chart.SetBounds(0, 0, 300, 200);
    edit = new TEdit(&chart);
    edit->SetParent(&chart);
    chart.Show();
    world.host.mainWindow = chart.Handle();
    palette = std::make_unique<TLineToolBox>(nullptr);
    // The member is read at each call, so a test can set active to null later and the palette then
    // finds no active view. The visit to all views in the next line still reaches view in that
    // case.
    palette->activeKLine = [this] { return active; };
    palette->forEachKLine = [this](const std::function<void(TLinePaletteClient *)> &visit) { visit(&view); };
    world.host.linePalette = palette.get();
    palette->Show();
    // Focus is set after the palette is shown, because showing a window can move it. From here on
    // the tests can tell whether a click on the palette took it away.
    edit->SetFocus();
    harness.Pump();
  }
  // A real click 5 pixels inside the button, in the palette's coordinates, so the mouse handling
  // is tested along with the command.
  void Press(int code) {
    TSpeedButton *b = palette->Button(code);
    harness.Click(palette->Handle(), b->Left() + 5, b->Top() + 5);
  }

  // The order of the members matters: they are destroyed from the last to the first, so the
  // palette goes before the view, the chart and the world it refers to, and the harness goes last.
  ViewHarness harness;
  ChartWorld world;
  TForm chart{nullptr};
  TEdit *edit = nullptr;
  FakeKLine view;
  TLinePaletteClient *active = &view;
  std::unique_ptr<TLineToolBox> palette;
};

TEST_F(Palette, ButtonsPickAToolAndNeverTakeTheFocus) {
  EXPECT_EQ(GetFocus(), edit->Handle());
  Press(5);
  EXPECT_EQ(world.host.lineTool, 5);
  EXPECT_TRUE(palette->Button(5)->Down());
  Press(9);
  EXPECT_EQ(world.host.lineTool, 9);
  EXPECT_FALSE(palette->Button(5)->Down()) << "one group";
  // The second press on the same button raises it and sets the tool back to -1, the value for no
  // tool.
  Press(9);
  EXPECT_EQ(world.host.lineTool, -1) << "a pressed button raised again";
  EXPECT_FALSE(palette->Button(9)->Down());
  harness.Click(palette->Handle(), 10, 268);  // the snap box
  EXPECT_EQ(GetFocus(), edit->Handle()) << "the chart keeps the keyboard";

  // The delete tool stays pressed; the spiral aid is a toggle of its own.
  Press(18);
  EXPECT_TRUE(palette->Button(18)->Down());
  // Two presses switch the aid on and off again while tool 18 stays down, so this button is
  // outside the group of the tools.
  Press(28);
  EXPECT_TRUE(palette->Button(28)->Down());
  EXPECT_TRUE(palette->Button(18)->Down());
  Press(28);
  // The list is compared whole: choosing tools 5, 9 and 18 and clicking the snap box sent nothing
  // to the view.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"SetLuoliShown 1", "SetLuoliShown 0"}));

  // Releasing the pressed tool's button leaves the code to the caller.
  palette->ReleaseToolButton();
  EXPECT_FALSE(palette->Button(18)->Down());
  EXPECT_EQ(world.host.lineTool, 18);
}

// The snap box's caption fits beside its square in its font, and the box
// lies inside the palette as narrow as the main window shows it.
TEST_F(Palette, TheSnapBoxShowsItsWholeCaption) {
  // The width goes down to 83 from the 115 pixels the palette has by itself; position and height
  // are kept.
  palette->SetBounds(palette->Left(), palette->Top(), 83, palette->Height());
  harness.Pump();
  TLineSnapBox *box = palette->XPCheckBox1;
  // The caption is measured in a memory context with the box's own font, so the result does not
  // depend on any painting.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, box->Font()->Handle());
  SIZE text{};
  const std::string caption = box->Caption();
  ASSERT_TRUE(GetTextExtentPoint32A(dc, caption.c_str(), int(caption.size()), &text));
  // The previous font goes back in before the context is deleted, as GDI asks; the box's font is
  // merely borrowed and stays with the box.
  SelectObject(dc, old);
  DeleteDC(dc);
  // The first 16 pixels of the box are left to the square and its gap; the caption has to fit in
  // the rest.
  EXPECT_LE(16 + text.cx, box->Width());
  EXPECT_LE(text.cy, box->Height());
  const std::vector<std::string> outside = testing_support::ControlsOutsideParents(palette.get());
  EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
  // And it is drawn so: the caption's last dark pixel stands clear of the
  // box's right edge, not cut by it.
  int last = -1;
  // Columns are scanned from left to right, so last ends as the rightmost column with a dark
  // pixel, one whose red, green and blue add up to less than 200. If nothing dark is found it
  // stays -1 and the first check below fails.
  for (int x = box->Left() + 16; x < box->Left() + box->Width(); ++x)
    for (int y = box->Top(); y < box->Top() + box->Height(); ++y) {
      const COLORREF c = harness.Pixel(palette->Handle(), x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) last = x;
    }
  EXPECT_GT(last, box->Left() + 16);
  EXPECT_LT(last, box->Left() + box->Width() - 3);
}

TEST_F(Palette, DeleteAllAsksFirstAndNeverStaysPressed) {
  // The answers are used up in order: the first press of button 19 is answered with No, the second
  // with Yes.
  MessageBoxRecorder boxes(IDNO);
  boxes.QueueAnswer(IDNO);
  boxes.QueueAnswer(IDYES);
  Press(19);
  Press(19);
  EXPECT_FALSE(palette->Button(19)->Down());
  EXPECT_EQ(world.host.lineTool, -1);
  ASSERT_EQ(boxes.Count(), 2u);
  const auto call = boxes.Calls()[0];
  EXPECT_EQ(call.text, "删除所有的自画线吗？  ");
  EXPECT_EQ(call.caption, "确认");
  EXPECT_EQ(call.type, UINT(MB_ICONQUESTION | MB_YESNO | MB_TOPMOST));
  EXPECT_EQ(call.owner, nullptr);
  // Two questions but a single call, so the refused one deleted nothing.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"DeleteAllLines"}));
  // Without an active K-line view nothing is asked.
  active = nullptr;
  Press(19);
  // The count stays at 2 after a third press, so the check for an active view comes before the
  // question.
  EXPECT_EQ(boxes.Count(), 2u);
}

TEST_F(Palette, SnapSurvivesARestartAndCloseOnlyHides) {
  EXPECT_TRUE(palette->SnapOn()) << "a missing key means on";
  harness.Click(palette->Handle(), 10, 268);
  EXPECT_FALSE(palette->SnapOn());
  // The default of 7 can't be mistaken for a stored value: a 0 shows that the key was really
  // written.
  EXPECT_EQ(GetPrivateProfileIntA("UI", "LineSnap", 7, LineSettingsPath().c_str()), 0u);
  // A second palette stands for the restart. It takes its state from the settings file, not from
  // the first palette.
  TLineToolBox again(nullptr);
  EXPECT_FALSE(again.SnapOn());

  Press(3);
  // Closing hides the palette and also clears up around it: tool 3 is raised, the host is told to
  // raise its own button, and the view is told to uncheck its menu item.
  palette->Close();
  harness.Pump();
  EXPECT_FALSE(palette->Visible());
  EXPECT_FALSE(palette->Button(3)->Down());
  EXPECT_EQ(world.host.Calls("RaiseLineButton").size(), 1u);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"SetLineToolItemChecked 0"}));
}

TEST_F(Palette, Picture) {
  // Button 1 is pressed first so that the picture shows a button in its down state as well.
  Press(1);
  const QImage image = harness.Render(palette->Handle());
  EXPECT_EQ(image.width(), 115);
  EXPECT_EQ(image.height(), 280);
  harness.SavePng(image, "line-palette");
}

TEST(TextLineDialog, StartsInTahoma15InBlackOrWhiteByTheBackground) {
  ViewHarness harness;
  ChartWorld world;
  // COLORREF holds blue in the high byte and red in the low one, so 0x00FFFF is yellow, a light
  // background that gets black text. The dark grey 0x404040 still counts as dark and gets white.
  struct Case {
    COLORREF background, colour;
  } cases[] = {{0x000000, 0xFFFFFF}, {0x404040, 0xFFFFFF}, {0xFFFFFF, 0x000000}, {0x00FFFF, 0x000000}};
  for (const Case &c : cases) {
    world.SetBackground(c.background);
    // All values start out different from the defaults, so the checks prove that the constructor
    // overwrites them.
    char text[256] = "old", face[32] = "Arial";
    COLORREF colour = 0x123456;
    uint32_t style = 3;
    int32_t height = -30;
    SIZE extent{0, 0};
    // The dialog writes through the pointers it is given, so the variables have to outlive it. The
    // defaults are already in place after construction, before the dialog is shown.
    TTextLineDlg dialog(nullptr, text, face, &colour, &style, &height, &extent);
    EXPECT_STREQ(face, "Tahoma");
    EXPECT_EQ(height, 15);
    EXPECT_EQ(style, 0u);
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(dialog.Edit1->Text(), "");
  }
}

TEST(TextLineDialog, TheFontDialogSetsTheFontAndOkMeasures) {
  ViewHarness harness;
  ChartWorld world(kLightBackground);
  CommonDialogRecorder dialogs;
  platform::FontDialogAnswer answer;
  answer.accepted = true;
  answer.font.face = "Arial";
  answer.font.height = -24;
  answer.font.weight = 700;
  answer.font.italic = true;
  answer.font.color = 0x0000FF;
  // The answer is queued before the dialog runs; the recorder hands it out when the font dialog is
  // asked for.
  dialogs.QueueFont(answer);
  char text[256] = {}, face[32] = {};
  COLORREF colour = 0;
  uint32_t style = 0;
  int32_t height = 0;
  SIZE extent{0, 0};
  TTextLineDlg dialog(nullptr, text, face, &colour, &style, &height, &extent);
  // The function passed in runs while the dialog is modal. It has to end with a click that closes
  // the dialog, or RunModal would not return.
  const int result = harness.RunModal(&dialog, [&] {
    harness.Click(dialog.Button3, 5, 5);
    dialog.Edit1->SetText("压力");
    harness.SavePng(harness.Render(dialog.Handle()), "text-line-dialog");
    harness.Click(dialog.Button1, 5, 5);
  });
  EXPECT_EQ(result, mrOk);
  ASSERT_EQ(dialogs.FontRequests().size(), 1u);
  // The font dialog was opened with the face the constructor had set, not with the empty string of
  // the caller.
  EXPECT_EQ(dialogs.FontRequests()[0].font.face, "Tahoma");
  EXPECT_STREQ(face, "Arial");
  EXPECT_EQ(height, -24);
  // Weight 700 sets bit 1 and italic sets bit 2, together 3.
  EXPECT_EQ(style, 3u);
  EXPECT_EQ(colour, 0x0000FFu);
  EXPECT_STREQ(text, "压力");
  // Measured with the bold bit alone. For a height of 24 the italic adds 24 / 2 = 12 pixels of
  // width, so the slanted end of the last character stays inside the box.
  const SIZE upright = MeasureLineText("压力", "Arial", -24, 1, true);
  EXPECT_EQ(extent.cx, upright.cx + 12) << "italic is widened by half the height";
}

TEST(LinePropertyDialog, OneOrTwoPointBlocks) {
  ViewHarness harness;
  ChartWorld world;
  auto horizontal = world.Make(24, {{200, 100}});
  // The anchor made from the pixel position is overwritten, so the fields can be compared with
  // known figures.
  horizontal->anchors[0].time = MakePackedDateTime(2011, 3, 15, 14, 35);
  horizontal->anchors[0].price = 21.25f;
  TLinePropertyDlg one(GetStockInfo(STKPTR(0, 0, 0)), nullptr, horizontal.get());
  // With one point the lower block disappears: the dialog shrinks to 158, the controls of the
  // second point are hidden and the OK button moves up to 92.
  EXPECT_EQ(one.Height(), 158);
  EXPECT_FALSE(one.Edit2->Visible());
  // The window itself is asked too, because the Visible property could be false while the control
  // was still on the screen.
  EXPECT_FALSE(IsWindowVisible(one.Edit2->Handle()));
  EXPECT_FALSE(IsWindowVisible(one.DateTimePicker3->Handle()));
  EXPECT_EQ(one.XPButton2->Top(), 92);
  EXPECT_EQ(one.Edit1->Text(), "21.25");
  EXPECT_EQ((std::vector<int>{one.DateTimePicker1->Year(), one.DateTimePicker1->Month(), one.DateTimePicker1->Day(),
                              one.DateTimePicker2->Hour(), one.DateTimePicker2->Minute()}),
            (std::vector<int>{2011, 3, 15, 14, 35}));

  // A new date keeps the hour and minute; an edit without a number gives 0.
  const int result = harness.RunModal(&one, [&] {
    // Just the date is set. The time of the point is put together from the date field and the
    // separate time field, so 14:35 has to survive.
    one.DateTimePicker1->SetDate(2011, 4, 1);
    one.Edit1->SetText("abc");
    harness.SavePng(harness.Render(one.Handle()), "line-property-dialog");
    harness.Click(one.XPButton2, 5, 5);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(one.points[0].time, MakePackedDateTime(2011, 4, 1, 14, 35));
  EXPECT_EQ(one.points[0].price, 0.0f);

  auto segment = world.Make(2, {{100, 100}, {200, 150}});
  CommonDialogRecorder dialogs;
  // The recorder returns a colour with its top byte filled. The dialog has to keep 0x345678, since
  // that byte is no part of an RGB value.
  dialogs.QueueColor(platform::ColorDialogAnswer{true, 0x12345678});
  TLinePropertyDlg two(nullptr, nullptr, segment.get());
  EXPECT_TRUE(two.Edit2->Visible());
  EXPECT_GT(two.Height(), 158);
  // The point sits five places before the end, as in "21.2500": position 2 plus 5 is the length,
  // 7.
  EXPECT_EQ(two.Edit1->Text().find('.') + 5, two.Edit1->Text().size()) << "four decimals without an instrument";
  harness.RunModal(&two, [&] {
    harness.Click(two.XPButton1, 5, 5);
    harness.Click(two.XPButton2, 5, 5);
  });
  EXPECT_EQ(two.colour, 0x345678u) << "the top byte cleared";
  // The second point was not touched in the dialog, so reading its fields back has to give exactly
  // the time it started with.
  EXPECT_EQ(two.points[1].time, segment->anchors[1].time);
}

// The date field's button drops the month calendar inside the dialog; a
// click on a day takes it, the point keeps its hour and minute. Esc closes
// the calendar unchanged.
TEST(LinePropertyDialog, TheDateFieldDropsItsMonthCalendar) {
  ViewHarness harness;
  ChartWorld world;
  auto segment = world.Make(2, {{100, 100}, {200, 150}});
  segment->anchors[1].time = MakePackedDateTime(2011, 3, 15, 14, 35);
  TLinePropertyDlg dialog(GetStockInfo(STKPTR(0, 0, 0)), nullptr, segment.get());
  const int result = harness.RunModal(&dialog, [&] {
    TDateTimePicker *field = dialog.DateTimePicker3;
    // Five pixels from the right edge lies the drop-down button; a click further left would land
    // in the date itself.
    harness.Click(field, field->Width() - 5, 5);
    ASSERT_TRUE(field->CalendarShown());
    TMonthCalendar *calendar = field->Calendar();
    EXPECT_GE(calendar->Top(), 0);
    EXPECT_LE(calendar->Top() + calendar->Height(), dialog.ClientHeight()) << "inside the dialog";
    EXPECT_EQ(calendar->Day(), 15);
    // The key is sent to the calendar's own window. Esc has to close the calendar and not the
    // dialog, which is still needed for the next steps.
    harness.Key(VK_ESCAPE, TShiftState(), calendar->Handle());
    EXPECT_FALSE(field->CalendarShown());
    EXPECT_EQ(field->Day(), 15);
    harness.Click(field, field->Width() - 5, 5);
    ASSERT_TRUE(field->CalendarShown());
    const TRect day = calendar->DayRect(20);
    // The picture is taken before the click, because choosing a day closes the calendar.
    harness.SavePng(harness.Render(dialog.Handle()), "line-property-calendar");
    harness.Click(calendar, (day.Left + day.Right) / 2, (day.Top + day.Bottom) / 2);
    EXPECT_FALSE(field->CalendarShown());
    EXPECT_EQ(field->Day(), 20);
    harness.Click(dialog.XPButton2, 5, 5);
  });
  EXPECT_EQ(result, mrOk);
  // Day 20 comes from the calendar; 14:35 comes from the time the anchor had before.
  EXPECT_EQ(dialog.points[1].time, MakePackedDateTime(2011, 3, 20, 14, 35));
}

TEST(SpiralAid, DatesRollOverMonthsAndYears) {
  // Dates are numbers in the form yyyymmdd. The first case traced: March 15 plus 29.53 is day
  // 44.53 of March; less its 31 days that is 13.53, shown as April 13.
  struct Case {
    double date;
    int row, column;
    const char *shown;
  } cases[] = {
      {20110315, 0, 1, "11-04-13"},   // 29.53 days: the Moon column
      {20111220, 0, 0, "12-01-14"},   // 25.2 days over the year end
      {20000215, 0, 0, "00-03-11"},   // February of year 00 has 29 days
      {20010215, 0, 0, "01-03-12"},   // and of 01 has 28
      {20110101, 8, 2, "12-10-14"},   // sqrt(55) x 87.97 days: a carry of hundreds
      {20991220, 0, 0, "00-01-14"},   // past 2099 the year prints two digits
      {20110315, 9, 1, "11-04-13"},   // a row outside the table counts as the first
  };
  for (const Case &c : cases) {
    // A cell comes back in two parts, a value and a carry, and the formatter needs both to print a
    // date that has run past a month or year.
    const LuoliDate cell = LuoliCellDate(c.date, c.row, c.column);
    char text[32];
    FormatLuoliDate(text, sizeof text, cell.value, cell.carry);
    EXPECT_STREQ(text, c.shown) << c.date << " row " << c.row << " column " << c.column;
  }
  char title[32];
  // Without a carry argument the date is printed as it stands.
  FormatLuoliDate(title, sizeof title, 20110315);
  EXPECT_STREQ(title, "11-03-15") << "the title is the date itself";
}

TEST(SpiralAid, TableFrameAndPicture) {
  ViewHarness harness;
  // The world's background, 0x202020, differs from the canvas colour, 0x404040. That makes the
  // table's own fill distinguishable from pixels it never touched.
  ChartWorld world(0x202020);
  world.colours[12] = 0x00C0C0;  // COLOR13 frame
  world.colours[29] = 0xFFFFFF;  // COLOR30 text
  Canvas canvas(260, 160, 0x404040);
  RECT covered{};
  DrawLuoliTable(&covered, canvas.Dc(), 5, 5, 20110315);
  // The expected frame follows from the font size: four columns of cw and eleven lines of lh. With
  // a size of 12, cw is 53 and lh 13, so the frame would run from 5 to 215 across and from 5 to
  // 148 down.
  const int s = ViewFont(10).size, cw = 4 * s + 5, lh = s + 1;
  EXPECT_EQ((std::vector<int>{covered.left, covered.top, covered.right, covered.bottom}),
            (std::vector<int>{5, 5, 5 + 4 * cw - 2, 5 + 11 * lh}));
  EXPECT_EQ(canvas.Pixel(5, 50), 0x00C0C0u) << "the frame";
  EXPECT_EQ(canvas.Pixel(covered.right - 2, covered.bottom - 2), 0x202020u) << "the fill";
  EXPECT_EQ(canvas.Pixel(covered.right + 2, 10), 0x404040u) << "nothing outside";
  harness.SavePng(canvas.Image(), "spiral-aid");
}

// ---- pictures of the drawing objects ----

// Every kind placed on the fixture chart, with bars drawn under it.
QImage KindPicture(ChartWorld &world, int type, COLORREF background, bool handles) {
  Canvas canvas(480, 240, background);
  HBRUSH up = CreateSolidBrush(ViewColor(3));
  for (int i = 0; i < kBars; ++i) {
    const int x = CentreOf(i);
    // The right edge of a RECT is not part of it, so x - 3 to x + 4 gives a bar 7 pixels wide with
    // its centre on x.
    RECT body{x - 3, RowOf(world.bars[i].high / 100.0), x + 4, RowOf(world.bars[i].low / 100.0)};
    FrameRect(canvas.Dc(), &body, up);
  }
  DeleteObject(up);
  // Two points serve the kinds drawn from one place to another. Text gets a single point, and so
  // do types 16 to 27.
  std::vector<POINT> at = {{CentreOf(8), 170}, {CentreOf(24), 80}};
  if (type == 15) at = {{CentreOf(10), 100}};
  else if (type >= 16 && type <= 27) at = {{CentreOf(20), 120}};
  auto line = world.Make(type, at);
  if (type == 15) {
    std::strcpy(line->text, "支撑位");
    // The text's box has to be measured by whoever sets the text; the line is placed and drawn
    // with the size found in textSize.
    line->textSize = MeasureLineText(line->text, line->fontFace, line->fontHeight, 0, true);
  }
  line->showHandles = handles;
  line->UpdateAndDraw(canvas.Dc(), handles);
  return canvas.Image();
}

TEST(DrawingPictures, Sheets) {
  ViewHarness harness;
  ChartWorld world;
  // 18, 19 and 28 are missing because they are commands of the palette, not objects: delete,
  // delete all and the spiral aid.
  const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27, 29};
  PictureSheet all(4);
  for (int type : kinds) all.Add("type " + std::to_string(type), KindPicture(world, type, kDarkBackground, false));
  harness.SavePng(all.Compose(), "drawing-tools-sheet");

  PictureSheet selected(3);
  for (int type : {1, 3, 5, 8, 9, 24}) selected.Add("type " + std::to_string(type), KindPicture(world, type, 0, true));
  harness.SavePng(selected.Compose(), "drawing-selected-handles");

  PictureSheet both(2);
  for (int type : {1, 5, 9, 15}) {
    // The world's background and the canvas have to change together. The first decides the colours
    // that depend on the background, the second is what lies beneath the drawing.
    world.SetBackground(kDarkBackground);
    both.Add("dark " + std::to_string(type), KindPicture(world, type, kDarkBackground, false));
    world.SetBackground(kLightBackground);
    both.Add("light " + std::to_string(type), KindPicture(world, type, kLightBackground, false));
  }
  harness.SavePng(both.Compose(), "drawing-dark-light");

  // A handle is a 7 x 7 XOR square around the anchor: its corner differs
  // from the background, its middle does not.
  world.SetBackground(kDarkBackground);
  // The loop above ended on the light background, so the dark one is set again first. Type 24 is
  // placed at row 120, so its handle covers rows 117 to 123.
  const QImage handles = KindPicture(world, 24, kDarkBackground, true);
  const QColor corner = handles.pixelColor(CentreOf(20) - 3, 117);
  EXPECT_NE(corner, QColor(0, 0, 0));
  // One pixel further in on both axes the background is untouched, so the handle is an outline and
  // not a filled square.
  EXPECT_EQ(handles.pixelColor(CentreOf(20) - 2, 118), QColor(0, 0, 0));
}

}  // namespace
