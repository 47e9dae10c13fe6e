/*
 * Puts the alarm list held by AlarmEngine on screen and edits it: one form lists the items and
 * changes them, a modal dialog edits the thresholds and sound of one item, and a third form lists
 * those that have fired. An edit works on a copy, and the edited values are taken over only after
 * the dialog returns OK. The grids are rebuilt from the engine's list by RefreshList, which must
 * follow a change to that list, because rows are turned into indexes by position. The engine
 * pointer may be null; the forms then show an empty list.
 */
#include "shell/alarmdlg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classlib/dialogs.h"
#include "market/calendar.h"
#include "market/dataio5.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/winuser.h"
#include "platform/gdi.h"
#include "shell/mframe.h"
#include "shell/profiletext.h"
#include "views/dlgtext.h"
#include "views/mvmain.h"
#include "views/selstockdlg.h"

TAlartfm *AlarmSettingsForm = nullptr;
TAlarmWin *AlarmWindow = nullptr;

namespace {

// Handle() is asked for only when the window already exists; otherwise the box has no owner.
// MB_TOPMOST keeps the question above the forms here that use fsStayOnTop, which could otherwise
// cover it.
int Box(TWinControl *owner, const char *text, const char *caption, UINT flags) {
  return MessageBoxA(owner && owner->HandleAllocated() ? owner->Handle() : nullptr, text, caption, flags | MB_TOPMOST);
}

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A grid keeps one blank row below its header when its list is empty; that
// row is no item, so it is not shown as chosen.
void DrawBlankRow(TStringGrid *grid, const TRect &rect) {
  TCanvas *canvas = grid->Canvas();
  canvas->Brush()->SetColor(grid->Color());
  canvas->FillRect(rect);
}

TLabel *MakeLabel(TForm *form, const char *caption, int x, int y, int width) {
  auto *l = new TLabel(form);
  l->SetParent(form);
  l->AutoSize = false;
  l->SetBounds(x, y, width, 17);
  l->SetCaption(caption);
  return l;
}

template <class T>
T *Place(TForm *form, int x, int y, int w, int h, const char *caption = nullptr) {
  auto *c = new T(form);
  c->SetParent(form);
  c->SetBounds(x, y, w, h);
  if (caption) c->SetCaption(caption);
  return c;
}

// strnlen stops at the field's width, so an array filled to its last byte with no terminator is
// read no further.
std::string Field(const char *text, size_t width) { return std::string(text, strnlen(text, width)); }

std::string StockCode(STKPTR stock) {
  const STKINFO *info = GetStockInfo(stock);
  return info ? Field(info->code, sizeof info->code) : std::string();
}

std::string StockName(STKPTR stock) {
  const STKINFO *info = GetStockInfo(stock);
  return info ? Field(info->name, sizeof info->name) : std::string();
}

// Posted rather than sent: the caller goes on at once and the main window handles the message
// later from its queue. Without a main window nothing is posted.
void PostRefresh() {
  if (MainFrame) PostMessageA(MainFrame->Handle(), WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
}

// The two state images: a green disc for an armed item, a red one for a
// fired item.
void AddStateImages(TImageList *list) {
  list->SetSize(16, 16);
  // The order fixes the image indexes: in a list that was empty red becomes 0 and green 1, and
  // DrawCell picks them by these numbers.
  for (COLORREF colour : {RGB(224, 0, 0), RGB(0, 160, 0)}) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 16, 16};
    // Despite its name this brush is magenta, RGB(255, 0, 255), the colour handed to AddMasked as
    // the transparent one, so that only the disc shows on the grid.
    HBRUSH white = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    HBRUSH fill = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, 3, 3, 13, 13);
    // The first pen, brush and bitmap go back in before anything is deleted, because a GDI object
    // must not be deleted while it is selected. The new bitmap also has to be out of the device
    // context before AddMasked uses it.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
    SelectObject(dc, old);
    DeleteDC(dc);
    list->AddMasked(bitmap, TColor(RGB(255, 0, 255)));
    DeleteObject(bitmap);
  }
}

}  // namespace

// ---- Texts -------------------------------------------------------------------------------

