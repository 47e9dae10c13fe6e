// The chart base view: what a pushed quote costs a chart that shows another
// instrument and one that shows it, a cross-hair move against two plain XOR
// lines across the window, and printing a 1920 x 1080 view against rendering
// it to the same PDF without the black-and-white conversion.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "charts/drawview.h"
#include "platform/gdi.h"
#include "platform/winuser.h"
#include "testing/drawview_double.h"
#include "testing/msgbox_recorder.h"
#include "testing/print_dialog_standin.h"
#include "testing/report_world.h"
#include "testing/view_harness.h"
#include "testing/view_page.h"
#include "views/reportcolumns.h"

namespace {

// The page is declared last of the owning members, so it is destroyed before the registration, the
// world and the harness it was built on. The view pointer is borrowed from the page and must not
// be deleted.
struct ChartBench {
  testing_support::ViewHarness harness;
  testing_support::ReportWorld world;
  testing_support::TDrawViewRegistration registration;
  MessageBoxRecorder boxes;
  std::unique_ptr<testing_support::ViewPage> page;
  testing_support::TDrawViewDouble *view = nullptr;

  ChartBench(int width, int height) {
    RebuildViewFonts();
    // Both instruments get a quote: 1 is the one the chart shows, 2 is the other one that the
    // first benchmark notifies about.
    world.PutQuote(0, 1);
    world.PutQuote(0, 2);
    VIEW_ATTR_13 record{};
    InitViewAttr(VIEW_TYPE_INTRADAY, &record);
    // Set after InitViewAttr, which fills in the record and could otherwise overwrite the choice.
    record.stock = STKPTR(0, 0, 1);
    page = std::make_unique<testing_support::ViewPage>(VIEW_TYPE_INTRADAY, &record, width, height);
    harness.Pump();
    view = page->View<testing_support::TDrawViewDouble>();
    // Clicked only when the panel is hidden, so that every benchmark starts with it showing. The
    // second pump handles what the click set off before any timing begins.
    if (!view->Panel1->Visible()) view->N5Click();
    harness.Pump();
  }
};

void BM_ChartQuoteOfAnotherInstrument(benchmark::State &state) {
  ChartBench b(1024, 768);
  const uint32_t other = STKPTR(0, 0, 2).Word();
  // No messages are processed here, so the time is that of the Notify call alone.
  for (auto _ : state) benchmark::DoNotOptimize(b.view->Notify(0, other, 0, 0));
}
BENCHMARK(BM_ChartQuoteOfAnotherInstrument);

void BM_ChartQuoteOfItsInstrument(benchmark::State &state) {
  ChartBench b(1024, 768);
  const uint32_t own = STKPTR(0, 0, 1).Word();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.view->Notify(0, own, 0, 0));
    platform::ProcessPendingMessages();  // the panel is drawn when the loop turns
  }
}
BENCHMARK(BM_ChartQuoteOfItsInstrument);

void BM_ChartCrossHairMove(benchmark::State &state) {
  ChartBench b(1920, 1080);
  // Fixes the cross-hair to 1700 x 1080, the same extents as the two lines of the yardstick below.
  // Change both together or the comparison no longer holds.
  b.view->CrossHairRect = TRect(0, 0, 1700, 1080);
  int x = 100;
  for (auto _ : state) {
    // x walks from 100 to 1600 and starts over, while y stays between 500 and 563: x = 100 gives
    // 100 & 63 = 36 and so 536, x = 1600 gives 500. Both lines therefore keep moving.
    b.view->DrawCrossHair(0, x, 500 + (x & 63), false);
    x = x == 1600 ? 100 : x + 1;
  }
}
BENCHMARK(BM_ChartCrossHairMove);

// The yardstick: two XOR lines across the same window, drawn the same way.
void BM_TwoXorLinesAcrossTheWindow(benchmark::State &state) {
  ChartBench b(1920, 1080);
  HWND hwnd = b.view->Handle();
  int x = 100;
  for (auto _ : state) {
    // DC and pen are fetched and given back in every pass, so their cost is part of the yardstick.
    HDC dc = GetDC(hwnd);
    HPEN pen = CreatePen(PS_SOLID, 1, ViewColor(16));
    HGDIOBJ old = SelectObject(dc, pen);
    const int rop = SetROP2(dc, R2_XORPEN);
    MoveToEx(dc, 0, 500 + (x & 63), nullptr);
    LineTo(dc, 1700, 500 + (x & 63));
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, 1080);
    // The old mode and pen are put back first, because a pen must not be deleted while it is
    // selected into a DC.
    SetROP2(dc, rop);
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(hwnd, dc);
    x = x == 1600 ? 100 : x + 1;
  }
}
BENCHMARK(BM_TwoXorLinesAcrossTheWindow);

// Both printing benchmarks write to this one path, so the later one replaces the earlier one's
// file.
std::string PdfPath() { return testing_support::ViewHarness::PicturesFolder() + "/bench-chart.pdf"; }

void BM_ChartPrint1920x1080(benchmark::State &state) {
  ChartBench b(1920, 1080);
  // Must outlive the loop: it answers the print dialog with the path and landscape paper, so that
  // printing needs no user.
  PrintDialogStandIn dialog(PdfPath(), poLandscape);
  for (auto _ : state) b.view->Print();
}
// The number of passes is fixed at five, as in the yardstick, so both average over the same number
// of documents.
BENCHMARK(BM_ChartPrint1920x1080)->Unit(benchmark::kMillisecond)->Iterations(5);

// The yardstick: the same view into the same PDF as it shows, unconverted.
void BM_RenderViewToPdf1920x1080(benchmark::State &state) {
  ChartBench b(1920, 1080);
  PrintDialogStandIn dialog(PdfPath(), poLandscape);
  TPrinter *printer = Printer();
  for (auto _ : state) {
    // The dialog runs inside the timing in every pass, and a refusal ends the loop before anything
    // is allocated.
    if (!b.view->PrintDialog1->Execute()) break;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 1920;
    // A negative height makes the bitmap top-down, with its first row at the top. At 32 bits a
    // pixel it takes 1920 x 1080 x 4 = 8,294,400 bytes.
    info.bmiHeader.biHeight = -1080;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC mem = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    HBITMAP shot = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, shot);
    b.view->PaintTo(mem, 0, 0);
    printer->BeginDoc();
    // Fits the 1920 x 1080 picture to the printer's page. The numbers have to match the bitmap and
    // the source size given to StretchBlt.
    const TPrintLayout l = ComputePrintLayout(printer->PageWidth(), printer->PageHeight(), 1920, 1080);
    SetStretchBltMode(printer->Handle(), COLORONCOLOR);
    StretchBlt(printer->Handle(), l.marginX, l.marginY, l.width, l.height, mem, 0, 0, 1920, 1080, SRCCOPY);
    printer->EndDoc();
    // The bitmap has to be out of the memory DC before it can be deleted, and the DC goes last.
    SelectObject(mem, old);
    DeleteObject(shot);
    DeleteDC(mem);
  }
}
BENCHMARK(BM_RenderViewToPdf1920x1080)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
