// The record stores: canonical order of defaults, placement of file records,
// marks, slots and the store's messages.
#include "biff/record_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "workbook/byte_view.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

// Walks the store by index through Count and Record, so the ids come out in stored order;
// Pending() is read the same way below.
std::vector<std::uint16_t> Ids(const TBaseRecordStorage& store) {
  std::vector<std::uint16_t> ids;
  for (std::size_t i = 0; i < store.Count(); ++i) ids.push_back(store.Record(i).Id);
  return ids;
}

// Apply fills each body with the low byte of its id, so 0x005C gets a body of 0x5C bytes and
// bodies of different records can be told apart when a test compares them.
std::vector<std::uint8_t> Body(std::size_t size, std::uint8_t value) { return std::vector<std::uint8_t>(size, value); }

// One step of a read: a raw record, a default record or a mark.
struct TStep {
  // Raw steps go to AddRecord, Default steps to SetDefaultRecord and Mark steps to MarkPosition; a
  // mark leaves Length at 0.
  enum { Raw, Default, Mark } Kind;
  std::uint16_t Id;
  std::uint16_t Length = 0;
};

// Replays the steps in order on one store, because where a record lands depends on which defaults
// and marks came before it.
void Apply(TRecordStorageDefault& store, const std::vector<TStep>& steps) {
  for (const TStep& step : steps) {
    std::vector<std::uint8_t> body = Body(step.Length, static_cast<std::uint8_t>(step.Id));
    if (step.Kind == TStep::Raw) store.AddRecord(step.Id, step.Length, body.data());
    else if (step.Kind == TStep::Default) store.SetDefaultRecord(step.Id, step.Length, body.data());
    else store.MarkPosition(step.Id);
  }
}

TEST(RecordStorage, GlobalsOrderFollowsTheFileAndKeepsCanonicalPlaces) {
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<std::uint16_t> Store;
  };
  // Each case gives the read steps and the full expected id order. In the second case, CODEPAGE
  // 0x0042 arriving before WRITEACCESS moves the default 0x005C in ahead of it, and the later
  // 0x005C replaces that record in place, giving 0809, 005C, 0042.
  const TCase cases[] = {
      {"BOF, raw, WRITEACCESS, raw, CODEPAGE",
       {{TStep::Default, 0x0809, 16}, {TStep::Raw, 0x00E1, 2}, {TStep::Default, 0x005C, 112},
        {TStep::Raw, 0x00E2, 0}, {TStep::Default, 0x0042, 2}},
       {0x0809, 0x00E1, 0x005C, 0x00E2, 0x0042}},
      {"CODEPAGE before WRITEACCESS pulls the default WRITEACCESS ahead",
       {{TStep::Default, 0x0809, 16}, {TStep::Default, 0x0042, 2}, {TStep::Default, 0x005C, 112}},
       {0x0809, 0x005C, 0x0042}},
      {"a mark places the defaults before it",
       {{TStep::Default, 0x0809, 16}, {TStep::Mark, 0x8002}},
       {0x0809, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0013, 0x01AF, 0x003D,
        0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x8001, 0x8002}},
      {"a repeated mark changes nothing",
       {{TStep::Mark, 0x8003}, {TStep::Raw, 0x0018, 20}, {TStep::Mark, 0x8003}, {TStep::Raw, 0x0018, 20}},
       {0x0809, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0013, 0x01AF, 0x003D,
        0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x8001, 0x8002, 0x008C, 0x01C1, 0x8003,
        0x0018, 0x0018}},
      {"a BIFF5 BOF takes the BOF slot", {{TStep::Default, 0x0409, 6}}, {0x0409}},
      {"EOF places everything",
       {{TStep::Default, 0x000A, 0}},
       {0x0809, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0013, 0x01AF, 0x003D,
        0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x8001, 0x8002, 0x008C, 0x01C1, 0x8003,
        0x8004, 0x8005, 0x000A}},
  };
  // Each case starts from a fresh globals store, so no placement carries over between cases.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordStorageGlobals store;
    Apply(store, c.Steps);
    EXPECT_EQ(Ids(store), c.Store);
  }
}

