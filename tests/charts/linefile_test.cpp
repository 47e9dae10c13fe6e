// The drawn-line and reference-line files through a view stand-in that
// holds an instrument, a period, window formulas, objects and a main formula.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "charts/linefile.h"
#include "formula/kvindex.h"
#include "market/utildata.h"
#include "platform/fileapi.h"
#include "platform/internal/gdi_objects.h"
#include "tests/charts/line_fixture.h"

using namespace line_fixture;

namespace {

// It stands in for the view the store works on. The store asks it for instrument, period and
// window formulas, reads and fills the slots, and adjusts the count through the reference
// LineCount() returns. The lines in the slots belong to this object.
class FakeView : public TLineFileOwner {
 public:
  FakeView(ChartWorld &world, int market, int stock, int8_t period, std::vector<std::string> formulas = {"K", "MACD"})
      : world_(world), stock_(market, 0, stock), period_(period), formulas_(std::move(formulas)) {}
  // The loop covers the whole array, not just the first count_ entries. Unused slots are null from
  // the initialiser, and deleting null does nothing. A slot whose line has been freed elsewhere
  // has to be nulled or refilled, or it would be freed twice here.
  ~FakeView() override {
    for (TLine *line : slots_) delete line;
  }

  STKPTR LineStock() const override { return stock_; }
  int8_t LinePeriod() const override { return period_; }
  int LineWindowCount() const override { return int(formulas_.size()); }
  // An index outside the list and an empty formula both give nullptr, so a caller has one value to
  // test for a window that has no formula.
  const char *LineWindowFormula(int window) const override {
    return window >= 0 && window < int(formulas_.size()) && !formulas_[window].empty() ? formulas_[window].c_str()
                                                                                        : nullptr;
  }
  TLine **LineSlots() override { return slots_; }
  uint32_t &LineCount() override { return count_; }
  // The window is set after Map(), so the index that was asked for stands whatever Map() left in
  // the map. Add() keeps the same order.
  void MapLoadedLine(TLine *line, int window) override {
    world_.Map(*line);
    line->map.window = window;
  }
  CKvIndex *MainFormula() override { return &main; }

  // Adds an object in a window with its anchors at bar times.
  TLine *Add(int type, int window, int bar0, float price0, int bar1 = 0, float price1 = 0) {
    // Kinds with a single anchor leave bar1 and price1 unused, which is why both have defaults.
    // Anchor times are taken from the fixture's bars, so that Objects() can turn them back into
    // bar numbers.
    TLine *line = TLine::CreateByType(type);
    world_.Map(*line);
    line->map.window = window;
    line->state = kLinePlaced;
    line->anchors[0].time = world_.times[bar0];
    line->anchors[0].price = price0;
    if (line->anchorCount > 1) {
      line->anchors[1].time = world_.times[bar1];
      line->anchors[1].price = price1;
    }
    // The slot takes over the line; the returned pointer is for further setting up and must not be
    // deleted. There is room for kMaxViewLines objects in all.
    slots_[count_++] = line;
    return line;
  }
  // type@window:bar0,bar1 of every object, in order.
  std::vector<std::string> Objects() const {
    // A line of type 1 in window 0 from bar 3 at 20 to bar 9 at 22 reads "1@0:3=20,9=22". Prices
    // are cut to whole numbers, so test prices should be whole to compare exactly.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count_; ++i) {
      const TLine *l = slots_[i];
      std::string s = std::to_string(l->type) + "@" + std::to_string(l->map.window);
      for (int a = 0; a < l->anchorCount; ++a)
        s.append(a ? "," : ":")
            .append(std::to_string(FindUIntSortedIndex(l->anchors[a].time)))
            .append("=")
            .append(std::to_string(int(l->anchors[a].price)));
      out.push_back(s);
    }
    return out;
  }

  CKvIndex main;

