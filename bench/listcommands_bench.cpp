// The lists over a busy day: the order list rebuilt from 2,000 orders; the
// trade list of 5,000 trades summed by contract against the same trades
// one row each (the yardstick, same run); and the profit columns of one
// quote rewritten on a page of 50 positions, two of them of that contract.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/futures_desk.h"
#include "testing/market_fixture_min.h"
#include "trading/deskdata.h"
#include "trading/deskui.h"
#include "trading/listcommands.h"
#include "trading/listrows.h"
#include "trading/orderbook.h"
#include "trading/pluginapi.h"
#include "trading/positions.h"

namespace {

constexpr int kListContracts = 50;

// The books are built on the base's data and host. As members of the derived struct they are
// destroyed before the base, so neither outlives what it was built on.
struct ListWorld : FuturesDeskWorld {
  std::unique_ptr<TOrderBook> book;
  std::unique_ptr<TPositionBook> positions;

  ListWorld() : FuturesDeskWorld(kListContracts) {
    book = std::make_unique<TOrderBook>(data, host);
    positions = std::make_unique<TPositionBook>(data);
  }
  // References run from "1" and contracts repeat every 50 orders, so 2,000 orders put 40 on each
  // contract. Every fourth order is 1 of 5 filled with the second status character '1', the others
  // 5 of 5 with '0'. For i = 4 that gives reference "5", codes[4], 1 of 5 traded and a price of
  // 3504.
  void Orders(int count) {
    for (int i = 0; i < count; ++i) {
      CKivoOrderField o{};
      snprintf(o.OrderRef, sizeof o.OrderRef, "%i", i + 1);
      strcpy(o.InstrumentID, codes[size_t(i % kListContracts)].c_str());
      o.Direction = i % 2 ? '1' : '0';
      o.OffsetFlag = i % 3 ? '0' : '1';
      o.HedgeFlag = '1';
      o.VolumeTotal = 5;
      o.VolumeTraded = i % 4 == 0 ? 1 : 5;
      o.OrderStatus[0] = '3';
      o.OrderStatus[1] = i % 4 == 0 ? '1' : '0';
      o.LimitPrice = 3500 + i % 17;
      o.PriceType = '2';
      strcpy(o.InsertTime, "09:30:00");
      strcpy(o.CancelText120, "1");
      data.orders.Add(o);
    }
  }
  void Trades(int count) {
    for (int i = 0; i < count; ++i) {
      Trade_Lite t{};
      strcpy(t.InstrumentID, codes[size_t(i % kListContracts)].c_str());
      // Three trades in a row share an order reference, though they name different contracts: i =
      // 0 to 2 give "1" and i = 4999 gives "1667".
      snprintf(t.OrderRef, sizeof t.OrderRef, "%i", i / 3 + 1);
      t.Direction = i % 2 ? '1' : '0';
      t.OffsetFlag = i % 3 ? '0' : '1';
      t.HedgeFlag = '1';
      // The remainder keeps times between 09:00:00 and 14:59:59 for larger counts too; i = 4999
      // gives 10:23:19.
      const unsigned second = unsigned(i) % 21600;
      snprintf(t.TradeTime, sizeof t.TradeTime, "%02u:%02u:%02u", 9 + second / 3600, second / 60 % 60, second % 60);
      t.Price = 3500 + i % 11;
      t.Volume = 1 + i % 3;
      data.trades.Add(t);
    }
  }
};

void BM_OrderListRebuild2000(benchmark::State &state) {
  ListWorld world;
  world.Orders(2000);
  int tag = 10;
  for (auto _ : state) OnOrderRadioClick(*world.book, world.data, 12, tag);
  state.counters["rows"] = double(world.book->lists.orderRows.rows.size());
}
BENCHMARK(BM_OrderListRebuild2000)->Unit(benchmark::kMillisecond);

// Both trade benchmarks come through here with identical trades, so their times differ by the mode
// alone. The mode is set on the book's lists before the loop because the click handler is not
// given it. The "rows" counter shows how many rows that mode left.
void TradeListMode(benchmark::State &state, TTradeListMode mode) {
  ListWorld world;
  world.Trades(5000);
  world.book->lists.tradeMode = mode;
  for (auto _ : state) OnTradeRadioClick(*world.book, world.data);
  state.counters["rows"] = double(world.book->lists.tradeRows.rows.size());
}
// The yardstick: one row per trade.
void BM_TradeListDetail5000(benchmark::State &state) { TradeListMode(state, TTradeListMode::Detail); }
BENCHMARK(BM_TradeListDetail5000)->Unit(benchmark::kMillisecond);
void BM_TradeListByContract5000(benchmark::State &state) { TradeListMode(state, TTradeListMode::ByContract); }
BENCHMARK(BM_TradeListByContract5000)->Unit(benchmark::kMillisecond);

}  // namespace
