/*
 * Builds and runs the part of a chart window that does not depend on the kind of chart. The
 * constructor creates the panel, grid, tabs and menu, then reads settings and takes over the
 * record's instrument list; InitView later attaches the paint and resize handlers. Quotes set
 * flags and post one message, and WndProc draws the flagged parts when it arrives. The cross-hair
 * is drawn in XOR, so its recorded position and rectangle must match what is on the screen.
 * Printing captures the window in a bitmap, reduces it to two colours and stretches it onto the
 * page. FormClose gives up what the view holds and runs once, from the close event or the
 * destructor.
 */
#include "charts/drawview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "charts/quotepanel.h"
#include "core/emem.h"
#include "market/blocks.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/merger.h"
#include "market/reqbuild.h"
#include "market/utildata.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "views/dlgtext.h"
#include "views/mvmain.h"
#include "views/reportcolumns.h"
#include "views/selstockdlg.h"
#include "views/viewdisplay.h"
#include "views/viewhost.h"
#include "views/viewservices.h"

bool StockPagingActive = false;

namespace {

// The file name is appended directly, so UserDataPath has to end with a path separator.
std::string UserDefui() { return std::string(UserDataPath) + "defui.ini"; }


// Gives 0 when the market is not found, so callers can compare types without a null check of their
// own.
int MarketTypeOf(STKPTR stock) {
  const TMarketData *m = MarketOf(stock);
  return m ? m->m_info.type : 0;
}

// Whether the instrument's stock kind is an index kind (no order book).
bool IsIndexKind(STKPTR stock) {
  // The index is checked against the loaded count before the kind is looked up, and the kind
  // against its table before it is used as a subscript. An unknown instrument therefore counts as
  // not being an index.
  const TMarketData *m = MarketOf(stock);
  if (!m || stock.stock >= m->m_loadedCount) return false;
  const int kind = StockKindOf(m, stock.stock);
  return kind >= 0 && kind < kMaxStockKinds && m->m_info.kinds[kind].noOrderBook;
}

// The hot key's text, or an empty string when no look-up is installed or the command has no key.
// The menu captions append the result as it is.
std::string KeyText(int command) {
  char out[64] = {};
  uint32_t flags = 0;
  char keys[16] = {};
  if (ViewDisplay().hotKey && ViewDisplay().hotKey(command, &flags, keys)) FormatHotKeyText(flags, keys, out);
  return out;
}

void PauseKeyHook(bool paused) {
  if (ViewServices().pauseKeyHook) ViewServices().pauseKeyHook(paused);
}

}  // namespace

// ---- Printing helpers ------------------------------------------------------------------

TPrintLayout ComputePrintLayout(int pageWidth, int pageHeight, int viewWidth, int viewHeight) {
  // Fits the view inside the margins at one scale for both directions, so its proportions stay.
  // Example: an 800 x 600 view on a 1000 x 2000 page has margins 50 and 100 and 900 x 1800 to
  // fill. It is turned, the scale is min(1800/800, 900/600) = 1.5, and the result is 899 x 1199.
  TPrintLayout l;
  l.marginX = pageWidth / 20;
  l.marginY = pageHeight / 20;
  int pw = pageWidth - 2 * l.marginX, ph = pageHeight - 2 * l.marginY;
  // An empty view counts as one pixel, which keeps the divisions below from dividing by zero.
  const int w = std::max(viewWidth, 1), h = std::max(viewHeight, 1);
  // Turned when one of page and view is wider than high and the other is not. A square page area
  // or a square view gains nothing from turning and stays upright.
  l.turned = pw != ph && h != w && (pw > ph) != (h < w);
  float s;
  if (l.turned) {
    // When turned, the view's width runs along the page's height, so the two ratios are crossed
    // and the resulting sizes swapped.
    s = std::min(float(ph) / float(w), float(pw) / float(h));
    l.width = int(std::trunc(float(h) * s)) - 1;
    l.height = int(std::trunc(float(w) * s)) - 1;
  } else {
    s = std::min(float(pw) / float(w), float(ph) / float(h));
    l.width = int(std::trunc(float(w) * s)) - 1;
    l.height = int(std::trunc(float(h) * s)) - 1;
  }
  return l;
}

void MakePrintPicture(const uint32_t *pixels, int width, int height, bool turned, const COLORREF *white,
                      int whiteCount, uint32_t *out) {
  // One look-up of the last colour seen: charts are long runs of a colour.
  uint32_t lastPixel = 0xFFFFFFFFu, lastOut = 0;
  // Keeps the last pixel and its result between calls, so the list of background colours is
  // searched only when the colour changes.
  auto convert = [&](uint32_t p) {
    if (p == lastPixel) return lastOut;
    const uint32_t rgb = p & 0xFFFFFFu;
    // The pixel has red in its high byte while a COLORREF has it in the low one, so the bytes are
    // swapped before comparing: pixel 0x112233 becomes COLORREF 0x332211.
    const COLORREF c = RGB(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb));
    bool isWhite = false;
    for (int i = 0; i < whiteCount && !isWhite; ++i) isWhite = white[i] == c;
    lastPixel = p;
    lastOut = isWhite ? 0xFFFFFFu : 0;
    return lastOut;
  };
  for (int y = 0; y < height; ++y) {
    const uint32_t *row = pixels + size_t(y) * size_t(width);
    if (!turned) {
      uint32_t *o = out + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) o[x] = convert(row[x]);
    } else {
      // (x, y) goes to (height - 1 - y, x) of a height-wide picture.
      uint32_t *o = out + size_t(height - 1 - y);
      // Steps by height because that is the row length of the turned picture. For a 3 x 2 source,
      // pixel (0, 0) lands at index 1 and pixel (2, 1) at 0 + 2 * 2 = 4.
      for (int x = 0; x < width; ++x) o[size_t(x) * size_t(height)] = convert(row[x]);
    }
  }
}

// ---- Construction ------------------------------------------------------------------------