// The mark 0x8104 sits between DIMENSIONS and the raw 0x007D, and the default 0x023E places mark
// 0x8105 just before itself. Only the last six ids are compared, leaving the defaults that come
// before DIMENSIONS out of the check.
TEST(RecordStorage, SheetOrderPlacesMark8105WithTheNextDefault) {
  TRecordStorageSheet store;
  Apply(store, {{TStep::Default, 0x0809, 16}, {TStep::Default, 0x0200, 14}, {TStep::Mark, 0x8104},
                {TStep::Raw, 0x007D, 12}, {TStep::Default, 0x023E, 18}});
  std::vector<std::uint16_t> ids = Ids(store);
  const std::vector<std::uint16_t> tail = {0x0055, 0x0200, 0x8104, 0x007D, 0x8105, 0x023E};
  ASSERT_GE(ids.size(), tail.size());
  EXPECT_EQ(std::vector<std::uint16_t>(ids.end() - tail.size(), ids.end()), tail);
  // Pending holds what is not placed yet and would still follow: the next mark, then the defaults
  // 0x001D and EOF.
  EXPECT_EQ(Ids(store.Pending()), (std::vector<std::uint16_t>{0x8106, 0x001D, 0x000A}));
}

TEST(RecordStorage, DefaultContentsAndSlots) {
  TRecordStorageGlobals globals;
  // Slot returns the stored record for an id that has a canonical place, even before any read
  // step. An id without one, such as 0x0085, gives nullptr.
  const TStoredRecord* bof = globals.Slot(0x0809);
  ASSERT_NE(bof, nullptr);
  ASSERT_EQ(bof->Length(), 16);
  EXPECT_EQ(GetU16(bof->Body.data()), 0x0600);
  EXPECT_EQ(GetU16(bof->Body.data() + 2), 0x0005);
  EXPECT_EQ(GetU16(bof->Body.data() + 6), 1997);
  EXPECT_EQ(GetU32(bof->Body.data() + 8), 0x80C9u);
  EXPECT_EQ(globals.Slot(0x005C)->Length(), 112);
  EXPECT_EQ(globals.Slot(0x005C)->Body[111], 0x20);
  EXPECT_EQ(GetU16(globals.Slot(0x0042)->Body.data()), 1200);
  EXPECT_EQ(globals.Slot(0x003D)->Length(), 18);
  EXPECT_EQ(GetU16(globals.Slot(0x003D)->Body.data() + 16), 600);
  EXPECT_EQ(GetU32(globals.Slot(0x01C1)->Body.data() + 4), 0x00FFFFFFu);
  EXPECT_EQ(globals.Slot(0x0085), nullptr);  // BOUNDSHEET has no slot
  EXPECT_FALSE(globals.Date1904());
  std::uint8_t one[2] = {1, 0};
  // Date1904 reads the stored 0x0022 body, so replacing it with the value 1 changes the answer
  // right away.
  globals.SetDefaultRecord(0x0022, 2, one);
  EXPECT_TRUE(globals.Date1904());

  TRecordStorageSheet sheet;
  EXPECT_EQ(sheet.CalcMode(), 1);  // a sheet without CALCMODE calculates automatically
  EXPECT_EQ(sheet.CalcCount(), 100);
  EXPECT_EQ(sheet.RefMode(), 1);
  EXPECT_EQ(sheet.Iteration(), 0);
  EXPECT_EQ(sheet.SaveRecalc(), 1);
  EXPECT_DOUBLE_EQ(sheet.Delta(), 0.001);
  EXPECT_EQ(sheet.Window2Options(), 0x04B6);
  EXPECT_EQ(sheet.Slot(0x00A1)->Length(), 34);
  EXPECT_DOUBLE_EQ(GetDouble(sheet.Slot(0x0010)->Body.data()), 0.001);
  EXPECT_EQ(sheet.Slot(0x001D)->Length(), 15);
  std::uint8_t manual[2] = {0xFF, 0xFF};
  // CalcMode hands back the stored 16-bit value as it is, so 0xFFFF comes back unchanged.
  sheet.SetDefaultRecord(0x000D, 2, manual);
  EXPECT_EQ(sheet.CalcMode(), 0xFFFF);
  // Rows are 32-bit little-endian and columns 16-bit. Bytes 4 to 7 (0x10, 0x27, 0, 0) give 0x2710
  // = 10000 for DimLastRowPlus1, bytes 8 and 10 give columns 2 and 9, and the last two bytes are
  // zero.
  std::uint8_t dimensions[14] = {1, 0, 0, 0, 0x10, 0x27, 0, 0, 2, 0, 9, 0, 0, 0};
  sheet.SetDefaultRecord(0x0200, 14, dimensions);
  EXPECT_EQ(sheet.DimFirstRow(), 1u);
  EXPECT_EQ(sheet.DimLastRowPlus1(), 10000u);
  EXPECT_EQ(sheet.DimFirstCol(), 2);
  EXPECT_EQ(sheet.DimLastColPlus1(), 9);
  // The model rewrites the placed record in place.
  sheet.SetDimensions(4, 5, 6, 7);
  // SetDimensions writes the four fields into the same record that IndexOfRecord finds, in the
  // same layout: rows 4 and 5 as four bytes each, columns 6 and 7 as two bytes each, and the two
  // trailing zeros.
  EXPECT_EQ(sheet.Record(static_cast<std::size_t>(sheet.IndexOfRecord(0x0200))).Body,
            (std::vector<std::uint8_t>{4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 7, 0, 0, 0}));
  // A broken file's short DIMENSIONS reads as zeros beyond its end and is
  // widened when the model writes it.
  TRecordStorageSheet short_dimensions;
  // Only the first row fits in these four bytes. The other fields read as zero until
  // SetDimLastColPlus1 widens the body to the full 14 bytes.
  std::uint8_t four[4] = {9, 0, 0, 0};
  short_dimensions.SetDefaultRecord(0x0200, 4, four);
  EXPECT_EQ(short_dimensions.DimFirstRow(), 9u);
  EXPECT_EQ(short_dimensions.DimLastColPlus1(), 0);
  short_dimensions.SetDimLastColPlus1(3);
  EXPECT_EQ(short_dimensions.Slot(0x0200)->Length(), 14);
  EXPECT_EQ(short_dimensions.DimLastColPlus1(), 3);
}

