/*
 * Runs a page of panes kept as a binary split tree. m_root is embedded in the page and normally
 * holds one full-size child; leaves carry a pane, inner nodes carry none, and each node stores a
 * side and a ratio from which LayoutPanes works out pixels top down. Panes ask for changes by
 * messages carrying their id, which WndProc resolves and hands to the zoom, split, close or switch
 * methods. Changing a view always builds a new form in the same node through CreateView, which
 * passes on the view data and back history. Dragging a border changes only ratios and rectangles
 * under a snapshot overlay; the panes themselves move when EndDrag lays the page out.
 */
#include "views/mvmain.h"
#include "views/pagelist.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/emenubar.h"
#include "market/utildata.h"
#include "platform/fileapi.h"
#include "platform/path.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "views/viewhost.h"

namespace {

// Half up; values a damaged ratio could give are kept within int.
int RoundHalfUp(double x) {
  // Rounds 2.5 to 3 and -2.5 to -2. The first test is written negated so that NaN, which fails
  // every comparison, also lands in it and comes out as 0.
  const double r = std::floor(x + 0.5);
  if (!(r > -1e9)) return r != r ? 0 : -1000000000;
  return r > 1e9 ? 1000000000 : int(r);
}
// Callers pass both a node's side and an edge number from HitTest, so the edges 1 to 4 must stay
// equal to the left, right, top and bottom side constants.
bool Across(uint32_t sideOrEdge) { return sideOrEdge == kSideLeft || sideOrEdge == kSideRight; }

// The map is built on first use, so a registration that runs during static initialisation of
// another source file finds it ready.
std::map<int, ViewCreator> &Creators() {
  static std::map<int, ViewCreator> creators;
  return creators;
}

// Sets both directions of the link; a node and its pane must point at each other, because closing
// and splitting start from pane->m_node.
void SetNodePane(PaneNode *node, TMultiViewChild *pane) {
  node->pane = pane;
  if (pane) pane->m_node = node;
}

// The node takes the other node's pane and children; the other is freed.
void TakeOver(PaneNode *node, PaneNode *other) {
  // Only the contents move: node keeps its own parent, side and ratio, so what the other node held
  // now fills the place node had. The children's parent links are turned round before the other
  // node is deleted, or they would dangle.
  SetNodePane(node, other->pane);
  node->first = other->first;
  node->second = other->second;
  if (node->first) node->first->parent = node;
  if (node->second) node->second->parent = node;
  delete other;
}

bool IsChart(int type) { return type == VIEW_TYPE_INTRADAY || type == VIEW_TYPE_KLINE; }

}  // namespace

// Returns a reference so that the page's constructor and destructor can assign through it; it is
// null while there is no page.
TMultiViewMain *&CurrentPage() {
  static TMultiViewMain *page = nullptr;
  return page;
}

// ---- View factory ------------------------------------------------------------------

void RegisterViewClass(int viewType, ViewCreator creator) {
  // A null creator takes the type out again, after which MakeView answers with the placeholder
  // view for it.
  if (creator)
    Creators()[viewType] = creator;
  else
    Creators().erase(viewType);
}

TMultiViewChild *MakeView(int viewType, TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                          EArray<VIEW_ATTR_13> *history, PaneNode *node, int newsFlag) {
  // An unusable type becomes a report, and the record is dropped with it because it describes a
  // view of another type. SplitPane catches VIEW_TYPE_NONE earlier to make an empty pane, so it
  // does not get here from there.
  if (viewType == VIEW_TYPE_NONE || !IsKnownViewType(viewType)) {
    viewType = VIEW_TYPE_REPORT;
    record = nullptr;
  }
  auto found = Creators().find(viewType);
  if (found != Creators().end()) return found->second(page, record, viewData, history, node, newsFlag);
  return new TPlaceholderView(viewType, page, record, viewData, history, node);
}

// ---- Overlay -----------------------------------------------------------------------

TTranspWnd::TTranspWnd(TComponent *owner) : TForm(owner) {
  SetBorderStyle(bsNone);
  SetBorderIcons(0);
  SetVisible(false);
}

// The original bitmap goes back into the DC first, because GDI does not delete a bitmap that is
// still selected into one.
TTranspWnd::~TTranspWnd() {
  if (m_memDC) {
    SelectObject(m_memDC, m_oldBitmap);
    DeleteDC(m_memDC);
  }
  if (m_bitmap) DeleteObject(m_bitmap);
}

// Takes a picture of the page and shows it exactly over the page. With a parent the overlay
// becomes the page's sibling and uses the page's position; without one it is a child of the page
// at 0,0. The picture is taken before Show so that the overlay is not part of it.
void TTranspWnd::Cover(TMultiViewMain *page) {
  TWinControl *host = page->Parent() ? page->Parent() : page;
  if (Parent() != host) SetParent(host);
  const int w = page->ClientWidth() > 0 ? page->ClientWidth() : 1;
  const int h = page->ClientHeight() > 0 ? page->ClientHeight() : 1;
  // The bitmap is kept between drags and made anew only when the page size has changed. Width and
  // height are held at 1 or more so that there is a bitmap even for a collapsed page.
  if (!m_memDC || w != m_width || h != m_height) {
    if (m_memDC) {
      SelectObject(m_memDC, m_oldBitmap);
      DeleteDC(m_memDC);
      DeleteObject(m_bitmap);
    }
    HDC screen = ::GetDC(nullptr);
    m_memDC = CreateCompatibleDC(screen);
    // Made from the screen DC, since a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with that would have no colours.
    m_bitmap = CreateCompatibleBitmap(screen, w, h);
    ::ReleaseDC(nullptr, screen);
    m_oldBitmap = SelectObject(m_memDC, m_bitmap);
    m_width = w;
    m_height = h;
  }
  page->PaintTo(m_memDC, 0, 0);
  if (host == page)
    SetBounds(0, 0, w, h);
  else
    SetBounds(page->Left(), page->Top(), w, h);
  Show();
  BringToFront();
  Invalidate();
  Update();
}

void TTranspWnd::Uncover() { Hide(); }