TDrawView::TDrawView(TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                     EArray<VIEW_ATTR_13> *history, PaneNode *node)
    : TChildView(page, viewData, history, node) {
  if (record) {
    m_attr = *record;
    // Rebuilds the key with zero in the middle part, whatever the record carried there.
    // OrderButtonCentre compares whole key words, so that part matters.
    m_attr.stock = STKPTR(record->stock.market, 0, record->stock.stock);
  } else {
    InitViewAttr(VIEW_TYPE_INTRADAY, &m_attr);
  }
  // Must come before the settings below, which already use the panel, the grid and the menu items.
  BuildComponents();

  // Settings of the detail list and the price-volume statistics.
  ReadBigOrderThreshold();
  const std::string defui = UserDefui();
  StatsVolumeLimit = int32_t(GetPrivateProfileIntA("PVStatistic", "VolLimit", 0, defui.c_str()));
  StatsTimeMode = int32_t(GetPrivateProfileIntA("PVStatistic", "TimeLimit", 0, defui.c_str()));
  StatsTimeParam1 = int32_t(GetPrivateProfileIntA("PVStatistic", "TimeParam1", 0, defui.c_str()));
  StatsTimeParam2 = int32_t(GetPrivateProfileIntA("PVStatistic", "TimeParam2", 0, defui.c_str()));

  // 4096 bytes hold 1024 four-byte trade numbers. If the allocation fails the capacity is 0, so
  // the pair always agrees on how much room there is.
  DetailIndex = static_cast<int32_t *>(Malloc(4096));
  DetailIndexCapacity = DetailIndex ? 1024 : 0;
  ResetStatistics();

  // The view's own paint and resize handlers stay off until InitView sets them, so they do not run
  // on a half-built view.
  OnResize = nullptr;
  OnPaint = nullptr;
  MsgPage->OnPaint = nullptr;

  Panel1->SetVisible(m_viewData->infoVisible != 0);
  N5->Checked = m_viewData->infoVisible != 0;
  ViewPainted = false;

  // Two rows have to exist before row 1 can be selected.
  StringGrid1->SetRowCount(2);
  StringGrid1->SetRow(1);
  HandCursor = LoadCursorA(nullptr, IDC_HAND);
  showbroker->Caption = "显示经纪队列(&B)";

  CrossHairRect = ClientRect();
  std::fill(std::begin(PriceCells), std::end(PriceCells), TRect());

  // The view keeps the record's reference to its instrument list.
  if (record && TakesHandOverList(m_attr.viewType)) {
    // The reference moves from the record to StockList. Clearing both fields in m_attr leaves one
    // holder, and FormClose releases the list through StockList once.
    StockList = m_attr.HandOverList();
    StockListPosition = uint32_t(m_attr.HandOverPosition());
    m_attr.SetHandOverList(0);
    m_attr.SetHandOverPosition(0);
  }
  KeepStockList = false;

  LoadMarketDetailItems(m_attr.stock.market, DetailItems());
  // The flags of the page's view data replace those that came with the record. Bit 4 then decides
  // the side on which the information panel is docked.
  m_attr.displayFlags = m_viewData->displayFlags;
  LoadTradeMarks();
  Panel1->SetAlign((m_attr.displayFlags & 4) ? alLeft : alRight);

  TabChooser->Tabs.Add("笔");
  if (m_attr.viewType == VIEW_TYPE_INTRADAY) TabChooser->Tabs.Add("价");
  // The first tab is selected before OnChange is attached, so this initial choice does not run
  // TabChooserChange.
  TabChooser->SetTabIndex(0);
  TabChooser->OnChange = [this](TObject *s) { TabChooserChange(s); };
  TabChooser->OnLButtonDown = [this](TObject *, int32_t tab, int32_t) { TabChooserLButtonDown(tab); };
  TabChooser->OnDrawBackGround = [this](TObject *, HDC dc, RECT *r) { TabChooserDrawBackGround(dc, *r); };
  TabChooser->OnDrawItem = [this](TObject *, HDC dc, RECT *r, const std::string &caption, bool selected, bool hot) {
    TabChooserDrawItem(dc, hot, selected, caption, *r);
  };

  OnMouseMove = [this](TObject *s, TShiftState shift, int x, int y) { FormMouseMove(s, shift, x, y); };
  OnClose = [this](TObject *s, TCloseAction &a) { FormClose(s, a); };
  // Comes last because it measures and repaints all the components. Called from a constructor, it
  // runs this class's version even where a derived class overrides it.
  ApplyFonts();
}

// A view destroyed without a close event is closed here, so agents, list and index are given up
// either way.
TDrawView::~TDrawView() {
  if (!m_closed) {
    TCloseAction action = caFree;
    FormClose(this, action);
  }
  BuyVolumeByPrice.clear();
  SellVolumeByPrice.clear();
  VolumeByPrice.clear();
  // The hover record is shared between views, so it is reset only if it points at this one;
  // otherwise it would keep a dangling pointer.
  if (HoverUnderline().view == this) HoverUnderline() = THoverUnderline{};
  if (m_panelDC) {
    // GDI does not delete a bitmap that is still selected into a device context. The old object
    // goes back first, then the context is deleted, then the bitmap.
    SelectObject(m_panelDC, m_panelOld);
    DeleteDC(m_panelDC);
  }
  if (m_panelBitmap) DeleteObject(m_panelBitmap);
}

