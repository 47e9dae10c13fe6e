/*
 * Checks how a frame's look is read, computed and laid out, first through free functions and then
 * on a live form. The FrameSkin tests call ReadFrameSkin, IndexPanelWidth, VerticalTextPlaces,
 * BuildStatusBackground and GradientRowColor with small inputs whose results can be worked out by
 * hand. The ChromeTest tests share a fixture that builds a TFrameChrome on a shown form. They
 * switch layouts or load skins, then read back positions, visibility and pixels. SkinLayout and
 * SkinNumber are globals that select the skin folder, so tests that give them non-zero values put
 * them back to 0 at the end.
 */
#include "shell/framechrome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classlib/graphics.h"
#include "core/emenubar.h"
#include "platform/profile.h"
#include "shell/frameskin.h"
#include "shell/framemenus.h"
#include "testing/skin_fixture.h"
#include "testing/view_harness.h"

namespace {

using skin_fixture::SkinSandbox;

TEST(FrameSkin, AMissingSkinFileGivesEveryDefault) {
  SkinSandbox box;
  TFrameSkin skin;
  // A value that is not the default, so the check for 28 passes only if ReadFrameSkin writes the
  // field even when there is no file to read.
  skin.toolBarButtonWidth = 99;
  ReadFrameSkin(".\\skin\\7\\7\\skin.ini", &skin);
  const TFrameSkin d;
  EXPECT_EQ(skin.toolBarButtonWidth, 28);
  EXPECT_EQ(skin.hotBackground, 13041111u);
  EXPECT_EQ(skin.captionText, 255u);
  EXPECT_STREQ(skin.fontName, "宋体");
  EXPECT_STREQ(skin.captionFontName, "隶书");
  EXPECT_EQ(skin.captionFontSize, 14);
  EXPECT_EQ(skin.menuDark, 8937485u);
  EXPECT_EQ(skin.menuLight, 13680799u);
  EXPECT_EQ(skin.splitter, 16777215u);
  EXPECT_EQ(skin.windowBorder[0], 0u);
  EXPECT_EQ(skin.windowBorder[2], 16777215u);
  // Compares the seven tab colours with a freshly constructed TFrameSkin, so the reader's
  // fallbacks and the struct's own initial values must agree.
  EXPECT_EQ(std::vector<COLORREF>(skin.tabSet, skin.tabSet + 7), std::vector<COLORREF>(d.tabSet, d.tabSet + 7));
  EXPECT_EQ(skin.statusBarHeight, 0);
}

TEST(FrameSkin, ValuesOfTheFileReplaceTheDefaultsAndALongFontNameIsCut) {
  SkinSandbox box;
  // WritePrivateProfileStringA creates a missing file but not a missing folder, so the folder has
  // to exist before the first write.
  std::filesystem::create_directories(box.Path("prog/skin/1/2"));
  const char *ini = ".\\skin\\1\\2\\skin.ini";
  // Colours are stored as decimal COLORREF numbers with red in the low byte: 255 is pure red and
  // 65280 (255 * 256) is pure green.
  WritePrivateProfileStringA("Color", "StatusTextRed", "255", ini);
  WritePrivateProfileStringA("Color", "PageBarHotText", "65280", ini);
  WritePrivateProfileStringA("Font", "Name", std::string(40, 'A').c_str(), ini);
  WritePrivateProfileStringA("UI", "ToolBarButtonWidth", "31", ini);
  WritePrivateProfileStringA("UI", "StatusBarHeight", "25", ini);
  TFrameSkin skin;
  ReadFrameSkin(ini, &skin);
  EXPECT_EQ(skin.statusTextRed, 255u);
  EXPECT_EQ(skin.pageBarHotText, 65280u);
  // Of the 40 letters 31 are kept, and strlen can find that length only because the shortened name
  // still ends in a null character.
  EXPECT_EQ(std::strlen(skin.fontName), 31u);
  EXPECT_EQ(skin.toolBarButtonWidth, 31);
  EXPECT_EQ(skin.statusBarHeight, 25);
  // The file has no entry for the height, so the default of 22 stays beside the values that were
  // read.
  EXPECT_EQ(skin.toolBarButtonHeight, 22);
}

// The two fixed widths add up to 119, so a bar of 803 leaves 684 and one of 300 leaves 181. From
// 804 on the width is the constant 686. This is a step and not a smooth join, since 804 - 119
// would be 685.
TEST(FrameSkin, TheIndexPanelTakesTheRestBelow804PixelsAnd686From) {
  struct Case {
    int width, expected;
  } cases[] = {{803, 803 - 36 - 83}, {804, 686}, {1200, 686}, {300, 300 - 36 - 83}};
  for (const Case &c : cases) EXPECT_EQ(IndexPanelWidth(c.width, 36, 83), c.expected) << c.width;
}

// The vertical page bar's text: narrow characters two to a line in the
// column as wide as "沪", so "page1" shows whole in the "我的页面" tab.
TEST(FrameSkin, VerticalTextPutsNarrowCharactersSideBySide) {
  // With a column 12 wide, two narrow characters fill a line and one wide character takes a line
  // alone. In "a mix" the wide one sits at y 0, the narrow pair shares y 12 and the last wide one
  // starts a new line at y 24. With a height of 53, four lines of 12 end at 48; a fifth would end
  // at 60, so that character gets no place and the result is shorter than the input.
  const SIZE narrow{6, 12}, wide{12, 12};
  struct Case {
    const char *name;
    std::vector<SIZE> characters;
    int height;
    std::vector<POINT> places;
  } cases[] = {
      {"page1", std::vector<SIZE>(5, narrow), 53, {{0, 0}, {6, 0}, {0, 12}, {6, 12}, {0, 24}}},
      {"我的页面", std::vector<SIZE>(4, wide), 53, {{0, 0}, {0, 12}, {0, 24}, {0, 36}}},
      {"a line that would pass the bottom stops", std::vector<SIZE>(5, wide), 53, {{0, 0}, {0, 12}, {0, 24}, {0, 36}}},
      {"a mix", {wide, narrow, narrow, wide}, 53, {{0, 0}, {0, 12}, {6, 12}, {0, 24}}},
  };
  for (const Case &c : cases) {
    const std::vector<POINT> places = VerticalTextPlaces(c.characters, 12, c.height);
    // Stops the test on a size mismatch, because the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(places.size(), c.places.size()) << c.name;
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].x, c.places[i].x) << c.name << " " << i;
      EXPECT_EQ(places[i].y, c.places[i].y) << c.name << " " << i;
    }
  }
}

