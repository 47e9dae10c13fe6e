/*
 * Builds the main window's bars, panels, grid and menus, arranges them for a layout, loads the
 * skin and paints the bars with it. The constructor creates the controls, files the buttons by
 * name and binds the paint handlers. These read the shared skin when they run, so new colours need
 * just a repaint. LoadSkin refills the skin and its bitmaps and applies the sizes; LayoutToolBars
 * uses the same sizes and falls back on the layout's own where the skin has zero. It also records
 * the layout number by which ShowViewTools decides what is visible. The status bar's background is
 * a cached bitmap that StatusBarResize builds and CopyStatusBackground copies.
 */
#include "shell/framechrome.h"

#include <algorithm>

#include "classlib/picture.h"
#include "core/emenubar.h"
#include "core/skinmenu.h"
#include "platform/gdi.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "core/xpdraw.h"
#include "platform/gbk.h"
#include "shell/framemenus.h"

namespace {

struct TButtonRow {
  const char *name;
  // Also becomes the caption when image is -1.
  const char *hint;
  int image;  // -1: the button shows its caption
  int tag;
  // The state at construction; LayoutToolBars and ShowViewTools can show the button later.
  bool hidden;
};

// The tool bar in its order: the view and command buttons, then the
// separator and the period buttons of layout 1.
const TButtonRow kToolButtons[] = {
    {"ToolButton1", "后退 ESC", 0, 0, false},
    {"ToolButton2", "走势图", 1, 0, false},
    {"ToolButton3", "K线图", 2, 0, false},
    {"ToolButton4", "起始页", 3, 0, false},
    {"ToolButton5", "新闻", 4, 0, false},
    {"ToolButton14", "背景资料 F10", 5, 0, false},
    {"ToolButton9", "数据刷新", 6, 0, false},
    {"ToolButton6", "放大", 7, 0, false},
    {"ToolButton7", "缩小", 8, 0, false},
    {"ToolButton15", "显示风格", 9, 0, false},
    {"ToolButton23", "页面循环 Ctrl+S", 10, 0, true},
    {"LineBtn", "画线工具 Alt+F12", 11, 0, false},
    {"ToolButton19", "预警设置", 12, 0, false},
    {"ToolButton18", "同舟服务", 13, 0, true},
    {"ToolButton17", "交易 F12", 14, 0, true},
    {"ToolButton16", "", -1, 0, true},
    {"CycleReport", "报价", -1, 0, true},
    {"CycleTrend", "走势图", -1, 0, true},
    {"CycleTick", "闪电图", -1, 0, true},
    {"Cycle1", "日线", -1, 8, true},
    {"Cycle2", "周线", -1, 9, true},
    {"Cycle3", "月线", -1, 10, true},
    {"Cycle4", "季线", -1, 11, true},
    {"Cycle5", "任意天", -1, 12, true},
    {"Cycle6", "1分钟", -1, 1, true},
    {"Cycle7", "3分钟", -1, 2, true},
    {"Cycle8", "5分钟", -1, 4, true},
    {"Cycle9", "15分钟", -1, 5, true},
    {"Cycle10", "30分钟", -1, 6, true},
    {"Cycle11", "60分钟", -1, 7, true},
    {"Cycle12", "任意分钟", -1, 3, true},
    {"Cycle13", "120分钟", -1, 13, true},
    {"Cycle14", "240分钟", -1, 14, true},
};

// The buttons the layout puts on their own rows (layout 0) or in one row.
const char *const kLayoutButtons[] = {"ToolButton1",  "ToolButton2",  "ToolButton3",  "ToolButton4", "ToolButton5",
                                      "ToolButton14", "ToolButton9",  "ToolButton6",  "ToolButton7", "ToolButton15",
                                      "ToolButton23", "LineBtn",      "ToolButton19", "ToolButton18", "ToolButton17"};

// ShowViewTools looks these names up without testing for null, so each of them must also have a
// row in kToolButtons.
const char *const kPeriodButtons[] = {"CycleReport", "CycleTrend", "CycleTick", "Cycle1",  "Cycle2",  "Cycle3",
                                      "Cycle4",      "Cycle5",     "Cycle6",    "Cycle7",  "Cycle8",  "Cycle9",
                                      "Cycle10",     "Cycle11",    "Cycle12",   "Cycle13", "Cycle14"};

// Gives null when the file cannot be loaded. The caller owns the bitmap and has to delete it or
// hand it to Replace.
HBITMAP LoadSkinBitmap(const char *file) {
  char path[MAX_PATH];
  SkinFileName(path, sizeof path, file);
  return static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// Takes over fresh and deletes what was held; a null fresh just frees. The held bitmap must not be
// selected in a device context at that moment, or DeleteObject fails.
void Replace(HBITMAP &held, HBITMAP fresh) {
  if (held) DeleteObject(held);
  held = fresh;
}

// Copies the pixels out, so the bitmap can be deleted afterwards. A null, unreadable or empty
// bitmap gives a default picture.
TPixelPicture PictureOf(HBITMAP bitmap) {
  TPixelPicture out;
  platform::PixelImage image;
  if (!bitmap || !platform::PixelsFromBitmap(bitmap, image) || image.Empty()) return out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(image.argb.size());
  for (size_t i = 0; i < image.argb.size(); ++i) {
    const uint32_t p = image.argb[i];
    // The source has red in bits 16 to 23, while a COLORREF has it in the low byte: 0xFF102030
    // becomes 0x00302010. The alpha is dropped.
    out.pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  return out;
}

// The way back from PictureOf, with each pixel made opaque. The caller owns the new bitmap.
HBITMAP BitmapOf(const TPixelPicture &picture) {
  platform::PixelImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.argb.resize(picture.pixels.size());
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const COLORREF c = picture.pixels[i];
    image.argb[i] = 0xFF000000u | uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
  }
  return platform::CreateBitmapFromPixels(image);
}

// Zero stands for no bitmap, so a caller can use the result as a test as well.
int BitmapWidth(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return 0;
  return info.bmWidth;
}

int BitmapHeight(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return 0;
  return info.bmHeight;
}

// The size is a width for panels at the left or right and a height for those at the top or bottom.
// Other alignments ignore it, which is why the client panel can pass 0.
TOwnerDrawPanel *NewPanel(TForm *form, TWinControl *parent, TAlign align, int size) {
  auto *p = new TOwnerDrawPanel(form);
  p->SetParent(parent);
  if (align == alLeft || align == alRight)
    p->SetWidth(size);
  else if (align == alTop || align == alBottom)
    p->SetHeight(size);
  p->SetAlign(align);
  p->SetBevelOuter(bvNone);
  p->ShowCaption = false;
  return p;
}

}  // namespace

TFrameChrome::TFrameChrome(TForm *form, TMainMenu *mainMenu) : MainMenu1(mainMenu) {
  Panel9 = new TPanel(form);
  Panel9->SetParent(form);
  Panel9->SetAlign(alTop);
  Panel9->SetHeight(26);
  Panel9->SetBevelOuter(bvNone);

  StatusBar = NewPanel(form, form, alBottom, 22);
  // The clock at the right edge, the brand word left of it.
  Panel6 = NewPanel(form, StatusBar, alRight, 36);
  Panel5 = NewPanel(form, StatusBar, alRight, 83);
  Panel5->Hint = "未联机";
  Panel3 = NewPanel(form, StatusBar, alRight, 82);
  Panel3->Hide();
  Panel2 = NewPanel(form, StatusBar, alLeft, 686);
  Panel1 = NewPanel(form, StatusBar, alClient, 0);
  StatusBar->OnResize = [this](TObject *) { StatusBarResize(); };

  ToolBar1 = new TToolBar(form);
  ToolBar1->SetParent(form);
  ToolBar1->ShowCaptions = false;
  // The rows are added in table order, which makes the table the order of the buttons on the bar.
  for (const TButtonRow &row : kToolButtons) {
    TToolButton *b = AddButton(ToolBar1, row.name, row.hint, row.image, row.tag);
    if (row.hidden) b->Hide();
  }

  PagePanel = NewPanel(form, form, alTop, 26);
  PageLeftPanel = NewPanel(form, PagePanel, alLeft, 28);
  PageBar = new TToolBar(form);
  PageBar->SetParent(PagePanel);
  PageBar->SetAlign(alClient);
  PageOther = AddButton(PageBar, "PageOther", "我的页面", -1, 0);
  PageOther->SetCaption("我的页面");
  // Thirteen tabs are made in advance and stay hidden with Tag -1. The names count from 1 and the
  // array from 0, so Page[0] is "Page1".
  for (int i = 0; i < 13; ++i) {
    Page[i] = AddButton(PageBar, ("Page" + std::to_string(i + 1)).c_str(), "", -1, -1);
    Page[i]->Hide();
  }

  DrawGrid1 = new TDrawGrid(form);
  DrawGrid1->SetParent(form);
  // Without fixed columns and rows, cell 0,0 is the first card, as the board's formula of row
  // times columns plus column expects.
  DrawGrid1->SetFixedCols(0);
  DrawGrid1->SetFixedRows(0);
  DrawGrid1->ScrollBars = ssNone;
  DrawGrid1->SetAlign(alRight);
  DrawGrid1->Hide();
  Splitter1 = new TSplitter(form);
  Splitter1->SetParent(form);
  Splitter1->SetWidth(2);
  Splitter1->SetAlign(alRight);
  Splitter1->Hide();

  PopupMenu1 = new TPopupMenu(form);
  PopupMenu2 = new TPopupMenu(form);
  PopupMenu3 = new TPopupMenu(form);
  // Fills the menus; before this MenuItem has no popup items to find.
  BuildFixedMenus(form, MainMenu1, PopupMenu1, PopupMenu3);
  BindPainting();
  StatusBar->PopupMenu = PopupMenu1;
  ToolBar1->PopupMenu = PopupMenu1;
}

// Frees the two bitmaps this object holds itself. The controls were created with the form as their
// owner.
TFrameChrome::~TFrameChrome() {
  Replace(toolBarBitmap, nullptr);
  Replace(statusBackground, nullptr);
}

// The caption text is stored as the hint in each case and becomes a visible caption only for
// buttons without an image. Buttons are filed by name, so a second one with the same name would
// take over the entry of the first.
TToolButton *TFrameChrome::AddButton(TToolBar *bar, const char *name, const char *caption, int image, int tag) {
  auto *b = new TToolButton(bar->Owner());
  b->Name = name;
  b->Hint = caption;
  if (image < 0) b->SetCaption(caption);
  // The period buttons show their captions: each as wide as its caption.
  b->AutoSize = image < 0 && bar == ToolBar1;
  b->ImageIndex = image;
  b->Tag = tag;
  b->SetBar(bar);
  buttons_[name] = b;
  if (bar == ToolBar1) toolButtons_.push_back(b);
  return b;
}

// An unknown name gives null. Callers that skip the test rely on the name being in kToolButtons.
TToolButton *TFrameChrome::Button(const std::string &name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

// Searches the main menu, then PopupMenu1, then PopupMenu3, and the first match wins. PopupMenu2
// is not searched, and a null menu is passed over.
TMenuItem *TFrameChrome::MenuItem(const std::string &name) const {
  for (TMenu *menu : {static_cast<TMenu *>(MainMenu1), static_cast<TMenu *>(PopupMenu1),
                      static_cast<TMenu *>(PopupMenu3)})
    if (TMenuItem *item = menu ? FindMenuItem(menu->Items(), name) : nullptr) return item;
  return nullptr;
}

void TFrameChrome::LayoutToolBars(int layout) {
  const TToolBarGeometry g = ToolBarGeometryFor(layout);
  // An unknown layout leaves the present arrangement and layout_ as they are.
  if (!g.valid) return;
  // Must be set before the call of ShowViewTools at the end, which reads it.
  layout_ = layout;
  for (const char *name : kLayoutButtons)
    if (TToolButton *b = Button(name)) b->Wrap = g.wrapButtons;
  Button("ToolButton2")->SetVisible(g.showChartButtons);
  Button("ToolButton3")->SetVisible(g.showChartButtons);
  // A zero in the skin means that it sets no size; the bar is then four pixels wider than a
  // button, so 26 gives 30.
  const int barSize = skin.toolBarWidth ? skin.toolBarWidth : ToolBar1->ButtonWidth + 4;
  if (g.toolBarLeft) {
    ToolBar1->SetAlign(alLeft);
    ToolBar1->SetWidth(barSize);
  } else {
    ToolBar1->SetAlign(alTop);
    ToolBar1->SetHeight(skin.toolBarHeight ? skin.toolBarHeight : ToolBar1->ButtonHeight + 4);
  }
  if (g.pagePanelTop) {
    PagePanel->SetAlign(alTop);
    PagePanel->SetHeight(skin.pageBarHeight ? skin.pageBarHeight : g.pagePanelSize);
    PageLeftPanel->SetAlign(alLeft);
    // Reads the tool bar's width, so the tool bar has to be sized before the page panel.
    PageLeftPanel->SetWidth(ToolBar1->Width());
  } else {
    PagePanel->SetAlign(alLeft);
    PagePanel->SetWidth(skin.pageBarWidth ? skin.pageBarWidth : g.pagePanelSize);
    PageLeftPanel->SetAlign(alNone);
    PageLeftPanel->SetLeft(PagePanel->Width());
  }
  PageBar->SetAlign(alClient);
  PageBar->ButtonWidth = skin.pageBarWidth ? skin.pageBarWidth : g.pageButtonWidth;
  PageBar->ButtonHeight = skin.pageBarHeight ? skin.pageBarHeight : g.pageButtonHeight;
  // Vertical tabs hold four lines of the bar's font ("我的页面" in its tab,
  // a page's name in pairs of letters): a font larger than the bar's 82
  // pixels were made for gets taller tabs instead of losing characters.
  if (g.pageButtonsWrap && !skin.pageBarHeight) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, PageBar->Font()->Handle());
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // The same line height as in VerticalCaption; the two must agree for the tab to hold what is
    // drawn in it.
    const int line = int(metrics.tmHeight - metrics.tmInternalLeading);
    // Four lines plus the 10 pixels above and 19 below that VerticalCaption keeps free for
    // PageOther. With a height of 82, a line of 12 needs 77 and changes nothing, while a line of
    // 16 needs 93 and makes the tab taller.
    PageBar->ButtonHeight = std::max(PageBar->ButtonHeight, 4 * line + 10 + 19);
  }
  PageOther->Wrap = g.pageButtonsWrap;
  for (TToolButton *b : Page) b->Wrap = g.pageButtonsWrap;
  ToolBar1->Arrange();
  PageBar->Arrange();
  if (menuBar) menuBar->LayoutItems();
  // Brings the period buttons in line with the new layout and arranges the tool bar again. With no
  // periodViewActive set they count as not wanted.
  ShowViewTools(periodViewActive && periodViewActive(), 2);
}

