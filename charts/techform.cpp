// The K-line view: construction and settings, layout, the window procedure,
// painting from the off-screen bitmap, hover tooltips, closing.
#include "charts/techform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "charts/drawline.h"
#include "charts/zonestatdlg.h"
#include "core/chartgfx.h"
#include "core/etooltip.h"
#include "formula/kvindexlib.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/rights.h"
#include "market/utildata.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "views/mvmain.h"
#include "views/viewdisplay.h"
#include "views/viewhost.h"

namespace {

std::string ClrFontFile() { return std::string(UserDataPath) + "clrfont.INI"; }

// The fallback is returned when the file or the key is missing, so a new user directory works
// without the INI.
int ReadParameter(const char *key, int fallback) {
  return int(GetPrivateProfileIntA("PARAMETER", key, fallback, ClrFontFile().c_str()));
}

// The three formulas bound to a login right.
bool NeedsRight(const char *name) {
  return strcasecmp(name, "JZBD") == 0 || strcasecmp(name, "JZGZ") == 0 || strcasecmp(name, "JZSP") == 0;
}
bool HasFormulaRight() { return (UserRights[2] & 8) != 0; }

// Copies at most 15 bytes into a zeroed field, so the name is always terminated and no old bytes
// remain behind it. That matters because names are stored as whole 16-byte blocks.
void SetName16(char (&field)[16], const char *text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, sizeof field - 1);
}

// Indexed by a line's type, so the order is fixed. ShowHoverTip lets only types 1 to 27 reach it.
const char *const kLineToolNames[28] = {
    "",         "两点直线", "两点线段", "平行线",   "正弦线",   "黄金分割线", "百分比线", "圆弧",
    "股票箱",   "甘氏线",   "费波拉契周期线", "周期线", "速阻线", "线性回归带", "线性回归通道", "文字",
    "上箭头",   "下箭头",   "",         "",         "右下箭头", "左下箭头",   "右上箭头", "左上箭头",
    "横线",     "竖线",     "上45度",   "下45度"};

}  // namespace

// One instance serves every K-line view: the first view built fills it from the INI, and
// ApplyFonts reads all but reverseSub again.
KLineSettings &KLineChartSettings() {
  static KLineSettings settings;
  return settings;
}

// ---- Construction --------------------------------------------------------------------------

TTechForm::TTechForm(TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                     EArray<VIEW_ATTR_13> *history, PaneNode *node)
    : TDrawView(page, record, viewData, history, node) {
  m_attr.viewType = VIEW_TYPE_KLINE;
  // Both handlers stay empty until InitView installs them, so no paint or resize of this class
  // runs on a view that is still being built.
  OnResize = nullptr;
  OnPaint = nullptr;
  OnClose = [this](TObject *s, TCloseAction &a) { FormClose(s, a); };

  const HINSTANCE program = GetModuleHandleA(nullptr);
  // The position in this array is the value of cursorMode, which WM_SETCURSOR clamps to 0..8.
  cursors[0] = LoadCursorA(nullptr, IDC_ARROW);
  cursors[1] = LoadCursorA(program, "IDC_CROSS");
  cursors[2] = LoadCursorA(program, "IDC_HAND");
  cursors[3] = LoadCursorA(program, "IDC_HAND2");
  cursors[4] = LoadCursorA(nullptr, IDC_SIZENS);
  cursors[5] = LoadCursorA(program, "IDC_RUBBER");
  cursors[6] = LoadCursorA(program, "IDC_DRAG");
  cursors[7] = LoadCursorA(nullptr, IDC_SIZEWE);
  cursors[8] = LoadCursorA(nullptr, IDC_ICON);

  // A stored level outside the tables never reaches them.
  zoomLevel = std::clamp(ReadParameter("ZoomLevel", 16), 0, kKLineMaxZoom);
  KLineSettings &s = KLineChartSettings();
  // A mode of -1 means that no view has read the settings yet.
  if (s.kLineMode == -1) {
    s.reverseSub = ReadParameter("ReverseSub", 1) != 0 ? 1 : 0;
    s.kLineMode = ReadParameter("KLineMode", 0);
    s.maOnK = ReadParameter("MaOnK", 1);
    s.antiAlias = ReadParameter("AntiAlias", 1);
  }
  // -1 stands for no fixed first bar: FirstVisibleBar then works it out from the end of the
  // series.
  firstBar = -1;

  // Has to come before the code below, which reads the width of Panel2 and checks the items N18
  // and N19, all created here.
  BuildTechComponents();

  // A pane whose data holds no K-line windows (it never showed a K-line)
  // takes the record's: [UI] MainGraph and SubGraph for a new K-line.
  if ((m_viewData->windowCount == 0 || !m_viewData->formulas[0][0]) && m_attr.windowCount > 0 &&
      m_attr.formulas[0][0]) {
    m_viewData->windowCount = std::min<uint32_t>(m_attr.windowCount, kKLineMaxWindows);
    for (int i = 0; i < kKLineMaxWindows; ++i) std::memcpy(m_viewData->formulas[i], m_attr.formulas[i], 16);
  }
  const MVCDATA_12 &data = *m_viewData;
  // The view data holds six windows at most.
  windowCount = std::clamp<uint32_t>(data.windowCount, 1, kKLineMaxWindows);
  for (int i = 0; i < kKLineMaxWindows; ++i) {
    std::memcpy(windowNames[i], data.formulas[i], 16);
    // The stored block may lack a terminator, and the name is used as a C string from here on.
    windowNames[i][15] = 0;
  }
  // The bottom window starts as the active one: with three windows this is 2, with a single window
  // 0.
  activeWindow = windowCount > 1 ? windowCount - 1 : 0;
  BuildWindows(data);
  if (s.maOnK && strcasecmp(windowNames[0], "K") == 0) ApplyIndicator("MA", false);
  RestoreOverlays(data);

  // Panel2 is built 60 pixels wide, so the price scale takes 61.
  scaleWidth = Panel2->Width() + 1;
  const int n = int(windowCount);
  if (n >= 2 && n <= 6) {
    // A first ratio of zero means that no heights were stored. Only the shares above the last
    // window are read and the last takes the rest, so the sum stays 1: stored 0.5 and 0.25 for
    // three windows leave 0.25.
    if (data.heightRatios[0] != 0.0f) {
      double sum = 0;
      for (int i = 0; i < n - 1; ++i) sum += heights[i] = double(data.heightRatios[i]);
      heights[n - 1] = 1.0 - sum;
    } else {
      KLineDefaultShares(n, heights);
      double sum = 0;
      for (int i = 0; i < n - 1; ++i) sum += heights[i];
      heights[n - 1] = 1.0 - sum;
    }
  } else {
    heights[0] = 1.0;
  }
  // Ordered by window count. The clamp above keeps n within 1..6, so counts[n - 1] is always a
  // valid entry.
  TMenuItem *counts[6] = {N7, N8, N9, N10, N18, N19};
  for (TMenuItem *m : counts) m->Checked = false;
  counts[n - 1]->Checked = true;
  std::copy(std::begin(heights), std::end(heights), savedHeights);
  if ((m_attr.flags & 2) && !DrawGrid1->Visible()) {
    if (DrawGrid1->RowCount() < int(barCount) + 1) DrawGrid1->SetRowCount(int(barCount) + 1);
    DrawGrid1->Show();
  }

  ApplyFonts();
  UpdateMenuCaptions();
}