// Gives a picture of one colour, so a different colour in a result must come from blending or from
// an area that was not painted.
TPixelPicture Solid(int w, int h, COLORREF c) {
  TPixelPicture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t(w * h), c);
  return p;
}

// In a width of 10 the left picture covers columns 0 to 2 and the right one columns 8 and 9,
// leaving 3 to 7 for the blend. Its first and last columns equal the end colours exactly.
TEST(FrameSkin, TheStatusBackgroundBlendsBetweenTheEndPictures) {
  const TPixelPicture left = Solid(3, 2, RGB(200, 0, 100)), right = Solid(2, 2, RGB(0, 200, 100));
  const TPixelPicture out = BuildStatusBackground(10, 3, left, right);
  ASSERT_EQ(out.width, 10);
  // columns 3..7 between; t = (x - 3) / 4
  EXPECT_EQ(out.At(3, 0), RGB(200, 0, 100));
  // Column 5 has t = 2 / 4, so red is halfway from 200 to 0 and green halfway from 0 to 200, both
  // 100, while blue is 100 at both ends.
  EXPECT_EQ(out.At(5, 1), RGB(100, 100, 100));
  EXPECT_EQ(out.At(7, 0), RGB(0, 200, 100));
  EXPECT_EQ(out.At(8, 0), RGB(0, 200, 100));
  // rows below the left picture stay as they were
  EXPECT_EQ(out.At(5, 2), RGB(0, 0, 0));
}