TEST(RecordStorage, RepeatedDefaultKeepsTheLaterBody) {
  TRecordStorageGlobals store;
  // The two bodies differ only in their fill byte, so comparing bodies shows which one was kept.
  std::vector<std::uint8_t> first = Body(18, 1), second = Body(18, 2);
  store.SetDefaultRecord(0x003D, 18, first.data());
  store.SetDefaultRecord(0x003D, 18, second.data());
  int index = store.IndexOfRecord(0x003D);
  ASSERT_GE(index, 0);
  EXPECT_EQ(store.Record(static_cast<std::size_t>(index)).Body, second);
  EXPECT_EQ(store.Slot(0x003D)->Body, second);
  int count = 0;
  // Counting occurrences shows that the second default replaced the first instead of being
  // appended.
  for (std::uint16_t id : Ids(store)) count += id == 0x003D;
  EXPECT_EQ(count, 1);
  // A WRITEACCESS of the default length overwrites a default already moved in.
  std::vector<std::uint8_t> user = Body(112, 0x41);
  // Setting WINDOW1 above already moved the default WRITEACCESS in ahead of it, so this call
  // replaces that moved-in record.
  store.SetDefaultRecord(0x005C, 112, user.data());
  EXPECT_EQ(store.Slot(0x005C)->Body, user);
}

