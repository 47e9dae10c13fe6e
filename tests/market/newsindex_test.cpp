/*
 * Checks how a news index loads, orders, searches and saves fixed-size records, and how an item's
 * text file is kept in step with it. Small helpers build records and the exact bytes of an index
 * file, so memory and disk can be compared byte for byte. One fixture makes a private folder tree
 * and enters its program folder; a second extends it with a loaded index of 14 items. The usual
 * path is to put a file down, load it, change the index, save and read the file back. Some tests
 * refuse allocations through a global hook, which TearDown clears.
 */
#include "market/newsindex.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/emem.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

NEWSREC Record(uint32_t id, uint32_t type, const std::string &title = "", bool read = false,
               uint32_t dateTime = 0) {
  NEWSREC r{};
  // The lowest bit is the read mark and the type sits above it: type 5 unread gives 10, type 5
  // read gives 11.
  r.typeAndRead = type << 1 | (read ? 1 : 0);
  r.dateTime = dateTime;
  r.id = id;
  // strncpy fills the rest of the field with zeros and the last byte keeps its zero from r{}, so
  // equal arguments give records equal in every byte.
  strncpy(r.title, title.c_str(), sizeof r.title - 1);
  return r;
}

// Comparing raw bytes also covers the read bit and whatever follows the title's NUL, which a
// comparison of titles would miss.
std::string Bytes(const NEWSREC &r) { return std::string(reinterpret_cast<const char *>(&r), sizeof r); }

// The layout is a 6-byte magic, then the records back to back with no count stored. Three records
// of 92 bytes make 6 + 276 = 282 bytes, so the number of records has to come from the file size.
std::string IndexFile(const std::vector<NEWSREC> &records, const std::string &magic = "kvni01") {
  std::string bytes = magic;
  for (const NEWSREC &r : records) bytes += Bytes(r);
  return bytes;
}

// A count of 0 or less gives an empty list without touching the pointer.
std::vector<uint32_t> Ids(const NEWSREC *records, int32_t count) {
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back(records[i].id);
  return ids;
}

// Records 1..count, of type 1 + id % 3, titled "news <id>".
std::vector<NEWSREC> Numbered(uint32_t first, uint32_t count) {
  // Identifiers run from first to first + count - 1, already ascending, so a file built from them
  // needs no reordering when loaded.
  std::vector<NEWSREC> records;
  for (uint32_t id = first; id < first + count; ++id)
    records.push_back(Record(id, 1 + id % 3, "news " + std::to_string(id)));
  return records;
}

// The program folder "prog" inside a fresh folder, so that the cache folder
// above it ("..\data") is the test's own.
class NewsIndexTest : public testing_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = root_ + "/data/info";
    ntl_ = info_ + "/news.ntl";
    fs::create_directories(root_ + "/prog");
    fs::create_directories(info_);
    // The index and text files are found relative to the current folder, so this has to happen
    // before a test loads or saves anything.
    fs::current_path(root_ + "/prog");
  }
  void TearDown() override {
    // The refusal hook outlives a test that stops early at an ASSERT; clearing it here keeps it
    // from reaching the next test.
    SetMallocRefusal(nullptr);
    TempFolderTest::TearDown();
  }
  std::string Text(uint32_t id) const {
    // Sixteen bytes hold the longest name exactly: a slash, 10 digits, ".txt" and the NUL. Shorter
    // identifiers are padded to 8 digits, so 20 becomes "/00000020.txt".
    char name[16];
    snprintf(name, sizeof name, "/%08u.txt", id);
    return info_ + name;
  }
  // An index loaded from a file holding these records.
  void LoadWith(TNewsIndex &index, const std::vector<NEWSREC> &records) {
    Put(ntl_, IndexFile(records));
    index.Load();
    // Holds for at most 5000 records with distinct identifiers, since loading trims and merges the
    // rest. A failure here leaves this helper but not the calling test, which runs on.
    ASSERT_EQ(index.Count(), int32_t(records.size()));
  }

  std::string info_;
  std::string ntl_;
};

