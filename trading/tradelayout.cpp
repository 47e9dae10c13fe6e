/*
 * Works out, as plain values, where the parts of the trading window go, and touches no window
 * itself. ComputeTradingLayout turns size, docking, order layout and page state into a show flag
 * and rectangle per part, while DockedMinHeight gives the matching least height. Further functions
 * serve the floating frame (hit test, cursor, drag), check stored geometry text before it is used,
 * and place the login page, the text page and the name on the strip. Nothing is kept between
 * calls, so a caller passes the whole situation each time.
 */
#include "trading/tradelayout.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/gbk.h"
#include "platform/winuser.h"
#include "trading/deskdata.h"

namespace {

void Hide(TTradingLayout &l, int part) { l.parts[part].show = 0; }
void Show(TTradingLayout &l, int part) { l.parts[part].show = 1; }
// Placing and showing are independent: this sets the rectangle and leaves the show flag alone, so
// a part can get a place while hidden.
void Place(TTradingLayout &l, int part, int left, int top, int width, int height) {
  TPartPlacement &p = l.parts[part];
  p.place = true;
  p.left = left;
  p.top = top;
  p.width = width;
  p.height = height;
}

bool WholeWindowPage(int state) {
  switch (state) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: return true;
    default: return false;
  }
}
// Not the same set as TTradingDesk::OnTradingPage: here 16 is a tab page and 22 belongs to the
// trading pages, because the question is whether the order panel and list area are laid out.
bool TradingPage(int state) { return (state >= 12 && state <= 15) || state == 22 || state == 23; }
bool TabPage(int state) { return state == 16 || state == 17 || state == 19; }

int NavItemOf(int state) {
  switch (state) {
    case 12: return 0;
    case 13: return 1;
    case 14: return 2;
    case 15: return 3;
    case 22: return 4;
    case 16: return 5;
    case 19: return 7;
    case 17: return 8;
    default: return -1;
  }
}

// Expects a state that WholeWindowPage accepts; what is left over (0, 3, 4, 5) falls to the login
// page.
int WholePageOf(int state) {
  if (state == 9) return kPartCheckPage;
  if (state == 1 || state == 2 || state == 7 || state == 8) return kPartTextPage;
  return kPartLoginPage;
}

int TabPageOf(int state) { return state == 16 ? kPartQueryTabs : state == 17 ? kPartBankTabs : kPartAboutPage; }

}  // namespace

// Must add the same extras ComputeTradingLayout takes off, or the lists lose that room. With
// splitterMin 218, a quick panel of 60 and a doubt line of 20, layout 2 needs 298 on page 12, 238
// on page 16 and 218 on page 0.
int DockedMinHeight(int layout, int pageState, const TTradingSizes &s, bool doubtLine) {
  const bool line = doubtLine && !WholeWindowPage(pageState) && pageState != 23;
  return s.splitterMin + (layout == 2 && TradingPage(pageState) ? s.quickPanelHeight : 0) +
         (line ? s.doubtLineHeight : 0);
}

