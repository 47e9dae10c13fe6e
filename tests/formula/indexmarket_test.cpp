// The market provider in force while scopes that install one begin and end
// in any order: never one whose scope has ended.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testing/index_fake_market.h"

namespace {

TEST(IndexMarketScopes, TheNewestLiveScopeIsInForceWhateverOrderTheyEndIn) {
  // Three providers installed one after another over the program's own,
  // then ended in each order: after each end the provider in force is that
  // of the newest scope still alive, and the program's own after the last.
  struct Case {
    const char *name;
    int order[3];
  };
  const Case cases[] = {
      {"newest first", {2, 1, 0}},
      {"oldest first", {0, 1, 2}},
      {"middle first", {1, 0, 2}},
      {"middle, newest, oldest", {1, 2, 0}},
  };
  testing_support::FakeMarket program;
  for (const Case &c : cases) {
    std::vector<std::unique_ptr<testing_support::FakeMarket>> scopes;
    for (int i = 0; i < 3; ++i) scopes.push_back(std::make_unique<testing_support::FakeMarket>());
    EXPECT_EQ(IndexMarket(), scopes[2].get()) << c.name;
    for (int step = 0; step < 3; ++step) {
      scopes[size_t(c.order[step])].reset();
      IIndexMarket *expected = &program;
      for (const auto &s : scopes)
        if (s) expected = s.get();
      EXPECT_EQ(IndexMarket(), expected) << c.name << ", step " << step;
    }
  }
}

}  // namespace
