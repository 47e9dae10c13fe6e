/*
 * Turns message files into a link and a body and shows them in two stay-on-top forms, each loading
 * its file in its constructor. The dialog is built from ordinary controls and reloads itself when
 * an update notice is closed. The pop-up keeps everything but its text in one bitmap, picture_:
 * clicks and mode changes alter the bitmap, and Paint copies it to the screen. Mouse messages pass
 * through PopupSpotAt, which turns a point into an action. Its box only flips a flag; the date
 * goes to SETTING.INI on closing, where the next pop-up's constructor reads it.
 */
#include "views/sysmsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "market/newsindex.h"
#include "market/utildata.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "views/mvmain.h"
#include "views/textviewtools.h"
#include "views/viewhost.h"

// Without a line break the whole file is the first line and the rest is empty. With
// "URL:abc\r\nHi", end is 7, rest moves over both break characters to 9, the link becomes "abc"
// and the text "Hi".
MessageText ParseMessageText(const std::string &file, bool newsLine) {
  MessageText m;
  const size_t end = file.find_first_of("\r\n");
  const std::string first = file.substr(0, end);
  size_t rest = end == std::string::npos ? file.size() : end;
  if (rest < file.size() && file[rest] == '\r') ++rest;
  if (rest < file.size() && file[rest] == '\n') ++rest;
  if (first.size() > 3 && first.compare(0, 4, "URL:") == 0) {
    m.link = first.substr(4, kMaxLinkLength);
    m.text = file.substr(rest);
  } else if (newsLine && first.size() > 4 && first.compare(0, 5, "NEWS:") == 0) {
    m.text = file.substr(rest);
  } else {
    // With no recognised prefix the first line belongs to the message, so the file is kept whole.
    m.text = file;
  }
  return m;
}

const char *MessageFileOf(char kind) {
  switch (kind) {
    case 'a': return ".\\sysmsg.txt";
    case 'b': return ".\\rtmsg.txt";
    case 'u': return ".\\update.txt";
    case 'd': return ".\\tradead.txt";
    default: return ".\\notice.txt";
  }
}

// Year, month and day in descending weight make plain integer comparison follow the calendar: 5
// March 2024 gives 20240000 + 300 + 5 = 20240305, less than 20240401.
int32_t TodayNumber() {
  SYSTEMTIME now{};
  GetProgramTime(&now);
  return int32_t(now.wYear) * 10000 + now.wMonth * 100 + now.wDay;
}

// ---- The system message dialog ------------------------------------------------------------------

TSysMsgDlg::TSysMsgDlg(TComponent *owner, char kind) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetFormStyle(fsStayOnTop);
  Position = poScreenCenter;
  SetClientSize(512, 356);
  XPRichEdit1 = new TRichEdit(this);
  XPRichEdit1->SetParent(this);
  XPRichEdit1->SetBounds(8, 8, 496, 300);
  XPRichEdit1->SetReadOnly(true);
  XPRichEdit1->ScrollBars = ssVertical;
  Button1 = new TButton(this);
  Button1->SetParent(this);
  Button1->SetCaption("关闭");
  Button1->SetBounds(420, 320, 80, 26);
  Button1->SetDefault(true);
  Button1->Cancel = true;
  Button1->ModalResult = 1;
  Button1->OnClick = [this](TObject *) { Button1Click(); };
  XPButton2 = new TButton(this);
  XPButton2->SetParent(this);
  XPButton2->SetCaption("查看");
  XPButton2->SetBounds(330, 320, 80, 26);
  XPButton2->Hide();
  XPButton2->OnClick = [this](TObject *) { XPButton2Click(); };
  // Closing an update notice is refused once: the same window becomes the system message. The test
  // reads kind_, not the constructor argument, so the next close finds 'a' and goes through.
  OnCloseQuery = [this](TObject *, bool &canClose) {
    if (kind_ != 'u') return;
    canClose = false;
    kind_ = 'a';
    // Link and button are reset here because LoadFile returns early on an unreadable file and
    // would leave the update's link in place.
    link_[0] = '\0';
    XPButton2->Hide();
    SetCaption("系统消息");
    LoadFile(MessageFileOf('a'));
  };

  kind_ = kind;
  EnableLinks(XPRichEdit1);
  // Any letter outside the four known kinds is a notice. It has no system menu and no Esc button,
  // and its file is shown unparsed, so a "URL:" line would stay visible as text.
  const bool notice = kind != 'a' && kind != 'b' && kind != 'u' && kind != 'd';
  if (notice) {
    SetBorderIcons(0);
    Button1->Cancel = false;
    Button1->SetCaption("确定");
    std::string text;
    if (ReadWholeFile(MessageFileOf(kind), &text)) XPRichEdit1->Lines()->SetText(text);
  } else {
    LoadFile(MessageFileOf(kind));
  }
  DoCreate();
  Show();
}