void TDrawView::BuildComponents() {
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetAlign(alRight);
  Panel1->SetWidth(162);
  Panel1->SetBevelOuter(bvNone);
  Panel1->ShowCaption = false;
  Panel1->SetVisible(false);
  Panel1->OnClick = [this](TObject *) { Activate(); };
  // From here on the panel can report a resize before its children exist, which is why
  // Panel1Resize tests their pointers.
  Panel1->OnResize = [this](TObject *s) { Panel1Resize(s); };

  MsgPage = new TPaintBox(this);
  MsgPage->SetParent(Panel1);
  MsgPage->SetAlign(alTop);
  MsgPage->SetHeight(45);
  MsgPage->OnDblClick = [this](TObject *s) { MsgPageDblClick(s); };
  MsgPage->OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
    MsgPageMouseDown(s, b, sh, x, y);
  };
  MsgPage->OnMouseMove = [this](TObject *s, TShiftState sh, int x, int y) { MsgPageMouseMove(s, sh, x, y); };

  PriceVolume = new TPaintBox(this);
  PriceVolume->SetParent(Panel1);
  PriceVolume->SetAlign(alTop);
  PriceVolume->SetTop(45);
  PriceVolume->SetHeight(40);
  PriceVolume->SetVisible(false);
  PriceVolume->OnPaint = [this](TObject *s) { PriceVolumePaint(s); };
  PriceVolume->OnMouseMove = [this](TObject *, TShiftState, int, int y) { PriceVolumeMouseMove(y); };
  PriceVolume->OnMouseDown = [this](TObject *, TMouseButton b, TShiftState, int x, int y) {
    PriceVolumeMouseDown(b, x, y);
  };

  StringGrid1 = new TStringGrid(this);
  StringGrid1->SetParent(Panel1);
  StringGrid1->SetColCount(2);
  // With no fixed rows the data starts at row 0, and DetailGridKey can move the selection up to
  // it.
  StringGrid1->SetFixedRows(0);
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetDefaultRowHeight(24);
  StringGrid1->ScrollBars = ssNone;
  StringGrid1->SetOptions(goRowSelect | goThumbTracking);
  // The grid draws no cell content itself; StringGrid1DrawCell has to paint each cell in full.
  StringGrid1->DefaultDrawing = false;
  StringGrid1->OnDrawCell = [this](TObject *, int c, int r, TRect rect, TGridDrawState) { StringGrid1DrawCell(c, r, rect); };
  StringGrid1->OnDblClick = [this](TObject *s) { StringGrid1DblClick(s); };
  StringGrid1->OnSelectCell = [this](TObject *, int, int r, bool &) { StringGrid1SelectCell(r); };
  StringGrid1->OnTopLeftChanged = [this](TObject *s) { StringGrid1TopLeftChanged(s); };
  StringGrid1->OnMouseDown = [this](TObject *, TMouseButton b, TShiftState, int x, int y) {
    StringGrid1MouseDown(b, x, y);
  };
  StringGrid1->OnMouseMove = [this](TObject *, TShiftState, int x, int y) { StringGrid1MouseMove(x, y); };

  TabChooser = new TKivoTabSet(this);
  TabChooser->SetParent(Panel1);
  TabChooser->SetAlign(alBottom);
  TabChooser->SetHeight(16);

  PrintDialog1 = new TPrintDialog(this);
  BuildMenu();
}

void TDrawView::BuildMenu() {
  PopupMenu1 = new TPopupMenu(this);
  // The menu must not open by itself: WndProc handles WM_CONTEXTMENU and lets FormContextPopup
  // choose what is shown.
  PopupMenu1->AutoPopup = false;
  PopupMenu1->OnPopup = [this](TObject *s) { PopupMenu1Popup(s); };
  // Creates an entry owned by the view and adds it under the parent. Entries without a handler get
  // an empty click event.
  auto item = [this](TMenuItem *parent, const char *caption, TNotifyEvent click = nullptr) {
    auto *it = new TMenuItem(this);
    it->Caption = caption;
    it->OnClick = std::move(click);
    parent->Add(it);
    return it;
  };
  // Makes a click handler that asks the page to change this pane. The message is posted, not sent,
  // so the menu click has finished before the page acts on it. The page pointer is tested at the
  // time of the click.
  auto post = [this](UINT message) {
    return [this, message](TObject *) {
      if (m_page) PostMessageA(m_page->Handle(), message, 0, PaneParam());
    };
  };
  TMenuItem *root = PopupMenu1->Items();
  Back = item(root, "后退          ESC", [this](TObject *s) { BackClick(s); });
  Changeform = item(root, "变换画面(&G)");
  Repfm = item(Changeform, "报价画面(&P)", post(WM_MVM_SHOW_REPORT));
  Tickfm = item(Changeform, "闪电图        0", post(WM_MVM_SHOW_TICK));
  Minfm = item(Changeform, "分时图(&M)", post(WM_MVM_SHOW_MINUTE));
  Minfm->Tag = 1;
  Keckfm = item(Changeform, "K线图         F5", post(WM_MVM_SHOW_KLINE));
  Newsfm = item(Changeform, "新闻资讯      F9", post(WM_MVM_SHOW_NEWS));
  item(Changeform, "-");
  Detailfm = item(Changeform, "成交报表      F1", [this](TObject *) { ExecuteViewCommand(28); });
  Barfm = item(Changeform, "价量分布      F2", [this](TObject *) { ExecuteViewCommand(30); });
  N2 = item(root, "变更商品(&T)", [this](TObject *s) { N2Click(s); });
  AddBk = item(root, "加入自选      Ctrl+Z");
  A2 = item(root, "加入预警(&A)", [this](TObject *s) { A2Click(s); });
  item(root, "-");
  Nanaly = item(root, "技术分析(&R)");
  N3 = item(Nanaly, "变更参数(&P)");
  N3->Enabled = false;
  N6 = item(root, "视图组合(&N)");
  N7 = item(N6, "一图组合(&1)");
  N8 = item(N6, "二图组合(&2)");
  N9 = item(N6, "三图组合(&3)");
  N10 = item(N6, "四图组合(&4)");
  // Sharing one group makes the four layout entries exclusive: checking one unchecks the others.
  for (TMenuItem *radio : {N7, N8, N9, N10}) {
    radio->RadioItem = true;
    radio->GroupIndex = 1;
  }
  N9->Checked = true;
  item(root, "-");
  N5 = item(root, "信息窗口      Ctrl+L", [this](TObject *s) { N5Click(s); });
  dadantiqu = item(root, "大单提取(&F)", [this](TObject *s) { dadantiquClick(s); });
  showbroker = item(root, "显示经纪队列(&B)", [this](TObject *s) { showbrokerClick(s); });
  item(root, "-");
  NSync = item(root, "联动(&S)", [this](TObject *s) { NSyncClick(s); });
  prt = item(root, "打印(&P)", [this](TObject *) { Print(); });
  prt->Visible = false;
  NProperty = item(root, "属性(&O)");
  PopupMenu = PopupMenu1;
}