// With a width of 6 the gap is the single column 3, where a blend over the gap's width less one
// would divide by zero; it stays black. Without a gap the probe finds the left picture's own
// pixels. If either picture is missing, the middle stays black too.
TEST(FrameSkin, NoBlendWithoutRoomOrWithoutAPicture) {
  const TPixelPicture left = Solid(3, 2, RGB(200, 0, 0)), right = Solid(2, 2, RGB(0, 200, 0)), none;
  struct Case {
    const char *what;
    int width;
    // References, so the pictures declared above must outlive the table.
    const TPixelPicture &l, &r;
    int probeX;
    COLORREF expected;
  } cases[] = {
      {"one column between", 6, left, right, 3, RGB(0, 0, 0)},
      {"nothing between", 5, left, right, 2, RGB(200, 0, 0)},
      {"pictures overlap", 4, left, right, 1, RGB(200, 0, 0)},
      {"no right picture", 10, left, none, 5, RGB(0, 0, 0)},
      {"no left picture", 10, none, right, 5, RGB(0, 0, 0)},
  };
  for (const Case &c : cases) {
    const TPixelPicture out = BuildStatusBackground(c.width, 2, c.l, c.r);
    ASSERT_EQ(out.width, c.width) << c.what;
    EXPECT_EQ(out.At(c.probeX, 0), c.expected) << c.what;
  }
}

// A single row has no distance to blend over, so it takes the top colour. With three rows the
// middle one is halfway: red (250 + 50) / 2 = 150, blue (0 + 200) / 2 = 100.
TEST(FrameSkin, TheGradientOfARowOnePixelHighIsTheTopColour) {
  EXPECT_EQ(GradientRowColor(RGB(250, 10, 0), RGB(50, 10, 200), 0, 1), RGB(250, 10, 0));
  EXPECT_EQ(GradientRowColor(RGB(250, 10, 0), RGB(50, 10, 200), 0, 3), RGB(250, 10, 0));
  EXPECT_EQ(GradientRowColor(RGB(250, 10, 0), RGB(50, 10, 200), 1, 3), RGB(150, 10, 100));
  EXPECT_EQ(GradientRowColor(RGB(250, 10, 0), RGB(50, 10, 200), 2, 3), RGB(50, 10, 200));
}

// ---- the chrome on a form ----

class ChromeTest : public ::testing::Test {
 protected:
  // The form gets its size before the chrome is built on it, and the pump lets the messages caused
  // by showing it run before a test reads positions.
  void SetUp() override {
    form.SetBounds(0, 0, 1024, 700);
    chrome = std::make_unique<TFrameChrome>(&form, &menu);
    form.Show();
    h.Pump();
  }
  // Members are destroyed in reverse order, so the harness declared first outlives the form and
  // its controls.
  testing_support::ViewHarness h;
  SkinSandbox box;
  TForm form{nullptr};
  TMainMenu menu{&form};
  // Declared last so that it is destroyed first, while the form and menu whose addresses it was
  // given still exist.
  std::unique_ptr<TFrameChrome> chrome;
};

TEST_F(ChromeTest, TheTwoLayoutsPlaceTheToolBarAndThePageBar) {
  chrome->LayoutToolBars(0);
  h.Pump();
  EXPECT_EQ(chrome->ToolBar1->Align(), alLeft);
  EXPECT_TRUE(chrome->Button("ToolButton2")->Visible());
  EXPECT_TRUE(chrome->Button("ToolButton3")->Visible());
  // These pointers are used again after the switch to layout 1, so LayoutToolBars has to move the
  // existing buttons and not replace them.
  const TToolButton *first = chrome->Button("ToolButton1"), *second = chrome->Button("ToolButton2");
  EXPECT_EQ(first->Left(), second->Left());
  EXPECT_EQ(second->Top(), first->Top() + chrome->ToolBar1->ButtonHeight);
  EXPECT_EQ(chrome->PagePanel->Align(), alTop);
  EXPECT_EQ(chrome->PagePanel->Height(), 26);
  EXPECT_EQ(chrome->PageLeftPanel->Align(), alLeft);
  EXPECT_EQ(chrome->PageLeftPanel->Width(), chrome->ToolBar1->Width());
  EXPECT_EQ(chrome->PageOther->Width(), 80);
  EXPECT_EQ(chrome->PageOther->Height(), 26);

  chrome->LayoutToolBars(1);
  h.Pump();
  EXPECT_EQ(chrome->ToolBar1->Align(), alTop);
  EXPECT_FALSE(chrome->Button("ToolButton2")->Visible());
  EXPECT_FALSE(chrome->Button("ToolButton3")->Visible());
  // With buttons 2 and 3 hidden, the fourth moves up to the first one's row and sits exactly one
  // button width to its right.
  const TToolButton *fourth = chrome->Button("ToolButton4");
  EXPECT_EQ(fourth->Top(), first->Top());
  EXPECT_EQ(fourth->Left(), first->Left() + chrome->ToolBar1->ButtonWidth);
  EXPECT_EQ(chrome->PagePanel->Align(), alLeft);
  EXPECT_EQ(chrome->PagePanel->Width(), 26);
  EXPECT_EQ(chrome->PageOther->Width(), 26);
  EXPECT_EQ(chrome->PageOther->Height(), 82);

  // any other value changes nothing
  chrome->LayoutToolBars(2);
  EXPECT_EQ(chrome->ToolBar1->Align(), alTop);
}