// The kind picks the group: 0 is the line button with its menu item, 2 the period buttons, 3 the
// menu item N2. Other kinds do nothing. Kinds 0 and 3 can change the menu, so they go on to lay
// out and repaint the menu bar.
void TFrameChrome::ShowViewTools(bool show, int kind) {
  switch (kind) {
    case 0:
      // Layout 1 keeps this button visible whatever show says; the menu item still follows show.
      Button("LineBtn")->SetVisible(layout_ == 1 || show);
      if (TMenuItem *item = MenuItem("MenuItem117")) item->Visible = show;
      break;
    case 2:
      Button("ToolButton16")->SetVisible(layout_ == 1);
      // The period buttons need both layout 1 and a view that wants them.
      for (const char *name : kPeriodButtons) Button(name)->SetVisible(layout_ == 1 && show);
      ToolBar1->Arrange();
      // No menu item changed, so the menu bar is left alone.
      return;
    case 3:
      if (TMenuItem *item = MenuItem("N2")) item->Visible = show;
      break;
    default:
      return;
  }
  ToolBar1->Arrange();
  if (menuBar) {
    menuBar->LayoutItems();
    if (menuBar->m_hWnd) InvalidateRect(menuBar->m_hWnd, nullptr, TRUE);
  }
}

// Bitmaps and settings are loaded first, then sizes and colours are applied, and the repaints come
// last so that they find the new skin complete. Much of it is skipped without a menu bar, so the
// method can also run before there is one.
void TFrameChrome::LoadSkin() {
  if (menuBar) {
    Replace(menuBar->m_hLeft, LoadSkinBitmap("lefttop.bmp"));
    Replace(menuBar->m_hRight, LoadSkinBitmap("righttop.bmp"));
    Replace(menuBar->m_hMinimize, LoadSkinBitmap("minnormal.bmp"));
    Replace(menuBar->m_hMaximize, LoadSkinBitmap("maxnormal.bmp"));
    Replace(menuBar->m_hRestore, LoadSkinBitmap("restorenormal.bmp"));
    Replace(menuBar->m_hClose, LoadSkinBitmap("closenormal.bmp"));
  }
  Replace(toolBarBitmap, LoadSkinBitmap("toolbar.bmp"));
  char ini[MAX_PATH];
  SkinFileName(ini, sizeof ini, "skin.ini");
  // Reset before reading, so that no value of the former skin survives where the new file sets
  // none.
  skin = TFrameSkin();
  ReadFrameSkin(ini, &skin);
  if (menuBar) {
    menuBar->m_menuText = skin.menuText;
    menuBar->m_highlightText = skin.highLightText;
    menuBar->m_hotBorder = skin.ctrlBorder;
    menuBar->m_hotFill = skin.hotBackground;
    menuBar->m_captionText = skin.captionText;
    // snprintf cuts a face name that is too long and still ends it with a zero.
    std::snprintf(menuBar->m_menuFace, sizeof menuBar->m_menuFace, "%s", skin.fontName);
    menuBar->m_menuFontHeight = skin.fontSize;
    std::snprintf(menuBar->m_captionFace, sizeof menuBar->m_captionFace, "%s", skin.captionFontName);
    menuBar->m_captionFontHeight = skin.captionFontSize;
    menuBar->m_captionFontStyle = skin.captionFontStyle;
    // Without a left bitmap the height is 0 and Panel9 keeps the one it has.
    if (const int h = BitmapHeight(menuBar->m_hLeft)) Panel9->SetHeight(h);
  }
  MenuDark = skin.menuDark;
  MenuLight = skin.menuLight;
  ToolBar1->ButtonWidth = skin.toolBarButtonWidth;
  ToolBar1->ButtonHeight = skin.toolBarButtonHeight;
  // Sizes that the skin leaves at zero keep their present value, here and for the three sizes
  // below.
  if (skin.toolBarWidth) {
    ToolBar1->SetWidth(skin.toolBarWidth);
    PageLeftPanel->SetWidth(skin.toolBarWidth);
  }
  if (skin.toolBarHeight) ToolBar1->SetHeight(skin.toolBarHeight);
  if (skin.pageBarWidth) {
    PagePanel->SetWidth(skin.pageBarWidth);
    PageBar->ButtonWidth = skin.pageBarWidth;
  }
  if (skin.pageBarHeight) {
    PagePanel->SetHeight(skin.pageBarHeight);
    PageBar->ButtonHeight = skin.pageBarHeight;
  }
  ToolBar1->Arrange();
  PageBar->Arrange();
  // SWP_FRAMECHANGED makes Windows work out the window's frame again. The zeros for position and
  // size are ignored because of the NOMOVE and NOSIZE flags.
  if (TForm *form = dynamic_cast<TForm *>(ToolBar1->Owner()); form && form->HandleAllocated() && form->Visible())
    SetWindowPos(form->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
  Splitter1->SetColor(TColor(skin.splitter));
  if (applySkinElsewhere) applySkinElsewhere(skin);
  // StatusBarResize keeps a background whose width still fits, so without this the former skin's
  // picture would stay.
  Replace(statusBackground, nullptr);
  // Setting the height it already has would cause no resize, so in that case the rebuild is called
  // directly.
  if (skin.statusBarHeight && skin.statusBarHeight != StatusBar->Height())
    StatusBar->SetHeight(skin.statusBarHeight);  // the resize rebuilds the background
  else
    StatusBarResize();
  for (TControl *c : {static_cast<TControl *>(Panel2), static_cast<TControl *>(Panel1),
                      static_cast<TControl *>(Panel5), static_cast<TControl *>(Panel6),
                      static_cast<TControl *>(ToolBar1), static_cast<TControl *>(PageBar)})
    c->Invalidate();
  if (repaintPage) repaintPage();
  if (menuBar) {
    // Cleared before the repaint, so that it finds no background size left from the former skin.
    menuBar->m_backWidth = 0;
    menuBar->m_backHeight = 0;
    if (menuBar->m_hWnd) InvalidateRect(menuBar->m_hWnd, nullptr, TRUE);
  }
}

void TFrameChrome::StatusBarResize() {
  const int width = StatusBar->Width(), height = StatusBar->Height();
  // Only the width is compared. Code that changes the height has to drop the bitmap first, as
  // LoadSkin does.
  if (statusBackground && BitmapWidth(statusBackground) != width) Replace(statusBackground, nullptr);
  if (!statusBackground && width > 0 && height > 0) {
    HBITMAP left = LoadSkinBitmap("leftbottom.bmp");
    HBITMAP right = LoadSkinBitmap("rightbottom.bmp");
    // The corner pictures are copied into the new bitmap, so both handles can be deleted right
    // after. A missing corner file goes in as an empty picture.
    statusBackground = BitmapOf(BuildStatusBackground(width, height, PictureOf(left), PictureOf(right)));
    if (left) DeleteObject(left);
    if (right) DeleteObject(right);
  }
  // Panel2 gets its width from the bar and the two panels at the right; Panel1, aligned to the
  // client area, takes what remains.
  Panel2->SetWidth(IndexPanelWidth(width, Panel6->Width(), Panel5->Width()));
}

// x is where the target area begins within the status bar. For x = 686, pixel 10 of the target
// comes from column 696 of the background, so panels side by side show one continuous picture.
// Without a background nothing is drawn.
void TFrameChrome::CopyStatusBackground(HDC dc, int x, int width, int height) const {
  if (!statusBackground) return;
  // Only what the paint reaches is copied: a step of the ticker copies its
  // text's strip, not the panel.
  RECT area{0, 0, width, height}, box{};
  // If the clip box cannot be read, the whole area is copied; if it does not touch the area, there
  // is nothing to do.
  if (GetClipBox(dc, &box) != RGN_ERROR && !IntersectRect(&area, &area, &box)) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, statusBackground);
  BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, mem, x + area.left, area.top,
         SRCCOPY);
  // The bitmap must leave the memory context before that is deleted: a bitmap can be selected into
  // just one context at a time, and the next copy needs it again.
  SelectObject(mem, old);
  DeleteDC(mem);
}

