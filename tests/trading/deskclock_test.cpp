// The desk's times run on the program's clock (the exchanges' time, UTC+8)
// on a machine in another zone: the stop entries' set time, the task
// page's lines, the times of orders the broker sent without one and of
// open-trigger orders, and the account report's default period.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/datetime.h"
#include "platform/clock.h"
#include "tests/trading/orderdesk_fixture.h"
#include "trading/accountreport.h"
#include "trading/pendingorders.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"

namespace trading_test {
namespace {

class DeskClockTest : public OrderDeskTest {
 protected:
  // The machine keeps UTC: at 15:26 UTC its clock says 15:26 while the
  // program's says 23:26.
  DeskClockTest() {
    TIME_ZONE_INFORMATION utc{};
    clock_.SetZone(utc);
    At(15, 26);
  }
  void At(WORD hour, WORD minute) {
    SYSTEMTIME t{};
    t.wYear = 2024, t.wMonth = 1, t.wDay = 15, t.wHour = hour, t.wMinute = minute;
    clock_.SetUtc(t);
  }
};

TEST_F(DeskClockTest, DeskTimesAreTheProgramsAndNotTheMachines) {
  SYSTEMTIME machine;
  GetLocalTime(&machine);
  ASSERT_EQ(machine.wHour, 15);

  InvestorPosition_Lite &p = desk_.positions.GetData()[desk_.positions.Add(Position("M2401", '2', 2, 3500))];
  ASSERT_TRUE(p.AddStop(desk_.positions, 1, 3400, 0, 0, 0, 0, 20240115));
  const CTime32 set = p.Stops->First->SetTime;
  EXPECT_EQ(set.hour * 100 + set.minute, 2326) << "设置时间";
  ReleaseAllStops(desk_);

  OrderScript task{};
  std::strcpy(task.InstrumentID, "XX999");
  std::strcpy(task.Description, "t");
  task.Direction = '0', task.OffsetFlag = '0', task.HedgeFlag = '1', task.Volume = 1, task.OrderLink = -1;
  task.TaskKind = kTaskQuick;
  task.PriceKind = kTaskPriceOffsetTicks;
  desk_.tasks.Add(task);
  dispatch_.taskQueue.StartOrderScripts();
  EXPECT_NE(dispatch_.taskQueue.progress.find("<2024-01-15 23:26:00.000>"), std::string::npos)
      << dispatch_.taskQueue.progress;

  CKivoOrderField order = Order("31", "M2401", '0', '0', 1, 0, '3');
  order.InsertTime[0] = '\0';
  PushOrder(order);
  ASSERT_EQ(desk_.orders.GetCount(), 1);
  EXPECT_STREQ(desk_.orders.GetData()[0].InsertTime, "23:26:00");

  EXPECT_STREQ(MakePendingOrder(desk_, "DCE", "M2401", '0', '0', '1', 3500, 1).InsertTime, "23:26:00");
}

// At 16:30 UTC the program's day is already Tuesday: "上周" ends on Monday.
TEST_F(DeskClockTest, TheReportsPeriodEndsOnTheProgramsYesterday) {
  At(16, 30);
  TAccountReport report;
  report.mode = TAccountReport::kLastWeek;
  ASSERT_TRUE(report.FixPeriod(0, 0));
  EXPECT_STREQ(report.startDate, "20240109");
  EXPECT_STREQ(report.endDate, "20240115");
}

}  // namespace
}  // namespace trading_test