TTechForm::~TTechForm() {
  // CloseTech returns at once if FormClose has already run, so a bitmap created since then is
  // freed below. The compose bitmap is freed only here.
  CloseTech();
  if (dib.m_hBitmap) {
    DeleteObject(dib.m_hBitmap);
    dib.m_hBitmap = nullptr;
  }
  if (composeWork_) DeleteObject(composeWork_);
}

void TTechForm::BuildTechComponents() {
  Panel2 = new TPanel(this);
  Panel2->SetParent(this);
  Panel2->SetBounds(0, 0, 60, kBarPanelTop + 8 * kBarPanelPitch + 1);
  Panel2->Hide();
  // Captions Label2 .. Label10, each with its value (Label12 .. Label20)
  // under it; the bar's date (Label11) heads the panel.
  static const char *const kCaptions[] = {"涨    跌", "幅    度", "收    盘", "开    盘", "最    高",
                                          "最    低", "成 交 量", "成交金额", "结    算"};
  // Caption k takes its text from kCaptions[k - 2], so the array must keep the order of the
  // labels.
  for (int k = 2; k <= 10; ++k) {
    auto *label = new TLabel(Panel2);
    label->SetParent(Panel2);
    label->SetCaption(kCaptions[k - 2]);
    label->SetBounds(2, kBarPanelTop + (k - 2) * kBarPanelPitch, 56, 14);
    PanelLabels[k] = label;
  }
  for (int k = 11; k <= 20; ++k) {
    auto *label = new TLabel(Panel2);
    label->SetParent(Panel2);
    label->SetCaption("------");
    // Value k belongs to caption k - 10 and sits 16 pixels under it: Label12 uses row 0, the row
    // of Label2. Label11 has no caption and goes to the top.
    label->SetBounds(2, k == 11 ? 4 : kBarPanelTop + (k - 12) * kBarPanelPitch + 16, 56, 14);
    PanelLabels[k] = label;
  }

  // Creates an item owned by the form and appends it to the parent, so the order of the calls is
  // the order of the menu.
  auto item = [this](TMenuItem *parent, const char *caption, TNotifyEvent click = nullptr) {
    auto *it = new TMenuItem(this);
    it->Caption = caption;
    it->OnClick = std::move(click);
    parent->Add(it);
    return it;
  };
  TMenuItem *root = PopupMenu1->Items();
  // Periods, by their code in Tag.
  N1 = new TMenuItem(this);
  N1->Caption = "变换周期(&C)";
  // Inserted at the index of N2, which puts the period menu directly before it.
  root->Insert(N2->MenuIndex(), N1);
  static const struct {
    int code;
    const char *caption;
  } kPeriods[] = {{1, "1分钟       1"},  {2, "3分钟"},         {4, "5分钟       2"}, {5, "15分钟      3"},
                  {6, "30分钟      4"},  {7, "60分钟      5"}, {13, "120分钟"},      {14, "240分钟"},
                  {3, "任意分      M"},  {8, "日线        6"}, {9, "周线        7"}, {10, "月线        8"},
                  {11, "季线        9"}, {12, "任意天      D"}};
  for (const auto &p : kPeriods) {
    TMenuItem *m = item(N1, p.caption, [this](TObject *s) { SetPeriod(int(static_cast<TMenuItem *>(s)->Tag)); });
    m->Tag = p.code;
    m->RadioItem = true;
    m->GroupIndex = 2;
    // Indexed by period code, not by menu position: code 3 comes after code 14 in the menu but is
    // still PeriodItems[3].
    PeriodItems[p.code] = m;
  }
  // Window counts.
  N18 = item(N6, "五图组合(&5)");
  N19 = item(N6, "六图组合(&6)");
  int tag = 1;
  for (TMenuItem *m : {N7, N8, N9, N10, N18, N19}) {
    // The tags run from 1 to 6 and equal the number of windows, which lets all six items share
    // N7Click.
    m->Tag = tag++;
    m->RadioItem = true;
    m->GroupIndex = 1;
    m->OnClick = [this](TObject *s) { N7Click(s); };
  }
  // Ex-rights.
  NWeight = item(root, "除权状态(&W)");
  N25 = item(NWeight, "不除权(&R)", [this](TObject *s) { N25Click(s); });
  N27 = item(NWeight, "前复权      Ctrl+V", [this](TObject *s) { N25Click(s); });
  N28 = item(NWeight, "后复权      Ctrl+B", [this](TObject *s) { N25Click(s); });
  tag = 0;
  // One handler serves the three items, so the tag (0, 1 or 2 in this order) is what tells them
  // apart. Sharing a group makes checking one uncheck the others.
  for (TMenuItem *m : {N25, N27, N28}) {
    m->Tag = tag++;
    m->RadioItem = true;
    m->GroupIndex = 3;
  }
  N25->Checked = true;
  // Formula commands.
  N3->Caption = "指标参数(&P)";
  N3->Enabled = true;
  N3->OnClick = [this](TObject *s) { N3Click(s); };
  C1 = item(Nanaly, "主图坐标(&C)");
  V1 = item(C1, "数值坐标(&V)");
  P1 = item(C1, "百分比坐标(&P)");
  L1 = item(C1, "对数坐标(&L)");
  V1->Checked = true;
  N36 = item(Nanaly, "坐标反转(&I)");
  N37 = item(N36, "启用");
  N39 = item(N36, "不启用");
  N39->Checked = true;
  EraseIdx = item(Nanaly, "删除指标(&D)", [this](TObject *s) { EraseIdxClick(s); });
  R3 = item(Nanaly, "参考线(&R)", [this](TObject *s) { R3Click(s); });
  N30 = item(Nanaly, "指标管理      Ctrl+F", [this](TObject *s) { N30Click(s); });
  N5->OnClick = [this](TObject *s) { TechN5Click(s); };

  PopupMenu2 = new TPopupMenu(this);
  PopupMenu2->AutoPopup = false;
  D2 = item(PopupMenu2->Items(), "删除指标(&D)", [this](TObject *s) { EraseIdxClick(s); });
  P2 = item(PopupMenu2->Items(), "指标参数(&P)", [this](TObject *s) { N3Click(s); });
  F1 = item(PopupMenu2->Items(), "修改公式(&F)", [this](TObject *s) { F1Click(s); });
  BuildInteractionMenus();
}