void TDrawView::ReadBigOrderThreshold() {
  const std::string defui = UserDefui();
  // The first key is a switch and the second the amount. With BVEnabled 0 the threshold is 0 even
  // if BigVol is 500; with BVEnabled 1 it becomes 500. A missing key reads as 0.
  BigOrderThreshold = int32_t(GetPrivateProfileIntA("UI", "BVEnabled", 0, defui.c_str()));
  if (BigOrderThreshold != 0) BigOrderThreshold = int32_t(GetPrivateProfileIntA("UI", "BigVol", 0, defui.c_str()));
}

void TDrawView::ResetStatistics() {
  BuyVolumeByPrice.clear();
  SellVolumeByPrice.clear();
  VolumeByPrice.clear();
  MaxSideVolume = MaxVolume = 0;
  // Negative values mean that no price is hovered, as 0 would be a valid fraction.
  HoverFraction = -1.0;
  HoverPrice = -1;
  std::fill(std::begin(NatureShares), std::end(NatureShares), 0.0f);
  BuyAverage = SellAverage = BuyVolume = SellVolume = 0;
  ChartPriceRatio = 0;
  PriceAxisTop = PriceAxisBottom = 0;
}

// ---- Pane operations ---------------------------------------------------------------------

void TDrawView::InitView() {
  if (!DropTarget) {
    DropTarget = new CDrawViewDropTarget(Handle());
    if (!RegisterDragDrop(Handle(), DropTarget)) {
      DropTarget->Release();
      DropTarget = nullptr;
    }
  }
  // Created once; a later InitView keeps the box and only refreshes and places it. The number
  // passed must equal the length of the command array chosen.
  if (!CmdBox) {
    static const int kKline[] = {8, -1, 5, 6, 7};
    static const int kOther[] = {5, 6, 7};
    if (m_attr.viewType == VIEW_TYPE_KLINE)
      CmdBox = new TMVCmdBox(this, kKline, 5);
    else
      CmdBox = new TMVCmdBox(this, kOther, 3);
  }
  CmdBox->UpdateColors();
  PlaceCommandBox();
  CmdBox->Refresh();
  // From here on resizing and painting reach the handlers, since the command box they work with
  // now exists.
  OnResize = [this](TObject *s) { FormResize(s); };
  OnPaint = [this](TObject *s) { FormPaint(s); };
  MsgPage->OnPaint = [this](TObject *s) { MsgPagePaint(s); };
  StringGrid1->Invalidate();
}

// Puts the box left of a panel docked on the right, otherwise at the right edge of the client area
// beside the pane's own box. Example: right edge 800, own box 60 wide, this box 80 wide gives left
// = 800 - 60 - 80 - 3 = 657.
void TDrawView::PlaceCommandBox() {
  if (!CmdBox) return;
  const TRect client = ClientRect();
  int left;
  if (Panel1->Visible() && Panel1->Align() != alLeft) {
    left = Panel1->Left() - CmdBox->m_width - 1;
  } else {
    const int own = m_cmdBox ? m_cmdBox->m_width : 0;
    left = client.Right - own - CmdBox->m_width - 3;
  }
  CmdBox->MoveTo(left, client.Top + 1);
}

void TDrawView::WndProc(TMessage &m) {
  switch (m.Msg) {
    case WM_VIEW_QUOTES_NOTED:
      // Cleared before drawing, so a quote that arrives during ShowNotedQuotes posts a new message
      // and is not lost.
      m_quotesPostedTo = nullptr;
      ShowNotedQuotes();
      m.Result = 0;
      return;
    case WM_SIZE:
      // Until the next paint sets this again, FormMouseMove draws no cross-hair over the outdated
      // picture.
      ViewPainted = false;
      PostMessageA(Handle(), WM_PAINT, 0, 0);
      break;
    case WM_PAINT:
      if (CrossHairShown) InvalidateRect(Handle(), nullptr, TRUE);
      break;
    case WM_NCPAINT:
    case WM_NCMOUSEMOVE:
      // The mouse or a repaint has reached the window frame, so the cross-hair is taken off the
      // chart.
      EraseCrossHair();
      break;
    case WM_DETAIL_LIST_TO_END:
      // Skipped while the grid shows a broker queue, is hidden or has no height, or while the
      // user's scroll position is locked.
      if (!BrokerQueueMode && Panel1->Visible() && StringGrid1->Height() >= 1 && !DetailScrollLock) ShowNewestTrade();
      return;
    case WM_DROP_STOCKS: {
      Activate();
      STKPTR stock;
      // The drop carries only the number of a hand-over file. The instrument is read from it and
      // then goes through Notify like any other change of instrument.
      if (TakeHandOverFile(uint32_t(m.WParam), &stock)) Notify(1, stock.Word(), stock.market, 0);
      return;
    }
    case WM_CONTEXTMENU: {
      // The menu is the view's own: no automatic pop-up. The view decides
      // by the client point which menu it shows (a drawn line has its own).
      POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      // An LParam of -1 means the menu was opened from the keyboard and has no point. The last
      // mouse position is used, which is already in client coordinates.
      if (m.LParam == -1) p = {LastMouseX, LastMouseY};
      else ::ScreenToClient(Handle(), &p);
      m.Result = 1;
      FormContextPopup(p.x, p.y);
      return;
    }
    default:
      break;
  }
  TMultiViewChild::WndProc(m);
}

void TDrawView::Paint() {
  // The derived views paint the chart; the base has only its background.
  HDC dc = Canvas()->Handle();
  RECT client;
  GetClientRect(Handle(), &client);
  HBRUSH brush = CreateSolidBrush(ViewColor(1));
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  ViewPainted = true;
  if (OnPaint) OnPaint(this);
}

