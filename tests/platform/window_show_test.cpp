// What reaches the screen: drawing outside painting shows the pixels it
// changed and asks Qt to paint only there; an invalidated rectangle is
// painted alone; windows paint the whole of themselves, so Qt paints nothing
// under them; and moving windows leaves no stale pixels behind.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/directshow.h"
#include "platform/gdi.h"
#include "platform/qtbridge.h"
#include "platform/winuser.h"
#include "testing/image_capture.h"

namespace {

// The regions Qt asked a widget to paint.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget *widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintRecorder() override {
    if (widget_) widget_->removeEventFilter(this);
  }
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      painted += static_cast<QPaintEvent *>(event)->region();
      ++paints;
    }
    return false;
  }
  QRegion painted;
  int paints = 0;

 private:
  QWidget *widget_;
};

void Settle() {
  for (int i = 0; i < 3; ++i) {
    platform::ProcessPendingMessages();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// A COLORREF as Qt's 0xRRGGBB.
uint32_t ToRgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

QImage ClientImage(HWND hwnd) {
  const QImage *image = platform::WindowImage(hwnd);
  return image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
}

struct ShowWorld : ::testing::Test {
  HWND top = nullptr, child = nullptr;
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShowWorld";
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    top = CreateWindowExA(0, "ShowWorld", "", WS_POPUP | WS_VISIBLE, 0, 0, 160, 120, nullptr, nullptr, nullptr,
                          nullptr);
    // A child with a client edge: its client area starts inside its border.
    child = CreateWindowExA(WS_EX_CLIENTEDGE, "ShowWorld", "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 90, top,
                            nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && child);
    Settle();
  }
  void TearDown() override {
    DestroyWindow(top);
    Settle();
    UnregisterClassA("ShowWorld", nullptr);
  }
};

TEST_F(ShowWorld, EveryDrawingOutsidePaintingReachesTheScreen) {
  // Each drawing through a window context, outside painting: the screen
  // then shows exactly the window's image.
  const std::vector<std::pair<std::string, std::function<void(HDC)>>> drawings = {
      {"fill", [](HDC dc) {
         RECT r{3, 4, 30, 20};
         HBRUSH b = CreateSolidBrush(RGB(200, 0, 0));
         FillRect(dc, &r, b);
         DeleteObject(b);
       }},
      {"hatched fill", [](HDC dc) {
         RECT r{40, 4, 70, 30};
         HBRUSH b = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 160));
         FillRect(dc, &r, b);
         DeleteObject(b);
       }},
      {"diagonal line", [](HDC dc) {
         MoveToEx(dc, 5, 80, nullptr);
         LineTo(dc, 100, 35);
       }},
      {"dashed line", [](HDC dc) {
         HPEN p = CreatePen(PS_DOT, 1, RGB(0, 120, 0));
         HGDIOBJ old = SelectObject(dc, p);
         MoveToEx(dc, 2, 60, nullptr);
         LineTo(dc, 110, 62);
         SelectObject(dc, old);
         DeleteObject(p);
       }},
      {"pixel", [](HDC dc) { SetPixel(dc, 111, 83, RGB(1, 2, 3)); }},
      {"ellipse", [](HDC dc) { Ellipse(dc, 60, 40, 100, 70); }},
      {"polygon", [](HDC dc) {
         const POINT points[] = {{10, 30}, {40, 50}, {12, 70}};
         Polygon(dc, points, 3);
       }},
      {"opaque text", [](HDC dc) {
         SetBkMode(dc, OPAQUE);
         SetBkColor(dc, RGB(255, 255, 0));
         TextOutA(dc, 20, 40, "Wq12", 4);
       }},
      {"boxed text", [](HDC dc) {
         RECT r{50, 70, 110, 86};
         ExtTextOutA(dc, 52, 71, ETO_OPAQUE, &r, "8.88", 4, nullptr);
       }},
      {"inversion", [](HDC dc) { PatBlt(dc, 70, 10, 30, 30, DSTINVERT); }},
      {"copy", [](HDC dc) {
         HDC memory = CreateCompatibleDC(dc);
         HBITMAP bitmap = CreateCompatibleBitmap(dc, 16, 12);
         HGDIOBJ old = SelectObject(memory, bitmap);
         RECT r{0, 0, 16, 12};
         HBRUSH b = CreateSolidBrush(RGB(0, 90, 90));
         FillRect(memory, &r, b);
         DeleteObject(b);
         BitBlt(dc, 90, 60, 16, 12, memory, 0, 0, SRCCOPY);
         StretchBlt(dc, 2, 2, 8, 6, memory, 0, 0, 16, 12, SRCCOPY);
         SelectObject(memory, old);
         DeleteObject(bitmap);
         DeleteDC(memory);
       }},
      {"scroll within", [](HDC dc) { BitBlt(dc, 30, 30, 40, 20, dc, 25, 28, SRCCOPY); }},
  };
  HDC dc = GetDC(child);
  for (const auto &[name, draw] : drawings) {
    draw(dc);
    const QImage shown = testing_support::ShownImage(child);
    ASSERT_FALSE(shown.isNull()) << name;
    EXPECT_EQ(shown, ClientImage(child)) << name;
  }
  ReleaseDC(child, dc);
}

