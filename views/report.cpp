/*
 * Shows the instruments of one block as a grid with block tabs. The constructor copies the pane's
 * data and builds the controls; InitView then loads the tabs, selects the instrument and asks for
 * a sort. Quotes enter through Notify, which notes rows and posts one message, and ShowNotedRows
 * paints them; Timer1 repaints rows whose flash has ended. Sort answers arrive in WndProc and
 * count only when they carry the current requestCounter_. Grid row 0 is the header, so grid row r
 * shows row r - 1 of core_. StoreViewState copies the state back to the pane.
 */
#include "views/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/emap.h"
#include "market/answer.h"
#include "market/blocks.h"
#include "market/dataio5.h"
#include "market/reqbuild.h"
#include "market/rights.h"
#include "market/utildata.h"
#include "platform/fileapi.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "classlib/printer.h"
#include "platform/profile.h"
#include "platform/clock.h"
#include "platform/winuser.h"
#include "views/colschemes.h"
#include "views/dragdrop.h"
#include "views/mvmain.h"
#include "views/openrecord.h"
#include "views/viewdisplay.h"
#include "views/report_internal.h"
#include "views/viewhost.h"

using namespace report_detail;

// The static local is one flag for the whole program, not one per report. The vertical bar's
// handler sets it while the thumb is dragged, and DrawGrid1TopLeftChanged then posts no refresh
// for the rows passing by.
uint8_t &TReport::ScrollBarTracking() {
  static uint8_t tracking = 0;
  return tracking;
}

void RegisterReportView() {
  RegisterViewClass(VIEW_TYPE_REPORT,
                    [](TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                       EArray<VIEW_ATTR_13> *history, PaneNode *node, int) -> TMultiViewChild * {
                      return new TReport(page, record, viewData, history, node);
                    });
}

// ---- Construction -----------------------------------------------------------------

TReport::TReport(TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                 EArray<VIEW_ATTR_13> *history, PaneNode *node)
    : TChildView(page, viewData, history, node) {
  if (record)
    m_attr = *record;
  else
    InitViewAttr(VIEW_TYPE_REPORT, &m_attr);
  m_attr.viewType = VIEW_TYPE_REPORT;
  m_attr.stock = STKPTR(m_attr.stock.market, 0, m_attr.stock.stock);

  // The pane's view data names the tabs and the columns.
  const MVCDATA_12 &d = *m_viewData;
  // Clipping before the cast to int keeps a huge stored count from turning negative, and tabIds_
  // from being indexed past its end.
  tabCount_ = int(std::min<uint32_t>(d.tabCount, kReportMaxTabs));
  std::memcpy(tabIds_, d.tabIds, sizeof tabIds_);
  m_attr.tabCount = tabCount_;
  std::memcpy(m_attr.tabIds, d.tabIds, sizeof m_attr.tabIds);
  m_attr.currentBlock = d.currentBlock;
  bool known = false;
  for (int i = 0; i < tabCount_; ++i) known |= tabIds_[i] == d.currentBlock;
  if (!known && tabCount_ > 0) m_attr.currentBlock = tabIds_[0];
  core_.columnCount = int(std::min<uint32_t>(d.columnCount, kReportMaxColumns));
  for (int i = 0; i < core_.columnCount; ++i) core_.columns[i] = d.columns[i];
  core_.sortColumn = int(d.scheme16);
  m_attr.fixedColumns = d.scheme12;

  // A tab shows the instrument: the current block, another tab, or its market's block.
  const STKPTR stock = m_attr.stock;
  if (!stock.IsNone() && !BlockHolds(FindBlockById(int(m_attr.currentBlock)), stock)) {
    int found = -1;
    for (int i = 0; i < tabCount_ && found < 0; ++i)
      if (BlockHolds(FindBlockById(tabIds_[i]), stock)) found = i;
    if (found >= 0) {
      m_attr.currentBlock = tabIds_[found];
    } else if (FindBlockById(stock.market)) {
      // With the tab table full, the market's block takes the place of the last tab. tabIds_ alone
      // changes here; InitView copies it to m_attr.
      if (tabCount_ >= kReportMaxTabs) tabCount_ = kReportMaxTabs - 1;
      tabIds_[tabCount_++] = uint16_t(stock.market);
      m_attr.currentBlock = stock.market;
    }
  }

  const uint8_t *ids = d.columns;
  LoadColumnSchemes(SchemeFallback{int(d.columnCount), ids, int(d.scheme12)});
  invert_ = GetPrivateProfileIntA("Parameter", "InvertDisplay", 0, "..\\CFG\\SETTING.INI");
  gridLines_ = ViewDisplay().gridLines;
  BuildControls();
  BuildPopup();

  // ApplyFonts can reach LayoutColumns, which takes the sort column from the scheme. The pane's
  // own choice is put back afterwards if one of the shown columns has it.
  const int sort = core_.sortColumn;
  ApplyFonts();
  for (int i = 0; i < core_.columnCount; ++i)
    if (core_.columns[i] == sort) core_.sortColumn = sort;
  core_.direction = 1;
  requestCounter_ = 0;
  UpdateMenuCaptions();
}

// The controls are owned by this object and go after this body has run, so the timer and the cell
// drawing, which call back into members, are cut off here first. The drop target is revoked while
// the grid's handle can still be named.
TReport::~TReport() {
  if (dropTarget_) {
    RevokeDragDrop(DrawGrid1->Handle());
    dropTarget_->Release();
  }
  if (Timer1) Timer1->SetEnabled(false);
  if (DrawGrid1) DrawGrid1->OnDrawCell = nullptr;
}