TEST_F(ChromeTest, PeriodButtonsShowOnlyInLayoutOneForAPeriodView) {
  bool periodView = true;
  // Captures the flag by reference, so each pass of the loop changes the answer that the next
  // LayoutToolBars call gets. The separator ToolButton16 depends on the layout alone and stays
  // visible in layout 1 without a period view.
  chrome->periodViewActive = [&] { return periodView; };
  struct Case {
    int layout;
    bool periodView;
    bool shown, separator;
  } cases[] = {{0, true, false, false}, {0, false, false, false}, {1, true, true, true}, {1, false, false, true}};
  for (const Case &c : cases) {
    periodView = c.periodView;
    chrome->LayoutToolBars(c.layout);
    EXPECT_EQ(chrome->Button("Cycle1")->Visible(), c.shown) << c.layout << c.periodView;
    EXPECT_EQ(chrome->Button("CycleTick")->Visible(), c.shown) << c.layout << c.periodView;
    EXPECT_EQ(chrome->Button("ToolButton16")->Visible(), c.separator) << c.layout << c.periodView;
  }
}

TEST_F(ChromeTest, PeriodButtonsAreAsWideAsTheirCaptionsAndFollowEachOther) {
  chrome->periodViewActive = [] { return true; };
  chrome->ToolBar1->ButtonWidth = 28;  // the skins' button width, narrower than most captions
  chrome->LayoutToolBars(1);
  h.Pump();
  // A screen device context serves for measuring the captions; each button's own font is assigned
  // before its text is measured, since the width depends on it.
  HDC dc = GetDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  // Right edge of the previous button. The names in the loop are in the expected order from left
  // to right, so each button must start at or after this edge.
  int right = 0;
  for (const char *name : {"CycleReport", "CycleTrend", "CycleTick", "Cycle1", "Cycle5", "Cycle6", "Cycle12", "Cycle13",
                           "Cycle14"}) {
    TToolButton *b = chrome->Button(name);
    ASSERT_TRUE(b && b->Visible()) << name;
    canvas.Font()->Assign(b->Font());
    EXPECT_GE(b->Width(), canvas.TextWidth(b->Caption())) << name;
    EXPECT_GE(b->Width(), chrome->ToolBar1->ButtonWidth) << name;
    EXPECT_GE(b->Left(), right) << name;  // no caption runs into the next button
    right = b->Left() + b->Width();
  }
  // The canvas lets go of the device context before it is released, so it does not keep a dead
  // handle.
  canvas.SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  // The picture buttons keep the bar's button width.
  EXPECT_EQ(chrome->Button("ToolButton4")->Width(), chrome->ToolBar1->ButtonWidth);
}