 private:
  // A plain scan that returns the first bar with this time. A time that belongs to no bar gives
  // -1, which then shows up in the text from Objects() and fails the comparison.
  int FindUIntSortedIndex(uint32_t time) const {
    for (size_t i = 0; i < world_.times.size(); ++i)
      if (world_.times[i] == time) return int(i);
    return -1;
  }
  ChartWorld &world_;
  STKPTR stock_;
  int8_t period_;
  std::vector<std::string> formulas_;
  TLine *slots_[kMaxViewLines] = {};
  uint32_t count_ = 0;
};

// A store whose writes fail once a number of bytes has gone out.
class FailingStore : public TLineFileStore {
 public:
  // The budget counts down over all writes of this store, not per file.
  FailingStore(std::string folder, uint32_t budget) : TLineFileStore(std::move(folder)), budget_(budget) {}

 protected:
  // The part that still fits is really written before failure is reported, as on a full disk. With
  // a budget of 10, a write of 8 bytes succeeds and leaves 2; a second write of 8 puts out 2 bytes
  // and returns false.
  bool WriteBytes(HANDLE file, const void *bytes, uint32_t length) override {
    const uint32_t now = std::min(length, budget_);
    budget_ -= now;
    TLineFileStore::WriteBytes(file, bytes, now);
    return now == length;
  }

 private:
  uint32_t budget_;
};

class LineFiles : public ::testing::Test {
 protected:
  std::string Folder() const { return std::string(UserFolder()); }
  static const char *UserFolder();
  // Names are relative to the user folder inside the fixture's box, where the default store keeps
  // its files.
  std::string Bytes(const std::string &name) const { return world.box.Read("user/" + name); }
  void Write(const std::string &name, const std::string &bytes) const {
    world.box.Write("user/" + name, bytes.data(), bytes.size());
  }

  // Declared before the store, so the world exists when the store is constructed and outlives it.
  ChartWorld world;
  TLineFileStore store;
};

}  // namespace

TEST_F(LineFiles, RoundTripsKeepOtherInstrumentsAndPeriodsInOrder) {
  // Against cu, each of the others differs in one part of the key: cuWeek in the period, ag in the
  // stock and m in the market. A match that ignored one part would mix up two of them.
  FakeView cu(world, 0, 0, 5), cuWeek(world, 0, 0, 9), ag(world, 0, 1, 5), m(world, 1, 0, 5);
  cu.Add(1, 0, 3, 20, 9, 22);
  cu.Add(24, 1, 4, 0);
  cuWeek.Add(5, 0, 1, 18, 6, 25);
  ag.Add(8, 0, 2, 16, 7, 19);
  m.Add(26, 0, 10, 21);
  for (FakeView *v : {&cu, &cuWeek, &ag, &m}) ASSERT_TRUE(store.SaveLines(*v));
  // An 8-byte header, then two records from cu and one from each of the other three.
  EXPECT_EQ(Bytes("linerec.dat").size(), 8 + 5 * sizeof(LINEREC));

  // Saving one instrument and period again replaces only its records.
  FakeView cu2(world, 0, 0, 5);
  // One object replaces the two that cu saved, so a leftover record of the old pair would show in
  // the comparison below.
  cu2.Add(25, 0, 12, 0);
  ASSERT_TRUE(store.SaveLines(cu2));
  struct Case {
    FakeView *view;
    std::vector<std::string> objects;
  } cases[] = {
      {&cu, {"25@0:12=0"}},
      {&cuWeek, {"5@0:1=18,6=25"}},
      {&ag, {"8@0:2=16,7=19"}},
      {&m, {"26@0:10=21"}},
  };
  // The views still hold the objects they were given at the start. Comparing the full list
  // therefore also proves that a load replaces what the view has instead of adding to it.
  for (const Case &c : cases) {
    store.LoadLines(*c.view);
    EXPECT_EQ(c.view->Objects(), c.objects);
  }
  // A view without objects removes its records and leaves the others.
  FakeView empty(world, 0, 1, 5);
  // An empty save is a success, not an error, and it has to reach the file: it is how a deletion
  // of the last object becomes lasting.
  ASSERT_TRUE(store.SaveLines(empty));
  EXPECT_EQ(store.LoadLines(ag), 0);
  EXPECT_EQ(store.LoadLines(cuWeek), 1);
}