namespace {

// One line a row from left to right, in the colour of that row.
void Rows(HDC dc, int left, int top, int right, int height, const std::function<COLORREF(int row)> &colour) {
  for (int row = 0; row < height; ++row) XPLine(dc, left, top + row, right, top + row, colour(row));
}

// Rows are counted from the rectangle's own top, so the colours run from top to bottom wherever it
// lies.
void Gradient(HDC dc, const RECT &r, COLORREF top, COLORREF bottom) {
  const int height = r.bottom - r.top;
  Rows(dc, r.left, r.top, r.right, height, [&](int row) { return GradientRowColor(top, bottom, row, height); });
}

void Fill(HDC dc, const RECT &r, COLORREF colour) { XPFill(dc, r, colour); }

}  // namespace

// Places each character of a tab's caption, in button coordinates, for the font now selected in
// dc. It first tries a column one full character wide, then nearly the whole tab, then lines
// pushed closer together. VerticalTextPlaces returning fewer places than sizes means that some
// characters did not fit.
TFrameChrome::TVerticalCaption TFrameChrome::VerticalCaption(HDC dc, TToolButton *button) const {
  TVerticalCaption out;
  // In UTF-16 each character of the caption is one unit, whether GBK stores it in one byte or two,
  // so the loop below can take them singly.
  const std::u16string wide = platform::GbkToUtf16(button->Caption().substr(0, 61)).substr(0, 64);
  SIZE one{};
  // The sample is one character of two GBK bytes; its width is the width of the column.
  GetTextExtentPoint32A(dc, "沪", 2, &one);
  // Lines follow each other by the characters' own height: the leading a
  // font keeps above them would cut the fourth character of "我的页面" from
  // its tab.
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  out.lineHeight = std::max(1, int(metrics.tmHeight - metrics.tmInternalLeading));
  const bool other = button == PageOther;
  out.left = (button->Width() - one.cx - 2) / 2 + 3;
  // PageOther starts higher and ends earlier than the page tabs. At a height of 82 it has 63 - 10
  // = 53 pixels inside, enough for four lines of 13.
  out.top = other ? 10 : 14;
  out.bottom = button->Height() - (other ? 19 : 11);
  std::vector<SIZE> sizes;
  for (size_t i = 0; i < wide.size(); ++i) {
    out.characters.push_back(platform::Utf16ToGbk(wide.substr(i, 1)));
    SIZE s{};
    GetTextExtentPoint32A(dc, out.characters.back().c_str(), int(out.characters.back().size()), &s);
    // The measured height includes the leading, so it is replaced by the line height the places
    // should follow.
    s.cy = out.lineHeight;
    sizes.push_back(s);
  }
  out.places = VerticalTextPlaces(sizes, one.cx, out.bottom - out.top);
  if (out.places.size() == sizes.size()) return out;
  // A caption the column cannot hold ("CUpage1" in a font whose letters are
  // wider than half of "沪") packs its narrow characters across the whole
  // inside of the tab instead, each line centred, rather than losing its end.
  const int inside = std::max(int(one.cx), button->Width() - 7);
  // The inside is at least one full character wide, even in a very narrow tab.
  std::vector<POINT> places = VerticalTextPlaces(sizes, inside, out.bottom - out.top);
  if (places.size() < sizes.size()) {
    // Still too tall for the tab: the lines close up until every
    // character is there.
    const std::vector<POINT> loose = VerticalTextPlaces(sizes, inside, 1 << 20);
    // The height of 1 << 20 is practically no limit, so the last character's y tells how many
    // lines the caption needs: y = 48 with lines of 12 is the fifth line.
    const int lines = loose.empty() ? 1 : int(loose.back().y / out.lineHeight) + 1;
    // Shares the inside among the lines: 53 pixels for five lines gives 10 each. The minimum of 1
    // keeps the height above zero in a tab with no room.
    out.lineHeight = std::max(1, (out.bottom - out.top) / lines);
    for (SIZE &s : sizes) s.cy = out.lineHeight;
    places = VerticalTextPlaces(sizes, inside, out.bottom - out.top);
  }
  // The wide packing is used only if it places more characters; otherwise the narrow column stays.
  if (places.size() <= out.places.size()) return out;
  // Goes with the inside of width less 7: four pixels stay free at the left and three at the
  // right.
  out.left = 4;
  // Characters with the same y form one line, which moves right by half of its free space: two
  // characters of 7 in an inside of 21 move by 3. Places never outnumber sizes here, so one index
  // serves both.
  for (size_t first = 0; first < places.size();) {
    size_t end = first;
    int width = 0;
    for (; end < places.size() && places[end].y == places[first].y; ++end) width += int(sizes[end].cx);
    for (size_t i = first; i < end; ++i) places[i].x += (inside - width) / 2;
    first = end;
  }
  out.places = places;
  return out;
}