TEST_F(ChromeTest, ViewToolsOfKLineAndReportViews) {
  chrome->LayoutToolBars(0);
  chrome->ShowViewTools(false, 0);
  EXPECT_FALSE(chrome->Button("LineBtn")->Visible());
  EXPECT_FALSE(chrome->MenuItem("MenuItem117")->Visible);
  chrome->ShowViewTools(true, 0);
  EXPECT_TRUE(chrome->Button("LineBtn")->Visible());
  EXPECT_TRUE(chrome->MenuItem("MenuItem117")->Visible);
  // In layout 0 the line button followed the first argument; in layout 1 it has to stay visible
  // even when that argument is false.
  chrome->LayoutToolBars(1);
  chrome->ShowViewTools(false, 0);
  EXPECT_TRUE(chrome->Button("LineBtn")->Visible());
  chrome->ShowViewTools(true, 3);
  EXPECT_TRUE(chrome->MenuItem("N2")->Visible);
  chrome->ShowViewTools(false, 3);
  EXPECT_FALSE(chrome->MenuItem("N2")->Visible);
}

TEST_F(ChromeTest, TheStatusBarSizesItsIndexPanelAndKeepsItsBackgroundAtTheSameWidth) {
  // Selects the folder prog/skin/1/1, where the two end pictures are written before the bar is
  // resized and its background built.
  SkinLayout = 1;
  SkinNumber = 1;
  skin_fixture::WriteBmp24(box.Path("prog/skin/1/1/leftbottom.bmp"), 20, 22, [](int, int) { return RGB(0, 0, 200); });
  skin_fixture::WriteBmp24(box.Path("prog/skin/1/1/rightbottom.bmp"), 20, 22, [](int, int) { return RGB(200, 0, 0); });
  form.SetWidth(803);
  h.Pump();
  chrome->StatusBarResize();
  EXPECT_EQ(chrome->Panel2->Width(), chrome->StatusBar->Width() - 36 - 83);
  // A second call at an unchanged width must return with the same bitmap handle, which shows that
  // the background is not rebuilt.
  const HBITMAP built = chrome->statusBackground;
  ASSERT_NE(built, nullptr);
  chrome->StatusBarResize();
  EXPECT_EQ(chrome->statusBackground, built);
  form.SetWidth(1100);
  h.Pump();
  chrome->StatusBarResize();
  // A new bitmap may be given the handle value of a deleted one, so comparing it with the earlier
  // handle would prove nothing; only its presence is checked.
  EXPECT_NE(chrome->statusBackground, nullptr);
  EXPECT_EQ(chrome->Panel2->Width(), 686);
  // The panels lie where their background slices are cut: the clock at the
  // right edge, the brand word left of it.
  EXPECT_EQ(chrome->Panel6->Left(), chrome->StatusBar->Width() - 36);
  EXPECT_EQ(chrome->Panel5->Left(), chrome->StatusBar->Width() - 36 - 83);
  // The globals outlive the fixture, so without this the next test would start with this skin
  // selected.
  SkinLayout = SkinNumber = 0;
}

TEST_F(ChromeTest, LoadingASkinWithoutPicturesKeepsEverythingWorking) {
  SkinLayout = 0;
  SkinNumber = 0;
  chrome->LoadSkin();
  EXPECT_EQ(chrome->toolBarBitmap, nullptr);
  EXPECT_EQ(chrome->skin.toolBarButtonWidth, 28);
  EXPECT_EQ(chrome->ToolBar1->ButtonWidth, 28);
  // Runs the pending messages, painting included, while no tool-bar picture is loaded.
  h.Pump();
}

}  // namespace