// A repeat of another length replaces the stored record whole, in its place,
// whether the first one came from the file or was a default moved in ahead
// of a later record; the slot readers then read within the new length.
TEST(RecordStorage, RepeatedDefaultOfAnotherLengthTakesItsOwnLength) {
  struct TCase {
    const char* Name;
    std::uint16_t Id;
    std::vector<std::uint8_t> First;   // empty: the default, moved in by a later mark
    std::vector<std::uint8_t> Repeat;
  };
  const TCase cases[] = {
      {"longer PROTECT after a file PROTECT", 0x0012, {1, 0}, {1, 0, 0, 0}},
      {"shorter WINDOW1 after a file WINDOW1", 0x003D, Body(18, 1), Body(10, 2)},
      {"empty PROTECT after a file PROTECT", 0x0012, {1, 0}, {}},
      {"16-byte DIMENSIONS after the default moved in", 0x0200, {},
       {2, 0, 0, 0, 9, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0xEE, 0xEE}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordStorageSheet sheet;
    TRecordStorageGlobals globals;
    // DIMENSIONS has its place only in the sheet store, so that case uses the sheet and the other
    // cases use the globals store.
    TRecordStorageDefault& store = c.Id == 0x0200 ? static_cast<TRecordStorageDefault&>(sheet) : globals;
    // A First body is set through SetDefaultRecord, so both a record from the file and a moved-in
    // default are tested as the record being replaced.
    if (c.First.empty()) store.MarkPosition(0x8104);  // COLINFO's mark comes after DIMENSIONS
    else store.SetDefaultRecord(c.Id, static_cast<std::uint16_t>(c.First.size()), c.First.data());
    // The id order is saved before the repeat so the check after it can show the repeat kept its
    // position.
    const std::vector<std::uint16_t> before = Ids(store);
    ASSERT_NO_THROW(store.SetDefaultRecord(c.Id, static_cast<std::uint16_t>(c.Repeat.size()), c.Repeat.data()));
    EXPECT_EQ(Ids(store), before) << "replaced in place, not appended";
    const int index = store.IndexOfRecord(c.Id);
    ASSERT_GE(index, 0);
    EXPECT_EQ(store.Record(static_cast<std::size_t>(index)).Body, c.Repeat);
    EXPECT_EQ(store.Slot(c.Id)->Body, c.Repeat);
  }
  // The fields of the padded DIMENSIONS, and a default read from an empty repeat.
  TRecordStorageSheet sheet;
  sheet.MarkPosition(0x8104);
  const std::vector<std::uint8_t> padded = {2, 0, 0, 0, 9, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0xEE, 0xEE};
  // The two 0xEE bytes past the 14 defined ones do not shift any field; the readers take their
  // values from the leading bytes.
  sheet.SetDefaultRecord(0x0200, 16, padded.data());
  EXPECT_EQ(sheet.DimFirstRow(), 2u);
  EXPECT_EQ(sheet.DimLastRowPlus1(), 9u);
  EXPECT_EQ(sheet.DimFirstCol(), 1);
  EXPECT_EQ(sheet.DimLastColPlus1(), 4);
  const std::vector<std::uint8_t> manual = {0, 0};
  sheet.SetDefaultRecord(0x000D, 2, manual.data());
  // The empty repeat replaces the two-byte manual value 0 whole, so CalcMode no longer sees that 0
  // and falls back to 1.
  sheet.SetDefaultRecord(0x000D, 0, nullptr);
  EXPECT_EQ(sheet.CalcMode(), 1) << "an empty CALCMODE reads as automatic";
}

TEST(RecordStorage, Messages) {
  struct TCase {
    const char* Name;
    std::function<void(TRecordStorageDefault&)> Act;
    const char* Message;
  };
  std::vector<std::uint8_t> body = Body(20, 0);
  // Each action must throw EXLSError with exactly this text, so any change to a message breaks the
  // matching case.
  const TCase cases[] = {
      {"unknown default", [&](TRecordStorageDefault& s) { s.SetDefaultRecord(0x0085, 8, body.data()); },
       "[int] Unknown default record 0085"},
      {"mark id as default", [&](TRecordStorageDefault& s) { s.SetDefaultRecord(0x8001, 0, body.data()); },
       "[int] Unknown default record 8001"},
      {"unknown mark", [](TRecordStorageDefault& s) { s.MarkPosition(0x8101); },
       "[int] Unknown int. default record 8101"},
      {"file id as mark", [](TRecordStorageDefault& s) { s.MarkPosition(0x0042); },
       "[int] Unknown int. default record 0042"},
      {"cleared store", [&](TRecordStorageDefault& s) {
         // Clear empties the store, so SetDefaultRecord then finds no stored record for CODEPAGE
         // and throws.
         s.Clear();
         s.SetDefaultRecord(0x0042, 2, body.data());
       }, "Excpected default record 0042 not found."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordStorageGlobals store;
    try {
      c.Act(store);
      // Reached only if the action returned without throwing.
      ADD_FAILURE() << "no exception";
    } catch (const EXLSError& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
  }
}

TEST(RecordStorage, ListOperations) {
  TRecordStorageEx2007Unknown store;
  std::uint8_t a[3] = {1, 2, 3};
  store.AddRecord(0x0863, 3, a);
  store.AddRecord(0x0896, 0, nullptr);
  // TotalSize counts a 4-byte header for each record plus its body: (4 + 3) + (4 + 0) = 11.
  EXPECT_EQ(store.TotalSize(), 3u + 4 + 4);
  EXPECT_EQ(store.IndexOfRecord(0x0896), 1);
  EXPECT_EQ(store.IndexOfRecord(0x0001), -1);
  std::uint8_t b[5] = {9, 9, 9, 9, 9};
  // SetBody replaces the body of the record at index 0, and its length changes with it, from 3 to
  // 5.
  store.SetBody(0, 5, b);
  EXPECT_EQ(store.Record(0).Length(), 5);
  // Index 2 is past the last of the two records, so Record throws EListError instead of returning
  // anything.
  EXPECT_THROW(store.Record(2), EListError);
  std::vector<std::uint8_t> written;
  store.Write(written);
  // Write puts out each record as its id and its length, both as little-endian 16-bit values, then
  // its body: 0x0863 gives 63 08, length 5 gives 05 00.
  EXPECT_EQ(written, (std::vector<std::uint8_t>{0x63, 0x08, 5, 0, 9, 9, 9, 9, 9, 0x96, 0x08, 0, 0}));
  TRecordStorageEx2007Unknown copy;
  // AppendTo adds the records to the other store; the equal TotalSize checks that all the bytes
  // arrived.
  store.AppendTo(copy);
  EXPECT_EQ(copy.TotalSize(), store.TotalSize());
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
}

}  // namespace
}  // namespace gridport