// Draws a line three pixels thick, from at - 1 to at + 1, into the snapshot. XOR with white
// inverts each colour, for example 0x203040 to 0xDFCFBF, so a second call with the same arguments
// restores the picture exactly. Callers must therefore pair their calls.
void TTranspWnd::XorLines(bool vertical, int at, int from, int to) {
  if (!m_memDC) return;
  const int oldMode = SetROP2(m_memDC, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(m_memDC, pen);
  for (int i = -1; i <= 1; ++i) {
    if (vertical) {
      MoveToEx(m_memDC, at + i, from, nullptr);
      LineTo(m_memDC, at + i, to);
    } else {
      MoveToEx(m_memDC, from, at + i, nullptr);
      LineTo(m_memDC, to, at + i);
    }
  }
  SelectObject(m_memDC, oldPen);
  DeleteObject(pen);
  SetROP2(m_memDC, oldMode);
  if (HandleAllocated()) {
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
  }
}

// Gives CLR_INVALID before the first Cover, and GetPixel gives the same for a point outside the
// bitmap.
COLORREF TTranspWnd::PixelAt(int x, int y) const { return m_memDC ? GetPixel(m_memDC, x, y) : CLR_INVALID; }

void TTranspWnd::Paint() {
  if (m_memDC) BitBlt(Canvas()->Handle(), 0, 0, m_width, m_height, m_memDC, 0, 0, SRCCOPY);
}

// Paint covers the window with the snapshot, so erasing first would only flicker between the line
// moves.
void TTranspWnd::WMEraseBkgnd(TWMEraseBkgnd &msg) { msg.Result = 1; }

// ---- The page --------------------------------------------------------------------

void TMultiViewMain::SetBorderColors(COLORREF active, COLORREF inactive, COLORREF inner) {
  m_borderActive = active;
  m_borderInactive = inactive;
  m_borderInner = inner;
  Invalidate();
}

// The tree is reset before SetParent and SetAlign because these can already cause a Resize.
// CurrentPage is set before FormCreate, so the page can be found while its first panes are being
// made. Those panes start from the root's 1 by 1 rectangle and get their real places from the
// closing FormResize.
TMultiViewMain::TMultiViewMain(TWinControl *mainWindow, int openMode, const char *pagePath) : TForm(mainWindow) {
  SetBorderStyle(bsNone);
  SetBorderIcons(0);
  m_openMode = openMode;
  m_pagePath = openMode == 2 ? "Default" : (pagePath ? pagePath : "");
  char skin[MAX_PATH];
  // Layout 1 and number 2 give .\skin\1\2\skin.ini. A colour that is not in the file reads as 0,
  // which is black.
  std::snprintf(skin, sizeof skin, ".\\skin\\%i\\%i\\skin.ini", int(SkinLayout), int(SkinNumber));
  m_borderActive = GetPrivateProfileIntA("Color", "ActiveSubWndBorder", 0, skin);
  m_borderInactive = GetPrivateProfileIntA("Color", "SubWndBorder", 0, skin);
  m_borderInner = GetPrivateProfileIntA("Color", "SubWndBorderInner", 0, skin);
  ResetPage();
  if (mainWindow) {
    SetParent(mainWindow);
    SetAlign(alClient);
  }
  SetColor(TColor(MainFrameHost()->ThemeColor(1)));
  m_overlay = new TTranspWnd(this);
  CurrentPage() = this;
  Show();
  FormCreate();
  FormResize();
}

TMultiViewMain::~TMultiViewMain() {
  if (m_dragging) ReleaseCapture();
  // The two subtrees are freed one by one because m_root is a member and not a heap node.
  FreeTree(m_root.first);
  FreeTree(m_root.second);
  m_root.first = m_root.second = nullptr;
  // Cleared only if it still names this page; a page made later may have put itself there.
  if (CurrentPage() == this) CurrentPage() = nullptr;
}

// Forgets the tree without freeing it, so FreeTree must have run on both children before, as in
// OpenPage and FormClose.
void TMultiViewMain::ResetPage() {
  m_root = PaneNode{};
  m_root.width = 1;
  m_root.height = 1;
  m_root.side = kSideLeft;
  m_root.ratio = 1.0f;
  m_lastMouse = 0;
  m_dragEdge = 0;
  m_dragNode = nullptr;
  m_dragging = 0;
  m_active = nullptr;
  m_zoomed = nullptr;
}

void TMultiViewMain::OpenDefaultReport() {
  m_pagePath = "Default";
  VIEW_ATTR_13 record;
  std::memset(static_cast<void *>(&record), 0, sizeof record);
  InitViewAttr(VIEW_TYPE_REPORT, &record);
  SplitPane(&m_root, &record, 1.0f, 1);
}

// Fills an empty tree. Mode 1 makes one empty pane and mode 2 takes the default page file; other
// modes take the given path, else the last page used. If the chosen file can't be loaded, a single
// report is opened, so the page does not stay blank.
void TMultiViewMain::FormCreate() {
  if (m_openMode == 1) {
    VIEW_ATTR_13 record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    PrepareEmptyRecord(&record);
    if (TMultiViewChild *pane = SplitPane(&m_root, &record, 1.0f, 1)) pane->Activate();
    return;
  }
  std::string path;
  if (m_openMode == 2) {
    path = "..\\CFG\\Default.ppg";
  } else if (!m_pagePath.empty()) {
    path = m_pagePath;
  } else {
    char last[kPagePathSize];
    ReadLastPage(last);
    path = last;
    // The remembered page may have been deleted or moved since, and then the default page file is
    // tried before falling back to a report.
    if (path.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) path = "..\\CFG\\Default.ppg";
  }
  if (!LoadPage(path.c_str())) OpenDefaultReport();
  if (m_panes.GetCount() > 0) m_panes.GetAt(0)->Activate();
}

// Reuses the page window for another page. Saving has to come first, while the tree and m_pagePath
// still belong to the old page, and mode 1 skips it. A running drag is ended before the tree is
// freed because EndDrag lays out that tree.
void TMultiViewMain::OpenPage(const char *path, int mode) {
  if (mode != 1 && MainFrameHost()->AutoSavePage()) SavePage(2);
  if (m_dragging) EndDrag();
  FreeTree(m_root.first);
  FreeTree(m_root.second);
  m_panes.RemoveAll();
  ResetPage();
  // Mode 1 without a file is a new page: one empty pane.
  m_openMode = mode == 2 ? 2 : (mode == 1 && !path) ? 1 : 0;
  // Mode 1 with a path therefore loads that file like mode 0, only without saving the page that
  // was open.
  m_pagePath = mode == 2 ? "Default" : (path ? path : "");
  FormCreate();
  FormResize();
}

// Saves and then empties the page but leaves the form alive, with the root reset and no panes.
void TMultiViewMain::FormClose() {
  if (MainFrameHost()->AutoSavePage()) SavePage(2);
  FreeTree(m_root.first);
  FreeTree(m_root.second);
  m_panes.RemoveAll();
  ResetPage();
}

void TMultiViewMain::FormResize() {
  LayoutAll();
  Invalidate();
}

void TMultiViewMain::Resize() {
  TForm::Resize();
  // A resize can come before FormCreate has given the root its first child; there is nothing to
  // lay out then.
  if (m_root.first) FormResize();
}

// The page, not the pane, owns the history and the view data, so both are freed here. All pointers
// to them and to the pane are cleared before the window is hidden and deleted, so that nothing run
// by those steps finds a freed object. The node itself stays, without a pane.
void TMultiViewMain::FreePaneOf(PaneNode *node) {
  TMultiViewChild *pane = node->pane;
  if (!pane) return;
  delete pane->m_history;
  m_kept.erase(pane->m_viewData);
  delete pane->m_viewData;
  pane->m_history = nullptr;
  pane->m_viewData = nullptr;
  if (m_active == pane) m_active = nullptr;
  if (m_zoomed == pane) m_zoomed = nullptr;
  node->pane = nullptr;
  pane->Hide();
  delete pane;
}

// Frees children before their node. A node with a pane is taken as a leaf and its children are not
// visited, so an inner node must not keep a pane. The caller's own pointer to the subtree is left
// as it was and has to be cleared there.
void TMultiViewMain::FreeTree(PaneNode *node) {
  if (!node) return;
  if (node->pane) {
    FreePaneOf(node);
  } else {
    FreeTree(node->first);
    FreeTree(node->second);
  }
  if (m_dragNode == node) m_dragNode = nullptr;
  if (node != &m_root) delete node;
}

// Id 0 matches nothing, and an id whose pane has left the list gives null, which callers take as a
// message that came too late.
TMultiViewChild *TMultiViewMain::PaneById(LPARAM id) const {
  for (int i = 0; id && i < m_panes.GetCount(); ++i)
    if (m_panes.GetAt(i)->PaneParam() == id) return m_panes.GetAt(i);
  return nullptr;
}

// Compares addresses only and never reads through the pointer, so it may be asked about a pane
// that could have been deleted meanwhile.
bool TMultiViewMain::HasPane(const TMultiViewChild *pane) const {
  if (!pane) return false;
  for (int i = 0; i < m_panes.GetCount(); ++i)
    if (m_panes.GetAt(i) == pane) return true;
  return false;
}

void TMultiViewMain::AddPane(TMultiViewChild *pane) { m_panes.Add(pane); }

// Takes the pane off the list and out of the active and zoomed slots; it does not delete it.
void TMultiViewMain::RemovePane(TMultiViewChild *pane) {
  for (int i = 0; i < m_panes.GetCount(); ++i)
    if (m_panes.GetAt(i) == pane) {
      m_panes.RemoveAt(i);
      break;
    }
  if (m_active == pane) m_active = nullptr;
  if (m_zoomed == pane) m_zoomed = nullptr;
}

void TMultiViewMain::PostRefresh() {
  // Posted rather than sent, so the main window handles it after the change in progress has been
  // finished.
  if (HWND main = MainFrameHost()->MainWindow()) PostMessageA(main, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
}

// ---- Layout --------------------------------------------------------------------

void TMultiViewMain::NodeRect(PaneNode *node) {
  // The parent's rectangle must be up to date. Right and bottom children are measured back from
  // the parent's far edge, so rounding never leaves a gap: in a parent 101 wide at 0, two halves
  // round to 51 each, the left covers 0 to 50 and the right starts at 50.
  const PaneNode *p = node->parent;
  if (!p) return;
  const double r = node->ratio;
  switch (node->side) {
    case kSideLeft:
      node->left = p->left;
      node->top = p->top;
      node->width = RoundHalfUp(p->width * r);
      node->height = p->height;
      break;
    case kSideRight:
      node->width = RoundHalfUp(p->width * r);
      node->left = p->left + p->width - node->width;
      node->top = p->top;
      node->height = p->height;
      break;
    case kSideTop:
      node->left = p->left;
      node->width = p->width;
      node->top = p->top;
      node->height = RoundHalfUp(p->height * r);
      break;
    case kSideBottom:
      node->height = RoundHalfUp(p->height * r);
      node->top = p->top + p->height - node->height;
      node->left = p->left;
      node->width = p->width;
      break;
    default:
      break;
  }
}

// Works out rectangles from node downwards. With place set, panes are also moved and shown unless
// one is zoomed; with collapse set, bare leaves below node are given a pane or removed. The node
// passed in is itself never tested for being bare, which lets a drag keep its new leaf empty until
// the final layout.
void TMultiViewMain::LayoutPanes(PaneNode *node, bool place, bool collapse) {
  NodeRect(node);
  if (place && !m_zoomed && node->pane) {
    TMultiViewChild *pane = node->pane;
    // Leaves room for two one-pixel frames on every side. For a node 100 wide at 0 the frames take
    // columns 0, 1, 97 and 98, and the pane takes 2 to 96, which is 95 pixels.
    pane->SetBounds(node->left + 2, node->top + 2, std::max(0, node->width - 5), std::max(0, node->height - 5));
    pane->Show();
    if (!pane->m_layoutDone) PostMessageA(pane->Handle(), WM_MVC_LAYOUT_DONE, 0, 0);
  }
  // A copy of the two links, since the loop may change the node's own; once a child has been
  // deleted the method returns without using the copy again.
  PaneNode *children[2] = {node->second, node->first};
  for (PaneNode *child : children) {
    if (!child) continue;
    if (child->pane || child->first || child->second || !collapse) {
      LayoutPanes(child, place, collapse);
      continue;
    }
    // A bare leaf: it gets an empty pane of at least the minimum size, or
    // goes again when the node can't hold two of them.
    PaneNode *sibling = child == node->first ? node->second : node->first;
    const bool across = Across(child->side);
    const int extent = across ? node->width : node->height;
    const int least = across ? kMinPaneWidth : kMinPaneHeight;
    // Were the minimum 100, a leaf with ratio 0.2 in a node of 300 would get 60: it is raised to
    // 100 / 300 and the sibling gets the remaining two thirds. In a node of 150 two panes can't
    // fit, so the leaf is dropped and the sibling takes over the whole node.
    if (sibling && int(std::trunc(extent * double(child->ratio))) < least) {
      if (extent < 2 * least) {
        if (m_dragNode == child) m_dragNode = nullptr;
        delete child;
        node->first = node->second = nullptr;
        TakeOver(node, sibling);
        // The node now holds the sibling's pane or children, so it is laid out again as a whole.
        LayoutPanes(node, place, collapse);
        return;
      }
      child->ratio = float(double(least) / extent);
      sibling->ratio = 1.0f - child->ratio;
      // The second child is visited first. If the bare leaf is the first one, its sibling was
      // already laid out with the old ratio and has to be done again; otherwise the sibling's turn
      // is still to come.
      if (child == node->first) LayoutPanes(sibling, place, collapse);
    }
    auto *pane = new TMultiViewChild(this, nullptr, nullptr, child);
    child->pane = pane;
    LayoutPanes(child, place, collapse);
    // The pass above posts this only when it places panes and none is zoomed; a pane made in
    // another kind of pass gets it here.
    if (!pane->m_layoutDone) PostMessageA(pane->Handle(), WM_MVC_LAYOUT_DONE, 0, 0);
  }
}

void TMultiViewMain::LayoutAll() {
  RECT client;
  GetClientRect(Handle(), &client);
  // One pixel more than the client area, because a frame stops one pixel short of its node; the
  // outermost frame then ends exactly at the window's edge.
  m_root.width = client.right + 1;
  m_root.height = client.bottom + 1;
  if (m_root.first) LayoutPanes(m_root.first, true, true);
  if (m_root.second) LayoutPanes(m_root.second, true, true);
  // The passes above kept every rectangle current without moving panes, so restoring needs no
  // other data. The zoomed pane fills the client area except for two frame pixels on each side.
  if (m_zoomed) {
    m_zoomed->SetBounds(client.left + 2, client.top + 2, client.right - client.left - 4,
                        client.bottom - client.top - 4);
    m_zoomed->Show();
    if (!m_zoomed->m_layoutDone) PostMessageA(m_zoomed->Handle(), WM_MVC_LAYOUT_DONE, 0, 0);
  }
}

// Returns 1 left, 2 right, 3 top, 4 bottom or 0, each edge being a band of two pixels: for a node
// 100 wide at 0, columns 0 and 1 are left, 98 and 99 right. In a corner the side edges win.
// Parents are tested before children, so the outermost node with that edge is found, and the
// page's own border belongs to the root.
int TMultiViewMain::HitTest(int x, int y, PaneNode **found) {
  struct Walk {
    static int At(PaneNode *n, int x, int y, PaneNode **found) {
      if (!n) return 0;
      const bool inRows = y >= n->top && y < n->top + n->height;
      const bool inColumns = x >= n->left && x < n->left + n->width;
      int edge = 0;
      if (x >= n->left && x < n->left + 2 && inRows)
        edge = 1;
      else if (x > n->left + n->width - 3 && x <= n->left + n->width - 1 && inRows)
        edge = 2;
      else if (y >= n->top && y < n->top + 2 && inColumns)
        edge = 3;
      else if (y > n->top + n->height - 3 && y <= n->top + n->height - 1 && inColumns)
        edge = 4;
      if (edge) {
        *found = n;
        return edge;
      }
      if (int e = At(n->first, x, y, found)) return e;
      return At(n->second, x, y, found);
    }
  };
  *found = nullptr;
  return Walk::At(&m_root, x, y, found);
}

// Counts the panes that must fit next to each other: splits along the asked direction add up,
// others take the larger side. Two panes side by side above a third need two minimum widths across
// and two minimum heights down. A bare leaf counts 0, so a new one can still be shrunk to nothing
// during the drag.
int TMultiViewMain::MinimumSize(const PaneNode *node, bool across) {
  struct Count {
    // Panes side by side along the direction.
    static int Of(const PaneNode *n, bool across) {
      if (!n) return 0;
      if (!n->first && !n->second) return n->pane ? 1 : 0;
      const int a = Of(n->first, across), b = Of(n->second, across);
      // A node does not store how it is split; the side of either child tells.
      const PaneNode *c = n->first ? n->first : n->second;
      const bool splitAcross = Across(c->side);
      return splitAcross == across ? a + b : std::max(a, b);
    }
  };
  return Count::Of(node, across) * (across ? kMinPaneWidth : kMinPaneHeight);
}

// Drawing toggles, and the length comes from m_dragNode, so the old line must be removed before
// the drag node or its rectangle changes.
void TMultiViewMain::DrawDragLines(int at) {
  PaneNode *n = m_dragNode;
  if (!n || !m_overlay) return;
  const bool vertical = Across(m_dragEdge);
  if (vertical)
    m_overlay->XorLines(true, at, n->top, n->top + n->height);
  else
    m_overlay->XorLines(false, at, n->left, n->left + n->width);
}

// The snapshot must be taken before the first line is drawn into it. The capture keeps mouse moves
// and the button release coming when the pointer leaves the window.
void TMultiViewMain::BeginDrag(int x, int y) {
  PaneNode *node = nullptr;
  const int edge = HitTest(x, y, &node);
  if (!edge) return;
  m_dragEdge = uint32_t(edge);
  m_dragNode = node;
  m_dragging = 1;
  // Holds the place of the drawn line, not simply the last mouse point. Reading goes through
  // short, so -5, stored as 0xFFFB, comes back as -5.
  m_lastMouse = uint32_t(MAKELONG(WORD(x), WORD(y)));
  m_overlay->Cover(this);
  DrawDragLines(Across(m_dragEdge) ? x : y);
  SetCapture(Handle());
}

// The drag state is cleared before the layout, which now moves the real panes and fills or removes
// a leaf pulled out from the page's edge.
void TMultiViewMain::EndDrag() {
  m_overlay->Uncover();
  m_dragging = 0;
  m_dragEdge = 0;
  m_dragNode = nullptr;
  LayoutAll();
  ReleaseCapture();
  Invalidate();
}

// Moves the line from q, where it is drawn, to p, where the mouse is. On the root's edge the first
// move inwards builds a new leaf, and the drag then continues on that leaf's inner border through
// the second half of the method.
void TMultiViewMain::DragBorder(int x, int y) {
  PaneNode *n = m_dragNode;
  if (!n) return;
  const bool across = Across(m_dragEdge);
  const int p = across ? x : y;
  const int q = across ? short(LOWORD(m_lastMouse)) : short(HIWORD(m_lastMouse));
  if (p == q) return;
  auto moveLast = [this, across](int to) {
    const int lx = across ? to : short(LOWORD(m_lastMouse));
    const int ly = across ? short(HIWORD(m_lastMouse)) : to;
    m_lastMouse = uint32_t(MAKELONG(WORD(lx), WORD(ly)));
  };

  if (n == &m_root) {
    // An outer edge dragged inwards makes a new pane on that edge.
    const bool inwards = (m_dragEdge == 1 || m_dragEdge == 3) ? p > q : p < q;
    PaneNode *content = m_root.first;
    if (m_zoomed || !inwards || !content) return;
    const int size = across ? content->width : content->height;
    if (size <= 0) return;
    DrawDragLines(q);
    auto *leaf = new PaneNode;
    leaf->side = m_dragEdge;
    // Pulling 60 pixels into content 600 wide gives the leaf 0.1 and leaves 0.9 to the content.
    leaf->ratio = float(double(std::abs(p - q)) / size);
    if (leaf->ratio > 1.0f) leaf->ratio = 1.0f;
    auto *inner = new PaneNode;
    inner->parent = &m_root;
    inner->side = kSideLeft;
    inner->ratio = 1.0f;
    inner->left = content->left;
    inner->top = content->top;
    inner->width = content->width;
    inner->height = content->height;
    // An extra node goes between the root and the old content, so the root keeps a single
    // full-size child after any number of such pulls.
    m_root.first = inner;
    static const uint32_t kOpposite[] = {0, kSideRight, kSideLeft, kSideBottom, kSideTop};
    content->parent = inner;
    content->side = kOpposite[m_dragEdge];
    content->ratio = 1.0f - leaf->ratio;
    leaf->parent = inner;
    // First is always the left or upper child and second the right or lower one; the border test
    // below and the layout rely on this order.
    if (m_dragEdge == 1 || m_dragEdge == 3) {
      inner->first = leaf;
      inner->second = content;
    } else {
      inner->first = content;
      inner->second = leaf;
    }
    // A leaf pulled from the left edge is now moved by its right edge, one from the top by its
    // bottom edge, and the other way round.
    static const uint32_t kInnerEdge[] = {0, 2, 1, 4, 3};
    m_dragEdge = kInnerEdge[m_dragEdge];
    m_dragNode = leaf;
    // Neither places nor collapses: the leaf is only a few pixels wide at first and would
    // otherwise be widened to the minimum or removed at once.
    LayoutPanes(inner, false, false);
    DrawDragLines(p);
    moveLast(p);
    return;
  }

  PaneNode *parent = n->parent;
  if (!parent || Across(n->side) != across) return;
  const bool second = m_dragEdge == 1 || m_dragEdge == 3;
  // Only the border shared with the sibling can be moved, meaning the far edge of the first child
  // or the near edge of the second. Other edges are ignored.
  if ((second ? parent->second : parent->first) != n) return;
  PaneNode *first = parent->first, *last = parent->second;
  if (!first || !last) return;
  const int sizeFirst = across ? first->width : first->height;
  const int sizeLast = across ? last->width : last->height;
  const int whole = across ? parent->width : parent->height;
  if (whole <= 0) return;
  // The range the border may move in. With minimums of 100, a first child of 300 and a last of 200
  // give -200 to 100, so a pull of 150 is cut to 100 and the ratios become 0.8 and 0.2.
  const int lo = MinimumSize(first, across) - sizeFirst;
  const int hi = sizeLast - MinimumSize(last, across);
  int d = p - q;
  // The two sides can't both keep their minimum, so the border stays put; std::clamp also requires
  // that lo is not above hi.
  if (lo > hi)
    d = 0;
  else
    d = std::clamp(d, lo, hi);
  if (d == 0) return;
  DrawDragLines(q);
  first->ratio = float(double(sizeFirst + d) / whole);
  last->ratio = 1.0f - first->ratio;
  LayoutPanes(first, false, true);
  LayoutPanes(last, false, true);
  DrawDragLines(q + d);
  // Stores the limited position instead of the mouse's, so that the next call removes the line
  // where it was really drawn.
  moveLast(q + d);
}

// ---- Painting and activation --------------------------------------------------------

void TMultiViewMain::PaintFrames(HDC dc, TMultiViewChild *pane) {
  RECT r;
  if (m_zoomed) {
    GetClientRect(Handle(), &r);
  } else {
    const PaneNode *n = pane->m_node;
    if (!n) return;
    // FrameRect leaves out the right and bottom coordinates, so the last column and row of the
    // node stay undrawn, which matches the pane size set by LayoutPanes.
    r = {n->left, n->top, n->left + n->width - 1, n->top + n->height - 1};
  }
  const bool active = pane == m_active || m_zoomed;
  HBRUSH outer = CreateSolidBrush(active ? m_borderActive : m_borderInactive);
  FrameRect(dc, &r, outer);
  DeleteObject(outer);
  InflateRect(&r, -1, -1);
  // For an inactive pane other than a report the inner frame has the page's background colour and
  // so can't be seen.
  const COLORREF innerColor = active ? m_borderActive
                              : pane->ViewType() == VIEW_TYPE_REPORT ? m_borderInner
                                                                     : MainFrameHost()->ThemeColor(1);
  HBRUSH inner = CreateSolidBrush(innerColor);
  FrameRect(dc, &r, inner);
  DeleteObject(inner);
}

void TMultiViewMain::Paint() {
  HDC dc = Canvas()->Handle();
  RECT client;
  GetClientRect(Handle(), &client);
  HBRUSH back = CreateSolidBrush(MainFrameHost()->ThemeColor(1));
  FillRect(dc, &client, back);
  DeleteObject(back);
  // Only the zoomed pane is visible, and its frame runs round the whole client area; the others'
  // frames would show through the margin.
  if (m_zoomed) {
    PaintFrames(dc, m_zoomed);
    return;
  }
  for (int i = 0; i < m_panes.GetCount(); ++i) PaintFrames(dc, m_panes.GetAt(i));
}

// Draws straight to the window, so a change of the active pane does not repaint the whole page.
void TMultiViewMain::RepaintFramesOf(TMultiViewChild *pane) {
  if (!HandleAllocated() || !pane) return;
  HDC dc = ::GetDC(Handle());
  PaintFrames(dc, pane);
  ::ReleaseDC(Handle(), dc);
}

void TMultiViewMain::SetActiveChild(TMultiViewChild *pane) {
  if (!pane || pane == m_active) return;
  TMultiViewChild *old = m_active;
  // Changed before the old pane is repainted, because PaintFrames picks the colours by comparing
  // with m_active.
  m_active = pane;
  if (old) {
    old->m_active = 0;
    old->OnDeactivate();
    // While a pane is zoomed, PaintFrames uses the client area for whichever pane it is given, so
    // the old pane has no frame of its own to redraw.
    if (!m_zoomed) RepaintFramesOf(old);
  }
  pane->m_active = 1;
  pane->OnActivate();
  RepaintFramesOf(pane);
  pane->Show();
  pane->SetFocus();
  // The subscription takes the active pane's rows first: it changed.
  PostRefresh();
}

// ---- Zoom, split, close ----------------------------------------------------------------

void TMultiViewMain::ZoomPane(TMultiViewChild *pane) {
  // Shows one pane over the whole page. Another zoomed pane first gets its zoom button back, as
  // only one can be zoomed. m_zoomed must be set before LayoutAll, which would otherwise place and
  // show the hidden panes again.
  if (pane->m_zoomed) return;
  if (TMultiViewChild *other = m_zoomed) {
    other->m_zoomed = 0;
    if (other->m_cmdBox) {
      other->m_cmdBox->ReplaceKind(2, 1);
      other->m_cmdBox->Refresh();
    }
  }
  if (pane->m_cmdBox) {
    pane->m_cmdBox->ReplaceKind(1, 2);
    pane->m_cmdBox->Refresh();
  }
  pane->m_zoomed = 1;
  m_zoomed = pane;
  for (int i = 0; i < m_panes.GetCount(); ++i)
    if (m_panes.GetAt(i) != pane) m_panes.GetAt(i)->Hide();
  LayoutAll();
  if (pane != m_active) pane->Activate();
  Invalidate();
  PostRefresh();
}

void TMultiViewMain::RestorePane(TMultiViewChild *pane) {
  if (pane != m_zoomed) return;
  if (pane->m_cmdBox) {
    pane->m_cmdBox->ReplaceKind(2, 1);
    pane->m_cmdBox->Refresh();
  }
  pane->m_zoomed = 0;
  // Cleared before the layout, since LayoutPanes moves no pane while one is zoomed.
  m_zoomed = nullptr;
  for (int i = 0; i < m_panes.GetCount(); ++i) m_panes.GetAt(i)->Show();
  LayoutAll();
  Invalidate();
  PostRefresh();
}

// Puts a new view into the tree. A node without a pane must have no children either and gets one
// full-size child. Otherwise the node turns into an inner node: its pane moves to the upper or
// left child, and the new view takes the given ratio at the bottom for direction 1, else at the
// right. Returns the new pane; the caller does the layout.
TMultiViewChild *TMultiViewMain::SplitPane(PaneNode *node, const VIEW_ATTR_13 *record, float ratio, int direction) {
  auto makeView = [this, record](PaneNode *at) -> TMultiViewChild * {
    if (!record || record->viewType == VIEW_TYPE_NONE) return new TMultiViewChild(this, nullptr, nullptr, at);
    return MakeView(record->viewType, this, record, nullptr, nullptr, at, 1);
  };
  if (!node->pane) {
    auto *only = new PaneNode;
    only->parent = node;
    only->side = kSideLeft;
    only->ratio = 1.0f;
    only->left = node->left;
    only->top = node->top;
    only->width = node->width;
    only->height = node->height;
    node->first = only;
    only->pane = makeView(only);
    Invalidate();
    return only->pane;
  }
  auto *keep = new PaneNode;
  auto *fresh = new PaneNode;
  keep->parent = fresh->parent = node;
  fresh->ratio = ratio;
  keep->ratio = 1.0f - ratio;
  if (direction == 1) {
    fresh->side = kSideBottom;
    keep->side = kSideTop;
  } else {
    fresh->side = kSideRight;
    keep->side = kSideLeft;
  }
  NodeRect(fresh);
  NodeRect(keep);
  // Rounding may give both parts the extra pixel; taking the rest makes them add up, for example
  // 51 and 50 for a node 101 wide.
  if (direction == 1) {
    keep->height = node->height - fresh->height;
  } else {
    keep->width = node->width - fresh->width;
  }
  SetNodePane(keep, node->pane);
  // Must be cleared: FreeTree treats a node with a pane as a leaf and would miss the two children.
  node->pane = nullptr;
  node->first = keep;
  node->second = fresh;
  fresh->pane = makeView(fresh);
  Invalidate();
  return fresh->pane;
}

// Splits a pane in half with an empty one. A node below 100 pixels in height or 200 in width is
// refused, so each half starts with about 50 or 100. The old pane stays the active one.
void TMultiViewMain::SplitRequest(UINT message, TMultiViewChild *pane) {
  if (m_zoomed) return;
  PaneNode *node = pane->m_node;
  if (!node) return;
  const bool horizontal = message == WM_MVM_SPLIT_HORZ;
  if ((horizontal && node->height < 100) || (!horizontal && node->width < 200)) {
    MessageBoxA(Handle(), "已有窗口太小，无法切分。  ", "提示", MB_TOPMOST | MB_ICONERROR);
    return;
  }
  VIEW_ATTR_13 record;
  std::memset(static_cast<void *>(&record), 0, sizeof record);
  PrepareEmptyRecord(&record);
  SplitPane(node, &record, 0.5f, horizontal ? 1 : 2);
  pane->Activate();
  LayoutPanes(node, true, true);
}

void TMultiViewMain::ClosePane(TMultiViewChild *pane) {
  if (!pane || pane->m_zoomed || !pane->m_node) return;
  PaneNode *node = pane->m_node;
  PaneNode *parent = node->parent;
  // The page's only pane can't be closed; its node is the single child of the root.
  if (!parent || (parent == &m_root && !m_root.second)) return;
  // Another pane becomes active while this one still exists, because the change calls the old
  // pane's OnDeactivate.
  if (pane == m_active && m_panes.GetCount() > 1) {
    TMultiViewChild *next = m_panes.GetAt(0) == pane ? m_panes.GetAt(1) : m_panes.GetAt(0);
    next->Activate();
  }
  // The sibling has to be found before the links are cut. Its whole subtree then moves up into the
  // parent, so no inner node is left with a single child.
  PaneNode *sibling = parent->first == node ? parent->second : parent->first;
  parent->first = parent->second = nullptr;
  if (sibling) TakeOver(parent, sibling);
  FreePaneOf(node);
  if (m_dragNode == node) m_dragNode = nullptr;
  delete node;
  LayoutPanes(parent, true, true);
  Invalidate();
}

// ---- Views --------------------------------------------------------------------------

TMultiViewChild *TMultiViewMain::CreateView(PaneNode *node, const VIEW_ATTR_13 *record, int newsFlag, int saveOld) {
  // Replaces a node's view. The new view receives the old one's view data and history, which is
  // why deleting the old pane here does not free them as FreePaneOf does. Returns null if there is
  // no pane to replace or no record.
  TMultiViewChild *old = node ? node->pane : nullptr;
  if (!old || !record) return nullptr;
  // Done while the old view still holds its state, before the new one is built on the same view
  // data.
  if (saveOld) StoreViewData(old);
  VIEW_ATTR_13 rec = *record;
  // The reference taken here is for the new view. Failing to get one clears the handle, so the
  // view does not start with a list it can't use.
  if (TakesHandOverList(rec.viewType) && rec.HandOverList() && !AddRefViewStockList(rec.HandOverList()))
    rec.SetHandOverList(0);  // a list that is gone
  TMultiViewChild *view = MakeView(rec.viewType, this, &rec, old->m_viewData, old->m_history, node, newsFlag);
  view->m_linked = old->m_linked;
  view->m_requestTag = old->m_requestTag;
  node->pane = view;
  // The old pane must still be alive and listed here, since activating the new view deactivates
  // it.
  if (old == m_active) view->Activate();
  if (old->m_zoomed) {
    old->m_zoomed = 0;
    // The zoom passes to the new view before LayoutAll, which gives it the full client area.
    m_zoomed = view;
    view->m_zoomed = 1;
    if (view->m_cmdBox) {
      view->m_cmdBox->ReplaceKind(1, 2);
      view->m_cmdBox->Refresh();
    }
    LayoutAll();
  } else {
    LayoutPanes(node, true, true);
  }
  old->Hide();
  RemovePane(old);
  // Needs the old record, so it comes before the delete. The view being left becomes the newest
  // entry.
  RecordHistory(view->m_history, old->m_attr);
  delete old;
  MainFrameHost()->ActivateMainWindow();
  std::memcpy(view->m_attr.webAddress, rec.webAddress, sizeof rec.webAddress);
  return view;
}

// Keeps one newest entry per kind of view, minute trend and tick chart counting as two kinds.
// Leaving a K-line view with report, K-line, text in the list gives report, text, K-line.
void TMultiViewMain::RecordHistory(EArray<VIEW_ATTR_13> *history, const VIEW_ATTR_13 &old) {
  if (!history) return;
  for (int i = history->GetCount() - 1; i >= 0; --i) {
    const VIEW_ATTR_13 &e = history->GetData()[i];
    if (e.viewType != old.viewType) continue;
    if (old.viewType == VIEW_TYPE_INTRADAY && (e.flags & kViewFlagTickMode) != (old.flags & kViewFlagTickMode)) continue;
    history->RemoveAt(i);
    break;
  }
  // The oldest entries are at the front; five go at once, so the list is not shifted on every
  // later change.
  if (history->GetCount() >= kMaxHistory) history->RemoveAt(0, 5);
  history->Add(old);
}

// Prefers the active pane and then takes the first match in list order; with any set, a pane need
// not be linked.
TMultiViewChild *TMultiViewMain::FindView(int viewType, int any) {
  if (m_active && m_active->ViewType() == viewType && (any || m_active->m_linked)) return m_active;
  for (int i = 0; i < m_panes.GetCount(); ++i) {
    TMultiViewChild *pane = m_panes.GetAt(i);
    if (pane->ViewType() == viewType && (any || pane->m_linked)) return pane;
  }
  return nullptr;
}

// Tells every linked pane that can take a hand-over list to show the record's instrument. The
// return value is 1 if the last pane told is an intraday or K-line view; ShowRecord then makes no
// view of its own.
int TMultiViewMain::ShowStockInLinkedViews(const VIEW_ATTR_13 *record, int zoom) {
  if (!record) return 0;
  int result = 0;
  bool zoomed = false;
  const uint32_t list = TakesHandOverList(record->viewType) ? record->HandOverList() : 0;
  for (int i = 0; i < m_panes.GetCount(); ++i) {
    TMultiViewChild *pane = m_panes.GetAt(i);
    const int type = pane->ViewType();
    if (!TakesHandOverList(type) || !pane->m_linked) continue;
    // One reference for each pane told, as each keeps the list on its own account.
    if (list) AddRefViewStockList(list);
    pane->Notify(1, record->stock.Word(), intptr_t(record->currentBlock), reinterpret_cast<intptr_t>(record));
    // At most one pane is brought to full size, and by a posted message, so the zoom does not run
    // in the middle of this loop.
    if (zoom && !zoomed && pane != m_zoomed) {
      PostMessageA(Handle(), WM_MVM_ACTIVATE_VIEW, 0, pane->PaneParam());
      zoomed = true;
    }
    result = IsChart(type) ? 1 : 0;
  }
  return result;
}

void TMultiViewMain::ShowRecord(const VIEW_ATTR_13 *record) {
  if (!record) return;
  // If the page is zoomed now, the zoom moves to the linked view, which would otherwise change
  // unseen.
  if (ShowStockInLinkedViews(record, m_zoomed != nullptr)) return;
  if (!m_active || !m_active->m_node) return;
  TMultiViewChild *made = CreateView(m_active->m_node, record, 1, 1);
  if (!made || made->ViewType() != VIEW_TYPE_INTRADAY) return;
  // A new intraday view may come up in either mode; it is switched to the one the main window's
  // setting prefers.
  const bool tick = (made->m_attr.flags & kViewFlagTickMode) != 0;
  if (tick != MainFrameHost()->TickChartFirst())
    if (TChartViewOps *ops = made->ChartOps()) ops->ToggleTickMode();
}

// Turns a show message into a view type, builds a record for it and replaces the pane's view. The
// record is the newest one of that type in the pane's history, or a default; the instrument and
// block of the present view then go over it, so the user stays on the same instrument.
void TMultiViewMain::SwitchView(UINT message, TMultiViewChild *view, WPARAM wParam) {
  VIEW_ATTR_13 rec;
  std::memset(static_cast<void *>(&rec), 0, sizeof rec);
  PrepareEmptyRecord(&rec);
  int newsFlag = 1;
  const int current = view->ViewType();
  const bool tick = (view->m_attr.flags & kViewFlagTickMode) != 0;
  int type = VIEW_TYPE_REPORT;
  switch (message) {
    case WM_MVM_SHOW_REPORT: type = VIEW_TYPE_REPORT; break;
    case WM_MVM_SHOW_TICK:
    case WM_MVM_SHOW_MINUTE: {
      type = VIEW_TYPE_INTRADAY;
      const bool wantTick = message == WM_MVM_SHOW_TICK;
      // Tick chart and minute trend are one view type, so only the mode is changed and no new view
      // is made.
      if (current == VIEW_TYPE_INTRADAY) {
        if (TChartViewOps *ops = view->ChartOps()) {
          if (tick != wantTick) ops->ToggleTickMode();
          if (!wantTick && wParam) ops->ShowTrendOfDate(uint32_t(wParam));
        }
        return;
      }
      break;
    }
    case WM_MVM_SHOW_KLINE: type = VIEW_TYPE_KLINE; break;
    case WM_MVM_SHOW_TEXT: type = VIEW_TYPE_TEXT; break;
    case WM_MVM_SHOW_NEWS: type = VIEW_TYPE_NEWS; break;
    case WM_MVM_SHOW_WEB: {
      if (current == VIEW_TYPE_NEWS) return;
      if (GetPrivateProfileIntA("Option", "EnableCreateWebPage", 0, "..\\cfg\\Setting.ini") != 1) return;
      // Keeps a second request from opening another prompt while one is waiting for an answer.
      if (m_askingAddress) return;
      m_askingAddress = true;
      char address[128] = {};
      const bool ok = MainFrameHost()->AskWebAddress(address);
      m_askingAddress = false;
      // The pane may have been closed or replaced during the prompt, so it is looked up before
      // anything is written to it.
      if (!HasPane(view)) return;
      if (ok) {
        address[127] = 0;
        std::memset(view->m_attr.webAddress, 0, sizeof view->m_attr.webAddress);
        std::memcpy(view->m_attr.webAddress, address, strnlen(address, 127));
        std::memcpy(rec.webAddress, view->m_attr.webAddress, sizeof rec.webAddress);
        newsFlag = 0;
      }
      type = VIEW_TYPE_NEWS;
      break;
    }
    default:
      return;
  }
  // The wanted view is already there. A web request goes on, because it may bring a new address.
  if (current == type && message != WM_MVM_SHOW_WEB) return;

  bool fromHistory = false;
  const EArray<VIEW_ATTR_13> *history = view->m_history;
  for (int i = history ? history->GetCount() - 1 : -1; i >= 0; --i)
    if (history->GetData()[i].viewType == type) {
      // The history record replaces rec completely, so the address just entered is put aside and
      // copied back.
      char web[kWebAddressSize];
      std::memcpy(web, rec.webAddress, sizeof web);
      rec = history->GetData()[i];
      if (message == WM_MVM_SHOW_WEB && newsFlag == 0) std::memcpy(rec.webAddress, web, sizeof web);
      fromHistory = true;
      break;
    }
  if (!fromHistory) InitViewAttr(type, &rec);

  uint32_t madeList = 0;
  // An empty pane has no instrument to carry over, so the record's own stays.
  if (current != VIEW_TYPE_NONE) {
    rec.stock = view->m_attr.stock;
    rec.currentBlock = view->m_attr.currentBlock;
    if (TakesHandOverList(type)) {
      if (TakesHandOverList(current)) {
        rec.SetHandOverList(view->m_attr.HandOverList());
        rec.SetHandOverPosition(view->m_attr.HandOverPosition());
      } else if (current == VIEW_TYPE_REPORT) {
        int32_t position = 0;
        // The new list has no references yet. CreateView takes one for the new view, and the drop
        // after it frees the list if nobody did.
        madeList = view->MakeHandOverList(&position);
        rec.SetHandOverList(madeList);
        rec.SetHandOverPosition(position);
      } else {
        // A record from the history may still carry the handle of an earlier list, which must not
        // be used for this view.
        rec.SetHandOverList(0);
      }
    }
  } else if (TakesHandOverList(type)) {
    rec.SetHandOverList(0);
  }
  TMultiViewChild *made = CreateView(view->m_node, &rec, type == VIEW_TYPE_NEWS ? newsFlag : 1, 1);
  if (madeList) DropUnusedViewStockList(madeList);
  if (!made || made->ViewType() != VIEW_TYPE_INTRADAY) return;
  made->m_attr.flags &= ~uint32_t(0x10);
  const bool madeTick = (made->m_attr.flags & kViewFlagTickMode) != 0;
  // The same message is sent to the new pane; by then it is an intraday view, so the early branch
  // above only toggles the mode and, for a minute trend, shows the day asked for.
  if (madeTick != (message == WM_MVM_SHOW_TICK))
    PostMessageA(Handle(), message, wParam, made->PaneParam());
  else if (message == WM_MVM_SHOW_MINUTE && wParam)
    if (TChartViewOps *ops = made->ChartOps()) ops->ShowTrendOfDate(uint32_t(wParam));
}

// Goes to the newest history entry, or to a report if there is none; a report without history
// stays. The entry is copied because CreateView changes the list.
void TMultiViewMain::GoBack(TMultiViewChild *view) {
  EArray<VIEW_ATTR_13> *history = view->m_history;
  if (history && !history->IsEmpty()) {
    VIEW_ATTR_13 e = history->GetAt(history->GetCount() - 1);
    // The report comes back on the instrument last looked at, provided it is of the same market.
    if (e.viewType == VIEW_TYPE_REPORT && e.stock.market == view->m_attr.stock.market) e.stock = view->m_attr.stock;
    if (TakesHandOverList(e.viewType)) {
      if (TakesHandOverList(view->ViewType())) {
        e.SetHandOverList(view->m_attr.HandOverList());
        e.SetHandOverPosition(view->m_attr.HandOverPosition());
      }
    }
    TMultiViewChild *made = CreateView(view->m_node, &e, 1, 1);
    // Both the entry returned to and the one CreateView just added for the view left are taken
    // off. From report, K-line with an intraday view open, the list grows to report, K-line,
    // intraday and ends as report.
    if (made) made->m_history->ShrinkBy(std::min(2, made->m_history->GetCount()));
    return;
  }
  if (view->ViewType() == VIEW_TYPE_REPORT) return;
  VIEW_ATTR_13 r;
  std::memset(static_cast<void *>(&r), 0, sizeof r);
  InitViewAttr(VIEW_TYPE_REPORT, &r);
  r.stock = view->m_attr.stock;
  TMultiViewChild *made = CreateView(view->m_node, &r, 1, 1);
  // No entry was used up here, so only the one CreateView added goes.
  if (made) made->m_history->ShrinkBy(std::min(1, made->m_history->GetCount()));
}

void TMultiViewMain::StepView(UINT message, TMultiViewChild *view) {
  TChartViewOps *ops = view->ChartOps();
  if (!ops) return;
  const bool back = message == WM_MVM_STEP_BACK;
  if (view->ViewType() == VIEW_TYPE_KLINE) {
    ops->StepKey(back ? VK_LEFT : VK_RIGHT, TShiftState(ssShift));
  } else if (view->ViewType() == VIEW_TYPE_INTRADAY) {
    const bool tick = (view->m_attr.flags & kViewFlagTickMode) != 0;
    // Back and forward are left and right in a tick chart, but down and up in a minute trend.
    const WORD key = tick ? (back ? VK_LEFT : VK_RIGHT) : (back ? VK_DOWN : VK_UP);
    ops->StepKey(key, TShiftState(ssShift));
  }
}

// ---- Messages -------------------------------------------------------------------------

void TMultiViewMain::WndProc(TMessage &m) {
  // Messages are posted and may arrive late; a null result drops the request.
  auto pane = [&m, this]() -> TMultiViewChild * { return PaneById(m.LParam); };
  switch (m.Msg) {
    case WM_MVM_ACTIVATE_VIEW:
      if (TMultiViewChild *p = pane()) ZoomPane(p);
      return;
    case WM_MVM_RESTORE_VIEW:
      if (TMultiViewChild *p = pane()) RestorePane(p);
      return;
    case WM_MVM_SPLIT_HORZ:
    case WM_MVM_SPLIT_VERT:
      if (TMultiViewChild *p = pane()) SplitRequest(m.Msg, p);
      return;
    case WM_MVM_CLOSE_PANE:
      if (TMultiViewChild *p = pane()) ClosePane(p);
      return;
    case WM_MVM_SHOW_REPORT:
    case WM_MVM_SHOW_TICK:
    case WM_MVM_SHOW_MINUTE:
    case WM_MVM_SHOW_KLINE:
    case WM_MVM_SHOW_TEXT:
    case WM_MVM_SHOW_NEWS:
    case WM_MVM_SHOW_WEB:
      if (TMultiViewChild *p = pane()) SwitchView(m.Msg, p, m.WParam);
      return;
    case WM_MVM_BACK:
      if (TMultiViewChild *p = pane()) GoBack(p);
      return;
    case WM_MVM_STEP_BACK:
    case WM_MVM_STEP_FORWARD:
      if (TMultiViewChild *p = pane()) StepView(m.Msg, p);
      return;
    case WM_MOUSEMOVE: {
      // Through short, because during a capture the coordinates can be negative.
      const int x = short(LOWORD(m.LParam)), y = short(HIWORD(m.LParam));
      if (m_zoomed) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      } else if (m_dragging && m.WParam == MK_LBUTTON) {
        DragBorder(x, y);
      } else {
        // Side borders split across, top and bottom ones down.
        PaneNode *node = nullptr;
        const int edge = HitTest(x, y, &node);
        SetCursor(LoadCursorA(nullptr, edge == 0 ? IDC_ARROW : edge <= 2 ? IDC_SIZEWE : IDC_SIZENS));
      }
      break;
    }
    case WM_LBUTTONDOWN:
      if (!m_zoomed) BeginDrag(short(LOWORD(m.LParam)), short(HIWORD(m.LParam)));
      break;
    case WM_LBUTTONUP:
      if (m_dragging) EndDrag();
      break;
    case WM_KEYDOWN:
      // Keys that reach the page itself are passed on to the active pane.
      if (m_active && m_active->HandleAllocated()) PostMessageA(m_active->Handle(), WM_KEYDOWN, m.WParam, m.LParam);
      break;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so nothing needs erasing.
      m.Result = 1;
      return;
    case WM_SYSCOMMAND:
      // The low four bits of the command are used by the system and must be masked off before
      // comparing. Restore and minimise are swallowed, as the page only fills its parent.
      if ((m.WParam & 0xFFF0) == SC_RESTORE || (m.WParam & 0xFFF0) == SC_MINIMIZE) return;
      break;
    default:
      break;
  }
  TForm::WndProc(m);
}