void TTechForm::BuildWindows(const MVCDATA_12 &data) {
  // Market 255 in the first overlay slot marks the absence of overlaid stocks. Only then are the
  // stored main-chart indicators restored, as StoreChartData writes them only when there are no
  // overlays.
  const bool noOverlay = data.overlays[0].market == 255;
  for (uint32_t i = 0; i < windowCount; ++i) {
    windows[i] = new CKvIndex();
    const char *fallback = i == 0 ? "K" : "VOL";
    // The name itself is replaced, not just the formula, so StoreChartData later saves the
    // fallback and not the restricted formula.
    if (NeedsRight(windowNames[i]) && !HasFormulaRight()) SetName16(windowNames[i], fallback);
    if (!KvIndexManager().CopyIndex(windowNames[i], windows[i])) {
      SetName16(windowNames[i], fallback);
      // When even the fallback cannot be copied, the window keeps its empty CKvIndex, so
      // windows[i] is still not null.
      if (!KvIndexManager().CopyIndex(windowNames[i], windows[i])) continue;
    }
    windows[i]->LoadParamValues(m_attr.period);
    if (i == 0) {
      windows[0]->refLineCount = 0;
      if (noOverlay) {
        CKvIndex *tail = windows[0];
        // The list ends at the first empty name, so the stored names have to be packed without
        // gaps.
        for (int k = 0; k < kMaxOverlays && data.overlayFormulas[k][0]; ++k) {
          char name[16];
          std::memcpy(name, data.overlayFormulas[k], 16);
          name[15] = 0;
          auto *f = new CKvIndex();
          // A formula that cannot be found is dropped without touching the tail, and the names
          // after it are still tried.
          if (!KvIndexManager().CopyIndex(name, f)) {
            delete f;
            continue;
          }
          f->LoadParamValues(m_attr.period);
          // Appending at the tail keeps the stored order, which StoreChartData walks again when it
          // saves the chain.
          tail->next = f;
          tail = f;
        }
      }
    }
    windows[i]->AssignChainLineColours(3);
  }
}

// ---- Pane operations -----------------------------------------------------------------------

void TTechForm::InitView() {
  TDrawView::InitView();
  // The base class has just run, so the handler is cleared again: no resize may lay out the chart
  // before the series is loaded.
  OnResize = nullptr;
  OnPaint = [this](TObject *s) { FormPaint(s); };
  // Paints at once, before the loading below. FormPaint returns early as long as there is no
  // bitmap.
  Update();
  LoadWeights();
  Subscribe(0, true);
  // The series has to be in place before the indicators are calculated from it, and both before
  // FormResize draws the chart.
  LoadSeries(true, true, 0);
  LoadInfoMarkers(true);
  RecalcIndicators(nullptr, false);
  OnResize = [this](TObject *s) { FormResize(s); };
  // From now on ApplyFonts may call FormResize. The call made by the constructor comes too early
  // for that.
  resizeInstalled_ = true;
  FormResize(this);
  DrawQuotePanel();
  // Input handlers are installed last, so no key or mouse event reaches a chart that is only half
  // loaded.
  OnKeyDown = [this](TObject *s, WORD &k, TShiftState sh) { FormKeyDown(s, k, sh); };
  OnKeyUp = [this](TObject *s, WORD &k, TShiftState sh) { FormKeyUp(s, k, sh); };
  OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseDown(s, b, sh, x, y); };
  OnMouseMove = [this](TObject *s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
  OnMouseUp = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseUp(s, b, sh, x, y); };
}