TEST_F(NewsIndexTest, LoadKeepsTheNewest5000WithRoomFor1000More) {
  // Of 7000 records the last 5000 stay, so the first one kept is 2001 and position 10 holds 2011.
  // Trimming an ordered file does not make the index dirty.
  Put(ntl_, IndexFile(Numbered(1, 7000)));
  TNewsIndex index;
  index.Load();
  ASSERT_EQ(index.Count(), 5000);
  EXPECT_EQ(index.Capacity(), 6000);
  EXPECT_EQ(index.Records()[0].id, 2001u);
  EXPECT_EQ(index.Records()[4999].id, 7000u);
  EXPECT_EQ(Bytes(index.Records()[10]), Bytes(Numbered(2011, 1)[0]));
  EXPECT_FALSE(index.IsDirty());
}

TEST_F(NewsIndexTest, UnusableOrEmptyFilesStartAnEmptyIndex) {
  // Cutting this at 6 + 50 bytes leaves the magic and 50 of the first record's 92 bytes, so not
  // one whole record remains.
  std::string good = IndexFile(Numbered(1, 3));
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"part of the magic", "kvni"},
      {"another magic", IndexFile(Numbered(1, 3), "kvni02")},
      {"magic in another case", IndexFile(Numbered(1, 3), "KVNI01")},
      {"cut inside the first record", good.substr(0, 6 + 50)},
      {"only the magic", "kvni01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Put(ntl_, c.bytes);
    TNewsIndex index;
    index.Load();
    EXPECT_EQ(index.Count(), 0);
    // A lower bound is enough here: what matters is that an unusable file still leaves a buffer
    // that accepts inserts.
    EXPECT_GE(index.Capacity(), 1000);
    EXPECT_EQ(index.GetBoundaryId(false, 0), -1);
    // The index works, and its first save replaces the damaged file.
    ASSERT_TRUE(index.Insert(Record(42, 1, "fresh"), true));
    ASSERT_TRUE(index.Save());
    EXPECT_EQ(Get(ntl_), IndexFile({Record(42, 1, "fresh")}));
  }
}

