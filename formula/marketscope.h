// A market provider in force for a while, over the one SetIndexMarket
// installed, for code that brings its own provider and goes away again
// (benchmarks, test doubles).
#pragma once

#include "formula/indexmarket.h"

// Scopes may end in any order: the provider in force is always that of the
// newest scope still alive (else the installed one), so the engine is never
// left pointing at a provider that is gone.
class ScopedIndexMarket {
 public:
  explicit ScopedIndexMarket(IIndexMarket *market);
  ~ScopedIndexMarket();
  ScopedIndexMarket(const ScopedIndexMarket &) = delete;
  ScopedIndexMarket &operator=(const ScopedIndexMarket &) = delete;
};