// Builds the layout from the edges inwards: the vertical bar's panel at the right, the tool panel
// with tabs and horizontal bar at the bottom, and the grid in the space left. The handlers that
// capture this read the members when they run.
void TReport::BuildControls() {
  Panel2 = new TPanel(this);
  Panel2->SetParent(this);
  Panel2->SetAlign(alRight);
  Panel2->SetWidth(17);
  Panel2->SetBevelOuter(bvNone);
  Panel3 = new TPanel(Panel2);
  Panel3->SetParent(Panel2);
  Panel3->SetAlign(alTop);
  Panel3->SetHeight(15);
  Panel3->SetBevelOuter(bvNone);
  ScrollBar2 = new TScrollBar(Panel2);
  ScrollBar2->SetKind(sbVertical);
  ScrollBar2->SetParent(Panel2);
  ScrollBar2->SetAlign(alClient);
  ScrollBar2->OnScroll = [this](TObject *, TScrollCode code, int &pos) {
    const int v = VisibleRows(), h = std::max(metrics_.RowHeight(), 1);
    const int g = DrawGrid1->RowCount();
    int top = DrawGrid1->TopRow();
    switch (code) {
      case scLineUp: top = std::max(top - 1, 1); break;
      case scLineDown: top = std::min(top + 1, std::max(g - v, 1)); break;
      case scPageUp: top = std::max(top - v, 1); break;
      case scPageDown: top = std::min(top + v, std::max(core_.rowCount - v + 1, 1)); break;
      case scPosition:
      // The bar counts pixels, so a position is rounded to the nearest row: with h = 20, position
      // 50 gives (50 + 10) / 20 + 1 = 4, and position 45 gives 3.
      case scTrack: top = std::min((pos + h / 2) / h + 1, std::max(g - 1, 1)); break;
      default: return;
    }
    // Set before SetTopRow, since that call can fire DrawGrid1TopLeftChanged, which reads the
    // flag.
    ScrollBarTracking() = code == scTrack ? 1 : 0;
    DrawGrid1->SetTopRow(top);
    if (code != scTrack) {
      // Outside a drag, pos is rewritten to the exact pixel of the row reached, which snaps the
      // thumb to it.
      pos = (DrawGrid1->TopRow() - 1) * h;
      if (DrawGrid1->HandleAllocated()) DrawGrid1->SetFocus();
      PostRefresh();
    }
  };

  ToolPanel = new TPanel(this);
  ToolPanel->SetParent(this);
  ToolPanel->SetAlign(alBottom);
  ToolPanel->SetHeight(22);
  ToolPanel->SetBevelOuter(bvNone);
  Panel1 = new TPanel(ToolPanel);
  Panel1->SetParent(ToolPanel);
  Panel1->SetAlign(alRight);
  Panel1->SetWidth(60);
  Panel1->SetBevelOuter(bvNone);
  ScrollBar1 = new TScrollBar(Panel1);
  ScrollBar1->SetParent(Panel1);
  ScrollBar1->SetAlign(alClient);
  ScrollBar1->OnScroll = [this](TObject *, TScrollCode code, int &pos) {
    const int fixed = DrawGrid1->FixedCols();
    int left = DrawGrid1->LeftCol();
    switch (code) {
      case scLineUp:
      case scPageUp:
        if (left > fixed) --left;
        break;
      case scLineDown:
      case scPageDown:
        if (DrawGrid1->LeftCol() + DrawGrid1->VisibleColCount() - fixed < DrawGrid1->ColCount()) ++left;
        break;
      case scPosition:
      case scTrack: {
        int x = 0;
        for (int c = fixed; c < DrawGrid1->ColCount(); ++c) {
          // Picks the first column whose middle lies past pos: with widths of 80, position 30
          // keeps the first scrollable column and 50 takes the second. Past the last middle, left
          // stays as it was.
          if (x + DrawGrid1->ColWidths(c) / 2 > pos) {
            left = c;
            break;
          }
          x += DrawGrid1->ColWidths(c);
        }
        break;
      }
      default: return;
    }
    DrawGrid1->SetLeftCol(left);
    if (code != scTrack) UpdateHorzScrollBar();
  };
  Tabs = new TKivoTabSet(ToolPanel);
  Tabs->SetParent(ToolPanel);
  Tabs->SetAlign(alClient);
  Tabs->OnDrawBackGround = [](TObject *, HDC dc, RECT *rect) { DrawReportTabsBackground(dc, *rect); };
  Tabs->OnDrawItem = [](TObject *, HDC dc, RECT *rect, const std::string &caption, bool selected, bool hot) {
    DrawReportTabItem(dc, *rect, caption, selected, hot);
  };
  Tabs->OnLButtonDown = [this](TObject *, int32_t index, int32_t offset) { TabsLButtonDown(index, offset); };

  DrawGrid1 = new TMsgDrawGrid(this);
  DrawGrid1->SetParent(this);
  DrawGrid1->SetAlign(alClient);
  DrawGrid1->SetColor(TColor(0));
  DrawGrid1->SetDefaultColWidth(80);
  DrawGrid1->SetDefaultRowHeight(20);
  DrawGrid1->DefaultDrawing = false;
  DrawGrid1->SetFixedCols(0);
  DrawGrid1->SetFixedRows(1);
  // A grid needs a row beyond its fixed one, so an empty list still has 2; SelectAfterReload and
  // InitView keep the same minimum.
  DrawGrid1->SetRowCount(2);
  DrawGrid1->SetGridLineWidth(0);
  DrawGrid1->SetOptions(goColSizing | goColMoving | goThumbTracking);
  // MoveSelection sets detached_ while it changes row and heights; painting then would show
  // half-made states.
  DrawGrid1->OnDrawCell = [this](TObject *, int col, int row, TRect rect, TGridDrawState) {
    if (!detached_) PaintCell(col, row, rect);
  };
  DrawGrid1->OnKeyDown = [this](TObject *, WORD &key, TShiftState shift) { DrawGrid1KeyDown(key, shift); };
  DrawGrid1->OnKeyDown2 = [this](TObject *, WPARAM key, bool *handled) { DrawGrid1KeyDown2(key, handled); };
  DrawGrid1->OnKeyUp2 = [this](TObject *, WPARAM key, bool *handled) { DrawGrid1KeyUp2(key, handled); };
  DrawGrid1->OnLButtonDown = [this](TObject *, int32_t x, int32_t y, bool *h) { DrawGrid1LButtonDown(x, y, h); };
  DrawGrid1->OnLButtonUp = [this](TObject *, int32_t x, int32_t y, bool *h) { DrawGrid1LButtonUp(x, y, h); };
  DrawGrid1->OnRButtonDown = [this](TObject *, int32_t x, int32_t y, bool *h) { DrawGrid1RButtonDown(x, y, h); };
  DrawGrid1->OnMouseMove = [this](TObject *, TShiftState shift, int x, int y) { DrawGrid1MouseMove(shift, x, y); };
  DrawGrid1->OnDblClick = [this](TObject *) { DrawGrid1DblClick(); };
  DrawGrid1->OnColumnMoved = [this](TObject *, int from, int to) { DrawGrid1ColumnMoved(from, to); };
  DrawGrid1->OnTopLeftChanged = [this](TObject *) { DrawGrid1TopLeftChanged(); };

  Timer1 = new TTimer(this);
  Timer1->SetInterval(100);
  Timer1->OnTimer = [this](TObject *) { Timer1Timer(); };
}

