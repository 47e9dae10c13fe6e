// An order's click to its request: the trader's order calls one after
// another through the desk's gate to the simulated broker in this process,
// each answer noted as the desk's own call in the account's
// "owncalls.dat" before the click's handler returns and the next click
// can be taken, against the same plug-in's bare order call in the same
// run. The time of one call is the wait a click puts before the next
// click's request.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/messages.h"
#include "platform/winuser.h"
#include "plugin/session.h"
#include "plugin/tradebridge.h"
#include "testing/futures_desk.h"
#include "testing/plugin_session.h"
#include "testing/sim_broker_link.h"
#include "trading/deskdata.h"
#include "trading/ordergate.h"
#include "trading/pluginapi.h"

namespace {

HWND OrderCallNotifyWindow() {
  static HWND hwnd = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchOrderCallNotify";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "BenchOrderCallNotify", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return hwnd;
}

// The plug-in's notifications of the calls, returned to it.
void OrderCallDrain() {
  MSG msg;
  while (PeekMessageA(&msg, OrderCallNotifyWindow(), WM_TRADE_NOTIFY, WM_TRADE_NOTIFY, PM_REMOVE)) {
    const uint32_t code = uint32_t(msg.wParam) & 0xFFFF, high = uint32_t(msg.wParam) >> 16;
    const bool block = code == tb::TN_ORDER_RETURN || (code == 22 && high != 1);
    if (msg.lParam && block) TraderDllFree(reinterpret_cast<void *>(msg.lParam));
  }
}

// The default broker with funds for every order the runs send.
std::string OrderCallScript() {
  std::string script = sim::SimBroker::DefaultScript();
  const size_t at = script.find("balance=500000");
  if (at != std::string::npos) script.replace(at, 14, "balance=900000000000");
  return script;
}

int OrderCallInsert(char *contract, char *exchange, double price, int volume, char direction, char offset,
                    char hedge, char *ref, char *text) {
  return OrderInsert(contract, exchange, price, volume, direction, offset, hedge, ref, text);
}

// Argument 1: through the desk's gate, the answer noted; 0: the plug-in's
// bare call, the reference.
void BM_OrderCallToRequest(benchmark::State &state) {
  testing_support::SimBrokerLink link(OrderCallScript());
  if (!testing_support::OpenSimSession(OrderCallNotifyWindow())) return state.SkipWithError("no session");
  FuturesDeskWorld world(0);
  TradePlugin.OrderInsert = OrderCallInsert;
  const bool gate = state.range(0) != 0;
  char contract[] = "m2405", exchange[] = "DCE";
  int refused = 0;
  for (auto _ : state) {
    char ref[16] = {}, text[kOrderTextSize] = {};
    refused += (gate ? SendOrderInsert(world.data, contract, exchange, 3300, 1, '0', '0', '1', ref, text,
                                     TOrderPricing::Limit)
                     : OrderCallInsert(contract, exchange, 3300, 1, '0', '0', '1', ref, text)) != 0;
    state.PauseTiming();
    OrderCallDrain();
    state.ResumeTiming();
  }
  tb::EndSession();
  OrderCallDrain();
  if (refused) state.SkipWithError("orders were refused");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrderCallToRequest)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