std::string AlarmThresholdText(float value, int decimals) {
  if (!AlarmIsSet(value)) return std::string();
  char format[16], text[64];
  // A negative count prints a rounded whole number, so 99.6 gives "100". Otherwise the format
  // itself is built first: decimals 2 gives "%.2f", and 12.5 comes out as "12.50".
  if (decimals < 0) std::snprintf(text, sizeof text, "%.0f", double(value));
  else {
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    std::snprintf(text, sizeof text, format, double(value));
  }
  return text;
}

int AlarmPriceDecimals(STKPTR stock) {
  const STKINFO *info = GetStockInfo(stock);
  return info ? info->decimals : 2;
}

// The tests run in a fixed order and the first matching flag wins: a state with both
// ALARM_ABOVE_HIGH and ALARM_VOLUME gives the price text alone. A state with none of these flags
// gives an empty text, never null, so the result can go straight into a grid cell.
const char *AlarmReasonText(uint32_t state) {
  if (state & ALARM_ABOVE_HIGH) return "超过价格上限";
  if (state & ALARM_BELOW_LOW) return "低于价格下限";
  if (state & ALARM_TRADE_SIZE) return "高出单笔上限";
  if (state & ALARM_VOLUME) return "成交量上限";
  if (state & ALARM_AMOUNT) return "金额/持仓上限";
  return "";
}

// The firing time is the computer's local time: through UTC and the
// market's own clock it comes into the display zone the charts use.
std::string AlarmFiredText(const AlarmData &item) {
  FILETIME local{}, utc{};
  SYSTEMTIME shown = item.firedAt;
  PackedDateTime packed = 0;
  if (SystemTimeToFileTime(&item.firedAt, &local) && LocalFileTimeToFileTime(&local, &utc) &&
      FileTimeToSystemTime(&utc, &shown)) {
    packed = MakePackedDateTime(shown.wYear, shown.wMonth, shown.wDay, shown.wHour, shown.wMinute);
    const TMarketData *market = MarketAt(item.stock.market);
    const STKINFO *info = GetStockInfo(item.stock);
    // With an offset of 8, a firing at 01:30 UTC becomes 09:30 on the market's clock. The same 8
    // is used when MarketAt gives no market.
    ShiftPackedHours(&packed, market ? market->m_info.hourOffset : 8);
    MarketTimeToLocal(&TimeZoneTable, item.stock.market, info ? info->kind : 0, &packed);
  } else {
    packed = MakePackedDateTime(shown.wYear, shown.wMonth, shown.wDay, shown.wHour, shown.wMinute);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", PackedYear(packed), PackedMonth(packed),
                PackedDay(packed), PackedHour(packed), PackedMinute(packed));
  return text;
}

// ---- TModifyAlert ------------------------------------------------------------------------