TEST_F(ShowWorld, QtPaintsOnlyWhatChanged) {
  QWidget *childWidget = platform::WidgetFromHandle(child);
  QWidget *topWidget = platform::WidgetFromHandle(top);
  ASSERT_TRUE(childWidget && topWidget);
  PaintRecorder childPaints(childWidget), topPaints(topWidget);
  // A cell drawn outside painting: only its pixels are painted (the
  // client area starts 2 pixels in, inside the client edge).
  HDC dc = GetDC(child);
  RECT cell{4, 6, 24, 16};
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200));
  FillRect(dc, &cell, brush);
  Settle();
  EXPECT_EQ(childPaints.painted, QRegion(6, 8, 20, 10));
  // The window paints the whole of itself: nothing is painted under it.
  EXPECT_EQ(topPaints.paints, 0);
  // Two cells far apart drawn in one turn: each is painted, not what lies
  // between them.
  childPaints.painted = QRegion();
  RECT far{70, 30, 80, 40};
  FillRect(dc, &cell, brush);
  FillRect(dc, &far, brush);
  Settle();
  EXPECT_EQ(childPaints.painted, QRegion(6, 8, 20, 10) + QRegion(72, 32, 10, 10));
  // More pieces than are kept apart, in two columns: each is painted, and
  // nothing between the columns.
  childPaints.painted = QRegion();
  QRegion pieces;
  for (int k = 0; k < 12; ++k)
    for (int x : {4, 100}) {
      RECT piece{x, 4 + 6 * k, x + 4, 8 + 6 * k};
      FillRect(dc, &piece, brush);
      pieces += QRect(x + 2, 6 + 6 * k, 4, 4);
    }
  Settle();
  EXPECT_TRUE((pieces - childPaints.painted).isEmpty());
  EXPECT_FALSE(childPaints.painted.intersects(QRect(10, 0, 90, 90)));

  // An invalidated rectangle is painted alone, through WM_PAINT.
  childPaints.painted = QRegion();
  RECT area{50, 20, 60, 44};
  InvalidateRect(child, &area, TRUE);
  Settle();
  EXPECT_EQ(childPaints.painted, QRegion(52, 22, 10, 24));
  EXPECT_EQ(topPaints.paints, 0);
  EXPECT_EQ(testing_support::ShownImage(child), ClientImage(child));
  DeleteObject(brush);
  ReleaseDC(child, dc);
}

// A window shown directly: what is drawn into it, in a paint and outside
// one, reaches the screen without a paint of Qt's. Where a window above it
// covers the drawing, Qt paints it, and the window above stays on top.
TEST_F(ShowWorld, AWindowShownDirectlyReachesTheScreenWithoutAQtPaint) {
  QWidget *childWidget = platform::WidgetFromHandle(child);
  QWidget *topWidget = platform::WidgetFromHandle(top);
  ASSERT_TRUE(childWidget && topWidget);
  ASSERT_TRUE(platform::ShowDrawnDirectly(child, true));
  HDC dc = GetDC(child);
  const auto fill = [&](RECT r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
  };
  {
    PaintRecorder childPaints(childWidget), topPaints(topWidget);
    fill(RECT{4, 6, 24, 16}, RGB(0, 0, 200));
    Settle();
    EXPECT_EQ(testing_support::ShownImage(child), ClientImage(child)) << "drawn outside a paint";
    RECT area{10, 8, 60, 44};
    InvalidateRect(child, &area, TRUE);  // the class's white brush over the cell
    UpdateWindow(child);
    Settle();
    EXPECT_EQ(testing_support::ShownImage(child), ClientImage(child)) << "painted";
    EXPECT_EQ(childPaints.paints + topPaints.paints, 0);
  }
  // A window above the child's right half, in a colour of its own.
  HWND cover = CreateWindowExA(0, "ShowWorld", "", WS_CHILD | WS_VISIBLE, 70, 10, 60, 90, top, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(cover);
  HDC coverDc = GetDC(cover);
  RECT all{0, 0, 60, 90};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(coverDc, &all, magenta);
  DeleteObject(magenta);
  ReleaseDC(cover, coverDc);
  Settle();
  PaintRecorder childPaints(childWidget);
  fill(RECT{20, 30, 100, 40}, RGB(0, 160, 0));  // into the covered part (the child's client starts at 12)
  Settle();
  EXPECT_GT(childPaints.paints, 0) << "Qt paints what another window covers";
  const QImage shown = testing_support::ShownImage(child);
  EXPECT_EQ(shown.pixel(30, 35), qRgb(0, 160, 0)) << "uncovered";
  EXPECT_EQ(shown.pixel(90, 35), qRgb(255, 0, 255)) << "the window above stays on top";
  DestroyWindow(cover);
  ReleaseDC(child, dc);
}

TEST_F(ShowWorld, ACopiedRedrawShowsOnlyThePixelsItChanged) {
  // A view redraws its chart off screen and copies all of it over: the
  // window gets every pixel of the copy, and Qt paints only where the
  // redraw differs from what was there.
  QWidget *childWidget = platform::WidgetFromHandle(child);
  ASSERT_TRUE(childWidget);
  HDC dc = GetDC(child);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 100, 70);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const auto fill = [&](RECT r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(memory, &r, b);
    DeleteObject(b);
  };
  const auto copy = [&] { BitBlt(dc, 5, 5, 100, 70, memory, 0, 0, SRCCOPY); };
  fill(RECT{0, 0, 100, 70}, RGB(0, 0, 120));
  copy();
  Settle();
  PaintRecorder paints(childWidget);
  // The same picture again: nothing to paint.
  copy();
  Settle();
  EXPECT_EQ(paints.paints, 0);
  // A block and a pixel far from it change (the client area starts 2
  // pixels in, inside the client edge; the copy lies 5 pixels further).
  fill(RECT{40, 20, 50, 30}, RGB(200, 0, 0));
  SetPixel(memory, 90, 65, RGB(0, 200, 0));
  copy();
  Settle();
  const QRegion changed = QRegion(47, 27, 10, 10) | QRegion(97, 72, 1, 1);
  EXPECT_EQ(paints.painted & changed, changed);
  EXPECT_TRUE((paints.painted - changed.boundingRect()).isEmpty());
  // What the window holds is the whole copy, and the screen shows it.
  const QImage image = ClientImage(child);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(image.pixel(5 + x, 5 + y) & 0xFFFFFF, ToRgb(GetPixel(memory, x, y))) << x << "," << y;
  EXPECT_EQ(testing_support::ShownImage(child), image);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(child, dc);
}

