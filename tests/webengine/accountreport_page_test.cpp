// The account report's page in the real engine: the dialog builds it from
// a small period and shows it with its stylesheet and its balance chart.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <filesystem>

#include "classlib/richview.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "testing/market_fixture_min.h"
#include "testing/pump.h"
#include "testing/view_harness.h"
#include "trading/accountreport.h"
#include "trading/tongjidlg.h"

namespace {

int CountColour(const QImage &image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == colour;
  return n;
}

TEST(AccountReportPage, ShowsWithItsStylesheetAndChart) {
  platform::AllowWebEngine(true);
  testing_support::ViewHarness h;
  market_fixture::MarketSandbox box;
  const std::filesystem::path files = std::filesystem::path(KIVO_SOURCE_DIR) / "trading/reportfiles";
  std::filesystem::create_directories("images");
  std::filesystem::copy_file(files / "style.css", "style.css");
  std::filesystem::copy_file(files / "images/Sample.bmp", "images/Sample.bmp");

  TAccountReport report;
  bool loaded = false;
  {
    TTongJiDlg dialog(nullptr, report);
    snprintf(report.accountId, sizeof report.accountId, "880001");
    snprintf(report.holderName, sizeof report.holderName, "张三");
    snprintf(report.startDate, sizeof report.startDate, "20240102");
    snprintf(report.endDate, sizeof report.endDate, "20240131");
    report.priceBegin.Add(PriceBegin{"", 1000000});
    const double balances[] = {1012000, 1008000, 1031000, 1049000, 1077000, 1101000, 1125000, 1161000, 1190000};
    for (int i = 0; i < 9; ++i) {
      PriceBegin p{};
      snprintf(p.date, sizeof p.date, "202401%02d", 3 * i + 3);
      p.value = balances[i];
      report.priceBegin.Add(p);
    }
    report.priceEnd.Add(PriceEnd{"20240129", 1190000});
    report.fees.Add(ShouXuFei{120});
    ChengJiaoJiLu trade{};
    snprintf(trade.contract, sizeof trade.contract, "cu2405");
    snprintf(trade.direction, sizeof trade.direction, "卖");
    snprintf(trade.openClose, sizeof trade.openClose, "平仓");
    trade.volume = 2;
    trade.closeProfit = 6000;
    report.trades.Add(trade);

    dialog.Show();
    h.Pump();
    // The engine's browser side runs on this thread, a turn at each round of
    // the queues. A picture of the page costs this thread far more than a
    // turn, so pictures taken round after round would leave the engine a
    // turn per picture, and on a starved machine the page would not even
    // load within the wait: the page's load is waited for first, which
    // costs nothing to look at, and only then its picture.
    dialog.CppWebBrowser1->OnDocumentComplete = [&](TObject *, const std::string &) { loaded = true; };
    ASSERT_TRUE(report.OnReady());
    ASSERT_TRUE(dialog.CppWebBrowser1->UsesEngine());
    EXPECT_TRUE(testing_support::PumpUntil([&] { return loaded; })) << "the report's page never finished loading";
    // The stylesheet's frame colour, the bar colour (the page's own and the
    // stylesheet's) and the chart's line show: the engine's own processes
    // draw the page, as slowly as the machine lets them, so the page is
    // waited for as anything else that must come.
    const HWND web = dialog.CppWebBrowser1->Handle();
    int frames = 0, bars = 0, line = 0;
    EXPECT_TRUE(testing_support::PumpUntil([&] {
      const QImage image = h.Render(web);
      frames = CountColour(image, 0xC8DCE8);
      bars = CountColour(image, 0x13658C);
      line = CountColour(image, 0xFF7F28);
      return frames > 100 && bars > 100 && line > 100;
    })) << "the page showed " << frames << " pixels of the stylesheet's frame colour, " << bars
        << " of the bar colour and " << line << " of the chart's line, of more than 100 each";
    h.SavePng(h.Render(dialog.Handle()), "account-report");
  }
  h.Pump();
  platform::AllowWebEngine(false);
}

}  // namespace