TEST_F(LineFiles, RecordsMatchWithoutRegardToCaseAndOnlyShownWindows) {
  // The formulas are in lower case here and in upper case in the view that loads, so the window
  // match has to ignore case as well.
  FakeView cu(world, 0, 0, 5, {"k", "macd"});
  cu.Add(1, 0, 3, 20, 9, 22);
  cu.Add(2, 1, 3, 20, 9, 22);
  ASSERT_TRUE(store.SaveLines(cu));
  // Upper-case codes in the file match the lower-case instrument.
  std::string bytes = Bytes("linerec.dat");
  // Both records are patched in place. Record r starts at 8 + r * sizeof(LINEREC), and bytes 20 to
  // 35 inside it are changed while the rest stays as saved.
  for (size_t r = 0; r < 2; ++r) {
    char *rec = bytes.data() + 8 + r * sizeof(LINEREC);
    for (size_t i = 20; i < 36; ++i) rec[i] = char(toupper(rec[i]));
  }
  Write("linerec.dat", bytes);
  // Window 0 still finds its formula, but the second window now shows KDJ, so the object saved
  // under macd has nowhere to go.
  FakeView upper(world, 0, 0, 5, {"K", "KDJ"});
  EXPECT_EQ(upper.Objects().size(), 0u);
  store.LoadLines(upper);
  EXPECT_EQ(upper.Objects(), (std::vector<std::string>{"1@0:3=20,9=22"})) << "MACD is no longer shown";
  // Both lines' third label is off the chart.
  EXPECT_EQ(upper.LineSlots()[0]->labels[2].x, -1);
}

TEST_F(LineFiles, ATextObjectKeepsItsFontAndItsBoxIgnoresTheStyle) {
  FakeView cu(world, 0, 0, 5);
  TLine *text = cu.Add(15, 0, 4, 20);
  std::strcpy(text->text, "支撑位");
  std::strcpy(text->fontFace, "Arial");
  text->fontHeight = -20;
  // Both style bits are set, so the stored style can be told apart from the style 0 used to
  // measure the expected box.
  text->fontStyle = 1 | 2;
  text->colour = 0x123456;
  ASSERT_TRUE(store.SaveLines(cu));
  store.LoadLines(cu);
  ASSERT_EQ(cu.LineCount(), 1u);
  const TLine *loaded = cu.LineSlots()[0];
  EXPECT_STREQ(loaded->text, "支撑位");
  EXPECT_STREQ(loaded->fontFace, "Arial");
  EXPECT_EQ(loaded->fontHeight, -20);
  EXPECT_EQ(loaded->fontStyle, 3u);
  EXPECT_EQ(loaded->colour, 0x123456u);
  // The expected box is measured with style 0, although the loaded object keeps style 3.
  const SIZE plain = MeasureLineText("支撑位", "Arial", -20, 0, false);
  EXPECT_EQ(loaded->textSize.cx, plain.cx);
  EXPECT_EQ(loaded->textSize.cy, plain.cy);
  // The styled text is measurably wider, which shows that the equality above could fail if the
  // style were taken into account.
  EXPECT_LT(loaded->textSize.cx, MeasureLineText("支撑位", "Arial", -20, 3, true).cx);
}

