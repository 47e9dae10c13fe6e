/*
 * Builds the drawing palette from one table of buttons, paints their pictures with plain GDI calls
 * and turns clicks into actions. A button's Tag carries its tool code: the click handler reads it
 * back and stores it in the main frame host, which alone holds the pressed tool, so button state
 * and host code have to change together. Delete-all and the spiral aid act at once on the active
 * K-line view, which is reached only through TLinePaletteClient and the two replaceable function
 * members. The snap box keeps its state in the settings file, and the window procedure hands
 * activation back to the main window.
 */
#include "charts/linetool.h"

#include <string>

#include "charts/drawline.h"
#include "classlib/graphics.h"
#include "market/utildata.h"
#include "platform/gdi.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "views/mvmain.h"
#include "views/viewattr.h"
#include "views/viewhost.h"

namespace {

// One button: code becomes its Tag and, less one, its index in buttons_; x and y are client pixels
// and name is the hint text.
struct ToolPlace {
  int code;
  int x, y;
  const char *name;
};

// Holds each code from 1 to kToolCount exactly once, in screen order rather than code order. A row
// left out would be zero-filled, and its code 0 would index buttons_ at -1. The 26 pixel pitch
// leaves a one pixel gap between 25 pixel buttons.
constexpr ToolPlace kPlaces[TLineToolBox::kToolCount] = {
    {1, 0, 0, "两点直线"},     {2, 26, 0, "两点线段"},     {3, 52, 0, "平行线"},
    {24, 0, 26, "水平线"},     {25, 26, 26, "垂直线"},     {8, 52, 26, "矩形"},
    {26, 0, 52, "上45度"},     {27, 26, 52, "下45度"},     {4, 52, 52, "正弦线"},
    {7, 0, 78, "圆弧"},        {12, 26, 78, "速阻线"},     {9, 52, 78, "甘氏线"},
    {5, 0, 104, "黄金分割线"}, {6, 26, 104, "百分比线"},   {29, 52, 104, "复杂百分比"},
    {11, 0, 130, "周期线"},    {10, 26, 130, "费波拉契周期"}, {13, 52, 130, "线形回归带"},
    {14, 0, 156, "回归通道"},  {15, 26, 156, "文字"},      {28, 52, 156, "螺历"},
    {16, 0, 182, "上箭头"},    {22, 26, 182, "右上箭头"},  {23, 52, 182, "左上箭头"},
    {17, 0, 208, "下箭头"},    {20, 26, 208, "右下箭头"},  {21, 52, 208, "左下箭头"},
    {18, 0, 234, "删除画线"},  {19, 26, 234, "全部删除"},
};

// Buttons of one group release each other, so the spiral aid has its own group and can be toggled
// without releasing the picked drawing tool.
constexpr int kGroupTools = 1;
constexpr int kGroupSpiral = 2;
// No pen in DrawLineToolGlyph uses this colour; a stroke drawn in it could not be told from the
// background.
constexpr COLORREF kGlyphClear = 0xFF00FF;

// Gives null without a page, without an active pane, or when that pane is another kind of view.
// The cast also gives null for a K-line view that does not implement the palette interface, so
// callers need just one test.
TLinePaletteClient *ActivePageKLine() {
  TMultiViewMain *page = CurrentPage();
  if (!page || !page->m_active || page->m_active->ViewType() != VIEW_TYPE_KLINE) return nullptr;
  return dynamic_cast<TLinePaletteClient *>(page->m_active);
}

// Calls visit at once, in pane order, and skips empty panes and other kinds of view.
void EveryPageKLine(const std::function<void(TLinePaletteClient *)> &visit) {
  TMultiViewMain *page = CurrentPage();
  if (!page) return;
  for (int i = 0; i < page->PaneCount(); ++i) {
    TMultiViewChild *view = page->PaneAt(i);
    if (view && view->ViewType() == VIEW_TYPE_KLINE)
      if (auto *client = dynamic_cast<TLinePaletteClient *>(view)) visit(client);
  }
}

// A 16 x 16 glyph bitmap drawn by the tool's picture on the see-through colour.
HBITMAP MakeGlyph(int code, int width) {
  // The caller receives the bitmap handle, or null when it could not be created. A positive height
  // stores the rows bottom-up, but GDI still draws with y running downwards.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = 16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH clear = CreateSolidBrush(kGlyphClear);
  RECT all{0, 0, width, 16};
  FillRect(dc, &all, clear);
  DeleteObject(clear);
  // Centres the 16 pixel picture: a width of 16 gives x 0, and the 32 pixel delete-all glyph gives
  // x 8.
  DrawLineToolGlyph(dc, (width - 16) / 2, 0, code);
  // The bitmap has to leave the DC before it is handed on, because a bitmap can be selected into
  // only one DC at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace

// No separator is added, so UserDataPath has to end with one.
std::string LineSettingsPath() { return std::string(UserDataPath) + "defui.ini"; }

// All coordinates below are relative to (x, y). An unknown code draws nothing, and the caller's
// pen is selected again on return.
void DrawLineToolGlyph(HDC dc, int x, int y, int code) {
  auto pen = [&](COLORREF c, int style = PS_SOLID) {
    // Selects the new pen first and deletes the one it displaces, since a pen should not be
    // deleted while a DC still uses it.
    HPEN p = CreatePen(style, 1, c);
    DeleteObject(SelectObject(dc, p));
  };
  // This first pen saves the caller's own: without it the first call of pen() would delete an
  // object that belongs to the caller.
  HGDIOBJ original = SelectObject(dc, CreatePen(PS_SOLID, 1, 0));
  // LineTo leaves out the end point, so many strokes aim one pixel further: from (0, 8) to (16, 8)
  // it paints x 0 to 15.
  auto line = [&](int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x + x0, y + y0, nullptr);
    LineTo(dc, x + x1, y + y1);
  };
  auto dot = [&](int cx, int cy) {
    // FillRect leaves out the right and bottom edges, so -1 to +2 makes a 3 x 3 dot around the
    // centre.
    RECT r{x + cx - 1, y + cy - 1, x + cx + 2, y + cy + 2};
    HBRUSH b = CreateSolidBrush(0x000000);
    FillRect(dc, &r, b);
    DeleteObject(b);
  };
  // Joins n points with n - 1 segments. The outline closes only when the last point repeats the
  // first, as in the arrow tables.
  auto poly = [&](const int (*pts)[2], int n, int ox, int oy) {
    for (int i = 0; i + 1 < n; ++i) line(ox + pts[i][0], oy + pts[i][1], ox + pts[i + 1][0], oy + pts[i + 1][1]);
  };
  // COLORREF keeps blue in the high byte and red in the low one, so 0x8B0000 is a dark blue.
  const COLORREF dark = 0x000000, blue = 0x8B0000, red = 0x0000C0, gold = 0x0080C0, green = 0x008000;
  switch (code) {
    case 1: pen(dark); line(1, 14, 16, -1); dot(4, 11); dot(11, 4); break;
    case 2: pen(dark); line(3, 12, 12, 3); dot(3, 12); dot(12, 3); break;
    case 3: pen(dark); line(0, 10, 11, -1); line(4, 15, 16, 3); break;
    case 24: pen(dark); line(0, 8, 16, 8); dot(8, 8); break;
    case 25: pen(dark); line(8, 0, 8, 16); dot(8, 8); break;
    case 8: pen(dark); line(2, 3, 13, 3); line(13, 3, 13, 12); line(13, 12, 2, 12); line(2, 12, 2, 3); break;
    case 26: pen(dark); line(2, 13, 15, 0); dot(2, 13); break;
    case 27: pen(dark); line(2, 2, 15, 15); dot(2, 2); break;
    case 4: {
      pen(blue);
      static const int wave[][2] = {{0, 8}, {2, 4}, {4, 2}, {6, 4}, {8, 8}, {10, 12}, {12, 14}, {14, 12}, {16, 8}};
      poly(wave, 9, 0, 0);
      break;
    }
    case 7: {
      pen(blue);
      static const int arc[][2] = {{1, 13}, {2, 8}, {4, 5}, {8, 3}, {12, 5}, {14, 8}, {15, 13}};
      poly(arc, 7, 0, 0);
      break;
    }
    case 12: pen(dark); line(1, 14, 15, 1); line(1, 14, 15, 6); line(1, 14, 15, 10); break;
    case 9:
      pen(dark);
      // The term added after k = 2 folds the ray back into the box: for k = 3 the end would be y
      // -2 and becomes 4.
      for (int k = 0; k < 5; ++k) line(1, 14, 15, 14 - 4 * (k + 1) + (k > 2 ? 6 * (k - 2) : 0));
      line(1, 14, 4, 0);
      break;
    case 5:
      pen(gold);
      for (int yy : {2, 6, 8, 10, 14}) line(1, yy, 15, yy);
      break;
    case 6:
      pen(green);
      for (int yy : {2, 5, 8, 11, 14}) line(1, yy, 15, yy);
      break;
    case 29:
      pen(green);
      for (int yy = 1; yy <= 15; yy += 2) line(1, yy, 15, yy);
      break;
    case 11:
      pen(dark);
      for (int xx : {2, 6, 10, 14}) line(xx, 1, xx, 15);
      break;
    case 10:
      pen(dark);
      // The gaps grow like the Fibonacci numbers, which tells this picture from the evenly spaced
      // one of code 11.
      for (int xx : {1, 2, 3, 5, 8, 13}) line(xx, 1, xx, 15);
      break;
    // The dotted side lines are the only difference from the picture of code 14. The dotted style
    // needs a pen one pixel wide, which pen() makes.
    case 13: pen(dark); line(1, 11, 15, 4); pen(dark, PS_DOT); line(1, 7, 15, 0); line(1, 15, 15, 8); break;
    case 14: pen(dark); line(1, 11, 15, 4); line(1, 7, 15, 0); line(1, 15, 15, 8); break;
    case 15: pen(dark); line(3, 14, 8, 2); line(8, 2, 13, 14); line(5, 10, 11, 10); break;
    case 28:
      pen(dark);
      line(1, 2, 15, 2);
      line(15, 2, 15, 14);
      line(15, 14, 1, 14);
      line(1, 14, 1, 2);
      for (int xx : {5, 9, 12}) line(xx, 2, xx, 14);
      line(1, 6, 15, 6);
      line(1, 10, 15, 10);
      break;
    case 16: {
      pen(red);
      static const int up[][2] = {{0, -9}, {-4, -5}, {-2, -5}, {-2, 3}, {2, 3}, {2, -5}, {4, -5}, {0, -9}};
      // The origin (8, 11) puts the tip at y 2 and the foot at y 14.
      poly(up, 8, 8, 11);
      break;
    }
    case 17: {
      pen(green);
      static const int down[][2] = {{0, 9}, {-4, 5}, {-2, 5}, {-2, -3}, {2, -3}, {2, 5}, {4, 5}, {0, 9}};
      poly(down, 8, 8, 4);
      break;
    }
    case 20:
    case 21:
    case 22:
    case 23: {
      // Indexed by code - 20, with the tip as the first and last point of each outline:
      // down-right, down-left, up-right, up-left. The rows have to stay in code order.
      static const int corner[4][8][2] = {
          {{4, 4}, {4, -3}, {2, -1}, {-5, -8}, {-8, -5}, {-1, 2}, {-3, 4}, {4, 4}},
          {{-4, 4}, {-4, -3}, {-2, -1}, {5, -8}, {8, -5}, {1, 2}, {3, 4}, {-4, 4}},
          {{4, -4}, {4, 3}, {2, 1}, {-5, 8}, {-8, 5}, {-1, -2}, {-3, -4}, {4, -4}},
          {{-4, -4}, {-4, 3}, {-2, 1}, {5, 8}, {8, 5}, {1, -2}, {3, -4}, {-4, -4}}};
      // The tail reaches 8 pixels back from the origin and the tip only 4 forward, so the origin
      // is moved towards the tip. Code 20 has its tip at (14, 14) and its tail reaches back to 2.
      static const int centre[4][2] = {{10, 10}, {5, 10}, {10, 5}, {5, 5}};
      // Codes 20 and 21 point down and share the green of code 17; 22 and 23 point up and share
      // the red of code 16.
      pen(code < 22 ? green : red);
      poly(corner[code - 20], 8, centre[code - 20][0], centre[code - 20][1]);
      break;
    }
    case 18: pen(red); line(3, 3, 13, 13); line(12, 3, 2, 13); break;
    case 19:
      pen(red);
      line(1, 3, 9, 11);
      line(8, 3, 0, 11);
      line(7, 5, 15, 13);
      line(14, 5, 6, 13);
      break;
    default: break;
  }
  DeleteObject(SelectObject(dc, original));
}

// ---- the snap box ----

TLineSnapBox::TLineSnapBox(TComponent *owner) : TGraphicControl(owner) {}

// Does not raise OnClick, so code can set the box without running the handler that saves it.
void TLineSnapBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Invalidate();
}