int TDrawView::Notify(int code, uint32_t stock, intptr_t, intptr_t) {
  // A quote costs a view that shows another instrument only this test of
  // the key's market byte and stock index.
  if (code == 0 && (stock & 0xFF) == m_attr.stock.market && (stock >> 16) == m_attr.stock.stock) {
    // Markets of type 6 show a broker queue, which is asked for again with each quote as long as a
    // request client is there.
    if (MarketTypeOf(m_attr.stock) == 6 && ViewServices().hasRequestClient && ViewServices().hasRequestClient())
      RequestBrokerQueue(m_attr.stock.market, m_attr.stock.stock);
    NoteQuotePanel();
  }
  return 1;
}

void TDrawView::NoteQuotePanel() {
  m_panelNoted = true;
  NoteQuoteChange();
}

void TDrawView::NoteDetailList() {
  m_detailNoted = true;
  NoteQuoteChange();
}

void TDrawView::NoteQuoteChange() {
  // One message is enough for any number of quotes. The window handle is remembered instead of a
  // flag, so a recreated window, whose queue lost the message, gets a new one. If posting fails
  // nothing is remembered and the next quote tries again.
  if (!HandleAllocated() || m_quotesPostedTo == Handle()) return;
  if (PostMessageA(Handle(), WM_VIEW_QUOTES_NOTED, 0, 0)) m_quotesPostedTo = Handle();
}

void TDrawView::ShowNotedQuotes() {
  if (m_detailNoted) {
    // Each flag is cleared before its work, so a note made while drawing stays set for the next
    // turn.
    m_detailNoted = false;
    StringGrid1->Invalidate();
    LayoutDetailList(false);
  }
  if (!m_panelNoted) return;
  m_panelNoted = false;
  // A hidden panel is drawn afresh when it is shown (its page paints it).
  if (Panel1->Visible()) DrawQuotePanel();
}

void TDrawView::StoreChartData(MVCDATA_12 *data) {
  if (!data) return;
  // Saves the menu's check mark and not the panel's visibility, because FormResize hides the panel
  // in a narrow window without changing the user's choice.
  data->infoVisible = N5->Checked ? 1 : 0;
  data->displayFlags = m_attr.displayFlags;
}

void TDrawView::FormContextPopup(int x, int y) {
  POINT screen{x, y};
  ::ClientToScreen(Handle(), &screen);
  ShowContextMenu(screen.x, screen.y);
}

void TDrawView::ShowContextMenu(int x, int y) {
  PopupMenu1->SetPopupComponent(this);
  PopupMenu1->Popup(x, y);
}

// ---- Cross-hair ------------------------------------------------------------------------

void TDrawView::DrawCrossHair(int, int x, int y, bool noErase) {
  // Draws straight on the window, outside WM_PAINT. In XOR mode, drawing the same lines twice
  // restores the pixels, so the same routine both shows and removes them.
  if (!HandleAllocated()) return;
  HDC dc = GetDC(Handle());
  HPEN pen = CreatePen(PS_SOLID, 1, ViewColor(16));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const int oldRop = SetROP2(dc, R2_XORPEN);
  auto inside = [this](int px, int py) {
    return px >= CrossHairRect.Left && px <= CrossHairRect.Right && py >= CrossHairRect.Top &&
           py <= CrossHairRect.Bottom;
  };
  auto lines = [&](int px, int py) {
    MoveToEx(dc, CrossHairRect.Left, py, nullptr);
    LineTo(dc, CrossHairRect.Right, py);
    MoveToEx(dc, px, CrossHairRect.Top, nullptr);
    LineTo(dc, px, CrossHairRect.Bottom);
  };
  // The old lines must be removed with the rectangle they were drawn in, so this precedes the
  // change of CrossHairRect below. Lines of another length would leave remains on the chart.
  if (!noErase && inside(CrossHairX, CrossHairY)) lines(CrossHairX, CrossHairY);
  if (UseOuterCrossHairRect && OuterCrossHairRect) CrossHairRect = *OuterCrossHairRect;
  if (inside(x, y)) lines(x, y);
  // Stored even when the point is outside the rectangle and nothing was drawn. The test of the old
  // point on the next call then skips the removal.
  CrossHairX = x;
  CrossHairY = y;
  SetROP2(dc, oldRop);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  ReleaseDC(Handle(), dc);
}

void TDrawView::EraseCrossHair(int) {
  if (!CrossHairShown) return;
  // Passes noErase so that the lines are drawn exactly once more, which takes them away. This
  // relies on the last mouse position being the one they were drawn at.
  DrawCrossHair(0, LastMouseX, LastMouseY, true);
  CrossHairShown = false;
}

void TDrawView::FormMouseMove(TObject *, TShiftState, int x, int y) {
  LastMouseX = x;
  LastMouseY = y;
  // A move to the same point is dropped: removing and redrawing the lines would only flicker.
  if (!CrossHairMode || !ViewPainted || (x == CrossHairX && y == CrossHairY)) return;
  // The first drawing has no old lines to take away, and removing absent lines in XOR would paint
  // them instead.
  if (CrossHairShown) {
    DrawCrossHair(0, x, y, false);
  } else {
    DrawCrossHair(0, x, y, true);
    CrossHairShown = true;
  }
}

void TDrawView::FormPaint(TObject *) { EraseCrossHair(); }

void TDrawView::ClipCursorXY(int left, int top, int right, int bottom) {
  // The corners are kept in screen pixels, so a later move of the window does not carry the
  // rectangle along.
  POINT a{left, top}, b{right, bottom};
  if (HandleAllocated()) {
    ::ClientToScreen(Handle(), &a);
    ::ClientToScreen(Handle(), &b);
  }
  m_clip = TRect(a.x, a.y, b.x, b.y);
  m_clipSet = true;
}