// A file of large text objects (eight lines of 127 Chinese characters, 505
// to 512 pixels high) loads from the fonts' metrics: no character is drawn
// to measure them.
TEST_F(LineFiles, LargeTextObjectsLoadWithoutDrawingTheirCharacters) {
  FakeView cu(world, 0, 0, 5);
  std::string line;
  // Each character takes two bytes, with 94 second bytes to one first byte. i = 0 gives B0 A1, i =
  // 93 gives B0 FE, i = 94 moves on to B1 A1, and the last, i = 126, gives B1 C1. That makes 254
  // bytes.
  for (int i = 0; i < 127; ++i) {
    line += char(0xB0 + i / 94);
    line += char(0xA1 + i % 94);
  }
  for (int i = 0; i < 8; ++i) {
    TLine *text = cu.Add(15, 0, 4 + i, 20);
    // No terminator is copied, so the byte after the 254 must already be zero. The strlen check
    // after the load depends on it.
    std::memcpy(text->text, line.data(), line.size());
    std::strcpy(text->fontFace, i % 2 ? "黑体" : "宋体");
    // Each object gets its own height, 505 to 512, so no two of them share a font size.
    text->fontHeight = 505 + i;
  }
  ASSERT_TRUE(store.SaveLines(cu));
  // Read after the save and just before the load, so that the comparison covers the load alone.
  const uint64_t drawn = platform::GlyphMasksDrawn();
  EXPECT_EQ(store.LoadLines(cu), 8);
  EXPECT_EQ(platform::GlyphMasksDrawn(), drawn);
  for (uint32_t i = 0; i < cu.LineCount(); ++i) {
    const TLine *text = cu.LineSlots()[i];
    EXPECT_EQ(std::strlen(text->text), line.size());
    // A loose lower bound, 31750 pixels: about half the character height for each of the 127
    // characters. It holds without fixing the exact metrics of the fonts.
    EXPECT_GT(text->textSize.cx, 127 * 250) << i;
    EXPECT_GE(text->textSize.cy, 505) << i;
  }
}

TEST_F(LineFiles, DamagedFilesAreHandledWithoutLosingWhatIsWhole) {
  FakeView cu(world, 0, 0, 5);
  cu.Add(1, 0, 3, 20, 9, 22);
  cu.Add(24, 0, 4, 21);
  cu.Add(25, 0, 5, 0);
  ASSERT_TRUE(store.SaveLines(cu));
  const std::string whole = Bytes("linerec.dat");

  // Each case gives the file's bytes, the number of objects a load should return and whether the
  // file should still be there afterwards. An unusable header costs the whole file; damage behind
  // a good header costs just the records that are not whole.
  struct Case {
    const char *what;
    std::string bytes;
    int loaded;
    bool exists;
  } cases[] = {
      {"wrong magic: deleted", "PSL5" + whole.substr(4), 0, false},
      {"too short for a count: deleted", "PSL6", 0, false},
      {"cut inside the third record", whole.substr(0, whole.size() - 100), 2, true},
      {"a count far beyond the file", whole.substr(0, 4) + std::string("\xFF\xFF\xFF\x7F", 4) + whole.substr(8), 3,
       true},
  };
  for (const Case &c : cases) {
    Write("linerec.dat", c.bytes);
    // The same view is loaded in each round, so the returned number has to be that of this load
    // and not a running total.
    EXPECT_EQ(store.LoadLines(cu), c.loaded) << c.what;
    EXPECT_EQ(world.box.Exists("user/linerec.dat"), c.exists) << c.what;
  }
  // A purge of a short file keeps what it read and writes the true count.
  Write("linerec.dat", whole.substr(0, whole.size() - 100));
  FakeView other(world, 0, 1, 5);
  // This instrument has no records in the file, so the purge drops none of the two whole ones. The
  // rewrite still brings the header in line with what was read.
  ASSERT_TRUE(store.PurgeLines(other));
  const std::string fixed = Bytes("linerec.dat");
  EXPECT_EQ(fixed.size(), 8 + 2 * sizeof(LINEREC));
  // The count follows the four magic bytes with its low byte first, so this byte alone shows 2.
  EXPECT_EQ(uint8_t(fixed[4]), 2);
}

TEST_F(LineFiles, ASaveFailingHalfWayLeavesTheOldFileWhole) {
  FakeView cu(world, 0, 0, 5), ag(world, 0, 1, 5);
  cu.Add(1, 0, 3, 20, 9, 22);
  ag.Add(24, 0, 4, 21);
  ASSERT_TRUE(store.SaveLines(cu));
  ASSERT_TRUE(store.SaveLines(ag));
  const std::string before = Bytes("linerec.dat");
  // A further object makes the new contents differ from the old, so an unchanged file can't be
  // mistaken for a save that worked.
  cu.Add(25, 0, 5, 0);
  // Enough for the header and half of one record, so writing breaks off inside the first record.
  FailingStore failing(Folder(), 8 + sizeof(LINEREC) / 2);
  EXPECT_FALSE(failing.SaveLines(cu));
  EXPECT_EQ(Bytes("linerec.dat"), before);
  EXPECT_FALSE(world.box.Exists("user/linerec.dat.new")) << "the staging file is cleared away";
}