void TLineSnapBox::Click() {
  // The state flips before the base class runs OnClick, because the handler reads Checked() to
  // save the new value.
  SetChecked(!checked_);
  TGraphicControl::Click();
}

void TLineSnapBox::Paint() {
  HDC dc = Canvas()->Handle();
  const TRect r = ClientRect();
  // Centres the 12 pixel box vertically: a height of 17 puts it 2 pixels down.
  const int top = r.Top + (r.Height() - 12) / 2;
  RECT box{r.Left, top, r.Left + 12, top + 12};
  HBRUSH white = CreateSolidBrush(0xFFFFFF);
  FillRect(dc, &box, white);
  DeleteObject(white);
  HBRUSH frame = CreateSolidBrush(0x808080);
  FrameRect(dc, &box, frame);
  DeleteObject(frame);
  if (checked_) {
    HPEN pen = CreatePen(PS_SOLID, 1, 0x000000);
    HGDIOBJ old = SelectObject(dc, pen);
    // The same tick is drawn twice, one pixel apart, to make it two pixels thick.
    for (int k = 0; k < 2; ++k) {
      MoveToEx(dc, box.left + 2, box.top + 5 + k, nullptr);
      LineTo(dc, box.left + 4, box.top + 7 + k);
      LineTo(dc, box.left + 10, box.top + 1 + k);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  // The caption in the box's own font, through the canvas that holds it.
  TCanvas *canvas = Canvas();
  canvas->Brush()->SetStyle(bsClear);
  TRect text(r.Left + 16, r.Top, r.Right, r.Bottom);
  canvas->DrawText(Caption(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

// ---- the palette ----

TLineToolBox::TLineToolBox(TComponent *owner) : TForm(owner) {
  SetCaption("画线");
  SetBorderStyle(bsToolWindow);
  SetBorderIcons(biSystemMenu);
  SetClientSize(115, 280);
  Font()->SetName("Tahoma");
  // Defaults for the two hooks; the handlers call them at click time, so they can be replaced
  // after construction.
  activeKLine = ActivePageKLine;
  forEachKLine = EveryPageKLine;
  for (const ToolPlace &place : kPlaces) {
    auto *button = new TSpeedButton(this);
    button->SetParent(this);
    // Delete-all spans two columns and the gap between them, 25 + 1 + 25 = 51, and so ends at x 77
    // like the right-hand column.
    button->SetBounds(place.x, place.y, place.code == kToolDeleteAll ? 51 : 25, 25);
    button->Tag = place.code;
    button->Hint = place.name;
    button->ShowHint = true;
    if (place.code == kToolSpiral) {
      button->GroupIndex = kGroupSpiral;
      // AllowAllUp lets a second click release the button; the handlers then see Down() as false.
      button->AllowAllUp = true;
      button->OnClick = [this](TObject *sender) { B28Click(sender); };
    } else {
      // Delete-all stays out of the group because it is a command and not a state that remains
      // pressed.
      if (place.code != kToolDeleteAll) {
        button->GroupIndex = kGroupTools;
        button->AllowAllUp = true;
      }
      button->OnClick = [this](TObject *sender) { BClick(sender); };
    }
    button->Glyph()->SetHandle(MakeGlyph(place.code, place.code == kToolDeleteAll ? 32 : 16));
    buttons_[place.code - 1] = button;
  }
  XPCheckBox1 = new TLineSnapBox(this);
  XPCheckBox1->SetParent(this);
  // Inside the palette as narrow as the main window shows it (83 pixels).
  XPCheckBox1->SetBounds(5, 262, 70, 17);
  XPCheckBox1->SetCaption("自动吸附");
  // A missing file or key gives 1, so snapping starts switched on.
  XPCheckBox1->SetChecked(GetPrivateProfileIntA("UI", "LineSnap", 1, LineSettingsPath().c_str()) != 0);
  XPCheckBox1->OnClick = [this](TObject *sender) { XPCheckBox1Click(sender); };
  OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
  DoCreate();
}

// Looks the button up by the code the host still holds, so it has to run before that code is
// reset: for -1 Button() gives null and nothing is raised.
void TLineToolBox::ReleaseToolButton() {
  if (TSpeedButton *button = Button(MainFrameHost()->LineToolCode())) button->SetDown(false);
}

void TLineToolBox::BClick(TObject *sender) {
  auto *button = static_cast<TSpeedButton *>(sender);
  // A second click on the pressed tool leaves its button up and so sends -1, which means no tool.
  const int code = button->Down() ? int(button->Tag) : -1;
  MainFrameHost()->SetLineToolCode(code);
  if (button->Tag != kToolDeleteAll) return;
  // Delete-all never stays pressed.
  MainFrameHost()->SetLineToolCode(-1);
  TLinePaletteClient *view = activeKLine ? activeKLine() : nullptr;
  // Without an active K-line view there is nothing to delete, so the question is not asked.
  if (!view) return;
  if (MessageBoxA(nullptr, "删除所有的自画线吗？  ", "确认", MB_ICONQUESTION | MB_YESNO | MB_TOPMOST) == IDYES)
    view->DeleteAllLines();
}

// Passes the toggle straight to the view and leaves the host's tool code alone, so a picked
// drawing tool stays picked.
void TLineToolBox::B28Click(TObject *sender) {
  auto *button = static_cast<TSpeedButton *>(sender);
  if (TLinePaletteClient *view = activeKLine ? activeKLine() : nullptr) view->SetLuoliShown(button->Down());
}

void TLineToolBox::XPCheckBox1Click(TObject *) {
  WritePrivateProfileStringA("UI", "LineSnap", XPCheckBox1->Checked() ? "1" : "0", LineSettingsPath().c_str());
}

void TLineToolBox::FormClose(TObject *, TCloseAction &action) {
  // Hiding keeps the form and its buttons alive for the next time the main window shows it.
  action = caHide;
  ReleaseToolButton();
  MainFrameHost()->RaiseLineButton();
  // Each K-line view has its own menu item, so all of those on the current page are unticked and
  // not just the active one.
  if (forEachKLine) forEachKLine([](TLinePaletteClient *view) { view->SetLineToolItemChecked(false); });
}

void TLineToolBox::WndProc(TMessage &message) {
  switch (message.Msg) {
    case WM_MOUSEACTIVATE:
      // The click itself is still delivered, so the buttons work while the chart keeps the focus.
      message.Result = 3;  // no activation
      return;
    case WM_ACTIVATE:
      // The activation goes straight back to the main window.
      if (LOWORD(message.WParam) != WA_INACTIVE) {
        if (HWND main = MainFrameHost()->MainWindow()) SetActiveWindow(main);
        message.Result = 0;
        return;
      }
      break;
    default: break;
  }
  TForm::WndProc(message);
}