void TDrawView::ClipCursorToRect(const TRect *rect) {
  if (!rect) {
    m_clipSet = false;
    return;
  }
  ClipCursorXY(rect->Left, rect->Top, rect->Right, rect->Bottom);
}

// ---- Layout --------------------------------------------------------------------------------

void TDrawView::FormResize(TObject *) {
  // With an outer rectangle in use, DrawCrossHair copies the bounds from there and the client area
  // must not replace them.
  if (!UseOuterCrossHairRect) CrossHairRect = ClientRect();
  const int clientWidth = ClientWidth();
  // The panel shows only if more than 100 pixels remain for the chart. With a 162 pixel panel, a
  // client width of 262 hides it and 263 brings it back, provided the menu entry is still checked.
  if (N5->Checked && !Panel1->Visible() && Panel1->Width() + 100 < clientWidth)
    Panel1->Show();
  else if (Panel1->Width() + 100 >= clientWidth && Panel1->Visible())
    Panel1->Hide();
  PriceVolume->SetHeight(std::max(Panel1->Height() - TabChooser->Height(), 0));
  PlaceCommandBox();
  if (Panel1->Height() < QuotePanelHeight) MsgPagePaint();
}

void TDrawView::N5Click(TObject *) {
  N5->Checked = !N5->Checked;
  Panel1->SetVisible(N5->Checked);
  PlaceCommandBox();
  // Lets the derived chart adapt to its new width before the repaint is requested.
  InfoPanelToggled();
  Invalidate();
}

void TDrawView::Panel1Resize(TObject *) {
  if (!StringGrid1 || !MsgPage || !TabChooser) return;
  const int rowHeight = std::max(StringGrid1->DefaultRowHeight(), 1);
  int available = Panel1->Height() - MsgPage->Height() - (TabChooser->Visible() ? TabChooser->Height() : 0);
  // Rounds down to whole rows so no cut-off row shows at the bottom: 250 pixels with 24 pixel rows
  // give 240. A panel too low for any row gives 0.
  available = std::max(available, 0) / rowHeight * rowHeight;
  // The grid is 10 pixels wider than the panel, which clips the excess at its right edge.
  StringGrid1->SetBounds(0, MsgPage->Height(), Panel1->Width() + 10, available);
  // Posted so that the scroll to the newest trade happens after this resize has finished.
  if (HandleAllocated()) PostMessageA(Handle(), WM_DETAIL_LIST_TO_END, 0, 0);
}

void TDrawView::ApplyFonts() {
  SIZE zero{}, wide{};
  MeasureDetailFonts(&zero, &wide);
  const int w = int(zero.cx), h = int(wide.cx);
  SetColor(TColor(ViewColor(1)));
  // The width follows the measured digit and wide-character widths, so the columns fit any font.
  // With w = 8 and h = 16 it is 48 + 48 + 80 + 32 + 40 + 2 = 250.
  Panel1->SetWidth(std::max(5 * w, 3 * h) + std::max(6 * w, 2 * h) + 2 * std::max(5 * w, 2 * h) + 2 * h + 5 * w + 2);
  Panel1->SetColor(TColor(ViewColor(1)));
  StringGrid1->SetColor(TColor(ViewColor(1)));
  LayoutDetailList(true);
  StringGrid1->Repaint();
  DrawQuotePanel();
  PriceVolume->Invalidate();
  TabChooser->Repaint();
  // The box does not exist yet when the constructor calls this; InitView colours it later.
  if (CmdBox) {
    CmdBox->UpdateColors();
    CmdBox->Refresh();
    if (m_cmdBox) {
      m_cmdBox->UpdateColors();
      m_cmdBox->Refresh();
    }
  }
}

// ---- Menus ---------------------------------------------------------------------------------

void TDrawView::UpdateMenuCaptions() {
  // Captions are rebuilt from the current hot keys, with KeyText given the command's number. A
  // command without a key leaves just the name and its padding.
  Tickfm->Caption = "闪电图        " + KeyText(1);
  Keckfm->Caption = "K线图         " + KeyText(36);
  Newsfm->Caption = "新闻资讯      " + KeyText(44);
  Detailfm->Caption = "成交报表      " + KeyText(28);
  Barfm->Caption = "价量分布      " + KeyText(30);
  AddBk->Caption = "加入自选      " + KeyText(65);
  const std::string alarm = KeyText(81);
  // Without a hot key the caption falls back to the form with an access letter.
  A2->Caption = alarm.empty() ? "加入预警(&A)" : "加入预警      " + alarm;
  N5->Caption = "信息窗口      " + KeyText(66);
  TChildView::UpdateMenuCaptions();
}

void TDrawView::PopupMenu1Popup(TObject *) {
  NSync->Checked = m_linked != 0;
  Minfm->Visible = true;
  // Index instruments have no order book, so the tick chart and the big-order entry are hidden for
  // them.
  const bool index = IsIndexKind(m_attr.stock);
  Tickfm->Visible = !index;
  dadantiqu->Visible = !index;
  showbroker->Visible = MarketTypeOf(m_attr.stock) == 6;
  // The block entries are made anew at each opening, since blocks may have been added, renamed or
  // removed in between. Without the clearing they would pile up.
  AddBk->Clear();
  for (int i = 0; i < BlockTable.blockCount && i < kMaxBlocks; ++i) {
    const BLOCK &block = BlockTable.blocks[i];
    if (!block.inUse || block.kind <= 3) continue;
    auto *it = new TMenuItem(this);
    it->Caption = FieldText(block.name, sizeof block.name);
    it->Tag = block.blockId;
    // The block's number is captured by value. The handler finds the block again through it and
    // holds no reference into the table.
    it->OnClick = [this, id = int(block.blockId)](TObject *) { AddShownInstrumentToBlock(id); };
    AddBk->Add(it);
  }
}

void TDrawView::AddShownInstrumentToBlock(int blockId) {
  // The blocks are saved only if the member was really appended, but the views are notified in
  // either case.
  if (AppendBlockMember(FindBlockById(blockId), m_attr.stock)) SaveUserBlocks();
  if (ViewServices().notifyViews) ViewServices().notifyViews(10, m_attr.stock.Word(), blockId, 0);
}