TTradingLayout ComputeTradingLayout(int W, int H, bool D, int layout, bool C, int state, const TTradingSizes &s,
                                    int orderTag, bool doubtLine) {
  TTradingLayout l;
  l.collapseHint = C ? "显示" : "隐藏";
  const bool whole = WholeWindowPage(state), trading = TradingPage(state), tab = TabPage(state);
  // The task page fills the window beside the command strip.
  const bool beside = state == 20;
  // An unknown state returns with just the collapse hint set and without the changed mark.
  if (!whole && !trading && !tab && !beside) return l;
  l.changed = true;
  // The line takes the bottom of the window's inside; the page the rest.
  const bool line = doubtLine && !whole && state != 23;
  if (line) {
    const int LH = s.doubtLineHeight;
    // H itself is shortened, so every placement below leaves the line's strip free without knowing
    // of it. This has to come before V, OH and the page rectangles are used.
    H = std::max(0, H - LH);
    Show(l, kPartDoubtLine);
    Place(l, kPartDoubtLine, D ? 0 : 3, D ? H : H - 3, D ? W : W - 6, LH);
  }

  const int TW = s.treeWidth, TH = s.tabHeight, CW = s.stripWidth, BW = s.collapseWidth;
  // L and T are the left and top of the page area, M and V what is lost of the width and height.
  // Docked, the tree takes the left side; floating, there is a 3 pixel border, a caption down to
  // 24 and the tabs under it, so V is T plus the bottom border.
  const int L = D ? TW : 3, T = D ? 0 : TH + 24, M = D ? TW : 6, V = D ? 0 : TH + 27;
  // The order panel is 287 wide and shrinks only when the window is too narrow: docked with W 400,
  // strip 60, button 10 and tree 100 it gets 400 - 70 - 103 = 227. The clamp keeps it from going
  // negative.
  const int OW = std::clamp(W - CW - BW - (D ? TW + 3 : 6), 0, 287);
  const int OH = std::max(0, std::min(s.splitterMin, H - V));
  // The width the panel really takes: 0 when collapsed, which lets the list area grow into its
  // place.
  const int OC = C ? 0 : OW;

  // Every part the page does not show is hidden; the lists' inner panels
  // belong to the list area's own layout.
  for (int part = 0; part < kPartCount; ++part)
    if (part != kPartTradesPanel && part != kPartConditionPage && !(line && part == kPartDoubtLine)) Hide(l, part);

  if (whole) {
    const int page = WholePageOf(state);
    Show(l, page);
    if (D) Place(l, page, 0, 0, W, H);
    else Place(l, page, 3, 24, W - 6, H - 27);
    return l;
  }

  if (beside) {
    const int page = kPartTextPage;
    Show(l, page);
    Place(l, page, D ? 1 : 3, D ? 0 : 24, W - (D ? 2 : 6) - CW, H - (D ? 0 : 27));
    Show(l, kPartStrip);
    Place(l, kPartStrip, W - CW - (D ? 0 : 3), D ? 0 : 24, CW, H - (D ? 0 : 27));
    return l;
  }

  // The navigation of trading and tab pages.
  if (D) {
    Show(l, kPartTree);
    Place(l, kPartTree, 0, 0, TW, H);
  } else {
    Show(l, kPartTabs);
    Place(l, kPartTabs, 3, 24, W - 6, TH);
  }
  Show(l, kPartStrip);
  Place(l, kPartStrip, W - CW - (D ? 0 : 3), T, CW, H - V);
  l.navItem = NavItemOf(state);

  if (tab) {
    const int page = TabPageOf(state);
    Show(l, page);
    Place(l, page, L + 1, T, W - M - CW, H - V);
    return l;
  }

  // Trading pages.
  if (layout == 2) Show(l, kPartOrderQuick);
  else Show(l, kPartCollapse);
  if (layout == 0 && !C) Show(l, kPartOrderNormal);
  if (layout == 1 && !C) Show(l, kPartOrderKeyboard);
  // The loop above skipped these two panels, so their state is set here by page. State 12 names
  // neither, and both keep what a fresh TTradingLayout holds.
  if ((state >= 13 && state <= 15) || state == 23) Hide(l, kPartConditionPage);
  if (state == 22) Show(l, kPartConditionPage);
  if (state == 13 || state == 15 || state == 22 || state == 23) Hide(l, kPartTradesPanel);
  if (state == 14) Show(l, kPartTradesPanel);
  // Two decimal digits of orderTag hold separate filters: the tens for page 12, the units for
  // pages 13 and 14. The desk's starting value 10 therefore filters on page 12 and not on the
  // other two.
  if (state == 12) l.cancellableFilter = (orderTag / 10 % 10) == 1 ? 1 : 0;
  if (state == 13 || state == 14) l.cancellableFilter = (orderTag % 10) == 1 ? 1 : 0;

  Show(l, kPartListArea);
  switch (layout) {
    case 2: {
      const int a = (state == 12 || state == 14) ? 0 : 2;
      const int b = (state == 12 || state == 14) ? 2 : state == 22 ? 0 : 1;
      const int QH = s.quickPanelHeight;
      Place(l, kPartOrderQuick, L + a, T, W - M - CW - 2, QH);
      Place(l, kPartListArea, L + b, T + QH, W - M - CW - 2, H - (D ? QH : TH + QH + 30));
      l.listAreaLayout = true;
      break;
    }
    case 1: {
      // This layout is measured from the right edge: strip, collapse button, order panel, then the
      // list area ending 2 pixels before the panel. Collapsed, OC is 0 and the list ends before
      // the button instead.
      const int right = W - (D ? 0 : 3);
      Place(l, kPartListArea, L, T, W - M - OC - BW - CW - 2, H - V);
      if (!C) Place(l, kPartOrderKeyboard, right - OC - BW - CW, T, OW, OH);
      Place(l, kPartCollapse, right - BW - CW, T - 1, BW, OH + 1);
      l.listAreaLayout = true;
      break;
    }
    case 0:
      if (!C) Place(l, kPartOrderNormal, L + 1, T, OW, OH);
      Place(l, kPartCollapse, L + OC, T - 1, BW, OH + 1);
      Place(l, kPartListArea, L + OC + BW + 1, T, W - M - OC - BW - CW - 2, H - V);
      l.listAreaLayout = true;
      break;
    default:  // arbitrage: the list area stays where it is
      // The check page below copies the list area's rectangle, so state 23 needs one even in this
      // layout.
      if (state == 23) Place(l, kPartListArea, L + 1, T, W - M - CW - 2, H - V);
      break;
  }
  // A doubt's list in the lists' place.
  if (state == 23) {
    // Must follow the layout switch, which has just filled in the list's rectangle. The check page
    // takes it over, then the list's own placement is withdrawn so that the hidden list is not
    // moved.
    Hide(l, kPartListArea);
    Show(l, kPartCheckPage);
    TPartPlacement &list = l.parts[kPartListArea];
    Place(l, kPartCheckPage, list.left, list.top, list.width, list.height);
    list.place = false;
    l.listAreaLayout = false;
  }
  return l;
}

