// The trading window's layout against rectangles computed by hand, the
// floating frame's hit test, cursors and drag limits, the stored geometry's
// sanity rule, and the texts cut on character boundaries.
#include "trading/tradelayout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi.h"
#include "platform/winuser.h"

namespace {

// One expected placement: an index into the layout's parts, then left, top, width and height, so
// the right edge is left + width. The tables below fill it with figures worked out by hand and
// ExpectPlaced compares them with what ComputeTradingLayout returned. A part of -1 stands for "no
// such window" and must be sorted out before it is used as an index.
struct Box {
  int part, left, top, width, height;
};

// Shown and placed are two separate answers of the layout, so both are checked before the
// rectangle. The ASSERT leaves only this helper: a part without a placement skips its four
// coordinates, and the calling test goes on to its next part.
void ExpectPlaced(const TTradingLayout &l, const Box &b) {
  SCOPED_TRACE(b.part);
  const TPartPlacement &p = l.parts[b.part];
  EXPECT_EQ(p.show, 1);
  ASSERT_TRUE(p.place);
  EXPECT_EQ(p.left, b.left);
  EXPECT_EQ(p.top, b.top);
  EXPECT_EQ(p.width, b.width);
  EXPECT_EQ(p.height, b.height);
}

// Hidden means show is exactly 0. A part the layout leaves undecided has -1 there and fails this
// check.
void ExpectHidden(const TTradingLayout &l, std::initializer_list<int> parts) {
  for (int part : parts) EXPECT_EQ(l.parts[part].show, 0) << part;
}

// The hand-computed rows rest on these defaults, so changing one of them shifts the expected
// figures in several tests at once.
const TTradingSizes kSizes;  // tree 121, tabs 23, strip 21, collapse 9, splitter 218, quick panel 92

// The docked figures add up from left to right. In layout 0 the tree ends at 121, the order panel
// runs from 122 to 409, the collapse button from 408 to 417, the lists from 418 to 978, and the
// strip takes the last 21 pixels from 979. Floating, a 3 pixel border and the 24 pixel title band
// come off first: the tabs are 330 - 6 = 324 wide, and the page below them starts at 24 + 23 = 47
// and is 265 - 47 - 3 = 215 high.
TEST(TradingLayoutTest, TradingPagesByLayoutDockedFloatingAndCollapsed) {
  struct Case {
    const char *name;
    int W, H;
    bool docked;
    int layout;
    bool collapsed;
    std::vector<Box> placed;
    std::vector<int> hidden;
  } cases[] = {
      // Docked 1000 x 300: the order panel's width 846 is cut to 287.
      {"docked layout 0", 1000, 300, true, 0, false,
       {{kPartOrderNormal, 122, 0, 287, 218}, {kPartCollapse, 408, -1, 9, 219}, {kPartListArea, 418, 0, 560, 300},
        {kPartTree, 0, 0, 121, 300}, {kPartStrip, 979, 0, 21, 300}},
       {kPartOrderKeyboard, kPartOrderQuick, kPartTabs, kPartLoginPage}},
      {"docked layout 1", 1000, 300, true, 1, false,
       {{kPartListArea, 121, 0, 560, 300}, {kPartOrderKeyboard, 683, 0, 287, 218}, {kPartCollapse, 970, -1, 9, 219}},
       {kPartOrderNormal, kPartOrderQuick}},
      {"docked layout 2", 1000, 300, true, 2, false,
       {{kPartOrderQuick, 121, 0, 856, 92}, {kPartListArea, 123, 92, 856, 208}},
       {kPartOrderNormal, kPartOrderKeyboard, kPartCollapse}},
      // Docked 150 high: the order panels take the height there is.
      {"docked low", 1000, 150, true, 0, false,
       {{kPartOrderNormal, 122, 0, 287, 150}, {kPartCollapse, 408, -1, 9, 151}, {kPartListArea, 418, 0, 560, 150}},
       {}},
      // Floating 330 x 265 under the title band and the tabs.
      {"floating layout 0", 330, 265, false, 0, false,
       {{kPartOrderNormal, 4, 47, 287, 215}, {kPartCollapse, 290, 46, 9, 216}, {kPartListArea, 300, 47, 5, 215},
        {kPartTabs, 3, 24, 324, 23}, {kPartStrip, 306, 47, 21, 215}},
       {kPartTree}},
      {"floating layout 2", 330, 265, false, 2, false,
       {{kPartOrderQuick, 3, 47, 301, 92}, {kPartListArea, 5, 139, 301, 120}}, {}},
      {"collapsed layout 0", 1000, 300, true, 0, true,
       {{kPartCollapse, 121, -1, 9, 219}, {kPartListArea, 131, 0, 847, 300}}, {kPartOrderNormal}},
      {"collapsed layout 1", 1000, 300, true, 1, true,
       {{kPartListArea, 121, 0, 847, 300}, {kPartCollapse, 970, -1, 9, 219}}, {kPartOrderKeyboard}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // State 12 is a list page, so these rows vary only the size, the docking, the layout number
    // and the collapse.
    const TTradingLayout l = ComputeTradingLayout(c.W, c.H, c.docked, c.layout, c.collapsed, 12, kSizes);
    EXPECT_TRUE(l.changed);
    EXPECT_EQ(l.navItem, 0);
    EXPECT_TRUE(l.listAreaLayout);
    // The hint names what a click would do, not the present state: "显示" (show) while collapsed,
    // "隐藏" (hide) otherwise. It is filled in for layout 2 as well, where the button itself is
    // hidden.
    EXPECT_STREQ(l.collapseHint, c.collapsed ? "显示" : "隐藏");
    for (const Box &b : c.placed) ExpectPlaced(l, b);
    // These pages stay hidden on a trading page in every row; the row's own hidden list adds the
    // parts that depend on layout, docking or collapse.
    ExpectHidden(l, {kPartLoginPage, kPartTextPage, kPartCheckPage, kPartQueryTabs, kPartBankTabs, kPartAboutPage,
                     kPartLogTabs});
    for (int part : c.hidden) EXPECT_EQ(l.parts[part].show, 0) << part;
  }
}

// Shown without a placement means the window becomes visible and keeps its present rectangle. That
// is why the list area is checked field by field here: ExpectPlaced would stop at its place
// assertion.
TEST(TradingLayoutTest, ArbitrageShowsListsAndNavigationButLeavesTheListAreaWhereItIs) {
  const TTradingLayout l = ComputeTradingLayout(1000, 300, true, 3, false, 13, kSizes);
  EXPECT_EQ(l.parts[kPartListArea].show, 1);
  EXPECT_FALSE(l.parts[kPartListArea].place);
  EXPECT_EQ(l.parts[kPartTree].show, 1);
  ExpectHidden(l, {kPartOrderNormal, kPartOrderKeyboard, kPartOrderQuick});
  EXPECT_EQ(l.navItem, 1);
}

// Docked tab pages start beside the tree and are 1000 - 121 - 21 = 858 wide. Floating, the width
// is 1000 - 6 - 21 = 973, and the height is 300 - 47 - 3 = 250 under the tabs. State 20 has no
// tabs, so its floating page starts right under the title band at 24 and is 273 high. The
// whole-window pages lose only the border and band, and only when floating: 1000 - 6 = 994.
TEST(TradingLayoutTest, TabPagesTaskPageAndWholeWindowPages) {
  struct Case {
    int state;
    bool docked;
    Box page;
    int nav;
  } cases[] = {
      {16, true, {kPartQueryTabs, 122, 0, 858, 300}, 5},
      {17, true, {kPartBankTabs, 122, 0, 858, 300}, 8},
      {19, true, {kPartAboutPage, 122, 0, 858, 300}, 7},
      {19, false, {kPartAboutPage, 4, 47, 973, 250}, 7},
      {20, true, {kPartTextPage, 1, 0, 977, 300}, -1},
      {20, false, {kPartTextPage, 3, 24, 973, 273}, -1},
      {0, true, {kPartLoginPage, 0, 0, 1000, 300}, -1},
      {5, false, {kPartLoginPage, 3, 24, 994, 273}, -1},
      {2, true, {kPartTextPage, 0, 0, 1000, 300}, -1},
      {9, true, {kPartCheckPage, 0, 0, 1000, 300}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    const TTradingLayout l = ComputeTradingLayout(1000, 300, c.docked, 0, false, c.state, kSizes);
    ExpectPlaced(l, c.page);
    EXPECT_EQ(l.navItem, c.nav);
    ExpectHidden(l, {kPartOrderNormal, kPartCollapse, kPartListArea});
    // State 20 sits between the two other groups: it keeps the strip but has neither tree nor
    // tabs. The floating strip therefore starts at 24 instead of 47, with its left at 1000 - 3 -
    // 21 = 976.
    if (c.state == 20) {
      ExpectPlaced(l, {kPartStrip, c.docked ? 979 : 976, c.docked ? 0 : 24, 21, c.docked ? 300 : 273});
      ExpectHidden(l, {kPartTree, kPartTabs});
    } else if (c.state < 12) {
      // Below state 12 the page fills the window, so neither form of the navigation nor the strip
      // may show.
      ExpectHidden(l, {kPartTree, kPartTabs, kPartStrip});
    } else {
      // The navigation has two forms, the tree when docked and the tabs when floating.
      EXPECT_EQ(l.parts[c.docked ? kPartTree : kPartTabs].show, 1);
    }
  }
}

// The check list brought up for a doubt takes the lists' place on a
// trading page: the layout's order panel, the navigation and the strip stay
// where a list page (the positions) has them, in every layout, docked,
// floating and collapsed.
TEST(TradingLayoutTest, ADoubtsListTakesTheListsPlaceAndKeepsTheOrderPanel) {
  // The collapsed row has panel -1 because the order panel is hidden there, which leaves only the
  // strip and the navigation to compare.
  const struct Case {
    int layout;
    bool docked, collapsed;
    int panel;  // the layout's order panel (-1: none)
  } cases[] = {
      {0, true, false, kPartOrderNormal}, {1, true, false, kPartOrderKeyboard}, {2, true, false, kPartOrderQuick},
      {0, false, false, kPartOrderNormal}, {1, false, false, kPartOrderKeyboard}, {2, false, false, kPartOrderQuick},
      {1, true, true, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << (c.docked ? " docked" : " floating")
                                    << (c.collapsed ? " collapsed" : ""));
    // The expected rectangles come from the positions page (state 15) computed with the same
    // arguments, not from fixed numbers. This test therefore ties state 23 to the list pages,
    // while the absolute figures are held by the hand-computed rows above.
    const TTradingLayout trading = ComputeTradingLayout(1000, 330, c.docked, c.layout, c.collapsed, 15, kSizes);
    const TTradingLayout l = ComputeTradingLayout(1000, 330, c.docked, c.layout, c.collapsed, 23, kSizes);
    const TPartPlacement &lists = trading.parts[kPartListArea];
    ExpectPlaced(l, {kPartCheckPage, lists.left, lists.top, lists.width, lists.height});
    ExpectHidden(l, {kPartListArea, kPartTextPage, kPartLoginPage, kPartConditionPage, kPartTradesPanel});
    // The casts give the braced list one element type; an int mixed with the part constants would
    // not deduce.
    for (int part : {c.panel, int(kPartStrip), int(c.docked ? kPartTree : kPartTabs)}) {
      // -1 must be skipped before it is used as an index into the parts.
      if (part < 0) continue;
      const TPartPlacement &p = trading.parts[part];
      ExpectPlaced(l, {part, p.left, p.top, p.width, p.height});
    }
    // No navigation item is selected for the doubt's list, although the navigation window itself
    // stays on screen.
    EXPECT_EQ(l.navItem, -1);
    // The docked window may not change its minimum height when the check list replaces the lists,
    // as the order panel beside it needs the same room.
    EXPECT_EQ(DockedMinHeight(c.layout, 23, kSizes), DockedMinHeight(c.layout, 12, kSizes));
  }
  // The arbitrage layout, whose list area stays where it is, puts the list
  // beside the navigation.
  const TTradingLayout l = ComputeTradingLayout(1000, 300, true, 3, false, 23, kSizes);
  // Layout 3 gives the list area no rectangle to borrow, so the page gets one of its own: from
  // 122, one pixel after the tree, to 978, one short of the strip at 979.
  ExpectPlaced(l, {kPartCheckPage, 122, 0, 856, 300});
  ExpectHidden(l, {kPartListArea});
}

// While a doubt waits the line takes the bottom of every page beside the
// strip but the doubt's list, and the page the rest; whole-window pages
// (the login, the lock) have none. Without a doubt (the control) no line.
TEST(TradingLayoutTest, TheDoubtLineRunsAlongTheBottomOfEveryOtherPage) {
  // Docked, the line lies at 300 - 20 = 280 and runs the full 1000 pixels, under the tree and
  // strip too. Floating, it stays inside the border: top 300 - 3 - 20 = 277, width 1000 - 6 = 994,
  // which leaves the lists 277 - 47 = 230. State 23 keeps its full 300, since the doubt's own list
  // has no line.
  const struct Case {
    int state;
    bool docked;
    Box line;  // part -1: no line
    Box page;  // the page's main part, shortened by the line
  } cases[] = {
      {12, true, {kPartDoubtLine, 0, 280, 1000, 20}, {kPartListArea, 418, 0, 560, 280}},
      {12, false, {kPartDoubtLine, 3, 277, 994, 20}, {kPartListArea, 300, 47, 675, 230}},
      {15, true, {kPartDoubtLine, 0, 280, 1000, 20}, {kPartListArea, 418, 0, 560, 280}},
      {16, true, {kPartDoubtLine, 0, 280, 1000, 20}, {kPartQueryTabs, 122, 0, 858, 280}},
      {20, true, {kPartDoubtLine, 0, 280, 1000, 20}, {kPartTextPage, 1, 0, 977, 280}},
      {23, true, {-1, 0, 0, 0, 0}, {kPartCheckPage, 418, 0, 560, 300}},
      {0, true, {-1, 0, 0, 0, 0}, {kPartLoginPage, 0, 0, 1000, 300}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << (c.docked ? " docked" : " floating"));
    // The last two arguments are the order tag and the flag that a doubt waits. The control below
    // leaves both at their defaults, which must give no line.
    const TTradingLayout l = ComputeTradingLayout(1000, 300, c.docked, 0, false, c.state, kSizes, 10, true);
    // A row without a line must not reach ExpectPlaced, which would index the parts with -1.
    if (c.line.part < 0)
      ExpectHidden(l, {kPartDoubtLine});
    else
      ExpectPlaced(l, c.line);
    ExpectPlaced(l, c.page);
    const TTradingLayout none = ComputeTradingLayout(1000, 300, c.docked, 0, false, c.state, kSizes);
    ExpectHidden(none, {kPartDoubtLine});
    // The docked window grows by the line: the order panel keeps its room.
    EXPECT_EQ(DockedMinHeight(0, c.state, kSizes, true),
              DockedMinHeight(0, c.state, kSizes) + (c.line.part < 0 ? 0 : kSizes.doubtLineHeight));
  }
}

// The states lie in the gaps between the handled ones and just outside them on both sides (-1 and
// 24). Comparing each part with a default TPartPlacement catches a stray show or rectangle even
// where changed is false.
TEST(TradingLayoutTest, UnknownStatesChangeNothing) {
  for (int state : {6, 10, 11, 18, 21, 24, -1}) {
    const TTradingLayout l = ComputeTradingLayout(1000, 300, true, 0, false, state, kSizes);
    EXPECT_FALSE(l.changed) << state;
    for (const TPartPlacement &p : l.parts) EXPECT_EQ(p, TPartPlacement{}) << state;
  }
}

// The three answers have three values: 1 for on, 0 for off, -1 for no instruction. State 12 gives
// -1 for both panels, while state 14 shows the trades panel and state 22 the condition page. The
// tag decides the filter in state 12 (10 gives 1, 1 gives 0); state 14 answers 0 even with tag 10,
// and states 15 and 22 leave the filter alone.
TEST(TradingLayoutTest, ListPagesShowTheirPanelAndRestoreTheFilterFromTheOrderTag) {
  struct Case {
    int state, tag, filter, trades, conditions;
  } cases[] = {
      {12, 10, 1, -1, -1}, {12, 1, 0, -1, -1}, {13, 11, 1, 0, 0},
      {14, 10, 0, 1, 0},   {15, 11, -1, 0, 0}, {22, 11, -1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    const TTradingLayout l = ComputeTradingLayout(1000, 300, true, 0, false, c.state, kSizes, c.tag);
    EXPECT_EQ(l.cancellableFilter, c.filter);
    EXPECT_EQ(l.parts[kPartTradesPanel].show, c.trades);
    EXPECT_EQ(l.parts[kPartConditionPage].show, c.conditions);
  }
}

// A window 30 wide has 30 - 6 - 21 = 3 pixels left between the border and the strip, less than the
// panel's surroundings need. The width must stop at 0 rather than go below it.
TEST(TradingLayoutTest, OrderPanelWidthIsNeverNegative) {
  const TTradingLayout l = ComputeTradingLayout(30, 265, false, 1, false, 12, kSizes);
  EXPECT_EQ(l.parts[kPartOrderKeyboard].width, 0);
}

// In a 400 x 300 frame the border is 3 pixels: x 0 to 2 and 397 to 399, y 0 to 2 and 297 to 299.
// The caption covers y 3 to 23 and the client area starts at 24. At (2, 10) the side border wins
// over the caption, so the window can be sized along its whole edge.
TEST(TradingFrameTest, HitCodesAtTheBorderAndCaptionEdgesWithTheirCursors) {
  struct Case {
    int x, y, hit;
    LPCSTR cursor;
  } cases[] = {
      {1, 1, HTTOPLEFT, IDC_SIZENWSE},     {398, 2, HTTOPRIGHT, IDC_SIZENESW},  {100, 2, HTTOP, IDC_SIZENS},
      {100, 3, HTCAPTION, IDC_SIZEALL},    {100, 23, HTCAPTION, IDC_SIZEALL},   {100, 24, HTCLIENT, nullptr},
      {2, 100, HTLEFT, IDC_SIZEWE},        {3, 100, HTCLIENT, nullptr},         {397, 100, HTRIGHT, IDC_SIZEWE},
      {396, 100, HTCLIENT, nullptr},       {100, 297, HTBOTTOM, IDC_SIZENS},    {100, 296, HTCLIENT, nullptr},
      {2, 298, HTBOTTOMLEFT, IDC_SIZENESW}, {399, 299, HTBOTTOMRIGHT, IDC_SIZENWSE}, {2, 10, HTLEFT, IDC_SIZEWE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(TradingHitTest(false, c.x, c.y, 400, 300), c.hit);
    // The cursors are compared as pointers. The IDC_ values are resource ids in pointer form, so a
    // string comparison would read from an address that holds no text.
    EXPECT_EQ(TradingHitCursor(c.hit), c.cursor);
    // Docked, the same points are all client area: the window then has no border or caption to
    // drag.
    EXPECT_EQ(TradingHitTest(true, c.x, c.y, 400, 300), HTCLIENT);
  }
}

// The offsets are measured from the rectangle at the start of the drag, here 400 x 300. Moving the
// left edge by 300 would leave a width of 100, so it stops 320 short of the right edge, at 180,
// and the right edge does not move. The corner is held in both directions, at 320 x 265.
TEST(TradingFrameTest, EdgeDragsStopAtTheMinimumAndCaptionDragsMove) {
  const RECT start{100, 100, 500, 400};
  const RECT left = TradingDragRect(HTLEFT, start, 300, 0);
  EXPECT_EQ(left.left, 500 - 320);
  EXPECT_EQ(left.right, 500);
  const RECT corner = TradingDragRect(HTBOTTOMRIGHT, start, -200, -100);
  EXPECT_EQ(corner.right - corner.left, 320);
  EXPECT_EQ(corner.bottom - corner.top, 265);
  const RECT top = TradingDragRect(HTTOP, start, 0, -50);
  EXPECT_EQ(top.top, 50);
  EXPECT_EQ(top.bottom, 400);
  // A caption drag shifts the position by the full offset, and the width stays 400.
  const RECT moved = TradingDragRect(HTCAPTION, start, -30, 40);
  EXPECT_EQ(moved.left, 70);
  EXPECT_EQ(moved.top, 140);
  EXPECT_EQ(moved.right - moved.left, 400);
}

TEST(TradingGeometryTest, StoredFloatPosFallsUnderTheSanityRule) {
  // The fallback is (1024 - 800) / 2 = 112 from the left and (768 - 269) / 2 = 249 from the top,
  // with the half pixel dropped.
  const RECT centred{112, 249, 912, 518};  // 800 x (218 + 51) in 1024 x 768
  // The text holds left, top, width and height, while the result is a RECT with right and bottom.
  // Parsing and sanity are separate answers: "0,0,0,0" parses and is still replaced. The limits
  // are tested one step apart: top 717 is kept although the bottom, 1017, lies below the screen,
  // while 718 + 30 = 748 reaches 768 - 20 and is refused.
  struct Case {
    const char *text;
    bool parsed;
    RECT result;
  } cases[] = {
      {"0,0,0,0", true, centred},
      {"100,100,160,300", true, centred},            // width 160
      {"-400,100,429,300", true, centred},           // left + width < 30
      {"100,718,400,300", true, centred},            // top + 30 reaches the height - 20
      {"994,100,400,300", true, centred},            // left + 30 reaches the width
      {"100,717,400,300", true, {100, 717, 500, 1017}},
      {"100,120,500,300", true, {100, 120, 600, 420}},
      {" 100 , 120 , 500 , 300 ", true, {100, 120, 600, 420}},
      {"abc", false, centred},
      {"100,120,500", false, centred},               // partial
      {"100,120,500,300x", false, centred},
      {"2147483647,0,400,300", false, centred},      // would wrap left + width
      {"100,100,99999999999999999999,300", false, centred},
      {"", false, centred},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    RECT stored;
    // Nothing is put into stored beforehand and the next call reads it after a failed parse as
    // well, so the refused rows rely on ParseFloatPos writing the rectangle in that case too.
    EXPECT_EQ(ParseFloatPos(c.text, &stored), c.parsed);
    const RECT r = SaneFloatRect(stored, 1024, 768, 218);
    EXPECT_EQ(r.left, c.result.left);
    EXPECT_EQ(r.top, c.result.top);
    EXPECT_EQ(r.right, c.result.right);
    EXPECT_EQ(r.bottom, c.result.bottom);
  }
}

// Malformed text and a height below the minimum give the same answer, 218. Trailing characters
// spoil the whole value: "300x" does not count as 300.
TEST(TradingGeometryTest, WndHeightIsAtLeastTheSplitterMinimum) {
  struct Case {
    const char *text;
    int height;
  } cases[] = {{"300", 300}, {"100", 218}, {"x", 218}, {"", 218}, {"300x", 218}, {"99999999999", 218}, {"-5", 218}};
  for (const Case &c : cases) EXPECT_EQ(ParseWndHeight(c.text, 218), c.height) << c.text;
}

// The columns keep their distances from the block's left edge and only that edge moves with the
// page width. At 1001 the edits start at 204 + 234 = 438 and the keypad at 438 + 158 = 596.
TEST(TradingLoginPageTest, TheLoginBlockIsCentredKeepingItsColumnDistances) {
  const TLoginColumns design;
  const TLoginPlaces p = CentreLoginBlock(design, 1001);
  EXPECT_EQ(p.width, 592);
  EXPECT_EQ(p.x, 204);  // (1001 - 592) / 2, rounded toward zero
  EXPECT_EQ(p.labels, 204 + 170);
  EXPECT_EQ(p.edits, 204 + 234);
  EXPECT_EQ(p.codeEdit, p.edits + 86);
  EXPECT_EQ(p.keypad, p.edits + 158);
  EXPECT_EQ(p.checkBox, p.keypad - 1);
  EXPECT_EQ(p.button5, p.keypad + 44);
  EXPECT_EQ(p.button6, p.button5 + 76);
  // A page narrower than the block is not clamped: (500 - 592) / 2 = -46, so the block hangs over
  // both sides equally.
  EXPECT_EQ(CentreLoginBlock(design, 500).x, -46);
}

// The task page keeps only its confirm button ("中止" while tasks run),
// centred; the pages 19 and 21 have the viewer alone.
TEST(TradingTextPageTest, ButtonsByPage) {
  // A page with buttons gives up the lowest 31 pixels, so the viewer ends at 269. The buttons are
  // 70 x 24. Two of them with a 1 pixel gap take 141, and (400 - 141) / 2 gives 129; a single one
  // starts at (400 - 70) / 2 = 165.
  struct Case {
    int page;
    bool confirm, exit;
    RECT viewer, confirmAt, exitAt;
  } cases[] = {
      {1, true, true, {0, 0, 400, 269}, {129, 273, 199, 297}, {200, 273, 270, 297}},
      {20, true, false, {0, 0, 400, 269}, {165, 273, 235, 297}, {}},
      {19, false, false, {0, 0, 400, 300}, {}, {}},
      {21, false, false, {0, 0, 400, 300}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    const TTextPagePlaces p = TextPageLayout(400, 300, c.page);
    EXPECT_EQ(p.showConfirm, c.confirm);
    EXPECT_EQ(p.showExit, c.exit);
    EXPECT_TRUE(EqualRect(&p.viewer, &c.viewer));
    // A button's rectangle is compared only where the button shows; the empty ones in the table
    // are fillers.
    if (c.confirm) EXPECT_TRUE(EqualRect(&p.confirm, &c.confirmAt));
    if (c.exit) EXPECT_TRUE(EqualRect(&p.exit, &c.exitAt));
  }
}

// The limit n counts bytes, not characters, and leaves out the terminating NUL. The Chinese
// characters here take two bytes each, so a limit of 3 on "交易abc" falls inside the second one and
// only the first is kept. A limit beyond the text leaves it whole.
TEST(TradingTextTest, CutsStayOnCharacterBoundaries) {
  struct Case {
    const char *text;
    size_t n;
    const char *cut;
  } cases[] = {{"交易abc", 3, "交"}, {"交易abc", 4, "交易"}, {"a交易", 2, "a"}, {"a交易", 3, "a交"}, {"abc", 9, "abc"},
                 // 0xFF is no lead byte: it never takes the next character's first byte along.
                 {"\xFF" "交", 2, "\xFF"}};
  for (const Case &c : cases) {
    char out[32];
    strncopy(out, c.text, c.n);
    EXPECT_STREQ(out, c.cut) << c.text << " " << c.n;
    char in[32];
    strcpy(in, c.text);
    // strncut shortens the text in place where strncopy fills a second buffer; both must cut at
    // the same point.
    strncut(in, c.n);
    EXPECT_STREQ(in, c.cut);
  }
  // The band's 63-byte title after an odd number of single bytes.
  std::string title = "a";
  for (int i = 0; i < 40; ++i) title += "易";
  char band[64];
  // 1 + 31 * 2 = 63, so the last character just fits and the NUL takes byte 64.
  strncopy(band, title.c_str(), 63);
  EXPECT_EQ(strlen(band), 63u);
  // With two single bytes in front, 2 + 30 * 2 = 62. The 63rd byte would be half a character and
  // is left off.
  strncopy(band, ("ab" + title.substr(1)).c_str(), 63);
  EXPECT_EQ(strlen(band), 62u);
}

// Lines are 14 pixels apart. With the bottom at 200 the three-character name ends at 168, and the
// left variant stands 18 pixels higher. The count of characters alone doesn't decide the start:
// "张三" ends at 154, but "A张", also two characters and one byte shorter, ends at 168.
TEST(TradingTextTest, TheHolderNameStandsDownTheStripOneCharacterPerLine) {
  struct Case {
    const char *name;
    bool left;
    std::vector<std::pair<std::string, int>> lines;  // bottom 200
  } cases[] = {
      {"张三", false, {{"张", 140}, {"三", 154}}},  // two characters stand a line higher
      {"张三丰", false, {{"张", 140}, {"三", 154}, {"丰", 168}}},
      {"张三丰", true, {{"张", 122}, {"三", 136}, {"丰", 150}}},
      {"A张", false, {{"A", 154}, {"张", 168}}},  // never half a character
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TStripChar out[16];
    // The count has to match before the loop, which reads as many entries of out as the row
    // expects.
    ASSERT_EQ(StripNameChars(c.name, 200, c.left, out), int(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(out[i].text, c.lines[i].first);
      EXPECT_EQ(out[i].y, c.lines[i].second);
    }
  }
}

}  // namespace