// An unreadable file changes nothing. Otherwise text, link_ and the visibility of the link button
// are set together, so the button shows exactly when there is a link to open.
void TSysMsgDlg::LoadFile(const char *path) {
  std::string file;
  if (!ReadWholeFile(path, &file)) return;
  const MessageText m = ParseMessageText(file, false);
  std::snprintf(link_, sizeof link_, "%s", m.link.c_str());
  XPRichEdit1->Lines()->SetText(m.text);
  XPButton2->SetVisible(link_[0] != '\0');
}

void TSysMsgDlg::Button1Click() { Close(); }

void TSysMsgDlg::XPButton2Click() {
  if (link_[0]) OpenLinkExternally(Handle(), link_);
}

// A rich edit reports link events to its parent as WM_NOTIFY, so they are caught here;
// notifications that HandleLinkNotify declines go on to the base class.
void TSysMsgDlg::WndProc(TMessage &m) {
  if (m.Msg == WM_NOTIFY && HandleLinkNotify(m.LParam, XPRichEdit1, Handle())) {
    m.Result = 0;
    return;
  }
  TForm::WndProc(m);
}

// ---- The real-time pop-up ------------------------------------------------------------------------

// The hit-test code of a caption: a press there drags the window.
constexpr LRESULT kHitCaption = 2;

// The bounds repeat the coordinates used in DrawPicture, so both must change together. GDI
// rectangles leave out their right and bottom edge, while these include it: the link button filled
// from 312 to 383 ends at pixel 382. The box spot also covers its label, so (60, 265) gives kBox.
PopupSpot PopupSpotAt(int x, int y) {
  auto in = [x, y](int l, int t, int r, int b) { return x >= l && x <= r && y >= t && y <= b; };
  if (in(369, 0, 390, 19)) return PopupSpot::kClose;
  if (x <= 366 && y <= 21 && x >= 0 && y >= 0) return PopupSpot::kTitle;
  if (in(312, 258, 382, 277)) return PopupSpot::kLink;
  if (in(7, 261, 94, 273)) return PopupSpot::kBox;
  return PopupSpot::kNone;
}

TQQMsgDlg::TQQMsgDlg(TComponent *owner) : TForm(owner) {
  SetBorderStyle(bsNone);
  SetBorderIcons(0);
  SetFormStyle(fsStayOnTop);
  SetClientSize(kWidth, kHeight);
  XPRichEdit1 = new TRichEdit(this);
  XPRichEdit1->SetParent(this);
  XPRichEdit1->SetBounds(11, 34, 369, 218);
  XPRichEdit1->SetReadOnly(true);
  XPRichEdit1->BorderStyle = bsNone;
  XPRichEdit1->ScrollBars = ssVertical;
  XPRichEdit1->OnMouseDown = [this](TObject *, TMouseButton button, TShiftState, int, int) {
    if (button == mbLeft) XPRichEdit1MouseDown();
  };
  // The bitmap has to exist before the FillArea call below, which selects picture_ and paints on
  // it.
  DrawPicture();

  char path[MAX_PATH + 16];
  std::snprintf(path, sizeof path, "%sSETTING.INI", UserDataPath);
  blockedUntil_ = int32_t(GetPrivateProfileIntA("PARAMETER", "Networkblocked", 0, path));
  // The stored value is the last day without pop-ups: 20240305 sets the flag on that day and no
  // longer on 20240306.
  notAgain_ = blockedUntil_ >= TodayNumber();
  mode_ = 0;
  EnableLinks(XPRichEdit1);
  std::string file;
  if (ReadWholeFile(MessageFileOf('b'), &file)) {
    const MessageText m = ParseMessageText(file, true);
    std::snprintf(link_, sizeof link_, "%s", m.link.c_str());
    XPRichEdit1->Lines()->SetText(m.text);
  }
  if (!link_[0]) FillArea(312, 262, 383, 274, kBlank);
  // The handler is in place before DoCreate runs, so that creation can position and show the
  // window.
  OnCreate = [this](TObject *) { FormCreate(); };
  DoCreate();
}

TQQMsgDlg::~TQQMsgDlg() {
  if (picture_) DeleteObject(picture_);
}