void TDrawView::N2Click(TObject *) {
  if (OpenStockPicker) return;
  TSelStockDlg dialog(this, m_attr.stock.market, 0);
  if (dialog.Pick()) Notify(1, dialog.chosen.Word(), dialog.chosen.market, 0);
}

void TDrawView::A2Click(TObject *) {
  if (!ViewServices().addAlarm) return;
  MainFrameHost()->SetDialogOpen(true);
  // The keyboard hook is paused while the alarm dialog is open, so that typed keys go to the
  // dialog. Both states are undone in reverse order before the result is looked at.
  PauseKeyHook(true);
  const int index = ViewServices().addAlarm(m_attr.stock);
  PauseKeyHook(false);
  MainFrameHost()->SetDialogOpen(false);
  // A negative result means no alarm was added, and the subscription is left as it is.
  if (index >= 0)
    if (HWND main = MainFrameHost()->MainWindow()) PostMessageA(main, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
}

void TDrawView::NSyncClick(TObject *) {
  const bool wasOn = m_linked != 0;
  m_linked = wasOn ? 0 : 1;
  // Only switching the link off clears the mark in the frame's menu.
  if (wasOn && ViewServices().uncheckLinkMenu) ViewServices().uncheckLinkMenu();
}

void TDrawView::BackClick(TObject *) {
  HWND focus = GetFocus();
  // The key goes to the focused window if it is this view or one of its children, else to the
  // view. Going back by menu thus takes the same path as pressing ESC.
  HWND target = focus && (focus == Handle() || IsChild(Handle(), focus)) ? focus : Handle();
  PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0);
}

// ---- Trade marks ---------------------------------------------------------------------------