// ---- the floating frame ----

int TradingHitTest(bool docked, int x, int y, int width, int height) {
  if (docked) return HTCLIENT;
  // Borders are tested before the caption, so the top 3 rows resize and rows 3 to 23 move the
  // window.
  const bool top = y < 3, bottom = y >= height - 3, left = x < 3, right = x >= width - 3;
  if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
  if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (y < 24) return HTCAPTION;
  return HTCLIENT;
}

LPCSTR TradingHitCursor(int hit) {
  switch (hit) {
    case HTCAPTION: return IDC_SIZEALL;
    case HTLEFT: case HTRIGHT: return IDC_SIZEWE;
    case HTTOP: case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT: case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return IDC_SIZENESW;
    default: return nullptr;
  }
}

// dx and dy count from the start of the drag, not from the last mouse message, since each result
// is built from start anew. A resized edge stops at the minimum size while the opposite edge stays
// put; a start rectangle below the minimum jumps to it even at dx 0.
RECT TradingDragRect(int hit, const RECT &start, int dx, int dy) {
  RECT r = start;
  if (hit == HTCAPTION) {
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    return r;
  }
  const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
  const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
  const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
  const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
  if (left) r.left = std::min<LONG>(start.left + dx, start.right - kFloatMinWidth);
  if (right) r.right = std::max<LONG>(start.right + dx, start.left + kFloatMinWidth);
  if (top) r.top = std::min<LONG>(start.top + dy, start.bottom - kFloatMinHeight);
  if (bottom) r.bottom = std::max<LONG>(start.bottom + dy, start.top + kFloatMinHeight);
  return r;
}

// ---- stored geometry ----

namespace {

// One decimal number of the window's range (|v| <= 1,000,000), blanks
// around it allowed; the rest of the text after it in *end.
bool ReadNumber(const char *text, long *value, const char **end) {
  while (*text == ' ') ++text;
  // strtol would skip tabs and line breaks by itself; checking the first character refuses them,
  // so blanks are the one kind of leading space accepted.
  if (!(*text == '-' || *text == '+' || (*text >= '0' && *text <= '9'))) return false;
  char *stop = nullptr;
  errno = 0;
  const long v = strtol(text, &stop, 10);
  if (stop == text || errno == ERANGE || v < -1000000 || v > 1000000) return false;
  while (*stop == ' ') ++stop;
  *value = v;
  *end = stop;
  return true;
}

}  // namespace

// The text is left,top,width,height, not two corners: "100,50,800,269" gives {100, 50, 900, 319}.
// Any failure leaves the rectangle all zero, which SaneFloatRect then replaces by its default.
// ReadNumber's range keeps the sums well inside a LONG.
bool ParseFloatPos(const char *text, RECT *rect) {
  *rect = RECT{0, 0, 0, 0};
  if (!text) return false;
  long v[4];
  const char *at = text;
  for (int i = 0; i < 4; ++i) {
    if (!ReadNumber(at, &v[i], &at)) return false;
    if (i < 3 && *at++ != ',') return false;
  }
  if (*at) return false;
  *rect = RECT{LONG(v[0]), LONG(v[1]), LONG(v[0] + v[2]), LONG(v[1] + v[3])};
  return true;
}