// The handlers read skin and the bitmaps through this at paint time, so LoadSkin need not bind
// them again. Setting defaultDraw to false keeps the bar from drawing its own look as well.
void TFrameChrome::BindPainting() {
  ToolBar1->OnAdvancedCustomDraw = [this](TToolBar *, TCanvas *canvas, const TRect &r, bool &defaultDraw) {
    Gradient(canvas->Handle(), RECT{r.Left, r.Top, r.Right, r.Bottom}, skin.toolBarTop, skin.toolBarBottom);
    defaultDraw = false;
  };
  ToolBar1->OnAdvancedCustomDrawButton = [this](TToolBar *bar, TToolButton *button, TCanvas *canvas,
                                                bool &defaultDraw) {
    defaultDraw = false;
    HDC dc = canvas->Handle();
    const RECT r{0, 0, button->Width(), button->Height()};
    // The bar's own background behind the button.
    const int barHeight = bar->Height();
    Rows(dc, 0, 0, r.right, r.bottom, [&](int row) {
      // The button's top is added so that its rows continue the gradient of the bar: a button at
      // 26 starts with the colour of bar row 26.
      return GradientRowColor(skin.toolBarTop, skin.toolBarBottom, button->Top() + row, barHeight);
    });
    // A button that reaches past the right edge shows just the background, not half an image.
    if (button->Left() + button->Width() > bar->Width()) return;
    if (button->Down() || button->Pressing()) {
      HBRUSH brush = CreateSolidBrush(skin.hotBackground);
      HPEN pen = CreatePen(PS_SOLID, 1, skin.ctrlBorder);
      HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
      RoundRect(dc, 0, 0, r.right, r.bottom, 5, 5);
      // The old brush and pen go back first, because GDI does not delete an object that is still
      // selected.
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(brush);
      DeleteObject(pen);
    }
    // A pressed button moves its image or caption one pixel right and down.
    const int shift = button->Pressing() ? 1 : 0;
    if (button->ImageIndex >= 0 && toolBarBitmap) {
      const int w = skin.toolBarImageWidth, h = skin.toolBarImageHeight;
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, toolBarBitmap);
      // The images lie side by side in one bitmap: with a width of 16, image 3 starts at x = 48.
      // Pixels in the mask colour are left out, so the background shows through.
      TransparentBlt(dc, (r.right - w) / 2 + shift, (r.bottom - h + 1) / 2 + shift, w, h, mem, button->ImageIndex * w, 0,
                     w, h, skin.toolBarMask);
      SelectObject(mem, old);
      DeleteDC(mem);
    } else if (!button->Caption().empty()) {
      // In the button's font, the one the bar sized the button by.
      canvas->Brush()->SetStyle(bsClear);
      canvas->Font()->SetColor(TColor(button->Down() ? skin.pageBarHotText : skin.pageBarText));
      TRect text(shift, shift, r.right + shift, r.bottom + shift);
      canvas->DrawText(button->Caption(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  };
  PageBar->OnAdvancedCustomDraw = [this](TToolBar *, TCanvas *canvas, const TRect &r, bool &defaultDraw) {
    Gradient(canvas->Handle(), RECT{r.Left, r.Top, r.Right, r.Bottom}, skin.pageBarTop, skin.pageBarBottom);
    defaultDraw = false;
  };
  PageBar->OnAdvancedCustomDrawButton = [this](TToolBar *bar, TToolButton *button, TCanvas *canvas,
                                               bool &defaultDraw) {
    defaultDraw = false;
    HDC dc = canvas->Handle();
    const RECT r{0, 0, button->Width(), button->Height()};
    // Tabs taller than they are wide get their caption written downwards, so the button sizes set
    // by LoadSkin and LayoutToolBars decide the style.
    const bool vertical = bar->ButtonWidth < bar->ButtonHeight;
    const bool hot = button->Down() || button->Pressing();
    if (vertical) {
      Fill(dc, r, hot ? skin.pageBarSelectedBottom : skin.pageBarNormalTop);
      HPEN pen = CreatePen(PS_SOLID, 1, skin.ctrlBorder);
      HGDIOBJ old = SelectObject(dc, pen);
      MoveToEx(dc, 4, 0, nullptr);
      LineTo(dc, r.right, 0);
      MoveToEx(dc, 2, 2, nullptr);
      LineTo(dc, 2, r.bottom - 10);
      LineTo(dc, r.right, r.bottom);
      SelectObject(dc, old);
      DeleteObject(pen);
    } else {
      const int barHeight = bar->Height();
      Rows(dc, 0, 0, r.right, r.bottom, [&](int row) {
        // A selected tab runs its gradient over its own height, while the others continue the
        // bar's and blend into it.
        return hot ? GradientRowColor(skin.pageBarSelectedTop, skin.pageBarSelectedBottom, row, r.bottom)
                   : GradientRowColor(skin.pageBarTop, skin.pageBarBottom, button->Top() + row, barHeight);
      });
    }
    std::string caption = button->Caption().substr(0, 61);
    // The caption is measured and drawn in the button's font, the one the
    // bar sized its tabs by, not in whatever font the context holds.
    HGDIOBJ oldFont = SelectObject(dc, canvas->Font()->Handle());
    SetBkMode(dc, TRANSPARENT);
    const COLORREF text = hot ? skin.pageBarHotText : skin.pageBarText;
    SetTextColor(dc, text);
    const bool other = button == PageOther;
    if (!vertical) {
      RECT area = r;
      // Keeps the caption clear of the arrow, which begins 16 pixels from the right edge.
      if (other) area.right -= 18;
      DrawTextA(dc, caption.c_str(), int(caption.size()), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      if (other) {
        const int x = r.right - 16, y = r.bottom / 2 - 2;
        // Four lines, each starting one pixel later and ending one earlier, from x to x + 7 down
        // to x + 3 to x + 4, form a triangle that points down.
        for (int i = 0; i < 4; ++i) XPLine(dc, x + i, y + i, x + 7 - i, y + i, text);
      }
    } else {
      // Needs the font already selected, since it measures with the context. The text colour was
      // set above; from here the name text means the caption's layout.
      const TVerticalCaption text = VerticalCaption(dc, button);
      for (size_t i = 0; i < text.places.size(); ++i)
        TextOutA(dc, text.left + text.places[i].x, text.top + text.places[i].y, text.characters[i].c_str(),
                 int(text.characters[i].size()));
    }
    SelectObject(dc, oldFont);
  };
  PageLeftPanel->OnDraw = [this](TObject *, HDC dc, RECT *r) { Fill(dc, *r, skin.toolBarTop); };
  PagePanel->OnDraw = [this](TObject *, HDC dc, RECT *r) { Gradient(dc, *r, skin.pageBarTop, skin.pageBarBottom); };
  // The bar's own paint starts at column 0 of the background.
  StatusBar->OnDraw = [this](TObject *, HDC dc, RECT *r) {
    CopyStatusBackground(dc, 0, r->right, r->bottom);
  };
}