void TReport::BuildPopup() {
  PopupMenu1 = new TPopupMenu(this);
  auto item = [this](TMenuItem *parent, const char *caption, std::function<void()> click) {
    auto *i = new TMenuItem(PopupMenu1);
    i->Caption = caption;
    if (click) i->OnClick = [click](TObject *) { click(); };
    (parent ? parent : PopupMenu1->Items())->Add(i);
    return i;
  };
  TMenuItem *p1 = item(nullptr, "变换画面(&P)", nullptr);
  // The returned lambda copies message and this, because it runs long after post and its locals
  // are gone.
  auto post = [this](UINT message) {
    return [this, message] { PostToPage(message); };
  };
  item(p1, "闪电图(&T)", post(WM_MVM_SHOW_TICK));
  item(p1, "分时图(&M)", post(WM_MVM_SHOW_MINUTE));
  item(p1, "K线图(&K)", post(WM_MVM_SHOW_KLINE));
  item(nullptr, "-", nullptr);
  N6 = item(nullptr, "新闻资讯      F9", post(WM_MVM_SHOW_NEWS));
  item(nullptr, "-", nullptr);
  N1 = item(nullptr, "添加板块      Ctrl+M", [this] { N1Click(); });
  N3 = item(nullptr, "关闭板块      Ctrl+C", [this] { N3Click(); });
  item(nullptr, "板块设置(&B)", [] {
    if (ViewServices().blockSettings) ViewServices().blockSettings();
  });
  item(nullptr, "-", nullptr);
  A1 = item(nullptr, "加入自选      Ctrl+Z", nullptr);
  N8 = item(nullptr, "加入预警(&A)", [this] { AddAlarm(); });
  N9 = item(nullptr, "删除(&D)", [this] { DeleteSelected(); });
  H1 = item(nullptr, "隐藏(&H)", [this] { HideSelected(); });
  H1->Visible = false;
  W1 = item(nullptr, "取消隐藏(&W)", [this] { Unhide(); });
  W1->Visible = false;
  item(nullptr, "-", nullptr);
  item(nullptr, "编辑栏目(&E)", [this] { N10Click(); });
  NSync = item(nullptr, "联动(&S)", [this] {
    m_linked = m_linked ? 0 : 1;
    if (!m_linked && ViewServices().uncheckLinkMenu) ViewServices().uncheckLinkMenu();
  });
  NSync->Visible = false;
  item(nullptr, "打印(&P)", [this] { Print(); });
  item(nullptr, "-", nullptr);
  item(nullptr, "属性(&O)", [this] { ShowOptions(); });
  PopupMenu1->OnPopup = [this](TObject *) { PopupMenu1Popup(); };
  DrawGrid1->PopupMenu = PopupMenu1;
  Tabs->PopupMenu = PopupMenu1;
}

// ---- Fonts and layout ----------------------------------------------------------------

