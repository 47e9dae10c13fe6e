// A self-sizing label whose caption changes, as the order panel's buy and
// sell prices do with every quote.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "classlib/forms.h"
#include "classlib/stdctrls.h"
#include "platform/winuser.h"

// Every heap block the C library hands out while counting is on (operator
// new, Qt's containers and strings all come here). A sanitized build keeps
// the sanitizer's own allocator and reports no count.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LABEL_BENCH_COUNTS_HEAP 0
#else
#define LABEL_BENCH_COUNTS_HEAP 1
namespace {
std::atomic<bool> g_labelBenchCounting{false};
std::atomic<int64_t> g_labelBenchBlocks{0};
void LabelBenchCount() {
  if (g_labelBenchCounting.load(std::memory_order_relaxed))
    g_labelBenchBlocks.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size) noexcept {
  LabelBenchCount();
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) noexcept {
  LabelBenchCount();
  return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) noexcept {
  LabelBenchCount();
  return __libc_realloc(block, size);
}
}
#endif

namespace {

// The caption pairs the label alternates between.
struct LabelBenchCaptions {
  const char *first;
  const char *second;
};
const LabelBenchCaptions kLabelBenchCaptions[] = {
    {"3001.00", "3002.00"},   // same width
    {"3001.00", "12345.50"},  // different widths
    {"买入价", "卖出价格"},
};

// Argument: the caption pair (0 same width, 1 different widths, 2 GBK).
void BM_LabelCaptionChange(benchmark::State &state) {
  const LabelBenchCaptions &pair = kLabelBenchCaptions[state.range(0)];
  const std::string captions[2] = {pair.first, pair.second};
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 100);
  form.HandleNeeded();
  auto *label = new TLabel(&form);
  label->SetParent(&form);
  label->SetBounds(10, 10, 10, 10);
  // Both captions once, so that their glyphs are known.
  label->SetCaption(captions[0]);
  label->SetCaption(captions[1]);
  int next = 0;
#if LABEL_BENCH_COUNTS_HEAP
  g_labelBenchBlocks = 0;
  g_labelBenchCounting = true;
#endif
  for (auto _ : state) {
    label->SetCaption(captions[next]);
    next ^= 1;
  }
#if LABEL_BENCH_COUNTS_HEAP
  g_labelBenchCounting = false;
  state.counters["allocs/change"] = double(g_labelBenchBlocks.load()) / double(state.iterations());
#endif
  benchmark::DoNotOptimize(label->Width());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LabelCaptionChange)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
