// The K-line view's world as the main window builds it: the system formula
// library read, the formula engine's market provider installed (the real
// one, so instruments carry their price divisor into the engine), the
// engine's colour and font tables the same arrays the views paint with, the
// K-line view registered with the page's factory, and a frame window whose
// private messages go to a frame core over the page with the main window's
// own view receiver. Views are made by the page, so every pane has its
// number, and the frame resolves what a view posts it as the program does.
//
// The market table, the block table and the display tables themselves are
// the caller's: the world points the engine and the views at them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formula/formula_market.h"
#include "market/marketrecords.h"
#include "platform/windef.h"
#include "shell/framecore.h"
#include "testing/frame_host_recorder.h"
#include "testing/view_harness.h"
#include "testing/view_page.h"
#include "views/viewattr.h"
#include "views/viewdisplay.h"

class TTechForm;
class TForm;
struct PaneNode;

namespace testing_support {

class KLineWorld {
 public:
  // colors: kViewColorCount slots, fonts: kViewFontCount entries; both
  // outlive the world. moreFormulas: formula source read after the system
  // library (empty: none).
  KLineWorld(ViewHarness &harness, FrameHostRecorder &host, COLORREF *colors, VIEWFONTDEF *fonts,
             const std::string &moreFormulas = std::string());
  ~KLineWorld();
  KLineWorld(const KLineWorld &) = delete;
  KLineWorld &operator=(const KLineWorld &) = delete;

  // A page of width x height whose one pane shows a K-line view of the
  // instrument, period and view data (formulas, window count, overlays);
  // the frame serves this page from now on.
  std::unique_ptr<ViewPage> Open(const MVCDATA_12 &data, STKPTR stock, int period = 8, int width = 800,
                                 int height = 500);
  // The page split into n panes side by side (across and down in turn);
  // the frame serves it. The panes keep the view they had; returns the
  // panes' nodes in page order (a node keeps its place when its view is
  // replaced, a pane's index may not).
  std::vector<PaneNode *> Split(ViewPage &page, int n);
  // The pane of that node shows a K-line view of the instrument and data.
  TTechForm *ShowKLine(ViewPage &page, PaneNode *node, const MVCDATA_12 &data, STKPTR stock, int period = 8);
  // View data with these formulas (window count = their number) and no
  // overlay.
  static MVCDATA_12 Data(const std::vector<const char *> &names);

  HWND FrameWindow() const;
  TFrameCore &Frame() { return *core_; }
  TFrameReceivers &Receivers() { return receivers_; }

 private:
  ViewHarness &harness_;
  FrameHostRecorder &host_;
  TFormulaMarket market_;
  IIndexMarket *oldMarket_ = nullptr;
  COLORREF *oldColors_ = nullptr;
  const VIEWFONTDEF *oldFonts_ = nullptr;
  TViewDisplay oldDisplay_;
  HWND oldMainWindow_ = nullptr;
  std::unique_ptr<TForm> frame_;
  TMultiViewMain *page_ = nullptr;
  TIndexSlot indices_[3];
  int32_t quoteBoardBlock_ = -1;
  bool tickFirst_ = false;
  STKPTR orderStock_;
  int32_t retryCounter_ = -1;
  TFrameReceivers receivers_;
  std::unique_ptr<TFrameCore> core_;
  TFrameCore *coreServing_ = nullptr;  // what the frame window serves its messages with
};

}  // namespace testing_support