// Paints a rectangle into the bitmap, not onto the window, so the change survives every repaint.
// During construction there may be no window yet, hence the handle check. No background erase is
// requested because Paint covers the area anyway.
void TQQMsgDlg::FillArea(int left, int top, int right, int bottom, COLORREF color) {
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, picture_);
  RECT r = {left, top, right, bottom};
  HBRUSH b = CreateSolidBrush(color);
  FillRect(mem, &r, b);
  DeleteObject(b);
  // A bitmap can be selected into only one device context at a time, so picture_ is released here
  // for the next user.
  SelectObject(mem, old);
  DeleteDC(mem);
  if (HandleAllocated()) InvalidateRect(Handle(), &r, FALSE);
}

// Runs once, from the constructor: it overwrites picture_ without freeing an earlier bitmap, and
// the destructor deletes the one made here.
void TQQMsgDlg::DrawPicture() {
  HDC screen = GetDC(nullptr);
  // The screen's context is used because a new memory context holds a monochrome bitmap, and a
  // bitmap compatible with that would have no colours.
  picture_ = CreateCompatibleBitmap(screen, kWidth, kHeight);
  ReleaseDC(nullptr, screen);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, picture_);
  auto fill = [mem](int l, int t, int r, int b, COLORREF c) {
    RECT rr = {l, t, r, b};
    HBRUSH br = CreateSolidBrush(c);
    FillRect(mem, &rr, br);
    DeleteObject(br);
  };
  auto frame = [mem](int l, int t, int r, int b, COLORREF c) {
    RECT rr = {l, t, r, b};
    HBRUSH br = CreateSolidBrush(c);
    FrameRect(mem, &rr, br);
    DeleteObject(br);
  };
  fill(0, 0, kWidth, kHeight, kBlank);
  // COLORREF values are ordered blue, green, red, so 0x9C6B3A is a blue with red 0x3A.
  frame(0, 0, kWidth, kHeight, 0x9C6B3A);
  fill(0, 0, kWidth, 22, 0xB4783C);  // title band with the close spot
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, 0xFFFFFF);
  RECT title = {8, 0, 360, 22};
  DrawTextA(mem, "即时消息", -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  HPEN pen = CreatePen(PS_SOLID, 2, 0xFFFFFF);
  HGDIOBJ oldPen = SelectObject(mem, pen);
  MoveToEx(mem, 374, 5, nullptr);
  LineTo(mem, 385, 16);
  MoveToEx(mem, 385, 5, nullptr);
  LineTo(mem, 374, 16);
  SelectObject(mem, oldPen);
  DeleteObject(pen);
  HFONT small = CreateFontA(-11, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 32, "宋体");
  HGDIOBJ oldFont = SelectObject(mem, small);
  fill(312, 258, 383, 278, 0xE0C8A8);  // the link button
  frame(312, 258, 383, 278, 0x9C6B3A);
  SetTextColor(mem, 0x6B3A1C);
  RECT link = {312, 258, 383, 278};
  DrawTextA(mem, "查看详情", -1, &link, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  fill(8, 262, 20, 274, 0xFFFFFF);  // the check box
  // The frame lies one pixel outside the white interior, so refilling 8..20 by 262..274 clears a
  // tick without touching the frame.
  frame(7, 261, 21, 275, 0x9C6B3A);
  RECT box = {23, 259, 95, 276};
  DrawTextA(mem, "今日不再提示", -1, &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(mem, oldFont);
  DeleteObject(small);
  SelectObject(mem, old);
  DeleteDC(mem);
}

void TQQMsgDlg::Paint() {
  HDC dc = Canvas()->Handle();
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, picture_);
  BitBlt(dc, 0, 0, kWidth, kHeight, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

void TQQMsgDlg::SetMode(int mode) {
  mode_ = mode;
  // Image1Click ignores the box outside mode 3, so its box and label are painted over.
  if (mode != 3) FillArea(7, 261, 95, 274, kBlank);
}

// Puts the pop-up just inside the main window's bottom right corner. With that corner at (1920,
// 1040), the 391 by 282 window goes to x = 1920 - 391 - 1 = 1528 and y = 1040 - 282 - 16 = 742.
// Without a main window it is neither moved nor shown here.
void TQQMsgDlg::FormCreate() {
  HWND main = MainFrameHost()->MainWindow();
  RECT r{};
  if (!main || !GetWindowRect(main, &r)) return;
  SetBounds(r.right - Width() - 1, r.bottom - Height() - 16, Width(), Height());
  // Shown without activation, so the keyboard focus stays where the user is working.
  if (HandleAllocated()) ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

void TQQMsgDlg::Image1Click(int x, int y) {
  switch (PopupSpotAt(x, y)) {
    case PopupSpot::kClose: Close(); return;
    case PopupSpot::kLink:
      if (link_[0]) OpenLinkExternally(HandleAllocated() ? Handle() : nullptr, link_);
      return;
    case PopupSpot::kBox:
      if (mode_ != 3) return;
      // Only the flag and the picture change here; DoClose does the saving, so the user can change
      // the choice until the window closes.
      notAgain_ = !notAgain_;
      if (notAgain_) {
        FillArea(8, 262, 20, 274, 0xFFFFFF);
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, picture_);
        HPEN pen = CreatePen(PS_SOLID, 2, kCheckColor);
        HGDIOBJ oldPen = SelectObject(mem, pen);
        MoveToEx(mem, 9, 267, nullptr);
        LineTo(mem, 13, 271);
        LineTo(mem, 19, 263);
        SelectObject(mem, oldPen);
        DeleteObject(pen);
        SelectObject(mem, old);
        DeleteDC(mem);
      } else {
        FillArea(8, 262, 20, 274, 0xFFFFFF);
      }
      if (HandleAllocated()) {
        RECT cell = {8, 262, 20, 274};
        // Repaints the box at once instead of waiting for the next paint message; by now the
        // bitmap holds its final state.
        RedrawWindow(Handle(), &cell, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      }
      return;
    default: return;
  }
}

// In mode -2 the displayed text itself is the news title to look up. It is cut to 255 bytes before
// trailing line breaks are stripped, so a break left at the cut goes too.
void TQQMsgDlg::XPRichEdit1MouseDown() {
  if (mode_ != -2 || !GetPrivateProfileIntA("OEMNEWS", "PopOem", 0, "..\\CFG\\NEWSTYPE.INI")) return;
  std::string title = XPRichEdit1->Text();
  if (title.size() > 255) title.resize(255);
  while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
  OpenNewsFromPopup(page, title.c_str());
  Close();
}

void TQQMsgDlg::DoClose(TCloseAction &action) {
  TForm::DoClose(action);
  if (mode_ == 3 && notAgain_) {
    const int32_t today = TodayNumber();
    // Writes only when the stored day is past, so an equal or later date is left as it is.
    if (blockedUntil_ < today) {
      char path[MAX_PATH + 16], text[16];
      std::snprintf(path, sizeof path, "%sSETTING.INI", UserDataPath);
      std::snprintf(text, sizeof text, "%i", today);
      WritePrivateProfileStringA("PARAMETER", "Networkblocked", text, path);
      blockedUntil_ = today;
    }
  }
}

void TQQMsgDlg::WndProc(TMessage &m) {
  switch (m.Msg) {
    case WM_NOTIFY:
      if (HandleLinkNotify(m.LParam, XPRichEdit1, Handle())) {
        m.Result = 0;
        return;
      }
      break;
    case WM_NCHITTEST: {
      // Screen coordinates can be negative on a monitor left of the primary one, so each half is
      // read as signed: 0xFFF6 is -10, not 65526.
      POINT p = {int(int16_t(LOWORD(uint32_t(m.LParam)))), int(int16_t(HIWORD(uint32_t(m.LParam))))};
      if (HandleAllocated()) ::ScreenToClient(Handle(), &p);
      // A press on the title then arrives as a non-client message and starts a window drag, so it
      // does not reach Image1Click.
      m.Result = PopupSpotAt(p.x, p.y) == PopupSpot::kTitle ? kHitCaption : LRESULT(HTCLIENT);
      return;
    }
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; treating it as a press lets the
    // box toggle both times.
    case WM_LBUTTONDBLCLK:
      Image1Click(int(int16_t(LOWORD(uint32_t(m.LParam)))), int(int16_t(HIWORD(uint32_t(m.LParam)))));
      m.Result = 0;
      return;
    default: break;
  }
  TForm::WndProc(m);
}

// ---- Opening news from the pop-up -----------------------------------------------------------------

void OpenNewsFromPopup(TMultiViewMain *page, const char *title) {
  if (!page) return;
  TMultiViewChild *view = page->FindView(VIEW_TYPE_NEWS, 1);
  if (view) {
    view->Activate();
    if (page->m_active != view) view->PostToPage(WM_MVM_ACTIVATE_VIEW);
  } else {
    VIEW_ATTR_13 attr;
    std::memset(static_cast<void *>(&attr), 0, sizeof attr);
    InitViewAttr(VIEW_TYPE_NEWS, &attr);
    TMultiViewChild *current = page->m_active ? page->m_active : (page->PaneCount() ? page->PaneAt(0) : nullptr);
    if (current) view = page->CreateView(current->m_node, &attr, 1, 1);
  }
  NEWSREC record{};
  // The message carries the type and id by value, because record is gone by the time a posted
  // message is handled.
  if (view && NewsIndex && NewsIndex->FindByTitle(0, title, &record))
    PostMessageA(view->Handle(), WM_NEWS_SHOW_ITEM, WPARAM(NewsTypeOf(record)), LPARAM(record.id));
}