void TTechForm::ApplyFonts() {
  KLineSettings &s = KLineChartSettings();
  // Read again from the INI so that changed settings take effect, and passed on to the index
  // drawing before anything is redrawn below.
  s.kLineMode = ReadParameter("KLineMode", 0);
  s.maOnK = ReadParameter("MaOnK", 1);
  s.antiAlias = ReadParameter("AntiAlias", 1);
  SetIndexKLineMode(s.kLineMode);
  SetIndexAntiAlias(s.antiAlias);
  TDrawView::ApplyFonts();
  crossLabelFont_.Release();
  legendFont_.Release();
  if (Panel2) {
    Panel2->Font()->SetColor(TColor(ViewColor(31)));
    Panel2->SetColor(TColor(ViewColor(1)));
    // The values are drawn in the inverse of the background: black 0x000000 gives white 0xFFFFFF.
    for (int k = 11; k <= 20; ++k)
      if (PanelLabels[k]) PanelLabels[k]->Font()->SetColor(TColor(ViewColor(1) ^ 0xFFFFFF));
  }
  for (uint32_t i = 0; i < windowCount; ++i)
    if (windows[i]) windows[i]->AssignChainLineColours(3);
  AssignOverlayColours();
  if (resizeInstalled_) FormResize(this);
  UpdateScreen(true);
}

void TTechForm::AssignOverlayColours() {
  if (SpreadAnalysis()) return;
  // k counts every overlay, including those without an indicator, so a stock's colour depends only
  // on its place in the list.
  int k = 0;
  for (COverlappedStock *n = overlays; n; n = n->next, ++k) {
    if (!n->indicator) continue;
    for (auto &v : n->indicator->variables) {
      if (!v) continue;
      v->flags |= kVariableHasColor;
      // The variable now holds a finished colour, so the flag that marks a slot number has to go.
      v->flags &= ~kVariableColorSlot;
      // Uses the view colours 5 to 11 in turn. The eighth overlay (k = 7) gets colour 5 again.
      v->color = ViewColor(5 + k % 7);
    }
  }
}

void TTechForm::CollectStocks(EArray<STKMS> *stocks) {
  auto add = [stocks](STKPTR s) {
    const STKINFO *info = GetStockInfo(s);
    // Stocks that are unknown or that the user has no right to are left out without notice, and
    // the list stops growing at 256 entries.
    if (!info || stocks->GetCount() >= 256 || !HasMarketRight(s.market, info->kind)) return;
    // The whole list is searched, so a stock already in it when the call began is not added twice
    // either. On an empty list the loop does not run.
    for (int32_t i = stocks->GetCount(); i-- > 0;) {
      const STKMS e = stocks->GetAt(i);
      if (e.market == s.market && e.stock == s.stock) return;
    }
    stocks->Add(STKMS{s.market, s.stock});
  };
  add(m_attr.stock);
  for (COverlappedStock *n = overlays; n; n = n->next) add(n->stock);
}

void TTechForm::StepKey(WORD key, TShiftState shift) { FormKeyDown(this, key, shift); }

void TTechForm::StoreChartData(MVCDATA_12 *data) {
  if (!data) return;
  TDrawView::StoreChartData(data);
  data->windowCount = windowCount;
  for (int i = 0; i < kKLineMaxWindows; ++i) std::memcpy(data->formulas[i], windowNames[i], 16);
  StoreOverlays(data);
  // The main-chart indicators, unless overlays own the main window.
  if (!overlays) {
    // Cleared first, so a chain shorter than the one stored before leaves no old names behind.
    // BuildWindows relies on the first empty name as the end.
    std::memset(data->overlayFormulas, 0, sizeof data->overlayFormulas);
    int k = 0;
    for (CKvIndex *f = windows[0] ? windows[0]->next : nullptr; f && k < kMaxOverlays; f = f->next)
      std::memcpy(data->overlayFormulas[k++], f->name, 16);
  }
  // The last window's share is not stored, since the constructor derives it: three windows fill
  // entries 0 and 1 and zero the other three.
  for (int i = 0; i < 5; ++i) data->heightRatios[i] = i + 1 < int(windowCount) ? float(heights[i]) : 0.0f;
  if (windowCount < 2) data->heightRatios[0] = 0.0f;
}

const char *TTechForm::LineWindowFormula(int window) const {
  // Covers a window number out of range as well as an empty slot; callers have to expect null.
  if (window < 0 || window >= int(windowCount) || !windows[window]) return nullptr;
  return windows[window]->name;
}

// ---- Geometry ------------------------------------------------------------------------------

int TTechForm::ScaleLeft() const {
  const uint32_t f = m_attr.displayFlags;
  // Bit 0x20 removes the scale and wins over 0x40, which moves it to the right side. At most one
  // of ScaleLeft and ScaleRight is therefore nonzero.
  return (f & 0x20) || (f & 0x40) ? 0 : scaleWidth;
}
int TTechForm::ScaleRight() const {
  const uint32_t f = m_attr.displayFlags;
  return !(f & 0x20) && (f & 0x40) ? scaleWidth : 0;
}
int TTechForm::PlotWidth() const {
  return chartRect.right - chartRect.left - ((m_attr.displayFlags & 0x20) ? 0 : scaleWidth);
}

uint32_t TTechForm::FirstVisibleBar() const {
  if (firstBar != -1) return uint32_t(firstBar);
  // Without a fixed first bar, the newest bars fill 93% of the plot and leave room at the right. A
  // plot 1000 wide with a pitch of 8 gives 116 bars, so 500 positions start at 384. The lower
  // bound of 0 matters when the pane is narrower than the scale, because a negative value must not
  // be converted to unsigned.
  const uint32_t n = uint32_t(std::max(0.0, double(PlotWidth()) * 0.93 / KLinePitch(zoomLevel)));
  return timeCount > n ? timeCount - n : 0;
}

uint32_t TTechForm::VisibleBarCount() const {
  const uint32_t n = uint32_t(std::max(0.0, double(PlotWidth()) / KLinePitch(zoomLevel)));
  const uint32_t first = FirstVisibleBar();
  // A fixed first bar may lie beyond the end of the series. The test keeps the unsigned
  // subtraction from wrapping, and the count becomes 0.
  const uint32_t left = timeCount > first ? timeCount - first : 0;
  return std::min(n, left);
}