bool TDrawView::OrderButtonCentre(STKPTR instrument, bool buy, POINT &screen) {
  const int type = ViewType();
  if (type != VIEW_TYPE_INTRADAY && type != VIEW_TYPE_KLINE) return false;
  // The whole key must match, and `screen` is written only on success, so callers keep their old
  // point after a false result.
  if (!OrderPanelVisible || m_attr.stock.Word() != instrument.Word() || !HandleAllocated()) return false;
  const TRect &button = OrderButtonRects[buy ? 0 : 1];
  if (button.Width() <= 0 || button.Height() <= 0) return false;
  POINT centre{(button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2};
  if (!::ClientToScreen(Handle(), &centre)) return false;
  screen = centre;
  return true;
}

void TDrawView::LoadTradeMarks() {
  // Cleared before any test, so each early return below leaves the view without marks and not with
  // those of the previous instrument.
  std::memset(TradeMarkPositions, 0, sizeof TradeMarkPositions);
  std::memset(TradeMarkOrders, 0, sizeof TradeMarkOrders);
  const STKPTR stock = m_attr.stock;
  const TMarketData *market = MarketOf(stock);
  if (!market) return;
  // Marks are loaded for markets of type 2 and for those listed as extra code-asking markets.
  bool trading = market->m_info.type == 2;
  for (int i = 0; i < GetExtraCodeAskMarketCount() && !trading; ++i)
    trading = GetExtraCodeAskMarketAt(i) == stock.market;
  if (!trading) return;
  STKINFO *shown = GetStockInfo(stock);
  if (!shown) return;
  // Minutes of the day at UTC+8, wrapped at midnight: 17:30 UTC is 1050 + 480 = 1530, and 1530 %
  // 1440 = 90, which is 01:30. The merger uses it to choose the contract the shown one stands for.
  const int minute = (int(PackedHour(CurrentUtcTime)) * 60 + int(PackedMinute(CurrentUtcTime)) + 480) % 1440;
  STKINFO *mapped = CMarketMerger::Instance()->MapStock(shown, minute);
  if (!mapped) return;
  // The mapped contract may lie in another market, so the extended records of that market are
  // checked before use.
  const TMarketData *tradingMarket = MarketAt(mapped->market);
  if (!tradingMarket || !tradingMarket->m_stocksEx) return;
  const STKINFOEX *ex = GetStockInfoEx(STKPTR(mapped->market, 0, mapped->index));
  if (!ex) return;
  // A full seven-byte code has no terminator.
  char code[sizeof ex->code + 1] = {};
  std::memcpy(code, ex->code, strnlen(ex->code, sizeof ex->code));
  if (!code[0]) return;
  char second[8] = {};
  // For kind 2, a six-character code also gets a form without its third character: "SR2405" gives
  // "SR405". Otherwise the second code stays empty.
  if (StockKindOf(MarketOf(stock), stock.stock) == 2 && std::strlen(code) == 6) {
    const char shortForm[] = {code[0], code[1], code[3], code[4], code[5], 0};
    std::memcpy(second, shortForm, sizeof shortForm);
  }
  MainFrameHost()->GetChartTradeMarks("", code, second, TradeMarkPositions, kTradeMarkCount, TradeMarkOrders,
                                      kTradeMarkCount);
}

bool TDrawView::TradeMarksBlank() const {
  auto blank = [](const auto &table) {
    const auto *p = &table[0][0];
    // The parameter is a reference to the array, so sizeof gives all its bytes and not a pointer's
    // size. The elements are single bytes, which makes that number the element count too.
    return std::all_of(p, p + sizeof table, [](uint8_t b) { return b == 0; });
  };
  return blank(TradeMarkOrders) && blank(TradeMarkPositions);
}

void TDrawView::TradeMarksChanged() {
  LoadTradeMarks();
  Invalidate();
}

// ---- Closing -------------------------------------------------------------------------------

void TDrawView::FormClose(TObject *, TCloseAction &action) {
  // The close event and the destructor both lead here; the second call must not release anything
  // again.
  if (m_closed) return;
  m_closed = true;
  if (DropTarget) {
    if (HandleAllocated()) RevokeDragDrop(Handle());
    DropTarget->Release();
    DropTarget = nullptr;
  }
  if (StockList) {
    // Gives back the reference the constructor took over from the record.
    ReleaseViewStockList(StockList);
    StockList = 0;
  }
  HWND window = HandleAllocated() ? Handle() : nullptr;
  for (int32_t *agent : {&TrendAgent, &RecentAgent, &TradeAgent}) {
    // The agents are released for this window. Each number is set to -1 afterwards, the value that
    // marks no agent.
    if (*agent >= 0 && window) ReleaseDataAgent(*agent, window);
    *agent = -1;
  }
  // The capacity goes to 0 together with the buffer, so nothing indexes into freed memory.
  DetailIndexCapacity = 0;
  Free(DetailIndex);
  DetailIndex = nullptr;
  delete CmdBox;
  CmdBox = nullptr;
  action = caFree;
  ConvertedPrices = false;
}

// ---- Printing ------------------------------------------------------------------------------

void TDrawView::Print() {
  if (!PrintDialog1->Execute()) return;
  bool done = true;
  try {
    done = PrintTo();
  } catch (...) {
    if (Printer()->Printing()) Printer()->Abort();
    MessageBoxA(Handle(), "准备打印时出现错误。  ", "错误", MB_ICONERROR | MB_TOPMOST);
    // The user has already seen a message for the exception; this keeps the one about resources
    // from following it.
    done = true;
  }
  if (!done) MessageBoxA(Handle(), "系统资源不足，打印失败。  ", "错误", MB_ICONERROR | MB_TOPMOST);
  Invalidate();
  Update();
}

bool TDrawView::PrintTo() {
  RECT bounds;
  GetWindowRect(Handle(), &bounds);
  const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  // Update paints at once, so the chart is drawn with the printing look before the flag is dropped
  // below.
  PaintFlags = kPaintForPrint | kPaintRebuild;
  Invalidate();
  Update();
  // The rebuild bit stays set so that the next paint does not reuse the picture made with the
  // printing look.
  PaintFlags = kPaintRebuild;

  // The view as it shows now, in memory.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = std::max(w, 1);
  // A negative height makes the bitmap top-down. Row y then starts at y * w, as MakePrintPicture
  // expects, and 32-bit rows have no padding.
  info.bmiHeader.biHeight = -std::max(h, 1);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC mem = CreateCompatibleDC(nullptr);
  void *bits = nullptr;
  HBITMAP shot = mem && w > 0 && h > 0 ? CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  // Failing here comes before BeginDoc, so no print job has been started that would need an abort.
  if (!shot || !bits) {
    if (shot) DeleteObject(shot);
    if (mem) DeleteDC(mem);
    return false;
  }
  HGDIOBJ oldShot = SelectObject(mem, shot);
  PaintTo(mem, 0, 0);
  SelectObject(mem, oldShot);

  TPrinter *printer = Printer();
  printer->BeginDoc();
  HDC page = printer->Handle();
  const TPrintLayout layout = ComputePrintLayout(printer->PageWidth(), printer->PageHeight(), w, h);
  const int mx = layout.marginX, my = layout.marginY;

  // A line above the picture: the year and the program.
  PrintYearLine(page, mx, std::max(my - 56, 0), "kivo");

  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HGDIOBJ oldPen = SelectObject(page, pen);
  HGDIOBJ oldBrush = SelectObject(page, GetStockObject(NULL_BRUSH));
  // A hollow frame just outside the picture. With mx 50 and width 899 the picture covers 50 to 948
  // and the frame's sides are at 49 and 950, as Rectangle leaves out its right and bottom
  // coordinates.
  Rectangle(page, mx - 1, my - 1, mx + layout.width + 2, my + layout.height + 2);
  SelectObject(page, oldBrush);
  SelectObject(page, oldPen);
  DeleteObject(pen);

  // Black and white: the chart's background colours turn white.
  const COLORREF white[] = {CLR_INVALID, ViewColor(1), ViewColor(17), ViewColor(34),
                            ViewColor(63), ViewColor(64), GetSysColor(COLOR_BTNFACE)};
  // A turned picture swaps its sides: an 800 x 600 view needs a 600 x 800 bitmap.
  const int pw = layout.turned ? h : w, ph = layout.turned ? w : h;
  BITMAPINFO bwInfo = info;
  bwInfo.bmiHeader.biWidth = pw;
  bwInfo.bmiHeader.biHeight = -ph;
  void *bwBits = nullptr;
  HBITMAP picture = CreateDIBSection(mem, &bwInfo, DIB_RGB_COLORS, &bwBits, nullptr, 0);
  bool ok = picture && bwBits;
  if (ok) {
    MakePrintPicture(static_cast<const uint32_t *>(bits), w, h, layout.turned, white, int(std::size(white)),
                     static_cast<uint32_t *>(bwBits));
    HGDIOBJ oldPicture = SelectObject(mem, picture);
    // This mode drops surplus rows and columns when shrinking and does not combine them, so the
    // picture stays pure black and white.
    SetStretchBltMode(page, COLORONCOLOR);
    ok = StretchBlt(page, mx, my, layout.width, layout.height, mem, 0, 0, pw, ph, SRCCOPY);
    SelectObject(mem, oldPicture);
  }
  if (picture) DeleteObject(picture);
  // The shot's pixels belong to its bitmap, so it has to live until MakePrintPicture has read
  // them.
  DeleteObject(shot);
  DeleteDC(mem);
  // A job whose picture failed is aborted, so no page with only a frame is printed.
  if (ok)
    printer->EndDoc();
  else
    printer->Abort();
  return ok;
}

void TDrawView::DetailGridKey(WORD key) {
  if (!StringGrid1 || StringGrid1->RowCount() == 0) return;
  // Moves by one row without wrapping: Up from row 0 gives -1, which fails the range test and
  // leaves the selection alone. Other keys select the current row again.
  const int row = StringGrid1->Row() + (key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0);
  if (row >= StringGrid1->FixedRows() && row < StringGrid1->RowCount()) StringGrid1->SetRow(row);
}