TEST_F(LineFiles, CodesAreBoundedToTheirFields) {
  // A seven-character code fills its field without a terminator and does
  // not run into the type.
  TMarketData *shfe = MarketTable.markets[0];
  // The codes are changed in the market table before the save, because the store takes them from
  // there by way of the view's instrument.
  std::memcpy(shfe->m_stocks[1].code, "AG1106X", 7);
  std::memcpy(shfe->m_info.shortName, "SHFEXCHG", 9);
  FakeView ag(world, 0, 1, 5);
  ag.Add(27, 0, 4, 21);
  ASSERT_TRUE(store.SaveLines(ag));
  const std::string bytes = Bytes("linerec.dat");
  const LINEREC *r = reinterpret_cast<const LINEREC *>(bytes.data() + 8);
  // Built with an explicit length, since the field has no terminator and reading it as a C string
  // would run on into what follows.
  EXPECT_EQ(std::string(r->code, 7), "AG1106X");
  EXPECT_EQ(r->type, 27);
  EXPECT_EQ(std::string(r->market, 9), std::string("SHFEXCHG\0", 9));
  EXPECT_EQ(r->period, 5);
  store.LoadLines(ag);
  EXPECT_EQ(ag.Objects(), (std::vector<std::string>{"27@0:4=21"}));
}

TEST_F(LineFiles, ReferenceLinesPerInstrument) {
  struct Case {
    const char *what;
    int count;
    bool terminator;
  } cases[] = {{"16 values, no terminator", 16, false}, {"3 values and the terminator", 3, true}};
  for (const Case &c : cases) {
    FakeView cu(world, 0, 0, 5);
    // Values rise from 10.5 in steps of 1 and the decimals cycle through 0 to 3, so that a
    // mixed-up pair would be noticed.
    for (int i = 0; i < c.count; ++i) cu.main.AddRefLine(10.5 + i, i % 4);
    ASSERT_TRUE(store.SaveRefLines(cu)) << c.what;
    const std::string bytes = Bytes("RefLine.dat");
    // The record has a fixed size, so 3 values take as much room as 16. The second round saves the
    // same instrument again and must replace its record rather than append one.
    ASSERT_EQ(bytes.size(), 8 + sizeof(REFLINEFILEREC)) << c.what << ": one record per instrument";
    const REFLINEFILEREC *r = reinterpret_cast<const REFLINEFILEREC *>(bytes.data() + 8);
    // A NaN marks the end of a shorter list. With 16 values there is no place left for it, so
    // index 16 must not be read.
    if (c.terminator) EXPECT_TRUE(std::isnan(r->values[c.count])) << c.what;

    FakeView again(world, 0, 0, 5);
    again.main.AddRefLine(99, 0);  // cleared by the load
    EXPECT_EQ(store.LoadRefLines(again), c.count) << c.what;
    // The last entry is checked: 25.5 with 3 decimals for 16 values, 12.5 with 2 decimals for 3
    // values.
    EXPECT_EQ(again.main.refLines[c.count - 1].value, 10.5 + c.count - 1) << c.what;
    EXPECT_EQ(again.main.refLines[c.count - 1].decimals, (c.count - 1) % 4) << c.what;
    FakeView other(world, 1, 0, 5);
    other.main.AddRefLine(1, 0);
    EXPECT_EQ(store.LoadRefLines(other), 0) << c.what << ": no record, no lines";
  }
  // A wrong magic deletes the file.
  Write("RefLine.dat", "PSR0" + Bytes("RefLine.dat").substr(4));
  FakeView cu(world, 0, 0, 5);
  EXPECT_EQ(store.LoadRefLines(cu), 0);
  EXPECT_FALSE(world.box.Exists("user/RefLine.dat"));
}

// Read at the time of the call, so a FailingStore built from Folder() works in the same folder
// that Bytes() reads.
const char *LineFiles::UserFolder() { return UserDataPath; }