void TReport::ApplyFonts() {
  // Order matters: the fonts are made first, then measured, and widths and heights follow from the
  // metrics. The factor stored in ViewDisplay() is the one SelectRow and UpdateVertScrollBar use
  // later.
  const TViewDisplay &d = ViewDisplay();
  fonts_.Make(std::clamp(m_attr.zoomStep, 1, 10), d.bsZoom2);
  HDC dc = GetDC(Handle());
  metrics_.Measure(dc, fonts_);
  ReleaseDC(Handle(), dc);
  ViewDisplay().selectedRowFactor = metrics_.SelectedRowFactor(d.bsZoom2);
  if (currentBlock_) LayoutColumns();
  UpdateHorzScrollBar();
  Panel3->SetColor(TColor(ViewColor(17)));
  DrawGrid1->SetColor(TColor(ViewColor(17)));
  DrawGrid1->SetFixedColor(TColor(ViewColor(34)));
  DrawGrid1->SetDefaultRowHeight(metrics_.RowHeight());
  if (DrawGrid1->Row() >= 1)
    DrawGrid1->SetRowHeights(DrawGrid1->Row(), int(metrics_.RowHeight() * ViewDisplay().selectedRowFactor));
  DrawGrid1->Invalidate();
  TMultiViewChild::ApplyFonts();
}

int TReport::SchemeIndex() const { return SchemeIndexForBlock(currentBlock_); }

// Takes ids, widths, sort column and fixed count from the scheme of the current block. It
// overwrites core_.sortColumn, so the constructor and InitView save theirs beforehand and restore
// it if the column is shown.
void TReport::LayoutColumns() {
  if (!ColumnSchemes) return;
  const int scheme = SchemeIndex();
  const int count = std::clamp(ColumnSchemes->count[scheme], 0, kReportMaxColumns);
  core_.columnCount = count;
  DrawGrid1->SetColCount(std::max(count, 1));
  for (int k = 0; k < count; ++k) {
    const int id = ColumnSchemes->ids[scheme][k];
    core_.columns[k] = id;
    DrawGrid1->SetColWidths(k, metrics_.ColumnWidth(scheme, id, ColumnSchemes->widths[scheme][k]));
  }
  core_.sortColumn = ColumnSchemes->sortColumn[scheme];
  // At least one column stays scrollable: with 5 columns, a stored fixed count of 9 becomes 4.
  const int fixed = std::clamp(ColumnSchemes->fixedCount[scheme], 0, std::max(count - 1, 0));
  m_attr.fixedColumns = uint32_t(fixed);
  DrawGrid1->SetFixedCols(fixed);
  DrawGrid1->SetDefaultRowHeight(metrics_.RowHeight());
}

// Gathers what the cells of one painting round depend on, so RepaintRow builds it once and not for
// each cell. It points into core_ and fonts_, so it has to be used up before they change.
ReportPaintState TReport::PaintState() {
  ReportPaintState s;
  s.core = &core_;
  s.block = currentBlock_;
  s.fonts = &fonts_;
  s.fixedColumns = DrawGrid1->FixedCols();
  s.selectedRow = DrawGrid1->Row();
  s.gridLines = gridLines_;
  s.invert = invert_ != 0;
  s.rowStyle = ViewDisplay().selectedRowStyle;
  s.bsZoom2 = ViewDisplay().bsZoom2;
  s.focused = DrawGrid1->HandleAllocated() && DrawGrid1->Focused();
  return s;
}

void TReport::PaintCell(int col, int row, const TRect &rect) {
  HDC dc = DrawGrid1->Canvas()->Handle();
  const RECT r = rect;
  DrawCell(dc, PaintState(), col, row, r, false);
}

// Draws one cell and remembers its look and place in shownCells_. With onlyChanged set, a cell
// whose digest and rectangle both equal the remembered ones is left alone; the rectangle counts
// because scrolling can move the same cell elsewhere. A full draw updates the memory too.
void TReport::DrawCell(HDC dc, const ReportPaintState &state, int col, int row, const RECT &rect, bool onlyChanged) {
  const ReportCellLook look = LookOfReportCell(state, col, row);
  const uint64_t digest = look.Digest();
  // Row and column share one key: row 3, column 2 gives 3 * 256 + 2 = 770. Columns from 256 up
  // would collide with lower ones, so they are drawn without being remembered.
  const uint32_t key = uint32_t(row) << 8 | uint32_t(col & 0xFF);
  // The selected row's frame reaches into the cell before: its row is drawn
  // whole, in order.
  onlyChanged = onlyChanged && !look.frame;
  if (onlyChanged && col < 256) {
    auto at = shownCells_.find(key);
    if (at != shownCells_.end() && at->second.look == digest && EqualRect(&at->second.rect, &rect)) return;
  }
  if (onlyChanged) {
    // A cell's fill reaches a pixel into the next one, which the next one
    // covers when the whole row is drawn: drawn alone, it keeps to itself.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    DrawReportCell(dc, look, rect);
    RestoreDC(dc, saved);
  } else {
    DrawReportCell(dc, look, rect);
  }
  if (col >= 256) return;
  // What scrolled away is forgotten now and then.
  if (shownCells_.size() >= 8192) shownCells_.clear();
  shownCells_[key] = ShownCell{rect, digest};
}

int TReport::VisibleRows() { return std::max(DrawGrid1->VisibleRowCount(), 1); }