TEST_F(ShowWorld, WindowsMovedInOneTurnLeaveNoStalePixels) {
  // A panel and the control on it move in the same turn, as a floated
  // window laid out again: the screen shows each window at its new place
  // and the parent where they were.
  HWND inner = CreateWindowExA(0, "ShowWorld", "", WS_CHILD | WS_VISIBLE, 20, 20, 40, 30, child, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(inner);
  Settle();
  const auto fill = [](HWND hwnd, COLORREF colour) {
    HDC dc = GetDC(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(hwnd, dc);
  };
  fill(top, RGB(255, 255, 255));
  fill(child, RGB(0, 0, 200));
  fill(inner, RGB(200, 0, 0));
  Settle();
  (void)testing_support::ShownImage(top);
  SetWindowPos(child, nullptr, 30, 25, 120, 90, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(inner, nullptr, 50, 40, 40, 30, SWP_NOZORDER | SWP_NOACTIVATE);
  Settle();
  const QImage shown = testing_support::ShownImage(top);
  ASSERT_FALSE(shown.isNull());
  // The expected screen, from the windows' own images.
  QImage expected = ClientImage(top);
  {
    QPainter painter(&expected);
    QWidget *childWidget = platform::WidgetFromHandle(child);
    painter.drawImage(childWidget->geometry().topLeft(), childWidget->grab().toImage());
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(shown.pixel(15, 15), qRgb(255, 255, 255)) << "where the panel was";
  EXPECT_EQ(shown.pixel(30 + 2 + 50 + 5, 25 + 2 + 40 + 5), qRgb(200, 0, 0)) << "the control at its new place";
  EXPECT_EQ(shown.pixel(30 + 2 + 25, 25 + 2 + 25), qRgb(0, 0, 200)) << "the panel where the control was";
}

// Resized several times over without being drawn in between, a window's
// image keeps what every size on the way kept, white where it grew: a
// shrink in the middle loses what it cut off, even when the window ends at
// its first size.
TEST_F(ShowWorld, AResizedImageKeepsWhatEverySizeOnTheWayKept) {
  const struct {
    const char *name;
    std::vector<SIZE> sizes;  // the child's sizes in turn, from 120x90
    QRect kept;               // client pixels still red afterwards
  } cases[] = {
      {"grown", {{150, 110}}, QRect(0, 0, 116, 86)},
      {"shrunk and grown back", {{60, 40}, {120, 90}}, QRect(0, 0, 56, 36)},
      {"narrowed, then made low", {{80, 90}, {120, 50}, {120, 90}}, QRect(0, 0, 76, 46)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowPos(child, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER);
    HDC dc = GetDC(child);
    RECT all{0, 0, 116, 86};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(child, dc);
    for (const SIZE &size : c.sizes) SetWindowPos(child, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    const QImage image = ClientImage(child);
    RECT client{};
    GetClientRect(child, &client);
    ASSERT_EQ(image.size(), QSize(client.right, client.bottom));
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        wrong += (image.pixel(x, y) & 0xFFFFFF) != (c.kept.contains(x, y) ? 0xFF0000u : 0xFFFFFFu);
    EXPECT_EQ(wrong, 0);
    Settle();
  }
}

}  // namespace