int TTechForm::BarCentre(uint32_t i) const {
  const double w = KLineBarWidth(zoomLevel), g = KLineBarGap(zoomLevel);
  // The difference is signed, so bars before the first visible one get positions to its left. With
  // a width of 6, a gap of 2 and first bar 100, bar 103 has its centre 3 * 8 + 2 + 3 = 29 pixels
  // into the plot.
  return chartRect.left + ScaleLeft() +
         int((double(int64_t(i) - int64_t(FirstVisibleBar()))) * (w + g) + g + w / 2);
}

int32_t TTechForm::BarOfPosition(int64_t i) const {
  // A position on the time axis is not an index into bars, so the bar is looked up by its time.
  // Positions outside the axis, or a missing axis, give -1.
  if (i < 0 || uint64_t(i) >= timeCount || !barTimes) return -1;
  return FindBarByTime(bars, int(barCount), barTimes[i]);
}

bool TTechForm::WindowInverted(int i) const {
  // The main window follows the menu item alone; the windows below it also need the shared
  // reverseSub setting.
  return N37->Checked && (i == 0 || KLineChartSettings().reverseSub);
}

bool TTechForm::PointInPlotSpan(int x, int y) const {
  // The bounds leave out the scale, the heading at the top and the strip at the bottom: a chart
  // from 0 to 400 accepts y from 18 to 383.
  return x >= chartRect.left + ScaleLeft() && x < chartRect.right - ScaleRight() &&
         y > chartRect.top + 17 && y < chartRect.bottom - 16 && y >= chartRect.top + 18;
}

// ---- Drawn lines ---------------------------------------------------------------------------

void TTechForm::MapLoadedLine(TLine *line, int window) {
  // A line whose window no longer exists keeps its old mapping.
  if (!line || window < 0 || window >= int(windowCount)) return;
  RECT plot = windowRects[window];
  // These margins must match the ones ShowHoverTip uses to turn y into a value (17 at the top, 3
  // at the bottom), otherwise the tip and the line disagree.
  plot.top += 17;
  plot.left += ScaleLeft();
  plot.right -= ScaleRight();
  plot.bottom -= 3;
  line->SetMapping(window, m_attr.stock, barTimes, timeCount, bars, barCount, int(FirstVisibleBar()),
                   int(VisibleBarCount()), plot, windowRanges[window][0], windowRanges[window][1],
                   KLineBarWidth(zoomLevel), KLineBarGap(zoomLevel));
}

// A mapping is a snapshot of the bars, the zoom, the rectangles and the value ranges, so it has to
// be renewed when one of these changes.
void TTechForm::RefreshLineMappings() {
  for (uint32_t i = 0; i < lineCount; ++i)
    if (lines[i]) MapLoadedLine(lines[i], lines[i]->map.window);
}

void TTechForm::SetLuoliShown(bool shown) {
  luoliShown = shown ? 1 : 0;
  UpdateScreen(true);
}

void TTechForm::SetLineToolItemChecked(bool checked) {
  if (NLine) NLine->Checked = checked;
}

void TTechForm::DeleteAllLines() {
  for (TLine *&l : lines) {
    delete l;
    l = nullptr;
  }
  lineCount = 0;
  editLine = 0;
  lineEditState = 0;
  // Saved after the array has been emptied, so the stored set is cleared too and the lines do not
  // come back with the next load.
  SaveLines();
  UpdateScreen(true);
}

// Closes the gaps in place and keeps the order: lines of windows 0, 1, 0 become two lines when
// window 1 is removed. Unlike DeleteAllLines it neither saves nor repaints, which is left to the
// caller.
void TTechForm::DeleteWindowLines(int window) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < lineCount; ++i) {
    if (lines[i] && lines[i]->map.window == window) {
      delete lines[i];
    } else {
      lines[kept++] = lines[i];
    }
  }
  // The slots behind the kept lines still hold old pointers, either deleted or moved forward.
  // Clearing them prevents a second delete in CloseTech, which walks the whole array.
  for (uint32_t i = kept; i < lineCount; ++i) lines[i] = nullptr;
  lineCount = editLine = kept;
}

void TTechForm::SaveLines() { TLineFileStore().SaveLines(*this); }
void TTechForm::LoadLines() { TLineFileStore().LoadLines(*this); }
void TTechForm::LoadRefLines() { TLineFileStore().LoadRefLines(*this); }
void TTechForm::SaveRefLines() { TLineFileStore().SaveRefLines(*this); }

// ---- Layout --------------------------------------------------------------------------------

void TTechForm::LayoutRects() {
  const int clientWidth = ClientWidth(), clientHeight = ClientHeight();
  const int available = clientWidth - (Panel1->Visible() ? Panel1->Width() : 0);
  // Only a panel docked on the left shifts the chart: a client width of 1000 with a panel of 200
  // gives 200..1000 on the left and 0..800 on the right.
  const int left = Panel1->Visible() && Panel1->Align() == alLeft ? Panel1->Width() : 0;
  chartRect = RECT{left, 0, available + left, clientHeight};
  KLineLayoutWindows(chartRect, heights, int(windowCount), windowRects);
}

void TTechForm::FitBitmap() {
  HDC dc = GetDC(Handle());
  // Sized by the right and bottom edges, not by the chart's width, so a point has the same
  // coordinates in the bitmap and in the window. ComposeTo copies without any offset because of
  // this.
  dib.Create(dc, chartRect.right, chartRect.bottom);
  ReleaseDC(Handle(), dc);
  Panel2->SetLeft((m_attr.displayFlags & 0x40) ? chartRect.right - scaleWidth + 1 : chartRect.left + 1);
  Panel2->SetTop(chartRect.top + 18 + 17);
}

void TTechForm::FormResize(TObject *sender) {
  // The base class goes first, so the panel's width read below is the one it leaves behind.
  TDrawView::FormResize(sender);
  const int available = ClientWidth() - (Panel1->Visible() ? Panel1->Width() : 0);
  if (available == chartRect.right - chartRect.left && ClientHeight() == chartRect.bottom - chartRect.top &&
      dib.m_hBitmap) {
    Repaint();
    return;
  }
  LayoutRects();
  FitBitmap();
  Repaint();
}