// A damaged file keeps every whole record, in identifier order, with its
// read mark; the next save writes it whole.
TEST_F(NewsIndexTest, DamagedFilesKeepEveryWholeRecordInOrder) {
  const std::string good = IndexFile({Record(1, 1, "a", true), Record(2, 1, "b"), Record(3, 2, "c", true)});
  std::vector<NEWSREC> many = Numbered(1, 5000);
  // Identifier 9999 sits in front of 1..5000, 5001 records in all. Sorting has to come before
  // trimming: keeping the last 5000 in file order would lose the newest item.
  many.insert(many.begin(), Record(9999, 1, "newest, stored first"));
  // In sorted order the one to drop is identifier 1. Skipping two entries leaves out 9999 and 1,
  // and 9999 then goes back in at the end.
  std::vector<NEWSREC> newestOfMany(many.begin() + 2, many.end());
  newestOfMany.push_back(many[0]);
  struct Case {
    const char *what;
    std::string bytes;
    // When an identifier occurs twice, the later record supplies type and title, but a read mark
    // on either one survives: 5 "old" read and 5 "new" unread become "new" read.
    std::vector<NEWSREC> kept;
  } cases[] = {
      {"cut inside the last record", good.substr(0, good.size() - 1), {Record(1, 1, "a", true), Record(2, 1, "b")}},
      {"a stray byte after the records", good + "x",
       {Record(1, 1, "a", true), Record(2, 1, "b"), Record(3, 2, "c", true)}},
      {"identifiers out of order", IndexFile({Record(5, 1, "x", true), Record(9, 1), Record(7, 2, "y", true)}),
       {Record(5, 1, "x", true), Record(7, 2, "y", true), Record(9, 1)}},
      {"an identifier twice", IndexFile({Record(5, 1, "old", true), Record(4, 3), Record(5, 2, "new")}),
       {Record(4, 3), Record(5, 2, "new", true)}},
      {"the newest stored first of 5001", IndexFile(many), newestOfMany},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Put(ntl_, c.bytes);
    TNewsIndex index;
    index.Load();
    ASSERT_EQ(index.Count(), int32_t(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(Bytes(index.Records()[i]), Bytes(c.kept[i])) << i;
    // Repair counts as a change even when no record was lost, as with the stray byte; otherwise
    // Save would find nothing to do and the damage would stay on disk.
    EXPECT_TRUE(index.IsDirty());
    ASSERT_TRUE(index.Save());
    EXPECT_EQ(Get(ntl_), IndexFile(c.kept));
  }
}

TEST_F(NewsIndexTest, MissingFileMakesTheFolderAndAnEmptyIndex) {
  // SetUp has already made data/info, so it is removed to let Load create the whole path itself.
  fs::remove_all(root_ + "/data");
  TNewsIndex index;
  index.Load();
  EXPECT_TRUE(fs::is_directory(info_));
  EXPECT_EQ(index.Count(), 0);
  EXPECT_EQ(index.Capacity(), 1000);
  EXPECT_FALSE(index.Save());  // nothing to write
  EXPECT_FALSE(fs::exists(ntl_));
}

TEST_F(NewsIndexTest, AnUnterminatedTitleIsCutInsideItsField) {
  NEWSREC full = Record(3, 1);
  // All 80 bytes are filled, leaving no NUL. Loading gives up the last byte for one, so the title
  // becomes 79 letters, and the search text must have that length to match.
  memset(full.title, 'a', sizeof full.title);
  Put(ntl_, IndexFile({Record(1, 1, "x"), full}));
  TNewsIndex index;
  index.Load();
  ASSERT_EQ(index.Count(), 2);
  NEWSREC found{};
  EXPECT_TRUE(index.FindByTitle(0, std::string(79, 'A').c_str(), &found));
  EXPECT_EQ(found.id, 3u);
  EXPECT_EQ(strlen(found.title), 79u);
}

TEST_F(NewsIndexTest, WithoutMemoryTheIndexStaysEmptyAndRefusesItems) {
  Put(ntl_, IndexFile(Numbered(1, 7000)));
  {
    // The buffer for the file can't be had: the file is left aside and the
    // index starts with the usual 1000.
    SetMallocRefusal([](int32_t size) { return size == 6000 * 92; });
    // The refused size is the room for 5000 kept records plus 1000 spare, 6000 * 92 = 552000
    // bytes. Other sizes still succeed, which lets the smaller fallback buffer be allocated.
    TNewsIndex index;
    index.Load();
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(index.Capacity(), 1000);
  }
  // With every size refused even the fallback fails, leaving capacity 0.
  SetMallocRefusal([](int32_t) { return true; });
  TNewsIndex index;
  index.Load();
  EXPECT_EQ(index.Capacity(), 0);
  EXPECT_FALSE(index.Insert(Record(1, 1), true));
  EXPECT_FALSE(index.EnsureCapacity(5));
  SetMallocRefusal(nullptr);
  // Memory is available again, but the index has not been reloaded and still has no buffer:
  // queries must report nothing found instead of reading through it.
  NEWSREC out[4];
  EXPECT_EQ(index.GetLatest(0, out, 4), 0);
  EXPECT_FALSE(index.MarkRead(1, out));
  EXPECT_FALSE(index.FindByTitle(0, "", out));
}

TEST_F(NewsIndexTest, InsertKeepsIdentifiersAscending) {
  TNewsIndex index;
  EXPECT_FALSE(index.Insert(Record(1, 1), true));  // not loaded: no buffer
  index.Load();
  // The two extremes show that identifiers compare as unsigned: as a signed value 0xFFFFFFFF would
  // be -1 and sort before 0.
  for (uint32_t id : {50u, 10u, 90u, 30u, 70u, 0u, 0xFFFFFFFFu, 60u}) ASSERT_TRUE(index.Insert(Record(id, 1), true));
  EXPECT_EQ(Ids(index.Records(), index.Count()),
            (std::vector<uint32_t>{0, 10, 30, 50, 60, 70, 90, 0xFFFFFFFFu}));
}

TEST_F(NewsIndexTest, InsertingAKnownIdentifierReplacesItAndItsText) {
  TNewsIndex index;
  LoadWith(index, {Record(10, 1, "old ten", true, 2024'0101), Record(20, 2, "twenty"), Record(30, 3, "thirty")});
  // Text files are planted for a known identifier, one about to be added and one left alone.
  // Insert deletes the text of the identifier it is given, whether or not it was listed, and no
  // other.
  Put(Text(20), "old text");
  Put(Text(40), "text of an item not yet listed");
  Put(Text(30), "stays");

  NEWSREC again = Record(20, 5, "twenty again", false, 1530u << 20 | 1231);
  // Passing false changes the items in memory without setting the dirty flag, so a later Save has
  // no reason to write them.
  ASSERT_TRUE(index.Insert(again, false));
  ASSERT_TRUE(index.Insert(Record(40, 1, "forty"), false));
  EXPECT_EQ(Ids(index.Records(), index.Count()), (std::vector<uint32_t>{10, 20, 30, 40}));
  EXPECT_EQ(Bytes(index.Records()[1]), Bytes(again));
  EXPECT_FALSE(fs::exists(Text(20)));
  EXPECT_FALSE(fs::exists(Text(40)));
  EXPECT_TRUE(fs::exists(Text(30)));
  // Without the flag nothing is to be saved.
  EXPECT_FALSE(index.IsDirty());
  EXPECT_FALSE(index.Save());

  // A read item announced again comes back unread.
  ASSERT_TRUE(index.Insert(Record(10, 1, "new ten"), true));
  // Insert takes the read bit from the new record, unlike the merging of duplicates during Load,
  // where an old read mark is kept.
  EXPECT_FALSE(NewsIsRead(index.Records()[0]));
  EXPECT_STREQ(index.Records()[0].title, "new ten");
  EXPECT_TRUE(index.IsDirty());
}

// Types 1, 2, 3 in turn over identifiers 1..12, and one of type 7.
class NewsPagingTest : public NewsIndexTest {
 protected:
  void SetUp() override {
    NewsIndexTest::SetUp();
    std::vector<NEWSREC> records;
    // Identifiers are 10 to 120 in tens, so type 1 has 10, 40, 70, 100, type 2 has 20, 50, 80, 110
    // and type 3 has 30, 60, 90, 120. Titles run from "n1" to "n12".
    for (uint32_t id = 1; id <= 12; ++id)
      records.push_back(Record(id * 10, 1 + (id - 1) % 3, std::string("n").append(std::to_string(id))));
    records.push_back(Record(200, 7, "Gold RISES 黄金"));
    records.push_back(Record(210, 2, "gold rises 黄金"));
    LoadWith(*index_, records);
  }
  // The index saves itself when destroyed: that must happen while the test's
  // folder is still the current one.
  void TearDown() override {
    index_.reset();
    NewsIndexTest::TearDown();
  }
  // An optional lets TearDown destroy the index at a chosen moment; a plain member would live
  // until the fixture itself is destroyed, after the folder has been left.
  std::optional<TNewsIndex> index_{std::in_place};
};

TEST_F(NewsPagingTest, GetLatestCopiesTheNewestOldestFirst) {
  struct Case {
    // Type 0 stands for all types. For type 1 and n = 2 the matches are 10, 40, 70, 100; the
    // newest two are chosen, then delivered in ascending order as 70, 100.
    uint32_t type;
    int32_t n;
    std::vector<uint32_t> ids;
  } cases[] = {
      {0, 3, {120, 200, 210}},
      {0, 100, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 200, 210}},
      {1, 2, {70, 100}},
      {3, 10, {30, 60, 90, 120}},  // fewer than asked
      {2, 1, {210}},
      {7, 5, {200}},
      {9, 5, {}},
      {1, 0, {}},
      {1, -1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " n " << c.n);
    NEWSREC out[20];
    // The fill pattern makes a write past the returned count visible, including when nothing
    // matches or n is zero or negative.
    memset(out, 0xEE, sizeof out);
    int32_t got = index_->GetLatest(c.type, out, c.n);
    EXPECT_EQ(Ids(out, got), c.ids);
    if (got < 20) EXPECT_EQ(out[got].id, 0xEEEEEEEEu);  // nothing written beyond
  }
  EXPECT_EQ(index_->GetLatest(0, nullptr, 5), 0);
}

TEST_F(NewsPagingTest, BoundaryIdentifiersByType) {
  struct Case {
    bool oldest;
    uint32_t type;
    // A 64-bit result keeps -1 for "none" apart from the identifier 0xFFFFFFFF.
    int64_t id;
  } cases[] = {
      {true, 0, 10}, {false, 0, 210}, {true, 2, 20}, {false, 2, 210},
      {true, 3, 30}, {false, 3, 120}, {true, 7, 200}, {false, 9, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(index_->GetBoundaryId(c.oldest, c.type), c.id) << c.oldest << " type " << c.type;

  TNewsIndex empty;
  EXPECT_EQ(empty.GetBoundaryId(true, 0), -1);
  // SetUp left the file with 14 records in place; without removing it the second index would load
  // them and not be empty.
  fs::remove(ntl_);
  empty.Load();
  EXPECT_EQ(empty.GetBoundaryId(false, 0), -1);
}

TEST_F(NewsPagingTest, FindByTitleSearchesNewestFirstIgnoringCase) {
  struct Case {
    // Case is ignored but the whole title has to match: "N5" finds identifier 50, while "n5 " with
    // its extra space and the bare prefix "n" find nothing.
    uint32_t type;
    const char *title;
    int64_t id;  // -1: not found
  } cases[] = {
      {0, "GOLD rises 黄金", 210},  // both match, the newest wins
      {7, "gold rises 黄金", 200},
      {1, "gold rises 黄金", -1},
      {0, "N5", 50},
      {0, "n5 ", -1},
      {0, "n", -1},
      {0, "", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    // The marker title shows that a miss leaves the caller's record as it was.
    NEWSREC found = Record(0, 0, "untouched");
    bool hit = index_->FindByTitle(c.type, c.title, &found);
    EXPECT_EQ(hit, c.id >= 0);
    EXPECT_EQ(hit ? int64_t(found.id) : -1, c.id);
    if (!hit) EXPECT_STREQ(found.title, "untouched");
  }
  EXPECT_FALSE(index_->FindByTitle(0, nullptr, nullptr));
  // A null output record is accepted when the caller needs just the yes or no.
  EXPECT_TRUE(index_->FindByTitle(0, "n1", nullptr));
}

TEST_F(NewsPagingTest, GbkTrailBytesAreNotFolded) {
  // "楂" is 0xE9 0x61 in GBK: its trail byte is an 'a' that must not fold.
  const char upper[] = {'\xE9', 'A', 0};
  const char lower[] = {'\xE9', 'a', 0};
  ASSERT_TRUE(index_->Insert(Record(300, 1, lower), true));
  // Finding the exact bytes first proves the item is listed, so the miss that follows can come
  // only from the differing trail byte.
  EXPECT_TRUE(index_->FindByTitle(0, lower, nullptr));
  EXPECT_FALSE(index_->FindByTitle(0, upper, nullptr));
}

TEST_F(NewsPagingTest, MarkReadSetsTheBitAndMakesTheIndexDirty) {
  NEWSREC out{};
  EXPECT_FALSE(index_->MarkRead(55, &out));
  EXPECT_FALSE(index_->IsDirty());
  // The copy is taken after the bit is set, so the caller already sees the item as read, with its
  // type 2 unchanged.
  ASSERT_TRUE(index_->MarkRead(50, &out));
  EXPECT_EQ(out.id, 50u);
  EXPECT_TRUE(NewsIsRead(out));
  EXPECT_EQ(NewsTypeOf(out), 2u);
  EXPECT_TRUE(index_->IsDirty());
  EXPECT_TRUE(index_->MarkRead(210, nullptr));

  // Nothing was inserted, yet the read marks are saved.
  ASSERT_TRUE(index_->Save());
  EXPECT_FALSE(index_->IsDirty());
  // A successful save clears the flag, so a second one in a row writes nothing and returns false.
  EXPECT_FALSE(index_->Save());
  // Reading the file into a second index shows that the marks reached the disk and that the other
  // 12 items stayed unread.
  TNewsIndex again;
  again.Load();
  NEWSREC page[20];
  int32_t got = again.GetLatest(0, page, 20);
  ASSERT_EQ(got, 14);
  for (int32_t i = 0; i < got; ++i) EXPECT_EQ(NewsIsRead(page[i]), page[i].id == 50 || page[i].id == 210) << page[i].id;
}

TEST_F(NewsIndexTest, SaveRewritesTheFileByteForByte) {
  // Bytes after each title's NUL and in the high bits of every word survive.
  std::vector<NEWSREC> records = Numbered(1, 40);
  for (NEWSREC &r : records) {
    // The fill stops one byte short of the field's end. For "news 7" it covers bytes 7 to 78 and
    // leaves byte 79 zero, because loading keeps that byte as terminator and would otherwise
    // change the data.
    memset(r.title + strlen(r.title) + 1, 0x5A, sizeof r.title - strlen(r.title) - 2);
    // Sets the top bit of the type and the read bit, so a save that rebuilt this word from a
    // narrower type would show up as a difference.
    r.typeAndRead |= 0x80000001u;
    r.dateTime = 0xFFF00000u | r.id;
  }
  std::string original = IndexFile(records);
  Put(ntl_, original);
  TNewsIndex index;
  index.Load();
  // Marking an item that is already read still makes the index dirty, which is what gives the
  // following Save something to write.
  ASSERT_TRUE(index.MarkRead(7, nullptr));  // already read: no byte changes
  ASSERT_TRUE(index.Save());
  EXPECT_EQ(Get(ntl_), original);
}

TEST_F(NewsIndexTest, SaveKeepsTheNewest5000) {
  TNewsIndex index;
  LoadWith(index, Numbered(1, 4900));
  // The 4900 loaded records come with room for 1000, so 300 more fit without dropping one. The
  // limit of 5000 applies when saving: 5200 in memory become 201..5200 in the file.
  for (const NEWSREC &r : Numbered(4901, 300)) ASSERT_TRUE(index.Insert(r, true));
  EXPECT_EQ(index.Count(), 5200);
  ASSERT_TRUE(index.Save());
  EXPECT_EQ(Get(ntl_), IndexFile(Numbered(201, 5000)));
  EXPECT_EQ(index.Count(), 5200);  // memory keeps them all
}

TEST_F(NewsIndexTest, AFailedSaveKeepsTheOldFileAndTheFlag) {
  TNewsIndex index;
  LoadWith(index, Numbered(1, 3));
  std::string before = Get(ntl_);
  ASSERT_TRUE(index.Insert(Record(9, 1, "new"), true));
  chmod(ntl_.c_str(), 0444);
  EXPECT_FALSE(index.Save());
  // The flag must outlast the failure, or the retry once the file is writable again would skip the
  // inserted item.
  EXPECT_TRUE(index.IsDirty());
  EXPECT_EQ(Get(ntl_), before);
  chmod(ntl_.c_str(), 0644);
  EXPECT_TRUE(index.Save());
  std::vector<NEWSREC> expected = Numbered(1, 3);
  expected.push_back(Record(9, 1, "new"));
  EXPECT_EQ(Get(ntl_), IndexFile(expected));
}

// The inner scope ends the index's life before the file is read; no explicit Save is called, so
// the content comes from the destructor.
TEST_F(NewsIndexTest, DestroyingTheIndexSavesIt) {
  {
    TNewsIndex index;
    index.Load();
    index.Insert(Record(5, 2, "kept"), true);
  }
  EXPECT_EQ(Get(ntl_), IndexFile({Record(5, 2, "kept")}));
}

TEST_F(NewsIndexTest, EnsureCapacityGrowsOrDropsTheOldest) {
  TNewsIndex index;
  EXPECT_FALSE(index.EnsureCapacity(10));  // no buffer
  LoadWith(index, Numbered(1, 995));
  // 995 records plus the usual 1000 spare. A request for 1000 therefore fits, and the false it
  // returns means that nothing had to change, not that room is lacking.
  ASSERT_EQ(index.Capacity(), 1995);
  EXPECT_FALSE(index.EnsureCapacity(1000));  // the room is there
  EXPECT_FALSE(index.EnsureCapacity(0));
  EXPECT_FALSE(index.EnsureCapacity(-5));
  // One more than the spare room forces a new buffer, sized as count plus request plus 1000: 2996
  // in total.
  EXPECT_TRUE(index.EnsureCapacity(1001));
  EXPECT_EQ(index.Capacity(), 995 + 1001 + 1000);
  EXPECT_EQ(index.Count(), 995);
  EXPECT_EQ(index.Records()[994].id, 995u);

  // No larger buffer to be had: the oldest items make the room.
  SetMallocRefusal([](int32_t) { return true; });
  // The spare room is 2996 - 995 = 2001, less than the 2500 asked for. As growing is refused, old
  // items are dropped, and the call returns true although the index ends up empty.
  EXPECT_TRUE(index.EnsureCapacity(2500));
  EXPECT_EQ(index.Count(), 0);  // min(n, count): all of them
  SetMallocRefusal(nullptr);

  TNewsIndex full;
  LoadWith(full, Numbered(1, 5000));
  // Fills the 1000 spare places, so count and capacity are both 6000 and the next request for room
  // cannot be met from what is there.
  for (const NEWSREC &r : Numbered(5001, 1000)) ASSERT_TRUE(full.Insert(r, false));
  ASSERT_EQ(full.Count(), full.Capacity());
  SetMallocRefusal([](int32_t) { return true; });
  EXPECT_TRUE(full.EnsureCapacity(3));
  // Three places were asked for, so identifiers 1 to 3 go and 4 becomes the oldest.
  EXPECT_EQ(full.Count(), 5997);
  EXPECT_EQ(full.Records()[0].id, 4u);
  // Inserting into the full buffer drops the oldest one too.
  ASSERT_TRUE(full.Insert(Record(9000, 1), true));
  ASSERT_TRUE(full.Insert(Record(9001, 1), true));
  ASSERT_TRUE(full.Insert(Record(9002, 1), true));
  ASSERT_TRUE(full.Insert(Record(9003, 1), true));
  EXPECT_EQ(full.Count(), 6000);
  // The first three inserts use the places just made; the fourth finds the buffer full and pushes
  // out identifier 4.
  EXPECT_EQ(full.Records()[0].id, 5u);
  EXPECT_EQ(full.Records()[5999].id, 9003u);
}

TEST_F(NewsIndexTest, RecordsFromNewsItems) {
  unsigned char item[kNewsItemSize];
  memset(item, 'T', sizeof item);
  // The item has two single bytes, of which the first is ignored and the second is the type, then
  // identifier and date word of 4 bytes each, then the title from offset 10.
  item[0] = 0xFF;  // not read
  item[1] = 128;
  uint32_t id = 0x01020304, when = 0x59A00000u | 240617;
  // Offsets 2 and 6 are not multiples of 4, so the words are copied bytewise instead of through a
  // uint32_t pointer.
  memcpy(item + 2, &id, 4);
  memcpy(item + 6, &when, 4);

  struct Case {
    int32_t length;
    // The title takes what follows the 10 leading bytes, at most 79 characters: length 15 gives 5,
    // and 89 or more gives 79.
    size_t titleLength;
  } cases[] = {{kNewsItemSize, 79}, {10 + 79, 79}, {15, 5}, {10, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    NEWSREC r;
    memset(&r, 0xCC, sizeof r);
    ASSERT_TRUE(NewsRecordFromItem(item, c.length, &r));
    // Type 128 shifted past the read bit is 256, and the new record is unread.
    EXPECT_EQ(r.typeAndRead, 256u);
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.dateTime, when);
    EXPECT_EQ(std::string(r.title), std::string(c.titleLength, 'T'));
    // The record was filled with 0xCC beforehand, so this shows that the conversion clears the
    // unused end of the title.
    EXPECT_EQ(std::string(r.title + c.titleLength, sizeof r.title - c.titleLength), std::string(sizeof r.title - c.titleLength, '\0'));
  }
  item[10 + 3] = 0;  // a shorter title ends at its NUL
  NEWSREC r;
  ASSERT_TRUE(NewsRecordFromItem(item, kNewsItemSize, &r));
  EXPECT_STREQ(r.title, "TTT");

  NEWSREC untouched = Record(1, 1, "same");
  // Nine bytes do not cover the leading fields. A refused item must leave the output record
  // unchanged, as checked below.
  EXPECT_FALSE(NewsRecordFromItem(item, 9, &untouched));
  EXPECT_FALSE(NewsRecordFromItem(nullptr, kNewsItemSize, &untouched));
  EXPECT_EQ(Bytes(untouched), Bytes(Record(1, 1, "same")));
}

TEST_F(NewsIndexTest, NewsTextArrivesInParts) {
  char path[kNewsTextPathSize];
  NewsTextPath(42, path);
  EXPECT_STREQ(path, "..\\data\\info\\00000042.txt");
  // Eight digits are a minimum width: the largest identifier takes 10 and is not cut, so the path
  // buffer needs room for that.
  NewsTextPath(0xFFFFFFFFu, path);
  EXPECT_STREQ(path, "..\\data\\info\\4294967295.txt");

  // Removing the folder means the first write has to create it.
  fs::remove_all(root_ + "/data");
  // A first part starts the file afresh; a later one appends.
  ASSERT_TRUE(WriteNewsTextPart(42, true, "part one, long enough", 21));
  // Shorter than the 21 bytes written before it, so leftovers would show if the file were
  // overwritten in place without being emptied.
  ASSERT_TRUE(WriteNewsTextPart(42, true, "one|", 4));
  // The length decides how much is written, not the NUL inside: 4 + 5 + 5 bytes make the 14
  // expected below.
  ASSERT_TRUE(WriteNewsTextPart(42, false, "two\0|", 5));
  // A null pointer is accepted with length 0 and adds nothing; with a positive length it is
  // refused further down.
  ASSERT_TRUE(WriteNewsTextPart(42, false, nullptr, 0));
  ASSERT_TRUE(WriteNewsTextPart(42, false, "three", 5));
  EXPECT_EQ(Get(Text(42)), std::string("one|two\0|three", 14));

  // A later part whose file has gone (the item was announced again) starts one.
  ASSERT_TRUE(WriteNewsTextPart(43, false, "tail", 4));
  EXPECT_EQ(Get(Text(43)), "tail");
  // An empty first part still creates the file, so an item with empty text differs from one whose
  // text has not arrived.
  ASSERT_TRUE(WriteNewsTextPart(44, true, "", 0));
  EXPECT_TRUE(fs::exists(Text(44)));
  EXPECT_EQ(fs::file_size(Text(44)), 0u);

  EXPECT_FALSE(WriteNewsTextPart(42, false, "x", -1));
  EXPECT_FALSE(WriteNewsTextPart(42, false, nullptr, 3));
  // Refused parts must leave the text already stored as it was.
  EXPECT_EQ(Get(Text(42)), std::string("one|two\0|three", 14));

  // Announcing the item again throws its text away.
  TNewsIndex index;
  index.Load();
  ASSERT_TRUE(index.Insert(Record(42, 1, "again"), true));
  EXPECT_FALSE(fs::exists(Text(42)));
  EXPECT_TRUE(fs::exists(Text(43)));
}

TEST_F(NewsIndexTest, ListLoadingFlagIsTheCallersAlone) {
  TNewsIndex index;
  EXPECT_FALSE(index.IsListLoading());
  // Set before Load so that loading, inserting and saving each get the chance to disturb it; none
  // of them may.
  index.SetListLoading(true);
  index.Load();
  index.Insert(Record(1, 1), true);
  index.Save();
  EXPECT_TRUE(index.IsListLoading());
  index.SetListLoading(false);
  EXPECT_FALSE(index.IsListLoading());
}

}  // namespace