TModifyAlert::TModifyAlert(TComponent *owner, const AlarmData &source) : TForm(owner), item(source) {
  SetCaption("修改预警条件");
  SetBorderStyle(bsDialog);
  SetClientSize(300, 300);
  Position = poOwnerFormCenter;
  Label5 = MakeLabel(this, "", 12, 10, 276);
  static const char *const kCaptions[5] = {"价格上限", "价格下限", "现手上限", "成交量上限", "持仓（金额）上限"};
  // One index ties a check box, its edit, its caption and its threshold together: 0 and 1 are the
  // two prices, 2 to 4 the trade size, volume and amount. The values array below and both arrays
  // in Button1Click use the same order, so a reordering must be made in all of them.
  for (int i = 0; i < 5; ++i) {
    boxes_[i] = Place<TCheckBox>(this, 12, 36 + i * 28, 140, 20, kCaptions[i]);
    edits_[i] = Place<TXPEdit>(this, 160, 36 + i * 28, 128, 21);
    edits_[i]->SetEnabled(false);
    boxes_[i]->OnClick = [this](TObject *s) { CheckBoxClick(s); };
  }
  CheckBox1 = boxes_[0], CheckBox2 = boxes_[1], CheckBox3 = boxes_[2], CheckBox4 = boxes_[3], CheckBox5 = boxes_[4];
  Edit_Up = edits_[0], Edit_Low = edits_[1], Edit_CurVol = edits_[2], Edit_Vol = edits_[3], Edit_Amount = edits_[4];
  MakeLabel(this, "预警声音（如不填则播放默认提示音）:", 12, 180, 276);
  XPEdit1 = Place<TXPEdit>(this, 12, 200, 196, 21);
  XPEdit1->SetMaxLength(kAlarmSoundPath - 1);
  XPButton1 = Place<TXPButton>(this, 212, 199, 52, 23, "浏览...");
  XPButton1->OnClick = [this](TObject *s) { XPButton1Click(s); };
  XPButton2 = Place<TXPButton>(this, 266, 199, 22, 23);
  XPButton2->OnClick = [this](TObject *s) { XPButton2Click(s); };
  XPButton2->OnDrawCaption = [](TObject *, HDC dc, RECT &) {
    // A small black triangle pointing right, drawn with lines.
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    // LineTo leaves out its end point, hence the + 1. At x = 6 half is 5 and the line covers y 6
    // to 16; at x = 16 half is 0 and a single pixel is left as the tip.
    for (int x = 6; x <= 16; ++x) {
      const int half = (16 - x) / 2;
      MoveToEx(dc, x, 11 - half, nullptr);
      LineTo(dc, x, 11 + half + 1);
    }
    SelectObject(dc, old);
  };
  Button1 = Place<TButton>(this, 120, 260, 80, 26, "确定");
  Button1->SetDefault(true);
  Button1->OnClick = [this](TObject *s) { Button1Click(s); };
  Button2 = Place<TButton>(this, 208, 260, 80, 26, "取消");
  Button2->Cancel = true;
  Button2->ModalResult = mrCancel;

  const float values[5] = {item.priceHigh, item.priceLow, item.tradeSize, item.volume, item.amount};
  const int decimals = AlarmPriceDecimals(item.stock);
  // Unset thresholds keep the empty, disabled edit from above. The text loaded here survives even
  // if SetChecked raises OnClick, since CheckBoxClick clears an edit only when its box is
  // unchecked.
  for (int i = 0; i < 5; ++i) {
    if (!AlarmIsSet(values[i])) continue;
    edits_[i]->SetText(AlarmThresholdText(values[i], i < 2 ? decimals : -1));
    edits_[i]->SetEnabled(true);
    boxes_[i]->SetChecked(true);
  }
  XPEdit1->SetText(Field(item.sound, sizeof item.sound));
  DoCreate();
}

// Emptying the edit is what removes a condition: Button1Click reads the texts alone and never
// looks at the boxes.
void TModifyAlert::CheckBoxClick(TObject *sender) {
  for (int i = 0; i < 5; ++i) {
    if (sender != boxes_[i]) continue;
    if (boxes_[i]->Checked()) {
      edits_[i]->SetEnabled(true);
    } else {
      edits_[i]->SetText("");
      edits_[i]->SetEnabled(false);
    }
  }
}

// Everything is read into locals first and the item is written only after the last check, so a
// refusal leaves it as it was, with the user's entries still in the open dialog.
void TModifyAlert::Button1Click(TObject *) {
  static const char *const kNames[5] = {"价格上限", "价格下限", "现手上限", "成交量上限", "持仓（金额）上限"};
  float values[5];
  for (int i = 0; i < 5; ++i) {
    values[i] = AlarmUnset();
    const std::string text = Trimmed(edits_[i]->Text()).substr(0, 31);
    if (text.empty()) continue;
    // A text that is no number is refused rather than read as 0, which
    // would fire a price ceiling on the first quote.
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The number must end at the terminator, so "12x" is refused for its tail. strtod also accepts
    // "inf" and "nan", which isfinite turns away, and the 3.0e38 bound keeps the value within the
    // range of a float, about 3.4e38, before the cast below.
    if (!end || *end != 0 || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 3.0e38) {
      char message[128];
      std::snprintf(message, sizeof message, "“%s”不是有效的数字。  ", kNames[i]);
      Box(this, message, "错误", MB_OK | MB_ICONERROR);
      if (edits_[i]->CanFocus()) edits_[i]->SetFocus();
      return;
    }
    values[i] = float(v);
  }
  bool any = false;
  for (float v : values) any = any || AlarmIsSet(v);
  if (!any) {
    Box(this, "必须设定至少一项报警条件。  ", "错误", MB_OK | MB_ICONERROR);
    return;
  }
  char sound[kAlarmSoundPath] = {};
  const std::string path = XPEdit1->Text();
  if (!path.empty()) {
    CopyGbkBounded(sound, sizeof sound, path.c_str());
    if (!AlarmSoundExists(sound)) {
      char message[kAlarmSoundPath + 96];
      std::snprintf(message, sizeof message, "指定的报警声音“%s”不存在或路径太深，是否重新指定？  ", sound);
      // The test above ran on the bounded copy, the same path the item would store. Yes goes back
      // to the open dialog to name another file; No accepts the thresholds with an empty path,
      // which stands for the default sound.
      if (Box(this, message, "提示", MB_YESNO | MB_ICONWARNING) == IDYES) return;
      sound[0] = 0;
    }
  }
  item.priceHigh = values[0];
  item.priceLow = values[1];
  item.tradeSize = values[2];
  item.volume = values[3];
  item.amount = values[4];
  std::memcpy(item.sound, sound, sizeof item.sound);
  SetModalResult(mrOk);
}