void TTechForm::Repaint() {
  DrawChart();
  UpdateScreen(true);
}

// ---- Painting from the bitmap ---------------------------------------------------------------

void TTechForm::ComposeTo(HDC target, bool drawTransients, const std::vector<RECT> *area) {
  const int w = chartRect.right, h = chartRect.bottom;
  HDC source = CreateCompatibleDC(target);
  HGDIOBJ oldSource = SelectObject(source, dib.m_hBitmap);
  // Lines, labels and the cross are drawn on this second bitmap. The chart bitmap stays free of
  // them, and the screen receives each finished part in one copy, without flicker.
  HDC work = CreateCompatibleDC(target);
  // The work bitmap is kept from one paint to the next and replaced only when the size changes.
  // The minimum of 1 avoids asking for a bitmap with no area.
  if (!composeWork_ || composeWidth_ != std::max(w, 1) || composeHeight_ != std::max(h, 1)) {
    if (composeWork_) DeleteObject(composeWork_);
    composeWidth_ = std::max(w, 1);
    composeHeight_ = std::max(h, 1);
    composeWork_ = CreateCompatibleBitmap(target, composeWidth_, composeHeight_);
  }
  HGDIOBJ oldWork = SelectObject(work, composeWork_);
  // The parts composed: the whole chart, or the given rectangles within it.
  std::vector<RECT> parts;
  if (area) {
    for (const RECT &r : *area) {
      RECT part;
      // Rectangles that miss the chart are dropped here, so the copies below never leave it.
      if (IntersectRect(&part, &r, &chartRect)) parts.push_back(part);
    }
  } else {
    parts.push_back(chartRect);
  }
  for (const RECT &p : parts)
    BitBlt(work, p.left, p.top, p.right - p.left, p.bottom - p.top, source, p.left, p.top, SRCCOPY);
  SelectObject(source, oldSource);
  DeleteDC(source);
  if (area) {
    HRGN region = KLineRegionOf(parts);
    // Keeps the drawing that follows inside the parts just refreshed. SelectClipRgn works on a
    // copy, so the region can be deleted right away.
    SelectClipRgn(work, region);
    DeleteObject(region);
  }

  // Window 0 never gets a frame, so a chart with a single window shows none.
  if (activeWindow != 0 && activeWindow < windowCount) {
    const RECT &r = windowRects[activeWindow];
    // Starts with no width, and FrameRect then draws nothing. It becomes visible only when there
    // is a scale to put it around.
    RECT frame{r.left, r.top + 1, r.left, r.bottom};
    if (!(m_attr.displayFlags & 0x20)) {
      if (m_attr.displayFlags & 0x40) frame = RECT{r.right - scaleWidth + 1, r.top + 1, r.right - 1, r.bottom};
      else frame = RECT{r.left, r.top + 1, r.left + scaleWidth, r.bottom};
    }
    HBRUSH brush = CreateSolidBrush(ViewColor(15));
    FrameRect(work, &frame, brush);
    DeleteObject(brush);
  }
  for (uint32_t i = 0; i < lineCount; ++i) {
    if (!lines[i]) continue;
    // Only a placed line is recalculated before drawing; one still being edited is drawn as it
    // stands.
    if (lines[i]->state == kLinePlaced) lines[i]->UpdateAndDraw(work, lines[i]->showHandles);
    else lines[i]->Draw(work, false);
  }
  if (drawTransients) {
    // The labels follow the mouse, so a redraw puts them back only while it
    // is over the chart: leaving for a page border, a menu or a dialog does
    // not always reach the chart as a mouse-leave.
    if (PointInPlotSpan(dragX, dragY) && MouseOverChart()) DrawCrossLabels(false, work);
    else if (!area) crossLabels[0] = crossLabels[1] = RECT{};
    DrawCrossLines(work);
    DrawRubberBand(work);
    DrawLuoliAid(work);
    DrawLoadProgress(work);
  }
  if (area) SelectClipRgn(work, nullptr);
  for (const RECT &p : parts)
    BitBlt(target, p.left, p.top, p.right - p.left, p.bottom - p.top, work, p.left, p.top, SRCCOPY);
  // The kept bitmap has to leave this context before the context is deleted, because the next
  // paint selects it into a new one.
  SelectObject(work, oldWork);
  DeleteDC(work);
}

void TTechForm::FormPaint(TObject *) {
  if (!dib.m_hBitmap) return;
  if (PaintFlags & kPaintRebuild) {
    // Cleared before drawing, so a rebuild requested while DrawChart runs is kept for the next
    // paint.
    PaintFlags &= ~kPaintRebuild;
    DrawChart();
  }
  ComposeTo(Canvas()->Handle(), true);
}

// ---- Window procedure ----------------------------------------------------------------------