namespace {

// A skin of our own in the sandbox: status-bar ends, a tool-bar strip and
// colours for the bars.
void WriteSkinFolder(const SkinSandbox &box, int layout, int number) {
  const std::string folder = box.Path("prog/skin/" + std::to_string(layout) + "/" + std::to_string(number) + "/");
  std::filesystem::create_directories(folder);
  skin_fixture::WriteBmp24(folder + "leftbottom.bmp", 30, 22, [](int, int) { return RGB(20, 40, 90); });
  skin_fixture::WriteBmp24(folder + "rightbottom.bmp", 30, 22, [](int, int) { return RGB(90, 130, 190); });
  skin_fixture::WriteBmp24(folder + "lefttop.bmp", 120, 28, [](int x, int) { return RGB(20, 40, BYTE(90 + x / 2)); });
  // A strip of 15 cells, each 16 by 16: i is the cell and u the column within it. Pixels 3 to 12
  // both ways form a coloured square, and the rest is the colour given as ToolBarMask below. At x
  // = 35, y = 5, i is 2 and u is 3, giving RGB(84, 200, 220). Up to i = 14 the sums stay within a
  // byte.
  skin_fixture::WriteBmp24(folder + "toolbar.bmp", 16 * 15, 16, [](int x, int y) {
    const int i = x / 16, u = x % 16;
    return u > 2 && u < 13 && y > 2 && y < 13 ? RGB(BYTE(60 + i * 12), 200, BYTE(240 - i * 10)) : RGB(255, 0, 255);
  });
  // The temporary stream closes at the end of the statement, so the file is complete before a skin
  // is loaded from it. RGB values are written as decimal numbers, for example 10513990 for RGB(70,
  // 110, 160), and binary mode keeps the line ends as given.
  std::ofstream(folder + "skin.ini", std::ios::binary)
      << "[Color]\r\nToolBarTop=" << RGB(70, 110, 160) << "\r\nToolBarBottom=" << RGB(18, 36, 66)
      << "\r\nToolBarMask=" << RGB(255, 0, 255) << "\r\nPageBarTop=" << RGB(60, 90, 140)
      << "\r\nPageBarBottom=" << RGB(18, 36, 66) << "\r\nPageBarSelectedTop=" << RGB(120, 160, 210)
      << "\r\nPageBarSelectedBottom=" << RGB(60, 90, 140) << "\r\nPageBarText=" << RGB(220, 225, 235)
      << "\r\nPageBarHotText=" << RGB(255, 255, 255) << "\r\n";
}

TEST_F(ChromeTest, BothLayoutsAndAFrameWithoutASkinArePictured) {
  struct Case {
    int layout;
    bool skinned;
    const char *picture;
  } cases[] = {{0, true, "frame-layout0"}, {1, true, "frame-layout1"}, {1, false, "frame-no-skin"}};
  // One chrome goes through all the cases, so the last one also shows that LoadSkin drops the
  // tool-bar bitmap left from the skinned case before it.
  for (const Case &c : cases) {
    if (c.skinned) WriteSkinFolder(box, c.layout, 1);
    SkinLayout = c.layout;
    // No folder is written for number 5, so selecting it gives a frame without a skin.
    SkinNumber = c.skinned ? 1 : 5;
    chrome->Page[0]->SetCaption("期货报价");
    chrome->Page[0]->Tag = 1;
    chrome->Page[0]->Show();
    chrome->Page[1]->SetCaption("主力合约");
    chrome->Page[1]->Tag = 2;
    chrome->Page[1]->Show();
    chrome->Page[0]->SetDown(true);
    chrome->PageOther->SetDown(false);
    chrome->LayoutToolBars(c.layout);
    chrome->LoadSkin();
    // Handles the messages from the layout and skin changes before the form is rendered, so the
    // picture shows the new state.
    h.Pump();
    const QImage image = h.Render(form.Handle());
    h.SavePng(image, c.picture);
    if (!c.skinned) {
      EXPECT_EQ(chrome->toolBarBitmap, nullptr);
      continue;
    }
    ASSERT_NE(chrome->toolBarBitmap, nullptr);
    // The tool bar's gradient starts in ToolBarTop at its first row, beside
    // the buttons.
    TToolBar *bar = chrome->ToolBar1;
    const int x = c.layout == 1 ? bar->Width() - 5 : bar->Width() / 2;
    // Layout 1 has its buttons in a row, so the top row is probed near the right end. Layout 0
    // stacks them down the bar, so the probe goes near the bottom, and its expected colour is
    // worked out for that row with GradientRowColor.
    const int y = c.layout == 1 ? 0 : bar->Height() - 2;
    const COLORREF expected = c.layout == 1 ? RGB(70, 110, 160)
                                            : GradientRowColor(RGB(70, 110, 160), RGB(18, 36, 66), y, bar->Height());
    EXPECT_EQ(h.Pixel(bar->Handle(), x, y), expected) << c.picture;
  }
  SkinLayout = SkinNumber = 0;
}

}  // namespace