void TModifyAlert::XPButton1Click(TObject *) {
  TOpenDialog dialog(this);
  dialog.FileName = XPEdit1->Text();
  dialog.InitialDir = ".\\";
  dialog.Filter = "声音波形文件(*.wav)|*.wav";
  dialog.Title = "选择预警声音";
  // ofNoChangeDir matters here: the default ".\\Alarm.wav" is relative to the current directory,
  // which browsing to another folder could otherwise move.
  dialog.Options = ofHideReadOnly | ofNoChangeDir | ofFileMustExist | ofEnableSizing;
  if (dialog.Execute()) XPEdit1->SetText(dialog.FileName);
}

void TModifyAlert::XPButton2Click(TObject *) {
  const std::string path = XPEdit1->Text();
  if (!path.empty() && !AlarmSoundExists(path.c_str())) {
    Box(this, "指定的报警声音不存在。  ", "提示", MB_OK | MB_ICONWARNING);
    return;
  }
  PlaySoundA(path.empty() ? ".\\Alarm.wav" : path.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
}

// The dialog edits its own copy, so a cancel leaves the caller's item untouched. The pause is
// lifted as soon as ShowModal returns, before the result is acted on, so it ends after a cancel
// too.
bool RunAlarmCondition(TComponent *owner, AlarmData &item) {
  TModifyAlert dialog(owner, item);
  char label[64];
  std::snprintf(label, sizeof label, "%s(%s)", StockName(item.stock).c_str(), StockCode(item.stock).c_str());
  dialog.Label5->SetCaption(label);
  KeyHookPaused = 1;
  const bool ok = dialog.ShowModal() == mrOk;
  KeyHookPaused = 0;
  if (ok) item = dialog.item;
  return ok;
}

int AddAlarmFor(TComponent *owner, STKPTR stock) {
  if (!AlarmEngine || AlarmEngine->items.GetCount() >= kAlarmMaxItems) return -1;
  AlarmData item = NewAlarmItem(stock);
  if (!RunAlarmCondition(owner, item)) return -1;
  return AlarmEngine->AddAlarm(item);
}

// ---- TAlartfm ----------------------------------------------------------------------------

TAlartfm::TAlartfm(TComponent *owner) : TForm(owner) {
  SetCaption("预警设置");
  Position = poOwnerFormCenter;
  SetBorderStyle(bsSizeable);
  SetFormStyle(fsStayOnTop);
  OnClose = [](TObject *, TCloseAction &action) { action = caHide; };
  ImageList1 = new TImageList(this);
  AddStateImages(ImageList1);

  MainMenu1 = new TMainMenu(this);
  auto item = [this](TMenuItem *parent, const char *caption, std::function<void()> click) {
    auto *m = new TMenuItem(this);
    m->Caption = caption;
    if (click) m->OnClick = [click](TObject *) { click(); };
    parent->Add(m);
    return m;
  };
  TMenuItem *control = item(MainMenu1->Items(), "控制(&C)", nullptr);
  item(control, "添加行(&A)", [this] { AddClick(nullptr); });
  item(control, "删除行(&D)", [this] { DeleteClick(nullptr); });
  item(control, "清空列表(&E)", [this] { ClearClick(nullptr); });
  item(control, "报警记录(&W)", [this] { RecordClick(nullptr); });
  item(control, "-", nullptr);
  item(control, "关闭(&C)", [this] { Hide(); });
  TMenuItem *show = item(MainMenu1->Items(), "显示(&V)", nullptr);
  ToolBarItem = item(show, "工具栏(&T)", [this] { ToolBarItemClick(nullptr); });
  ToolBarItem->Checked = true;
  Menu = MainMenu1;

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetParent(this);
  ToolBar1->ButtonWidth = 64;
  auto button = [this](const char *caption, std::function<void()> click) {
    auto *b = new TToolButton(this);
    b->SetCaption(caption);
    b->Hint = caption;
    b->OnClick = [click](TObject *) { click(); };
    b->SetBar(ToolBar1);
    return b;
  };
  AddButton = button("添加", [this] { AddClick(nullptr); });
  ChangeButton = button("修改", [this] { ChangeClick(nullptr); });
  DeleteButton = button("删除", [this] { DeleteClick(nullptr); });
  ClearButton = button("清空列表", [this] { ClearClick(nullptr); });
  RecordButton = button("报警记录", [this] { RecordClick(nullptr); });

  BaseGrid = new TStringGrid(this);
  BaseGrid->SetParent(this);
  BaseGrid->SetColCount(8);
  BaseGrid->SetFixedCols(0);
  BaseGrid->SetFixedRows(1);
  BaseGrid->SetRowCount(2);
  BaseGrid->SetOptions(BaseGrid->Options() | goRowSelect);
  BaseGrid->OnDrawCell = [this](TObject *, int c, int r, TRect rect, TGridDrawState) { DrawCell(c, r, rect); };
  BaseGrid->OnDblClick = [this](TObject *) { ChangeClick(nullptr); };
  static const char *const kHeader[8] = {"代码",       "名称",   "价格上限",         "价格下限",
                                         "现手上限", "成交量上限", "持仓（金额）上限", "状态"};
  for (int c = 0; c < 8; ++c) BaseGrid->SetCells(c, 0, kHeader[c]);
  BaseGrid->Handle();  // the font is measured on the grid's window
  TCanvas *canvas = BaseGrid->Canvas();
  const int w = canvas->TextWidth("商");
  for (int c = 0; c <= 4; ++c) BaseGrid->SetColWidths(c, 4 * w + 10);
  BaseGrid->SetColWidths(5, 5 * w + 10);
  BaseGrid->SetColWidths(6, 8 * w + 10);
  BaseGrid->SetColWidths(7, 28);
  BaseGrid->SetDefaultRowHeight(canvas->TextHeight("商") + 4);

  CBSound = new TCheckBox(this);
  CBSound->SetParent(this);
  CBSound->SetCaption("预警时播放声音");
  CBPopWin = new TCheckBox(this);
  CBPopWin->SetParent(this);
  CBPopWin->SetCaption("预警时弹出提示窗口");
  // The boxes take the engine's switches before OnClick is attached, so loading them cannot write
  // back into the engine.
  CBSound->SetChecked(AlarmEngine && AlarmEngine->soundOn);
  CBPopWin->SetChecked(AlarmEngine && AlarmEngine->popupOn);
  CBSound->OnClick = [this](TObject *) {
    if (AlarmEngine) AlarmEngine->soundOn = CBSound->Checked();
  };
  CBPopWin->OnClick = [this](TObject *) {
    if (AlarmEngine) AlarmEngine->popupOn = CBPopWin->Checked();
  };
  auto escape = [this](TObject *, WORD &key, TShiftState) {
    if (key == VK_ESCAPE) Hide();
  };
  BaseGrid->OnKeyDown = escape;
  CBSound->OnKeyDown = escape;
  CBPopWin->OnKeyDown = escape;

  // The columns add up to 33 * w + 98: five of 4 * w + 10, one of 5 * w + 10, one of 8 * w + 10
  // and the 28 for the state. That leaves 20 pixels to spare; with w = 12 the columns take 494 of
  // 514. A changed column width needs this sum changed as well.
  const int width = 33 * w + 118;
  SetClientSize(width, 300);
  BaseGrid->SetBounds(0, ToolBar1->Height(), width, 300 - ToolBar1->Height() - 30);
  CBSound->SetBounds(8, 276, 150, 20);
  CBPopWin->SetBounds(170, 276, 170, 20);

  pickInstrument = [this](STKPTR &chosen) {
    TSelStockDlg picker(this, 0, 3);
    if (!picker.Pick()) return false;
    chosen = picker.chosen;
    return true;
  };
  editCondition = [this](AlarmData &edited) { return RunAlarmCondition(this, edited); };
  DoCreate();
  RefreshList();
}

void TAlartfm::RefreshList() {
  const int n = AlarmEngine ? AlarmEngine->items.GetCount() : 0;
  BaseGrid->SetRowCount(n > 0 ? n + 1 : 2);
  for (int c = 0; c < 8; ++c) BaseGrid->SetCells(c, 1, "");
  for (int i = 0; i < n; ++i) {
    const AlarmData &a = AlarmEngine->items.GetData()[i];
    const int decimals = AlarmPriceDecimals(a.stock);
    const int r = i + 1;
    BaseGrid->SetCells(0, r, StockCode(a.stock));
    BaseGrid->SetCells(1, r, StockName(a.stock));
    BaseGrid->SetCells(2, r, AlarmThresholdText(a.priceHigh, decimals));
    BaseGrid->SetCells(3, r, AlarmThresholdText(a.priceLow, decimals));
    BaseGrid->SetCells(4, r, AlarmThresholdText(a.tradeSize, -1));
    BaseGrid->SetCells(5, r, AlarmThresholdText(a.volume, -1));
    BaseGrid->SetCells(6, r, AlarmThresholdText(a.amount, -1));
    // Column 7 holds a mark, not a text to read: one blank for an armed item, two for a fired one,
    // and nothing at all in the placeholder row. DrawCell compares the cell with these and draws
    // the disc, so both places must agree.
    BaseGrid->SetCells(7, r, a.state == 0 ? " " : "  ");
  }
  BaseGrid->Invalidate();
}

void TAlartfm::DrawCell(int col, int row, const TRect &rect) {
  if (row < 1) return;
  if (row == 1 && (!AlarmEngine || AlarmEngine->items.IsEmpty())) return DrawBlankRow(BaseGrid, rect);
  TCanvas *canvas = BaseGrid->Canvas();
  if (col != 7) return;
  const std::string cell = BaseGrid->Cells(col, row);
  if (cell.empty()) return;
  canvas->Brush()->SetColor(clWindow);
  canvas->FillRect(rect);
  ImageList1->Draw(canvas, rect.Left + 5, rect.Top + 1, cell == " " ? 1 : 0);
}

void TAlartfm::PostRefreshSubscription() { PostRefresh(); }

void TAlartfm::AddClick(TObject *) {
  if (!AlarmEngine) return;
  if (AlarmEngine->items.GetCount() >= kAlarmMaxItems) {
    Box(this, "报警项目个数已达到上限，无法添加。  ", "错误", MB_OK | MB_ICONERROR);
    return;
  }
  STKPTR chosen;
  if (!pickInstrument || !pickInstrument(chosen)) return;
  AlarmData item = NewAlarmItem(chosen);
  if (!editCondition || !editCondition(item)) return;
  // The item enters the engine's list only here, so leaving either dialog early changes nothing. A
  // negative result means that it was not added, and then neither the grid nor the subscription is
  // refreshed.
  if (AlarmEngine->AddAlarm(item) < 0) return;
  RefreshList();
  PostRefreshSubscription();
}

void TAlartfm::ChangeClick(TObject *) {
  if (!AlarmEngine) return;
  const int r = BaseGrid->Row();
  // Row r stands for index r - 1. Row 0 is the header, and with an empty list row 1 is the blank
  // one; both fail this test.
  if (r < 1 || r > AlarmEngine->items.GetCount()) return;
  AlarmData copy = AlarmEngine->items.GetAt(r - 1);
  // While the dialog is open the item is absent from the engine's list and copy is what is left of
  // it, so each path below has to add it back. A return put in between would lose the alarm.
  AlarmEngine->RemoveAlarm(r - 1);
  RefreshList();
  AlarmData edited = copy;
  if (editCondition && editCondition(edited)) {
    copy = edited;
    // An edited item starts armed again: state 0 and a cleared firing time keep it off the fired
    // list. After a cancel copy still has its old state, so a fired item stays fired.
    copy.state = 0;
    std::memset(&copy.firedAt, 0, sizeof copy.firedAt);
  }
  // OK or not, the item comes back at the end of the list.
  AlarmEngine->items.Add(copy);
  AlarmEngine->ListChanged();
  RefreshList();
  // The selection follows the item to its new last row. With five items, changing row 2 removes
  // index 1 and adds the item back as index 4, so row 5 is selected.
  BaseGrid->SetRow(AlarmEngine->items.GetCount());
}

void TAlartfm::DeleteClick(TObject *) {
  if (!AlarmEngine) return;
  const int r = BaseGrid->Row();
  if (r < 1 || r > AlarmEngine->items.GetCount()) return;
  char question[64];
  std::snprintf(question, sizeof question, "删除 %s ？  ", StockName(AlarmEngine->items.GetAt(r - 1).stock).c_str());
  if (Box(this, question, "确认", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  AlarmEngine->RemoveAlarm(r - 1);
  RefreshList();
  PostRefreshSubscription();
}

void TAlartfm::ClearClick(TObject *) {
  if (!AlarmEngine || AlarmEngine->items.IsEmpty()) return;
  if (Box(this, "删除全部项目？  ", "确认", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  AlarmEngine->items.RemoveAll();
  RefreshList();
  PostRefreshSubscription();
}

void TAlartfm::RecordClick(TObject *) { ShowAlarmWindow(); }

void TAlartfm::ToolBarItemClick(TObject *) {
  ToolBarItem->Checked = !ToolBarItem->Checked;
  ToolBar1->SetVisible(ToolBarItem->Checked);
}

// ---- TAlarmWin ---------------------------------------------------------------------------

TAlarmWin::TAlarmWin(TComponent *owner) : TForm(owner) {
  SetCaption("预警系统");
  Position = poOwnerFormCenter;  // without an owner: the screen's centre
  SetBorderStyle(bsSingle);
  SetFormStyle(fsStayOnTop);
  OnClose = [](TObject *, TCloseAction &action) { action = caHide; };
  AlarmGrid = new TStringGrid(this);
  AlarmGrid->SetParent(this);
  AlarmGrid->SetColCount(4);
  AlarmGrid->SetFixedCols(0);
  AlarmGrid->SetFixedRows(1);
  AlarmGrid->SetRowCount(2);
  AlarmGrid->SetOptions(AlarmGrid->Options() | goRowSelect);
  // The list holds the fired items only: none fired, its row is blank.
  AlarmGrid->OnDrawCell = [this](TObject *, int, int r, TRect rect, TGridDrawState) {
    if (r == 1 && rowStocks.IsEmpty()) DrawBlankRow(AlarmGrid, rect);
  };
  static const char *const kHeader[4] = {"商品名称", "报警时间", "当前价格", "报警原因"};
  for (int c = 0; c < 4; ++c) AlarmGrid->SetCells(c, 0, kHeader[c]);
  AlarmGrid->Handle();
  TCanvas *canvas = AlarmGrid->Canvas();
  const int widths[4] = {canvas->TextWidth("商品代码"), canvas->TextWidth("0000-00-00 00:00"),
                         canvas->TextWidth("00000.00"), canvas->TextWidth("超过价格上限")};
  const int extra[4] = {10, 30, 20, 10};
  int total = 0;
  for (int c = 0; c < 4; ++c) {
    AlarmGrid->SetColWidths(c, widths[c] + extra[c]);
    total += widths[c];
  }
  AlarmGrid->SetDefaultRowHeight(canvas->TextHeight("商") + 4);
  const int width = total + 100;
  SetClientSize(width, 260);
  AlarmGrid->SetBounds(0, 0, width, 180);
  // The blanks end the first line: the label is no wider than the first
  // sentence with them, so the second starts at "除非" whatever the font.
  static const char kHintFirstLine[] = "提示: 已经报警过的项目，不会继续报警。          ";
  Label1 = MakeLabel(this, (std::string(kHintFirstLine) + "除非再次对其进行设置。").c_str(), 8, 186, width - 16);
  // The label's own font is selected into the screen's device context, or the text would be
  // measured in the default one. The length leaves out the terminating zero, and the old font goes
  // back in before the release.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Label1->Font()->Handle());
  SIZE first{};
  GetTextExtentPoint32A(dc, kHintFirstLine, int(sizeof kHintFirstLine - 1), &first);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  Label1->SetWidth(std::min(width - 16, int(first.cx) + 1));
  Label1->SetHeight(34);
  Label1->WordWrap = true;
  // Four buttons and five gaps of 8 fill the width: at 440 each button is 100 wide, the left edges
  // are 8, 116, 224 and 332, and the last one ends at 432.
  const int bw = (width - 40) / 4;
  XPButton1 = Place<TXPButton>(this, 8, 226, bw, 25, "查看走势");
  XPButton2 = Place<TXPButton>(this, 16 + bw, 226, bw, 25, "设置");
  XPButton3 = Place<TXPButton>(this, 24 + 2 * bw, 226, bw, 25, "关闭");
  XPButton4 = Place<TXPButton>(this, 32 + 3 * bw, 226, bw, 25, "中止声音");
  XPButton1->OnClick = [this](TObject *s) { XPButton1Click(s); };
  XPButton2->OnClick = [this](TObject *s) { XPButton2Click(s); };
  XPButton3->OnClick = [this](TObject *) { Hide(); };
  // Escape closes the window wherever its keyboard is, as "关闭" does.
  XPButton3->Cancel = true;
  XPButton4->OnClick = [this](TObject *s) { XPButton4Click(s); };
  DoCreate();
  RefreshList();
}

void TAlarmWin::RefreshList() {
  // rowStocks is emptied first and grows by one for each row written, so grid row r belongs to its
  // index r - 1. XPButton1Click depends on that match, so a row must not be written without its
  // Add.
  rowStocks.RemoveAll();
  AlarmGrid->SetRowCount(2);
  for (int c = 0; c < 4; ++c) AlarmGrid->SetCells(c, 1, "");
  const int n = AlarmEngine ? AlarmEngine->items.GetCount() : 0;
  // Runs from the end of the engine's list, so the items added last come first. The order is by
  // place in the list, not by firing time.
  for (int i = n - 1; i >= 0; --i) {
    const AlarmData &a = AlarmEngine->items.GetData()[i];
    if (a.state == 0) continue;
    const int r = rowStocks.GetCount() + 1;
    if (r + 1 > AlarmGrid->RowCount()) AlarmGrid->SetRowCount(r + 1);
    AlarmGrid->SetCells(0, r, StockName(a.stock));
    AlarmGrid->SetCells(1, r, AlarmFiredText(a));
    const STKINFO *info = GetStockInfo(a.stock);
    const TMarketData *market = MarketAt(a.stock.market);
    std::string price;
    // The price is the quote at the time of this refresh, not the one that set off the alarm. The
    // index is checked against the loaded count before m_quotes is read, and a stock that fails
    // the check gets an empty cell. A stored 1234 with a divisor of 100 and two decimals shows
    // 12.34.
    if (info && market && a.stock.stock < market->m_loadedCount)
      price = AlarmThresholdText(float(double(market->m_quotes[a.stock.stock].last) / info->PriceDivisor()),
                                 info->decimals);
    AlarmGrid->SetCells(2, r, price);
    AlarmGrid->SetCells(3, r, AlarmReasonText(a.state));
    rowStocks.Add(a.stock);
  }
  AlarmGrid->Invalidate();
}

void TAlarmWin::XPButton1Click(TObject *) {
  const int r = AlarmGrid->Row();
  if (r < 1 || r > rowStocks.GetCount()) return;
  const STKPTR stock = rowStocks.GetAt(r - 1);
  // The stock was noted at the last refresh; if it has no name-table entry now, nothing is opened
  // and the window stays up.
  if (!GetStockInfo(stock)) return;
  if (MainFrame) MainFrame->ShowIntradayChart(stock);
  Hide();
}

void TAlarmWin::XPButton2Click(TObject *) {
  Hide();
  if (MainFrame) MainFrame->S1Click(nullptr);
  else ShowAlarmSettings();
}

void TAlarmWin::XPButton4Click(TObject *) {
  if (AlarmEngine) AlarmEngine->StopSounds();
}

// ---- The windows made once ---------------------------------------------------------------

void ShowAlarmSettings() {
  // A new form has already filled its grid in the constructor. The RefreshList below is for a form
  // made earlier, whose rows may be older than the engine's list.
  if (!AlarmSettingsForm) AlarmSettingsForm = new TAlartfm(MainFrame);
  AlarmSettingsForm->Show();
  AlarmSettingsForm->RefreshList();
}

void ShowAlarmWindow() {
  if (AlarmWindow) AlarmWindow->RefreshList();
  else AlarmWindow = new TAlarmWin(nullptr);
  AlarmWindow->Show();
}

// Deleting a null pointer does nothing, so a window that was never opened needs no test. Clearing
// the pointers makes a later Show function build a new window instead of using a freed one.
void FreeAlarmWindows() {
  delete AlarmSettingsForm;
  AlarmSettingsForm = nullptr;
  delete AlarmWindow;
  AlarmWindow = nullptr;
}