void TTechForm::WndProc(TMessage &m) {
  // A case that ends in break also passes the message on to the base class at the bottom; one that
  // returns keeps it here.
  switch (m.Msg) {
    case WM_SETCURSOR:
      // WParam names the window under the pointer. Messages for child windows go to the base
      // class, so the chart's cursor is not forced on them.
      if (reinterpret_cast<HWND>(m.WParam) == Handle()) {
        SetCursor(cursors[std::clamp(cursorMode, 0, 8)]);
        m.Result = 1;
        return;
      }
      break;
    case WM_MOUSEHOVER:
      if (hoverTracking) {
        // Windows reports a requested hover once and then stops tracking, so the flag is used up
        // here.
        hoverTracking = 0;
        ShowHoverTip(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      }
      m.Result = 0;
      return;
    case WM_MOUSELEAVE:
      if (leaveTracking) {
        cursorMode = 0;
        if (tipX != -1) {
          if (EToolTip *tip = MainFrameHost()->SharedToolTip()) tip->Hide();
          tipX = tipY = -1;
        }
        leaveTracking = 0;
        // The mouse position is forgotten before the labels are handled, while dragX and dragY are
        // reset only after DrawCrossLines has run.
        mouseX = mouseY = -1;
        HDC dc = GetDC(Handle());
        DrawCrossLabels(true, dc);
        if (crossHair) {
          DrawCrossLines(dc);
          dragX = dragY = -1;
        }
        ReleaseDC(Handle(), dc);
      }
      m.Result = 0;
      return;
    case WM_INDEX_CHANGED:
      // WParam is a pointer to the name, so the sender has to keep the text alive until this
      // returns.
      if (m.WParam) OnIndexChanged(reinterpret_cast<const char *>(m.WParam));
      return;
    case WM_INDEX_PARAM_CHANGED:
      OnIndexParamChanged(m.WParam, m.LParam);
      return;
    case WM_VIEW_TOGGLE_INFO:
      TechN5Click(nullptr);
      break;
    case WM_VIEW_PERIOD_MENU:
      ShowPeriodMenu(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      return;
    case WM_ZONE_STAT_RANGE: {
      // The range's bar times come as values, from a dialog that is still
      // open; a range queued after it closed is dropped.
      if (!TZoneStatDlg::OpenFor(this)) return;
      // An unfinished rubber band is ended first, so that it does not remain alongside the new
      // range.
      if (rubberBand) {
        HDC dc = GetDC(Handle());
        if (rubberShown) DrawRubberBand(dc);
        ReleaseDC(Handle(), dc);
        rubberBand = rubberShown = 0;
      }
      // The values are copied into the view and the range pointers aimed at these copies, so the
      // range does not depend on the dialog's memory.
      zoneTimes[0] = uint32_t(m.WParam);
      zoneTimes[1] = uint32_t(m.LParam);
      zoneStart = &zoneTimes[0];
      zoneEnd = &zoneTimes[1];
      DrawChart();
      UpdateScreen(true);
      UpdateBarPanel();
      break;
    }
    case WM_AGENT_UPDATE:
      AgentUpdate(m.WParam, int32_t(m.LParam));
      return;
    default:
      break;
  }
  TDrawView::WndProc(m);
}

// ---- Hover tooltips --------------------------------------------------------------------------

void TTechForm::ShowHoverTip(int x, int y) {
  char text[1024] = {};
  bool shown = false;
  const double pitch = KLinePitch(zoomLevel);
  const int s = ScaleLeft();
  if (timeCount > 0 && barTimes) {
    // Column under the mouse: 20 pixels into the plot at a pitch of 8 is the third visible bar,
    // offset 2. A point over the left scale counts as the first.
    const uint32_t c = FirstVisibleBar() + (x < chartRect.left + s ? 0 : uint32_t(double(x - chartRect.left - s) / pitch));
    if (c < timeCount) {
      // Allows about three pixels on each side for thin bars: a pitch of 1 includes three
      // neighbours each way, a pitch of 8 none.
      const uint32_t o = uint32_t(3.0 / pitch);
      const uint32_t first = c > o ? c - o : 0;
      // The last column is bounded by the time axis as well as the bars.
      const uint32_t last = std::min<uint64_t>({uint64_t(c) + o, uint64_t(timeCount) - 1,
                                                barCount ? uint64_t(barCount) - 1 : 0});
      uint32_t from, to = barTimes[last];
      if (KLineDayPeriod(m_attr.period)) {
        // The range begins the day after the previous bar, so events on days without a bar are
        // found at the next one: after a Friday bar, the Monday bar covers Saturday to Monday.
        from = first > 0 ? PackedNextDay(barTimes[first - 1] & kPackedDateMask) : barTimes[0] & kPackedDateMask;
        // The hour sits above the six bits of the minute, so this makes the range run to 23:59 of
        // the last day.
        to = (to & kPackedDateMask) | (23u << 6) | 59u;
      } else {
        from = barTimes[first > 0 ? first - 1 : 0];
        if (first > 0) {
          // Within a day the range begins one minute after the previous bar, carrying over as
          // needed: 10:59 becomes 11:00, and 23:59 becomes the next day. A time with impossible
          // fields is left as it is.
          const unsigned mo = PackedMonth(from), d = PackedDay(from), h = PackedHour(from), mi = PackedMinute(from);
          if (mo >= 1 && mo <= 12 && d != 0 && h <= 23 && mi <= 59) {
            if (mi < 59) from += 1;
            else if (h < 23) from = (from & ~0x7FFu) | ((h + 1) << 6);
            else from = PackedNextDay(from & kPackedDateMask);
          }
        }
      }
      const RECT &w0 = windowRects[0];
      // Two narrow strips of the main window answer here: six pixels at the bottom for the rights
      // entries, and eight near the top for the information markers.
      if (y > w0.bottom - 9 && y <= w0.bottom - 3) {
        shown = stockInfo && WeightText(weights, weightCount, from, to, stockInfo->PriceDivisor(),
                                        stockInfo->decimals, text, sizeof text);
      } else if (y >= w0.top + 15 && y < w0.top + 23) {
        // Marker dates are compared as plain decimal numbers: year 2024, month 3, day 5 gives
        // 20240305.
        auto number = [](uint32_t t) { return PackedYear(t) * 10000 + PackedMonth(t) * 100 + PackedDay(t); };
        shown = InfoMarkerText(infoIndex, infoIndexCount, number(from), number(to), text, sizeof text);
      }
    }
  }
  // Markers take precedence over lines, and no line tip appears while a line is being edited. The
  // first line hit ends the search.
  if (!shown && lineEditState == 0) {
    for (uint32_t i = 0; i < lineCount && !shown; ++i) {
      TLine *l = lines[i];
      // The type is checked before it is used as an index into kLineToolNames; a negative HitTest
      // means a miss.
      if (!l || l->type < 1 || l->type > 27 || l->HitTest(POINT{x, y}) < 0) continue;
      const RECT &w0 = windowRects[0];
      const double lo = windowRanges[0][0], hi = windowRanges[0][1];
      const int b = w0.bottom - 3;
      const int decimals = std::clamp(DecimalsNeeded(hi), 0, 4);
      // Linear between the bottom (lo) and the top (hi) of the plot: 25 pixels up in a plot of 100
      // with a range of 10 to 20 is 12.5. A plot without height gives lo instead of dividing by
      // zero.
      const double value = b - (w0.top + 17) != 0 ? lo + double(b - y) * (hi - lo) / double(b - (w0.top + 17)) : lo;
      char format[64];
      // This first pass only builds the format: the doubled percent signs become single, so two
      // decimals leave %s and %.2f for the second pass to fill.
      std::snprintf(format, sizeof format, "%%s（点击右键修改属性）\r\n%%.%if", decimals);
      std::snprintf(text, sizeof text, format, kLineToolNames[l->type], value);
      shown = true;
    }
  }
  EToolTip *tip = MainFrameHost()->SharedToolTip();
  if (shown && tip) {
    SIZE size{};
    tip->Measure(&size, text);
    tipX = x;
    tipY = y;
    POINT p{x, y + 21};
    ::ClientToScreen(Handle(), &p);
    HWND frame = MainFrameHost()->MainWindow();
    RECT fr{};
    if (frame) GetWindowRect(frame, &fr);
    // A tip that would pass the bottom of the frame moves above the pointer. As p.y is already y +
    // 21, taking off the height and 22 puts its lower edge one pixel above the mouse.
    if (frame && p.y + size.cy > fr.bottom) p.y = std::max<LONG>(p.y - size.cy - 22, 0);
    if (frame && p.x + size.cx > fr.right) p.x = std::max<LONG>(p.x - size.cx, 0);
    // The comparisons above are in screen coordinates, while the tip is placed relative to the
    // frame, so the conversion has to come last.
    if (frame) ::ScreenToClient(frame, &p);
    tip->Show(p, text, frame);
    return;
  }
  if (shown) {
    tipX = x;
    tipY = y;
    return;
  }
  // The tooltip is shared, so it is hidden only if this view has a tip recorded; -1 means it has
  // none.
  if (tipX != -1) {
    if (tip) tip->Hide();
    tipX = tipY = -1;
  }
}

// ---- Closing -------------------------------------------------------------------------------

void TTechForm::FormClose(TObject *sender, TCloseAction &action) {
  // Runs before the base class closes the view, while the window that the data agents were
  // acquired for can still be passed on.
  CloseTech();
  TDrawView::FormClose(sender, action);
  action = caFree;
}

void TTechForm::CloseTech() {
  // Both FormClose and the destructor come here, and only the first call may release anything.
  if (techClosed_) return;
  techClosed_ = true;
  if (EToolTip *tip = MainFrameHost()->SharedToolTip()) tip->Hide();
  // A clipped cursor applies to the whole desktop, so closing in the middle of a drag would leave
  // the mouse confined.
  if (splitDrag || rubberBand) ClipCursorToRect(nullptr);
  // Reading Handle without this test could create a new window during destruction.
  HWND window = HandleAllocated() ? Handle() : nullptr;
  if (overlays) {
    // The agents are released while the list still exists, since they are reached through its
    // nodes.
    COverlappedStock::ReleaseAgents(overlays, window);
    delete overlays;
    overlays = nullptr;
  }
  if (barAgent != -1) ReleaseDataAgent(barAgent, window);
  barAgent = -1;
  for (CKvIndex *&w : windows) {
    delete w;
    w = nullptr;
  }
  // Pointers and counts are reset together, so geometry calls made after closing see an empty
  // series: BarOfPosition returns -1 and VisibleBarCount returns 0.
  Free(barTimes);
  barTimes = nullptr;
  timeCount = timeCapacity = 0;
  Free(bars);
  bars = nullptr;
  barCount = 0;
  Free(infoIndex);
  infoIndex = nullptr;
  infoIndexCount = 0;
  Free(weights);
  weights = nullptr;
  weightCount = weightCapacity = 0;
  if (labelScratch_) DeleteObject(labelScratch_);
  labelScratch_ = nullptr;
  crossLabelFont_.Release();
  legendFont_.Release();
  for (TLine *&l : lines) {
    delete l;
    l = nullptr;
  }
  lineCount = 0;
  if (dib.m_hBitmap) {
    DeleteObject(dib.m_hBitmap);
    dib.m_hBitmap = nullptr;
    // The pixel memory belongs to the bitmap and goes with it, so the pointer to it is cleared as
    // well.
    dib.m_pBits = nullptr;
  }
}

// ---- Registration --------------------------------------------------------------------------

namespace {
TMultiViewChild *MakeKLine(TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                           EArray<VIEW_ATTR_13> *history, PaneNode *node, int) {
  // Works on a local copy, so forcing the view type does not alter the caller's record. Without a
  // record the K-line defaults are used.
  VIEW_ATTR_13 r{};
  if (record) r = *record;
  else InitViewAttr(VIEW_TYPE_KLINE, &r);
  r.viewType = VIEW_TYPE_KLINE;
  return new TTechForm(page, &r, viewData, history, node);
}
}  // namespace

void TTechForm::TradeMarksChanged() {
  // The marks have to be loaded before DrawChart, which renders the bitmap that the screen is then
  // updated from.
  LoadTradeMarks();
  DrawChart();
  UpdateScreen(true);
}

void RegisterKLineView() { RegisterViewClass(VIEW_TYPE_KLINE, MakeKLine); }

void PostToFrame(UINT message) {
  // Posted, not sent, so the call returns before the frame has acted on it. Without a main window
  // the message is dropped.
  if (HWND frame = MainFrameHost()->MainWindow()) PostMessageA(frame, message, 0, 0);
}