// Keeps a stored rectangle only if it is over 160 each way and enough of it lies within the main
// window to be reached. Otherwise a default is centred: for a main window of 1000 by 700 and
// splitterMin 218 that is 800 by 269 at (100, 215).
RECT SaneFloatRect(const RECT &stored, int mainWidth, int mainHeight, int splitterMin) {
  // 64-bit sums: no stored value can wrap the tests.
  const int64_t left = stored.left, top = stored.top;
  const int64_t width = int64_t(stored.right) - left, height = int64_t(stored.bottom) - top;
  const bool bad = width <= 160 || height <= 160 || left + width < 30 || top + height < 100 ||
                   left + 30 >= mainWidth || top + 30 >= int64_t(mainHeight) - 20;
  if (!bad) return stored;
  const int w = 800, h = splitterMin + 51;
  const int x = (mainWidth - w) / 2, y = (mainHeight - h) / 2;
  return RECT{x, y, x + w, y + h};
}

// Null, malformed or too small text gives splitterMin: with 218, "300" gives 300, while "100" and
// "300px" give 218. There is no upper limit here beyond ReadNumber's.
int ParseWndHeight(const char *text, int splitterMin) {
  long value = 0;
  const char *end = nullptr;
  if (!text || !ReadNumber(text, &value, &end) || *end) return splitterMin;
  return value < splitterMin ? splitterMin : int(value);
}

// ---- the login page ----

TLoginPlaces CentreLoginBlock(const TLoginColumns &d, int panelWidth) {
  // The block moves as a whole: the design's column distances are carried over from a new left
  // edge, except the code edit, fixed at 86 from the edits. Columns from 20 to 320 in a panel of
  // 1000 start at 350. A panel narrower than the block gives a negative x.
  TLoginPlaces p;
  p.width = d.softKeyRight - d.serverList;
  const int d1 = d.label7 - d.serverList, d2 = d.edit4 - d.label7, d3 = d.imageSoftKey - d.edit4;
  const int d4 = d.button5 - d.imageSoftKey, d5 = d.button6 - d.button5;
  p.x = (panelWidth - p.width) / 2;
  p.labels = p.x + d1;
  p.edits = p.labels + d2;
  p.codeEdit = p.edits + 86;
  const int c = p.edits + d3;
  p.checkBox = c - 1;
  p.keypad = c;
  p.button5 = c + d4;
  p.button6 = p.button5 + d5;
  return p;
}

TTextPagePlaces TextPageLayout(int width, int height, int page) {
  constexpr int kButtonWidth = 70, kButtonHeight = 24, kStep = 71;
  TTextPagePlaces p;
  if (page == 19 || page == 21) {
    p.viewer = RECT{0, 0, width, height};
    p.showConfirm = p.showExit = false;
    return p;
  }
  p.viewer = RECT{0, 0, width, std::max(0, height - 31)};
  const int top = height - 27;
  // 141 is two 70 pixel buttons with 1 between them: at width 500 they start at 179 and 250. Page
  // 20 shows one button, centred alone at 215; its exit rectangle is still filled in but not
  // shown.
  const int left = page == 20 ? (width - kButtonWidth) / 2 : (width - 141) / 2;
  p.confirm = RECT{left, top, left + kButtonWidth, top + kButtonHeight};
  p.exit = RECT{left + kStep, top, left + kStep + kButtonWidth, top + kButtonHeight};
  p.showExit = page != 20;
  return p;
}

// ---- texts ----

void strncopy(char *out, const char *text, size_t n) { CopyGbkCut(out, n + 1, text ? text : ""); }

void strncut(char *text, size_t n) {
  if (!text) return;
  text[platform::GbkCutLength(text, n)] = '\0';
}

// Fills out from the top character down and returns how many entries are valid; the rest stay
// untouched, and a null name gives 0. The cut at 32 bytes matches 16 double-byte characters, but a
// single-byte name also stops at 16.
int StripNameChars(const char *name, int bottom, bool left, TStripChar out[16]) {
  if (!name) return 0;
  char cut[33];
  strncopy(cut, name, 32);
  // One character per line, stepped on character boundaries; for a name of
  // double-byte characters the line of byte i is i/2 of n/2.
  int count = 0;
  for (size_t i = 0; cut[i] && count < 16;) {
    const bool wide = platform::IsGbkPair(cut, i);
    TStripChar &c = out[count++];
    c.text[0] = cut[i];
    c.text[1] = wide ? cut[i + 1] : '\0';
    c.text[2] = '\0';
    i += wide ? 2 : 1;
  }
  // Four bytes in two characters means both are double-byte. Counting 3 lines lifts them by 14:
  // with bottom 200 and left false they stand at 140 and 154 instead of 154 and 168.
  const int lines = count == 2 && strlen(cut) == 4 ? 3 : count;  // a two-character name stands a line higher
  for (int k = 0; k < count; ++k) out[k].y = bottom - (lines - k) * 14 - (left ? 36 : 18);
  return count;
}