void TReport::RepaintRow(int gridRow, bool onlyWhenVisible, bool onlyChanged) {
  if (gridRow < 1 || gridRow >= DrawGrid1->RowCount()) return;
  const int top = DrawGrid1->TopRow();
  // Row top + VisibleRows() is let through as well: it can be the partly visible one under the
  // last whole row.
  if (onlyWhenVisible && (gridRow < top || gridRow > top + VisibleRows())) return;
  if (!DrawGrid1->HandleAllocated()) return;
  HDC dc = DrawGrid1->Canvas()->Handle();
  const ReportPaintState state = PaintState();
  const int width = DrawGrid1->ClientWidth();
  for (int c = 0; c < DrawGrid1->ColCount(); ++c) {
    if (c >= DrawGrid1->FixedCols() && c < DrawGrid1->LeftCol()) continue;
    const TRect rect = DrawGrid1->CellRect(c, gridRow);
    if (rect.Width() <= 0 || rect.Height() <= 0) {
      // An empty rectangle from LeftCol on means the columns have run out of view, so the loop
      // ends; an empty fixed column is just skipped.
      if (c >= DrawGrid1->LeftCol()) break;
      continue;
    }
    const RECT r = rect;
    DrawCell(dc, state, c, gridRow, r, onlyChanged);
    if (rect.Right >= width) break;
  }
}

void TReport::RedrawFastChangeColumn() {
  int c = -1;
  for (int i = 0; i < core_.columnCount && c < 0; ++i)
    if (core_.columns[i] == kColFastChange) c = i;
  if (c < 0 || !DrawGrid1->HandleAllocated()) return;
  HDC dc = DrawGrid1->Canvas()->Handle();
  const ReportPaintState state = PaintState();
  const int top = DrawGrid1->TopRow();
  for (int r = top; r < DrawGrid1->RowCount() && r <= top + VisibleRows(); ++r) {
    const TRect rect = DrawGrid1->CellRect(c, r);
    if (rect.Width() <= 0) return;
    DrawCell(dc, state, c, r, RECT(rect), false);
  }
}

// ---- Rows and selection ------------------------------------------------------------

