/*
 * Builds the surroundings a K-line view needs and takes them down again. The constructor reads the
 * formulas, points the views and the engine at the caller's tables, and joins a frame window to a
 * frame core. That core reaches the current page through the address of page_, so Open, Split and
 * ShowKLine switch the page it serves by assigning that member. Views are made and split through
 * posted messages, which is why these methods pump the harness before they look at the result.
 */
#include "testing/kline_world.h"

#include <gtest/gtest.h>

#include <cstring>

#include "charts/techform.h"
#include "classlib/forms.h"
#include "formula/indexmarket.h"
#include "formula/kvindexlib.h"
#include "formula/libsource.h"
#include "platform/messages.h"
#include "shell/viewclasses.h"
#include "testing/system_library.h"
#include "views/mvmain.h"
#include "views/reportcolumns.h"

namespace testing_support {

namespace {

// The main window as far as the views reach it: its private messages go to
// the frame core, as the main window's own window procedure sends them.
class FrameForm : public TForm {
 public:
  // Takes the address of the core pointer because the window must exist first: its handle goes
  // into the links the core is built from. While the pointer is null, messages fall through to
  // TForm.
  explicit FrameForm(TFrameCore *const *core) : TForm(nullptr), core_(core) {}
  void WndProc(TMessage &m) override {
    LRESULT result = 0;
    if (*core_ && (*core_)->HandleMessage(m.Msg, m.WParam, m.LParam, result)) {
      m.Result = result;
      return;
    }
    TForm::WndProc(m);
  }

 private:
  TFrameCore *const *core_;
};

}  // namespace

KLineWorld::KLineWorld(ViewHarness &harness, FrameHostRecorder &host, COLORREF *colors, VIEWFONTDEF *fonts,
                       const std::string &moreFormulas)
    : harness_(harness), host_(host) {
  std::string error;
  // The formula manager is shared by the whole process, so formulas left by earlier tests are
  // dropped before the library is read.
  KvIndexManager().Clear();
  EXPECT_TRUE(ReadIndexLibrarySource(ReadWholeFile(SystemLibrarySource()) + moreFormulas, KvIndexManager(), &error))
      << error;
  // As the main window installs them: one colour table and one font table
  // for the views and the engine, and the market side of the engine.
  oldDisplay_ = ViewDisplay();
  ViewDisplay().colors = colors;
  ViewDisplay().fonts = fonts;
  RebuildViewFonts();
  oldMarket_ = SetIndexMarket(&market_);
  oldColors_ = SetIndexColorTable(colors);
  oldFonts_ = SetIndexFontTable(fonts);
  std::memcpy(host_.colors, colors, sizeof host_.colors);
  RegisterKLineView();

  receivers_.view = ApplyViewAction;
  TFrameLinks links;
  links.page = &page_;
  links.indices = indices_;
  links.quoteBoardBlock = &quoteBoardBlock_;
  links.tickFirst = &tickFirst_;
  links.orderStock = &orderStock_;
  links.retryCounter = &retryCounter_;
  frame_ = std::make_unique<FrameForm>(&coreServing_);
  frame_->SetBounds(0, 0, 200, 100);
  links.window = frame_->Handle();
  core_ = std::make_unique<TFrameCore>(links, receivers_);
  coreServing_ = core_.get();
  oldMainWindow_ = host_.mainWindow;
  host_.mainWindow = frame_->Handle();
}

KLineWorld::~KLineWorld() {
  host_.mainWindow = oldMainWindow_;
  // Cleared before the core goes, so messages that arrive while the window is being destroyed
  // don't reach a deleted core. The core goes before the frame whose handle its links carry.
  coreServing_ = nullptr;
  core_.reset();
  frame_.reset();
  RegisterViewClass(VIEW_TYPE_KLINE, nullptr);
  SetIndexMarket(oldMarket_);
  SetIndexColorTable(oldColors_);
  SetIndexFontTable(oldFonts_);
  ViewDisplay() = oldDisplay_;
  KvIndexManager().Clear();
}

HWND KLineWorld::FrameWindow() const { return frame_->Handle(); }

MVCDATA_12 KLineWorld::Data(const std::vector<const char *> &names) {
  MVCDATA_12 d{};
  d.windowCount = uint32_t(names.size());
  // Copied without a length check: each name must fit its slot with the closing zero.
  for (size_t i = 0; i < names.size() && i < std::size(d.formulas); ++i) std::strcpy(d.formulas[i], names[i]);
  // Market 255 marks an overlay slot as unused.
  for (STKPTR &s : d.overlays) s.market = 255;
  return d;
}

// The page starts with a report view, whose pane gives ShowKLine a node to replace. The caller
// owns the page and must keep it while the frame serves it.
std::unique_ptr<ViewPage> KLineWorld::Open(const MVCDATA_12 &data, STKPTR stock, int period, int width, int height) {
  VIEW_ATTR_13 record{};
  InitViewAttr(VIEW_TYPE_REPORT, &record);
  record.stock = stock;
  auto page = std::make_unique<ViewPage>(VIEW_TYPE_REPORT, &record, width, height);
  harness_.Pump();
  page_ = page->Page();
  ShowKLine(*page, page_->PaneAt(0)->m_node, data, stock, period);
  return page;
}

// Splits the last pane until there are n, pumping after each post so that the new pane exists
// before the next round. From one pane to four the splits are vertical, horizontal, vertical. A
// page that already has more than n panes isn't reduced, and the check below reports it.
std::vector<PaneNode *> KLineWorld::Split(ViewPage &page, int n) {
  TMultiViewMain *p = page.Page();
  for (int i = p->PaneCount(); i < n; ++i) {
    p->PaneAt(p->PaneCount() - 1)->PostToPage(i % 2 ? WM_MVM_SPLIT_VERT : WM_MVM_SPLIT_HORZ);
    harness_.Pump();
  }
  EXPECT_EQ(p->PaneCount(), n);
  page_ = p;
  std::vector<PaneNode *> nodes;
  for (int i = 0; i < p->PaneCount(); ++i) nodes.push_back(p->PaneAt(i)->m_node);
  return nodes;
}

// CreateView gets only the node and the attribute record, so the formulas and overlays are written
// into the old pane's view data first. Returns null when the node has no pane, which also fails
// the test, or when the view made isn't a TTechForm.
TTechForm *KLineWorld::ShowKLine(ViewPage &page, PaneNode *node, const MVCDATA_12 &data, STKPTR stock, int period) {
  TMultiViewMain *p = page.Page();
  TMultiViewChild *old = node ? node->pane : nullptr;
  if (!old) {
    ADD_FAILURE() << "no pane at the node";
    return nullptr;
  }
  *old->m_viewData = data;
  VIEW_ATTR_13 record{};
  InitViewAttr(VIEW_TYPE_KLINE, &record);
  record.stock = stock;
  record.period = uint8_t(period);
  TMultiViewChild *made = p->CreateView(node, &record, 1, 0);
  harness_.Pump();
  page_ = p;
  return dynamic_cast<TTechForm *>(made);
}

}  // namespace testing_support