void TReport::PostRefresh() {
  if (HWND main = MainWindow()) PostMessageA(main, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
}

// Gives the old row its normal height before the new one gets the larger: with h = 20 and a factor
// of 1.5, 20 and 30. The old row is checked first, as the row count may have shrunk since; the new
// one is clamped to 1 and up, off the header.
void TReport::SelectRow(int gridRow) {
  const int old = DrawGrid1->Row();
  const int h = metrics_.RowHeight();
  if (old >= 1 && old < DrawGrid1->RowCount()) DrawGrid1->SetRowHeights(old, h);
  gridRow = std::clamp(gridRow, 1, std::max(DrawGrid1->RowCount() - 1, 1));
  DrawGrid1->SetRow(gridRow);
  DrawGrid1->SetRowHeights(gridRow, int(h * ViewDisplay().selectedRowFactor));
}

// Puts the row about a third down the view: with 100 rows, 30 visible and row 50, top is 50 - 10 =
// 40, with 71 as the limit. A stored keptTopRow from 20 to 40 wins instead, so a view that is
// shown again can keep its old scroll position.
void TReport::ScrollToThird(int gridRow) {
  const int v = VisibleRows();
  int top = 1;
  if (core_.rowCount > v) top = std::clamp(gridRow - v / 3, 1, core_.rowCount - v + 1);
  const int kept = m_attr.keptTopRow;
  if (kept >= std::max(1, gridRow - v) && kept <= top) top = kept;
  DrawGrid1->SetTopRow(top);
}

// A row without an instrument, as in an empty list, leaves m_attr.stock as it was. The order panel
// is told by the active view, and with onlyWhenChanged set, not for the same instrument again.
void TReport::SetCurrentFromSelection(bool orderPanel, bool onlyWhenChanged) {
  const STKPTR before = m_attr.stock;
  const STKPTR now = core_.RowStock(DrawGrid1->Row() - 1);
  if (!now.IsNone()) m_attr.stock = now;
  if (orderPanel && m_active && (!onlyWhenChanged || !SameStock(before, m_attr.stock)))
    MainFrameHost()->SetOrderContract(kNullStock, 1);
}

void TReport::SelectAfterReload() {
  // The row count comes first, because SelectRow clamps to it.
  DrawGrid1->SetRowCount(std::max(core_.rowCount + 1, 2));
  SelectShownStock();
}

void TReport::SelectShownStock() {
  // toTop works once: a sort by WM_REPORT_SORT_COLUMN sets it, and the next selection shows the
  // top of the list instead of following the instrument.
  if (toTop) {
    SelectRow(1);
    DrawGrid1->SetTopRow(1);
    toTop = false;
    return;
  }
  const int row = core_.FindRow(m_attr.stock.market, m_attr.stock.stock);
  if (row < 0) {
    SelectRow(1);
    DrawGrid1->SetTopRow(1);
  } else {
    SelectRow(row + 1);
    ScrollToThird(row + 1);
  }
}

// Holds painting and DrawGrid1TopLeftChanged back while row and heights change. If the top row
// stayed, the old and the new row are repainted; otherwise the grid is invalidated and the handler
// is called by hand, since it returned early while detached_ was set.
void TReport::MoveSelection(int gridRow, bool keepLeft) {
  const int top = DrawGrid1->TopRow();
  const int old = DrawGrid1->Row();
  const int left = DrawGrid1->LeftCol();
  detached_ = true;
  SelectRow(gridRow);
  if (keepLeft) DrawGrid1->SetLeftCol(left);
  detached_ = false;
  if (DrawGrid1->TopRow() == top) {
    RepaintRow(old, true);
    RepaintRow(DrawGrid1->Row(), true);
  } else {
    DrawGrid1->Invalidate();
    DrawGrid1TopLeftChanged();
  }
  const STKPTR now = core_.RowStock(DrawGrid1->Row() - 1);
  if (!now.IsNone()) m_attr.stock = now;
  if (m_active) MainFrameHost()->SetOrderContract(m_attr.stock.Word(), 1);
}

// ---- Notifications and messages ------------------------------------------------------

int TReport::Notify(int code, uint32_t stock, intptr_t first, intptr_t second) {
  switch (code) {
    // Here stock packs the market in the low byte and the code in the upper 16 bits: 0x00050001 is
    // market 1, code 5.
    case 0: {
      // The row is drawn when the loop turns, once for however many quotes.
      const int row = core_.OnQuote(int(stock & 0xFF), int(stock >> 16), uint32_t(second));
      if (row < 0 || !HandleAllocated()) break;
      if (second) Timer1->SetEnabled(true);
      if (std::find(notedRows_.begin(), notedRows_.end(), row + 1) == notedRows_.end()) notedRows_.push_back(row + 1);
      // One message is pending at a time. The handle is remembered rather than a flag, so a window
      // that was created anew gets its own message, and a failed post is tried again at the next
      // quote.
      if (notedPostedTo_ != Handle() && PostMessageA(Handle(), WM_VIEW_QUOTES_NOTED, 0, 0)) notedPostedTo_ = Handle();
      break;
    }
    case 10: {
      const BLOCK *block = FindBlockById(int(first));
      if (!block) break;
      for (int i = 0; i < tabCount_; ++i)
        if (tabIds_[i] == first) {
          SetTabCaption(i, false);
          break;
        }
      if (currentBlock_ == block) LoadTab(loadedTab_, true);
      break;
    }
    case 1:
      if (OpenBlockTab(int(first & 0xFFFF), false)) {
        core_.sortColumn = int(second);
        // Raising the counter before the request makes answers to earlier requests stale; WndProc
        // then drops them.
        ++requestCounter_;
        SortRows(true);
        if (second == 0 || second == 1 || second == 9) DrawGrid1->Invalidate();
      } else {
        MessageBoxA(Handle(), kTooManyTabs, "提示", MB_ICONINFORMATION);
      }
      break;
    case 8:
      if (first == 0) {
        if (DrawGrid1->Row() < DrawGrid1->RowCount() - 1) {
          PostMessageA(DrawGrid1->Handle(), WM_KEYDOWN, VK_NEXT, 0);
          PostMessageA(DrawGrid1->Handle(), WM_KEYUP, VK_NEXT, 0);
        } else {
          SelectRow(1);
          PostRefresh();
        }
      } else if (first == 1) {
        TMultiViewChild *active = m_page ? m_page->m_active : nullptr;
        if ((!active || active == this) && core_.sortColumn > 1 && core_.sortColumn != 9 && Online()) {
          ++requestCounter_;
          SortRows(true);
        }
      } else if (first == 2) {
        TMultiViewChild *active = m_page ? m_page->m_active : nullptr;
        bool shown = false;
        for (int i = 0; i < core_.columnCount; ++i) shown |= core_.columns[i] == kColFastChange;
        if (Tabs->TabIndex() < 0 || !shown || core_.sortColumn == kColFastChange || !Online() ||
            (active && active != this))
          break;
        // A nothrow allocation, so a lack of memory skips this round. The array goes with the
        // request when n > 0, and is freed here when no visible row qualified.
        STKMS *list = new (std::nothrow) STKMS[256];
        if (!list) break;
        int n = 0;
        for (int r = DrawGrid1->TopRow() - 1; r < core_.rowCount && n < 256 && r < DrawGrid1->TopRow() - 1 + VisibleRows();
             ++r) {
          const STKPTR s = core_.RowStock(r);
          if (HasMarketRight(s.market, s.kind)) list[n++] = STKMS{s.market, s.stock};
        }
        if (n > 0)
          RequestSortData(0, kColFastChange, uint32_t(n), list, m_requestTag, 1);
        else
          delete[] list;
      }
      break;
    case 15: {
      const int before = m_attr.zoomStep;
      // The sign of first moves the zoom by one step: at 10, first = 3 still gives 10, and nothing
      // is rebuilt.
      const int step = std::clamp(before + (first > 0 ? 1 : first < 0 ? -1 : 0), 1, 10);
      if (step != before) {
        m_attr.zoomStep = step;
        ApplyFonts();
      }
      break;
    }
    default:
      break;
  }
  return 1;
}

void TReport::Timer1Timer() {
  core_.Tick();
  const int top = DrawGrid1->TopRow();
  for (int r = top; r - 1 < core_.rowCount && r <= top + VisibleRows(); ++r) {
    const int row = r - 1;
    // Catches rows whose flash is over but whose change marks remain, so that they return to their
    // normal look; DrawCell skips the cells that stayed the same.
    if (core_.rows[row].changedMask && !core_.IsRowFlashing(row)) RepaintRow(r, true, true);
  }
  // Every flash has ended: the timer rests until the next quote stamps a row.
  if (!core_.FlashesPending()) Timer1->SetEnabled(false);
}

void TReport::ShowNotedRows() {
  // Both are cleared before painting, so a quote that comes in meanwhile starts a new batch and
  // posts its own message.
  notedPostedTo_ = nullptr;
  std::vector<int> rows;
  rows.swap(notedRows_);
  for (int gridRow : rows) RepaintRow(gridRow, true, true);
}

void TReport::CollectStocks(EArray<STKMS> *stocks) {
  // Every report of the page shows live rows, the active one or not.
  const int top = DrawGrid1->TopRow() - 1;
  for (int r = std::max(top, 0); r < core_.rowCount && r <= top + VisibleRows() && stocks->GetCount() <= 255; ++r) {
    const STKPTR s = core_.RowStock(r);
    if (!HasMarketRight(s.market, s.kind)) continue;
    // The list can already hold instruments from another report of the page, so each one is looked
    // up before it is added. The loop condition stops the growth at 256 entries.
    bool held = false;
    for (int i = stocks->GetCount() - 1; i >= 0 && !held; --i)
      held = stocks->GetAt(i).market == s.market && stocks->GetAt(i).stock == s.stock;
    if (!held) stocks->Add(STKMS{s.market, s.stock});
  }
}

void TReport::SendStockToOrderPanel() { MainFrameHost()->SetOrderContract(m_attr.stock.Word(), 1); }

void TReport::SyncFrameButtons() { MainFrameHost()->ReleasePeriodButtons(); }

// Writes the state twice: to m_attr and to the pane's m_viewData, the structure a report is
// constructed from. scheme12 carries the fixed columns and scheme16 the sort column, as the
// constructor reads them. m_attr.columns must be filled before the last copy.
void TReport::StoreViewState() {
  m_attr.keptTopRow = DrawGrid1->TopRow();
  m_attr.columnCount = uint32_t(core_.columnCount);
  m_attr.sortColumn = uint32_t(core_.sortColumn);
  for (int i = 0; i < core_.columnCount; ++i) m_attr.columns[i] = uint8_t(core_.columns[i]);
  MVCDATA_12 &d = *m_viewData;
  d.tabCount = uint32_t(tabCount_);
  d.currentBlock = m_attr.currentBlock;
  std::memcpy(d.tabIds, tabIds_, sizeof d.tabIds);
  d.columnCount = m_attr.columnCount;
  d.scheme12 = m_attr.fixedColumns;
  d.scheme16 = m_attr.sortColumn;
  std::memcpy(d.columns, m_attr.columns, sizeof d.columns);
}

uint32_t TReport::MakeHandOverList(int32_t *position) {
  std::vector<STKPTR> items;
  for (int i = 0; i < core_.rowCount; ++i) items.push_back(core_.RowStock(i));
  if (position) *position = DrawGrid1->Row() - 1;
  return NewViewStockList(items.data(), uint32_t(items.size()));
}

void TReport::WndProc(TMessage &m) {
  switch (m.Msg) {
    // WParam's low word names the answer file: 0x1234 means "4660.tmp" in the temporary folder.
    // LParam carries the request number, and an answer to an older request is not loaded, though
    // its file is deleted all the same.
    case WM_SORT_DATA_READY: {
      char folder[MAX_PATH] = {};
      if (AnswerHooks().tempFolder[0])
        std::snprintf(folder, sizeof folder, "%s", AnswerHooks().tempFolder);
      else
        GetTempPathA(sizeof folder, folder);
      char path[MAX_PATH + 16];
      std::snprintf(path, sizeof path, "%s%d.tmp", folder, int(m.WParam & 0xFFFF));
      if (int(m.LParam) == requestCounter_ && currentBlock_ &&
          core_.LoadSortAnswer(currentBlock_, path)) {
        const STKPTR before = m_attr.stock;
        SelectAfterReload();
        const STKPTR now = core_.RowStock(DrawGrid1->Row() - 1);
        if (!now.IsNone()) m_attr.stock = now;
        if (m_active && !SameStock(before, m_attr.stock)) MainFrameHost()->SetOrderContract(kNullStock, 1);
        DrawGrid1->Invalidate();
        PostRefresh();
      }
      DeleteFileA(path);
      m.Result = 0;
      return;
    }
    case WM_VIEW_QUOTES_NOTED:
      ShowNotedRows();
      m.Result = 0;
      return;
    case WM_REPORT_SORT_COLUMN:
      core_.direction = 1;
      toTop = true;
      core_.sortColumn = int(m.WParam);
      ++requestCounter_;
      SortRows(true);
      m.Result = 0;
      return;
    case WM_DROP_STOCKS:
      Activate();
      // The drop point is read as signed 16-bit halves, so 0xFFFB is -5 and not 65531.
      m.Result = AcceptDroppedStock(uint32_t(m.WParam), int(int16_t(LOWORD(uint32_t(m.LParam)))),
                                    int(int16_t(HIWORD(uint32_t(m.LParam)))));
      return;
    case WM_SIZE:
      // The base class goes first so that the controls have their new sizes when the bars are
      // measured.
      TChildView::WndProc(m);
      UpdateVertScrollBar();
      UpdateHorzScrollBar();
      return;
    case WM_SETFOCUS:
      // The rows take the keys: the pane's focus goes on to the grid.
      TChildView::WndProc(m);
      if (DrawGrid1->HandleAllocated() && DrawGrid1->CanFocus()) DrawGrid1->SetFocus();
      return;
    default:
      break;
  }
  TChildView::WndProc(m);
}

void TReport::InitView() {
  if (!dropTarget_) {
    dropTarget_ = new CReportViewDropTarget(Handle());
    if (!RegisterDragDrop(DrawGrid1->Handle(), dropTarget_)) {
      dropTarget_->Release();
      dropTarget_ = nullptr;
    }
  }
  Tabs->Tabs.Clear();
  tabCount_ = std::min(tabCount_, kReportMaxTabs);
  // Drops tabs whose block can't be found. After a removal i stays, because the next id has moved
  // into its place: from 5, 7, 9 without block 7, 9 lands at index 1 and is tested next.
  for (int i = 0; i < tabCount_;) {
    if (FindBlockById(tabIds_[i])) {
      Tabs->Tabs.Add(ReportTabCaption(FindBlockById(tabIds_[i]), true));
      ++i;
    } else {
      std::memmove(tabIds_ + i, tabIds_ + i + 1, size_t(tabCount_ - i - 1) * sizeof *tabIds_);
      --tabCount_;
    }
  }
  m_attr.tabCount = tabCount_;
  std::memcpy(m_attr.tabIds, tabIds_, sizeof tabIds_);
  int select = -1;
  for (int i = 0; i < tabCount_ && select < 0; ++i)
    if (tabIds_[i] == int(m_attr.currentBlock)) select = i;
  if (select < 0 && tabCount_ > 0) select = 0;
  const int sort = core_.sortColumn;
  if (select >= 0) {
    LoadTab(select, false);
    Tabs->SetTabIndex(select);
  }
  LayoutColumns();
  for (int i = 0; i < core_.columnCount; ++i)
    if (core_.columns[i] == sort) core_.sortColumn = sort;
  const int row = core_.FindRow(m_attr.stock.market, m_attr.stock.stock);
  DrawGrid1->SetRowCount(std::max(core_.rowCount + 1, 2));
  if (row >= 0) {
    SelectRow(row + 1);
    ScrollToThird(row + 1);
  } else {
    SelectRow(1);
    DrawGrid1->SetTopRow(1);
  }
  const STKPTR now = core_.RowStock(DrawGrid1->Row() - 1);
  if (!now.IsNone()) m_attr.stock = now;
  if (m_active) MainFrameHost()->SetOrderContract(m_attr.stock.Word(), 1);
  ++requestCounter_;
  SortRows(true);
  DrawGrid1->Invalidate();
  PostRefresh();
  Timer1->SetEnabled(true);
}

// ---- Scroll bars -----------------------------------------------------------------------

void TReport::UpdateVertScrollBar() {
  if (!DrawGrid1) return;
  const int h = std::max(metrics_.RowHeight(), 1);
  const int a = DrawGrid1->ClientHeight() - h;
  const int v = VisibleRows();
  // A list that has become shorter would leave blank rows below; the top row is pulled back until
  // the last page is full.
  if (DrawGrid1->TopRow() > 1 && core_.rowCount - (DrawGrid1->TopRow() - 1) < v)
    DrawGrid1->SetTopRow(std::max(core_.rowCount - v + 1, 1));
  const bool hidden = core_.rowCount > v || DrawGrid1->TopRow() > 1;
  if (hidden && a > 0) {
    const double factor = ViewDisplay().selectedRowFactor;
    // c is the height of the content, with the selected row's extra: for h = 20, factor 1.5 and
    // 100 rows, 10 + 2000 = 2010.
    const double c = (factor - 1) * h + double(core_.rowCount) * h;
    const double d = a < c ? double((a / h) * h) : c;
    // e is the strip left under the last whole row: with a = 610, d is 600 and e 10, so the bar's
    // maximum is 2010 + 10 - 1 = 2019.
    const double e = d == 0 ? a - h : a - d;
    ScrollBar2->SetParams((DrawGrid1->TopRow() - 1) * h, 0, std::max(int(c + e) - 1, 0));
    ScrollBar2->SetPageSize(a);
    Panel2->Show();
  } else {
    Panel2->Hide();
  }
}

void TReport::UpdateHorzScrollBar() {
  if (!DrawGrid1) return;
  const int fixed = DrawGrid1->FixedCols();
  int fixedWidth = 0;
  for (int c = 0; c < fixed; ++c) fixedWidth += DrawGrid1->ColWidths(c);
  int total = 0, left = 0;
  // left adds up the columns scrolled away and total the scrollable ones: four of 80 with one
  // scrolled off give position 80 and maximum 319.
  for (int c = fixed; c < DrawGrid1->ColCount(); ++c) {
    if (c < DrawGrid1->LeftCol()) left += DrawGrid1->ColWidths(c);
    total += DrawGrid1->ColWidths(c);
  }
  const int a = DrawGrid1->ClientWidth() - fixedWidth;
  if (total > a && a > 0) {
    ScrollBar1->SetParams(left, 0, std::max(total - 1, 0));
    ScrollBar1->SetPageSize(a);
    Panel1->Show();
  } else {
    Panel1->Hide();
  }
}

void TReport::DrawGrid1TopLeftChanged() {
  if (detached_) return;
  if (DrawGrid1->TopRow() == lastTop_ && DrawGrid1->LeftCol() == lastLeft_) return;
  lastTop_ = DrawGrid1->TopRow();
  lastLeft_ = DrawGrid1->LeftCol();
  const int h = std::max(metrics_.RowHeight(), 1);
  if (Panel2->Visible()) ScrollBar2->SetPosition((DrawGrid1->TopRow() - 1) * h);
  // During a drag no refresh is posted; the bar's handler posts one itself when the drag ends.
  if (!ScrollBarTracking()) PostRefresh();
}
