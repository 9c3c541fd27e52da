// The archive component over hand-built archives: directory, lookup, end-record
// windows, recovery scan, extraction and the claims a hostile archive makes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>


#include <cstdint>
#include <cstring>
#include <vector>

#include "openxml/zip_archive.h"
#include "openxml/zip_inflate_stream.h"
#include "openxml/zip_xls_archive.h"
#include "tests/openxml/zip_builder.h"
#include "tests/openxml/zip_test_util.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

using test::Bytes;
using test::ExtractText;
using test::TZipBuilder;

// Five hundred short rows of XML that repeat one pattern. The payload compresses well, so deflated
// entries built from it are far smaller than their uncompressed size, and each test can compare an
// extraction against one known string.
const std::string kSheet = [] {
  std::string s = "<?xml version=\"1.0\"?><sheetData>";
  for (int i = 0; i < 500; ++i) s += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * 3) + "</v></c></row>";
  return s + "</sheetData>";
}();

// Three entries: one deflated, one stored file, one stored folder. The first entry is given level
// bits and a packed DOS timestamp, so its properties can be read back through the central record.
TEST(ZipArchive, ReadsDirectoryAndEntryProperties) {
  TZipBuilder b;
  b.Add("xl/workbook.xml", kSheet);
  b.Add("docProps/app.xml", "stored text", 0);
  // 0x10 is the directory bit of the DOS attribute byte. Folder() is expected to report it for the
  // third entry.
  b.Add("xl/media/", "", 0).external_attributes = 0x10;
  b.entries[0].flags = 2;  // maximum
  // The date fills the high half: the year offset from 1980 sits in bits 9 and up, the month in
  // bits 5–8 and the day in bits 0–4. The time fills the low half with the same layout of hours,
  // minutes and two-second units, so the 5 here reads back as 10 seconds in the expectation below.
  b.entries[0].dos_date_time = (((2024 - 1980) << 9 | 5 << 5 | 17) << 16) | (12 << 11 | 30 << 5 | 5);
  const std::string bytes = b.Build();

  TQuillZip zip;
  int opened = 0, changed = 0;
  // The callback's last argument is checked on every call. Each call must report the three-entry
  // total, whichever record triggered it.
  zip.OnZipOpen = [&](TQuillZip&, int, int total) { EXPECT_EQ(total, 3); ++opened; };
  zip.OnZipChange = [&](TQuillZip&) { ++changed; };
  zip.OpenMemory(Bytes(bytes), bytes.size());
  ASSERT_TRUE(zip.IsZipFile());
  EXPECT_TRUE(zip.Active());
  EXPECT_FALSE(zip.HasBadEntries());
  // Six calls for three entries: the directory pass and the local-header pass each report every
  // entry once.
  EXPECT_EQ(opened, 6) << "one call per central record and one per local header";
  EXPECT_EQ(changed, 2) << "the Close inside Open and the Open itself";
  ASSERT_EQ(zip.Entries().Count(), 3);

  const TQuillZipEntriesEntry& sheet = zip.Entries().Items(0);
  EXPECT_EQ(sheet.FileName(), "xl/workbook.xml");
  EXPECT_EQ(sheet.CompressionType(), ctMaximum);
  // The expected value is a day serial plus a fraction of a day. 12:30:10 is 45010 seconds,
  // divided by 86400, and the tolerance absorbs floating-point rounding.
  EXPECT_NEAR(sheet.ModifiedDate(), 45429.0 + (12 * 3600 + 30 * 60 + 10) / 86400.0, 1e-9);
  EXPECT_EQ(sheet.LocalFile().Signature, kZipLocalFileSignature);
  // A central record is a fixed 46-byte header followed by the name. "xl/workbook.xml" is 15 bytes
  // and this entry has no extra field or comment, which gives 61.
  EXPECT_EQ(sheet.CentralRecordSize(), 46u + 15u);
  EXPECT_FALSE(sheet.Encrypted());
  EXPECT_FALSE(sheet.Selected);
  // A stored entry carries no deflate level bits, so it reports ctUnknown rather than a level.
  EXPECT_EQ(zip.Entries().Items(1).CompressionType(), ctUnknown) << "stored";
  EXPECT_TRUE(zip.Entries().Items(2).Folder());
  // Only indices 0–2 exist; asking for index 3 must throw EListError rather than read past the
  // list.
  EXPECT_THROW(zip.Entries().Items(3), EListError);

  EXPECT_EQ(ExtractText(zip, 0), kSheet);
  EXPECT_EQ(ExtractText(zip, 1), "stored text");
  // After extracting entry 1, the current uncompressed size is that of "stored text", which is 11
  // bytes.
  EXPECT_EQ(zip.CurrentUncompressedSize(), 11u);
  // FileNames() reports names with backslashes in place of the forward slashes stored in the
  // archive, the folder's trailing separator included.
  EXPECT_EQ(zip.FileNames(), (std::vector<std::string>{"xl\\workbook.xml", "docProps\\app.xml", "xl\\media\\"}));

  zip.Close();
  // Close() drops the directory, so the object no longer counts as an archive and the entry list
  // is empty.
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.Entries().Count(), 0);
  EXPECT_TRUE(zip.FileNames().empty()) << "the name list is rebuilt after close";
}

// The deflate level is taken from bits 1–2 of the general-purpose flags: 0 is normal, 2 maximum, 4
// fast, 6 super-fast. Method 9 is read the same way as 8. Stored (0) and method 12 give ctUnknown
// whatever the flags say.
TEST(ZipArchive, CompressionTypeFollowsTheLevelBits) {
  const struct {
    std::uint16_t method, flags;
    TZipCompressionType type;
  } cases[] = {{8, 0, ctNormal}, {8, 2, ctMaximum}, {8, 4, ctFast}, {8, 6, ctSuperFast},
               {9, 4, ctFast}, {0, 2, ctUnknown}, {12, 0, ctUnknown}};
  for (const auto& c : cases) {
    TZipBuilder b;
    // A one-byte stored entry is enough. Only the method and flag fields of its records are
    // changed afterwards, and the payload itself is never inflated here.
    b.Add("a", "x", 0);
    b.entries[0].method = c.method;
    b.entries[0].flags = c.flags;
    const std::string bytes = b.Build();
    TQuillZip zip;
    zip.OpenMemory(Bytes(bytes), bytes.size());
    EXPECT_EQ(zip.Entries().Items(0).CompressionType(), c.type) << c.method << "/" << c.flags;
  }
}

// Each stored name takes a different form: slashes, backslashes, a leading slash, other case. The
// lookups below must still match them through one normalisation applied to both sides.
TEST(ZipArchive, LooksNamesUpNormalisedAndIgnoringCase) {
  TZipBuilder b;
  b.Add("xl/workbook.xml", "w");
  b.Add("xl\\styles.xml", "s");             // written with backslashes
  b.Add("/xl/sharedStrings.xml", "ss");     // written with a leading slash
  b.Add("XL/Worksheets/Sheet1.xml", "s1");  // written in other case
  b.Add("xl/workbook.xml", "second copy");  // the first equal entry wins
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());

  // Expected index per query. Drive letters, UNC host/share prefixes, leading separators and
  // either slash direction are stripped or folded, and case is ignored. An empty name, a bare
  // slash, a missing extension, a missing folder or a trailing space all give -1.
  const struct {
    const char* wanted;
    int index;
  } cases[] = {
      {"xl/workbook.xml", 0},       {"XL/WORKBOOK.XML", 0},
      {"xl\\workbook.xml", 0},      {"/xl/workbook.xml", 0},
      {"\\xl\\workbook.xml", 0},    {"C:\\xl\\workbook.xml", 0},
      {"c:/xl/workbook.xml", 0},    {"//host/share/xl/workbook.xml", 0},
      {"\\\\host\\share\\xl\\workbook.xml", 0},
      {"xl/styles.xml", 1},         {"xl/sharedstrings.xml", 2},
      {"/xl/sharedStrings.xml", 2}, {"xl/worksheets/sheet1.xml", 3},
      {"", -1},                     {"/", -1},
      {"xl/workbook", -1},          {"workbook.xml", -1},
      {"xl/workbook.xml ", -1},
  };
  // The name is streamed with each expectation, so a failure shows which query went wrong.
  for (const auto& c : cases) EXPECT_EQ(zip.Entries().IndexOf(c.wanted), c.index) << c.wanted;
  // Checks that the index returned for a name written with backslashes leads to that entry's own
  // data, not just to some index.
  EXPECT_EQ(ExtractText(zip, zip.Entries().IndexOf("xl/styles.xml")), "s");
}

// The end record is searched backwards in windows of 256, 1024 and 65536 bytes
// from 22, 278 and 1046 bytes before the end; every comment length a record
// can carry lies inside them.
TEST(ZipArchive, FindsTheEndRecordBehindCommentsOfEveryLength) {
  // Each case pairs an archive size with a comment length. The lengths fall on both sides of the
  // 256 and 1280 window edges and reach the 65535 maximum, and some archives are shorter than a
  // window.
  const struct {
    std::size_t padding;  // stored entry size, to make the archive large enough
    std::size_t comment;
  } cases[] = {{0, 0},       {0, 1},        {2000, 233},   {2000, 234},  {2000, 255},
               {2000, 256},  {2000, 300},   {2000, 1279},  {2000, 1280}, {70000, 1024},
               {70000, 60000}, {70000, 65535}, {0, 300},   {300, 2000}};
  for (const auto& c : cases) {
    TZipBuilder b;
    // The stored padding makes the archive long enough that the larger windows start inside it.
    // The {0, 300} and {300, 2000} cases instead make the windows reach back past byte 0.
    b.Add("pad.bin", std::string(c.padding, 'x'), 0);
    b.comment.assign(c.comment, 'c');
    // The lone "P" puts the first byte of the signature inside the comment. The search must skip
    // this partial match and still find the real record.
    if (c.comment > 0) b.comment[c.comment / 2] = 'P';  // a lone "P" inside the comment
    const std::string bytes = b.Build();
    TQuillZip zip;
    zip.OpenMemory(Bytes(bytes), bytes.size());
    SCOPED_TRACE("archive " + std::to_string(bytes.size()) + ", comment " + std::to_string(c.comment));
    ASSERT_TRUE(zip.IsZipFile());
    // LocalHeadersFound() counts entries recovered by scanning local headers. Zero here proves
    // that the directory came from the end record.
    EXPECT_EQ(zip.Entries().LocalHeadersFound(), 0) << "found by the end record, not the scan";
    // The end record is 22 fixed bytes followed by its comment. For a 300-byte comment it starts
    // 322 bytes before the end.
    EXPECT_EQ(zip.EndRecordPosition(), bytes.size() - 22 - c.comment);
    EXPECT_EQ(zip.EndRecord().CommentLength, c.comment);
    EXPECT_FALSE(zip.HasBadEntries());
  }
}

// A valid archive is followed by 70000 bytes of junk. No window reaches back far enough, so
// opening must fall back to scanning local headers.
TEST(ZipArchive, EndRecordBeyondTheLastWindowLeavesItToTheScan) {
  TZipBuilder b;
  b.Add("a.xml", kSheet);
  b.after_comment.assign(70000, 'j');  // junk that no comment length covers
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  ASSERT_TRUE(zip.IsZipFile());
  EXPECT_EQ(zip.Entries().LocalHeadersFound(), 1);
  // An archive rebuilt by the scan is flagged as having bad entries, yet the recovered entry still
  // extracts intact.
  EXPECT_TRUE(zip.HasBadEntries());
  EXPECT_EQ(ExtractText(zip, 0), kSheet);
}

// The smallest input that can hold an end record is 22 bytes. Twenty-one bytes, plain text that
// contains "PK", and a null pointer with zero length must all open as a non-archive without
// throwing.
TEST(ZipArchive, TinyStreams) {
  TQuillZip zip;
  const std::string twenty_one(21, 'P');
  zip.OpenMemory(Bytes(twenty_one), twenty_one.size());
  EXPECT_FALSE(zip.IsZipFile());

  // A builder with no entries writes nothing but an end record, which is exactly 22 bytes.
  const std::string empty_archive = TZipBuilder().Build();
  ASSERT_EQ(empty_archive.size(), 22u);
  zip.OpenMemory(Bytes(empty_archive), empty_archive.size());
  EXPECT_TRUE(zip.IsZipFile());
  EXPECT_EQ(zip.Entries().Count(), 0);
  EXPECT_EQ(zip.Entries().IndexOf("xl/workbook.xml"), -1);

  const std::string text = "this is a CSV file;1;2\r\nand not an archive, though it mentions PK\r\n";
  zip.OpenMemory(Bytes(text), text.size());
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.Entries().Count(), 0);
  zip.OpenMemory(nullptr, 0);
  EXPECT_FALSE(zip.IsZipFile());
}

// The archive is cut off where its central directory starts. The scan must rebuild one central
// record per local header, with synthetic fields, and an end record that describes them.
TEST(ZipArchive, RecoveryScanBuildsCentralRecordsFromLocalHeaders) {
  TZipBuilder b;
  // Flags 4 selects the fast level, so the rebuilt record is expected to keep the level bits taken
  // from the local header.
  b.Add("xl/a.xml", kSheet).flags = 4;
  b.Add("dir/", "", 0);
  b.Add("b.txt", "bee", 0);
  std::string bytes = b.Build();
  // The first central-header signature marks where the directory begins; everything from there on
  // is dropped.
  const std::size_t directory = bytes.find("PK\x01\x02");
  bytes.resize(directory);  // the central directory and end record are lost

  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  ASSERT_TRUE(zip.IsZipFile());
  EXPECT_TRUE(zip.HasBadEntries());
  ASSERT_EQ(zip.Entries().LocalHeadersFound(), 3);
  ASSERT_EQ(zip.Entries().Count(), 3);
  const TCentralDirectoryFile& a = zip.Entries().Items(0).CentralDirectory();
  EXPECT_EQ(a.Signature, kZipCentralFileSignature);
  // A rebuilt record gets fixed values: VersionMadeBy 20, InternalAttributes copied from
  // VersionNeeded, and external attributes 0x20 for files or 0x10 for names ending in a slash.
  EXPECT_EQ(a.VersionMadeBy, 20);
  EXPECT_EQ(a.InternalAttributes, a.VersionNeeded);
  EXPECT_EQ(a.ExternalAttributes, 0x20u);
  EXPECT_EQ(a.LocalHeaderOffset, 0u);
  EXPECT_EQ(zip.Entries().Items(0).CompressionType(), ctFast);
  EXPECT_EQ(zip.Entries().Items(1).CentralDirectory().ExternalAttributes, 0x10u);
  EXPECT_TRUE(zip.Entries().Items(1).Folder());
  EXPECT_EQ(zip.EndRecord().EntriesOnDisk, 3);
  // The rebuilt end record places the directory where the scan stopped, which is the cut point.
  // Its size is the sum of the rebuilt record sizes.
  EXPECT_EQ(zip.EndRecord().CentralDirOffset, directory);
  std::size_t total = 0;
  for (int i = 0; i < 3; ++i) total += zip.Entries().Items(i).CentralRecordSize();
  EXPECT_EQ(zip.EndRecord().CentralDirSize, total);
  EXPECT_EQ(ExtractText(zip, 0), kSheet);
  EXPECT_EQ(ExtractText(zip, 2), "bee");
}

// Entries that defer their sizes to a data descriptor after the data are recovered without a
// central directory. The sizes are read from the descriptor rather than the zero-filled local
// header.
TEST(ZipArchive, RecoveryScanStepsOverDataDescriptors) {
  TZipBuilder b;
  b.Add("a.xml", kSheet).descriptor = true;
  // The stored payload begins with the descriptor signature. The test expects it to come back
  // whole, so this lookalike inside the data must not end the entry early.
  b.Add("b.txt", "PK\x07\x08 lookalike inside stored data", 0).descriptor = true;
  b.Add("c.xml", "<c/>");
  std::string bytes = b.Build();
  bytes.resize(bytes.find("PK\x01\x02"));
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  ASSERT_EQ(zip.Entries().Count(), 3);
  EXPECT_EQ(zip.Entries().Items(0).UncompressedSize(), kSheet.size()) << "sizes from the descriptor";
  EXPECT_EQ(ExtractText(zip, 0), kSheet);
  EXPECT_EQ(ExtractText(zip, 1), "PK\x07\x08 lookalike inside stored data");
  EXPECT_EQ(ExtractText(zip, 2), "<c/>");

  // Without a descriptor the end of the data is unknown: the scan keeps what came before.
  TZipBuilder lost;
  lost.Add("first.txt", "one", 0);
  lost.Add("second.xml", kSheet).descriptor = true;
  std::string cut = lost.Build();
  // Cutting at the second entry's descriptor leaves its data without known sizes. The scan keeps
  // only the complete first entry.
  cut.resize(cut.find("PK\x07\x08"));
  zip.OpenMemory(Bytes(cut), cut.size());
  ASSERT_EQ(zip.Entries().Count(), 1);
  EXPECT_EQ(ExtractText(zip, 0), "one");
}

// With the directory intact, entries that use descriptors extract too. Their local headers carry
// zero sizes, so extraction cannot take its sizes from them.
TEST(ZipArchive, ExtractsEntriesWhoseSizesFollowTheData) {
  TZipBuilder b;
  b.Add("xl/worksheets/sheet1.xml", kSheet).descriptor = true;
  b.Add("stored.txt", "plain", 0).descriptor = true;
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  EXPECT_EQ(zip.Entries().Items(0).LocalFile().CompressedSize, 0u);
  EXPECT_EQ(ExtractText(zip, 0), kSheet);
  EXPECT_EQ(ExtractText(zip, 1), "plain");
}

// Three empty entries, each of which must add zero bytes to the stream. The third holds one
// invalid byte of deflate data, but it declares no output, so extraction returns before inflating.
TEST(ZipArchive, EmptyEntriesAppendNothing) {
  TZipBuilder b;
  b.Add("stored", "", 0);
  b.Add("deflated", "");
  b.Add("bad-deflated-but-empty", "");
  b.entries[2].data = "\xff";  // never inflated: nothing is asked for
  b.entries[2].compressed = 1;
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  // An empty deflate stream still takes 2 bytes: one final fixed block holding only the end code.
  ASSERT_EQ(zip.Entries().Items(1).CompressedSize(), 2u);
  for (int i = 0; i < 3; ++i) {
    TZipPartBuffer buffer;
    zip.Entries().Items(i).ExtractToStream(buffer);
    EXPECT_EQ(buffer.Size(), 0u) << i;
  }
}

// Extraction appends to whatever the buffer already holds. Entry 0 taken twice around entry 1
// produces the three texts joined in call order.
TEST(ZipArchive, ExtractionAppendsToTheStream) {
  TZipBuilder b;
  b.Add("a", "alpha");
  b.Add("b", "beta", 0);
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  TZipPartBuffer buffer;
  zip.Entries().Items(0).ExtractToStream(buffer);
  zip.Entries().Items(1).ExtractToStream(buffer);
  zip.Entries().Items(0).ExtractToStream(buffer);
  EXPECT_EQ(buffer.View(), "alphabetaalpha");
  // Past the data the buffer keeps kPadding zero bytes, and they must stay zero after every
  // append.
  for (std::size_t i = 0; i < TZipPartBuffer::kPadding; ++i) ASSERT_EQ(buffer.Data()[buffer.Size() + i], 0);
}

// Pages of the buffer that are resident, by mincore.
std::size_t ResidentPages(const TZipPartBuffer& buffer, std::size_t from, std::size_t to) {
  // The byte range is widened to whole pages: from is rounded down and to is rounded up. mincore
  // then gives one status byte per page, and bit 0 of each byte marks the page as resident.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(buffer.Data());
  const std::uintptr_t first = (base + from) / page * page;
  const std::uintptr_t last = (base + to + page - 1) / page * page;
  std::vector<unsigned char> vec((last - first) / page);
  // SIZE_MAX signals that mincore failed. No page count can equal it, so any expectation that
  // compares the result fails.
  if (mincore(reinterpret_cast<void*>(first), last - first, vec.data()) != 0) return SIZE_MAX;
  std::size_t resident = 0;
  for (unsigned char v : vec) resident += v & 1;
  return resident;
}

// The block is three times kMapMinSize so the buffer maps it rather than taking it from the heap.
// Writing every byte first makes all of its pages resident.
TEST(ZipPartBuffer, DiscardGivesWholePagesOfAMappedBlockBack) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = 3 * TZipPartBuffer::kMapMinSize;
  TZipPartBuffer buffer;
  std::uint8_t* bytes = buffer.Extend(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  ASSERT_EQ(ResidentPages(buffer, 0, size), size / page);
  // From inside the first page to inside a later one: only the pages wholly inside go back.
  const std::size_t from = 100, to = 2 * TZipPartBuffer::kMapMinSize + 100;
  // Only whole pages inside the range are released. From 100 rounds up to page 1, and to rounds
  // down to page to/page, so to/page − 1 pages go back. For example, with 4096-byte pages and to =
  // 20580 (page index 5), pages 1–4 are released: 16384 bytes.
  EXPECT_EQ(buffer.Discard(from, to), (to / page - 1) * page);
  EXPECT_EQ(ResidentPages(buffer, 0, size), size / page - (to / page - 1));
  // The second call over the same range reports the same byte count, rather than zero or an error.
  EXPECT_EQ(buffer.Discard(from, to), (to / page - 1) * page) << "discarding again is harmless";
  // The end is clamped to the buffer size. The start rounds up to page to/page + 1, and everything
  // from there to the end goes back.
  EXPECT_EQ(buffer.Discard(to, SIZE_MAX), size - (to / page + 1) * page) << "never past the end";
  bool kept = true;
  for (std::size_t i = 0; i < from; ++i) kept = kept && bytes[i] == static_cast<std::uint8_t>(i * 7 + 1);
  EXPECT_TRUE(kept) << "the bytes before the range";
  // Releasing pages must not disturb the zero padding that follows the data.
  for (std::size_t i = 0; i < TZipPartBuffer::kPadding; ++i) ASSERT_EQ(buffer.Data()[size + i], 0);
  // A heap block (a small part) keeps its pages.
  TZipPartBuffer small;
  small.Extend(3 * page);
  // A heap block of three pages releases nothing, and neither does an empty buffer.
  EXPECT_EQ(small.Discard(0, 3 * page), 0u);
  EXPECT_EQ(TZipPartBuffer().Discard(0, 100), 0u);
}

// Flag bit 0 marks an entry as encrypted. That bit and methods 12 and 9 each make extraction
// throw. The expected message names the entry and ends with a space.
TEST(ZipArchive, RefusesMethodsItCannotReadAndEncryptedEntries) {
  TZipBuilder b;
  b.Add("xl/a.xml", "a").flags = 1;  // encrypted
  b.Add("xl/b.xml", "b").method = 12;  // bzip2
  b.Add("xl/c.xml", "c").method = 9;   // deflate64
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  EXPECT_TRUE(zip.Entries().Items(0).Encrypted());
  TZipPartBuffer buffer;
  EXPECT_ZIP_ERROR(zip.Entries().Items(0).ExtractToStream(buffer), EXLSError, "Cannot process this file: xl/a.xml ");
  EXPECT_ZIP_ERROR(zip.Entries().Items(1).ExtractToStream(buffer), EXLSError, "Cannot process this file: xl/b.xml ");
  EXPECT_ZIP_ERROR(zip.Entries().Items(2).ExtractToStream(buffer), EXLSError, "Cannot process this file: xl/c.xml ");
}

TEST(ZipArchive, DamagedDeflateDataFails) {
  TZipBuilder b;
  b.Add("xl/sheet.xml", kSheet);
  b.entries[0].data[0] = '\x07';  // final block of the reserved type 3
  b.Add("xl/keep.xml", "keep");
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  TZipPartBuffer buffer;
  // The healthy entry is extracted first, so the buffer holds "keep" when the damaged one fails.
  zip.Entries().Items(1).ExtractToStream(buffer);
  // The three expectations show that the deflate failure is an EDecompressionError that can also
  // be caught as EZlibError and as EXLSError.
  EXPECT_ZIP_ERROR(zip.Entries().Items(0).ExtractToStream(buffer), EDecompressionError, "ZLib decompress error");
  EXPECT_THROW(zip.Entries().Items(0).ExtractToStream(buffer), EZlibError);
  EXPECT_THROW(zip.Entries().Items(0).ExtractToStream(buffer), EXLSError) << "a library error like the others";
  EXPECT_EQ(buffer.View(), "keep") << "a failed extraction leaves the stream as it was";
}

// Two kinds of shortfall: a deflate stream cut in half, and a complete stream that holds fewer
// bytes than its entry claims. Each must raise an error naming the entry rather than return
// partial or empty output.
TEST(ZipArchive, DeflateDataShorterThanItsClaimFails) {
  TZipBuilder b;
  b.Add("xl/sheet.xml", kSheet);
  b.entries[0].data.resize(b.entries[0].data.size() / 2);  // cut off mid-stream
  b.entries[0].compressed = static_cast<std::uint32_t>(b.entries[0].data.size());
  b.Add("xl/claims.xml", "short");
  b.entries[1].uncompressed = 50;  // more than the data holds
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  TZipPartBuffer buffer;
  try {
    zip.Entries().Items(0).ExtractToStream(buffer);
    ADD_FAILURE() << "a truncated part must not pass as empty";
  } catch (const EXLSError& error) {
    // Only the start of the message is fixed, because the count of bytes reached before the cut
    // depends on the compressed data.
    EXPECT_EQ(std::string(error.what()).rfind("Zip entry \"xl/sheet.xml\": deflated data ends after ", 0), 0u) << error.what();
  }
  EXPECT_ZIP_ERROR(zip.Entries().Items(1).ExtractToStream(buffer), EXLSError,
                   "Zip entry \"xl/claims.xml\": deflated data ends after 5 of 50 bytes");
  // Neither failed extraction leaves bytes behind in the buffer.
  EXPECT_EQ(buffer.Size(), 0u);
}

// Extraction does not compare the CRC. Bytes that follow the end of the deflate stream, but still
// lie within the compressed size, are also tolerated.
TEST(ZipArchive, IgnoresCrcAndBytesAfterTheDeflateData) {
  TZipBuilder b;
  b.Add("a.xml", kSheet).crc = 0x12345678;  // wrong CRC goes unnoticed
  b.Add("b.xml", kSheet);
  b.entries[1].data += "JUNKJUNK";  // taken for a zlib trailer: must not fail
  b.entries[1].compressed += 8;
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  EXPECT_EQ(ExtractText(zip, 0), kSheet);
  EXPECT_EQ(ExtractText(zip, 1), kSheet);
}

// Sizes, counts and offsets are claims: each is checked before it is used.
TEST(ZipArchive, RefusesClaimsTheArchiveCannotBackUp) {
  TZipBuilder b;
  b.Add("bomb.xml", std::string(10000, 'a'));                    // 0
  b.entries[0].uncompressed = 0xF0000000;                          // far beyond 1032:1
  b.Add("big.xml", std::string(10000, 'a'));                     // 1
  b.Add("stored.bin", "12345", 0);                               // 2
  b.entries[2].uncompressed = 6;                                   // more than it holds
  b.Add("far.xml", "x");                                         // 3
  b.entries[3].local_offset = 0x7FFFFFF0;                          // outside the archive
  b.Add("nolocal.xml", "x");                                     // 4
  b.entries[4].local_offset = 2;                                   // no header there
  b.Add("past.xml", kSheet);                                     // 5
  b.entries[5].compressed = 0x00FFFFFF;                            // data runs past the end
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  EXPECT_TRUE(zip.HasBadEntries());
  // At a limit of 9999, the bomb's huge claim is reported as over the limit rather than over the
  // ratio, so the limit is checked before the ratio.
  zip.SetMaxPartSize(9999);
  TZipPartBuffer buffer;
  // The compressed size is read here because the rebuilt archive below differs only in the
  // uncompressed claim, and the expected message must quote the same figure.
  const auto compressed = std::to_string(zip.Entries().Items(0).CompressedSize());
  EXPECT_ZIP_ERROR(zip.Entries().Items(0).ExtractToStream(buffer), EXLSError,
                   "Zip entry \"bomb.xml\": uncompressed size 4026531840 is above the limit of 9999 bytes for one part");
  zip.SetMaxPartSize(TQuillZip::kDefaultMaxPartSize);
  // One million bytes is within the default limit but far more than deflate can produce from the
  // deflated bytes of 10000 identical bytes, so the ratio check fails instead.
  b.entries[0].uncompressed = 1000000;
  const std::string bomb = b.Build();
  TQuillZip second;
  second.OpenMemory(Bytes(bomb), bomb.size());
  EXPECT_ZIP_ERROR(second.Entries().Items(0).ExtractToStream(buffer), EXLSError,
                   "Zip entry \"bomb.xml\": claims 1000000 bytes from " + compressed +
                       " compressed bytes, more than deflate can produce");
  // With the limit at 9999, even an honest 10000-byte part is refused.
  zip.SetMaxPartSize(9999);
  EXPECT_ZIP_ERROR(zip.Entries().Items(1).ExtractToStream(buffer), EXLSError,
                   "Zip entry \"big.xml\": uncompressed size 10000 is above the limit of 9999 bytes for one part");
  EXPECT_ZIP_ERROR(zip.Entries().Items(2).ExtractToStream(buffer), EXLSError,
                   "Zip entry \"stored.bin\": stored entry claims 6 bytes but holds 5");
  EXPECT_ZIP_ERROR(zip.Entries().Items(3).ExtractToStream(buffer), EXLSError,
                   "Zip entry \"far.xml\": local header offset 2147483632 lies outside the archive (" +
                       std::to_string(bytes.size()) + " bytes)");
  EXPECT_ZIP_ERROR(zip.Entries().Items(4).ExtractToStream(buffer), EXLSError,
                   "Zip entry \"nolocal.xml\": no valid local header at offset 2");
  try {
    zip.Entries().Items(5).ExtractToStream(buffer);
    ADD_FAILURE();
  } catch (const EXLSError& error) {
    // The message is checked in pieces because the offset depends on the layout of the archive.
    EXPECT_NE(std::string(error.what()).find("16777215 compressed bytes at offset"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("run past the end of the archive"), std::string::npos) << error.what();
  }
  EXPECT_EQ(buffer.Size(), 0u);
}

// Opening fails outright when the directory lies beyond the end record, or when it holds fewer
// records than the end record counts. Afterwards the object must not count as an archive.
TEST(ZipArchive, RefusesDirectoriesOutsideTheArchive) {
  TZipBuilder outside;
  outside.Add("a", "a");
  outside.central_offset = 0x10000000;
  std::string bytes = outside.Build();
  TQuillZip zip;
  EXPECT_ZIP_ERROR(zip.OpenMemory(Bytes(bytes), bytes.size()), EXLSError,
                   "Zip central directory offset 268435456 lies outside the archive (end record at " +
                       std::to_string(bytes.size() - 22) + ")");
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.Entries().Count(), 0);

  TZipBuilder counted;
  counted.Add("a", "a");
  counted.on_disk = counted.total = 40;  // more records than the directory holds
  bytes = counted.Build();
  try {
    zip.OpenMemory(Bytes(bytes), bytes.size());
    ADD_FAILURE();
  } catch (const EXLSError& error) {
    // Records are numbered from zero: record 0 parses, and the failure is reported at record 1 of
    // the 40 claimed.
    EXPECT_EQ(std::string(error.what()).rfind("Zip central directory record 1 of 40 at offset ", 0), 0u) << error.what();
  }
  EXPECT_FALSE(zip.IsZipFile());
}

// Each case breaks one field of a one-entry archive. Opening must throw the given message and
// leave the object not counting as an archive.
TEST(ZipArchive, RefusesZip64AndMultiDiskArchives) {
  struct TCase {
    const char* what;
    void (*tweak)(TZipBuilder&);
    const char* message;
  };
  const TCase cases[] = {
      {"second disk", [](TZipBuilder& b) { b.disk = 1; b.central_disk = 1; },
       "Multi-disk zip archives are not supported (disk 1, central directory on disk 1)"},
      {"directory on another disk", [](TZipBuilder& b) { b.central_disk = 2; },
       "Multi-disk zip archives are not supported (disk 0, central directory on disk 2)"},
      {"entries on other disks", [](TZipBuilder& b) { b.total = 5; },
       "Multi-disk zip archives are not supported (disk 0, central directory on disk 0)"},
      {"zip64 directory offset", [](TZipBuilder& b) { b.central_offset = 0xFFFFFFFF; },
       "Zip64 archives are not supported"},
      {"zip64 locator and saturated count",
       [](TZipBuilder& b) {
         // Both entry counts are set to 0xFFFF. A 4-byte locator signature followed by 16 zero
         // bytes, 20 bytes in all, is placed just before the end record.
         b.on_disk = b.total = 0xFFFF;
         std::string locator;
         test::PutU32(locator, 0x07064B50);
         locator.append(16, '\0');
         b.before_end_record = locator;
       },
       "Zip64 archives are not supported"},
      {"zip64 entry sizes", [](TZipBuilder& b) { b.entries[0].uncompressed = 0xFFFFFFFF; },
       "Zip64 archives are not supported (entry \"a.xml\")"},
      {"zip64 entry offset", [](TZipBuilder& b) { b.entries[0].local_offset = 0xFFFFFFFF; },
       "Zip64 archives are not supported (entry \"a.xml\")"},
  };
  // Each case starts from a fresh builder, so no tweak leaks into the next case.
  for (const TCase& c : cases) {
    TZipBuilder b;
    b.Add("a.xml", "a");
    c.tweak(b);
    const std::string bytes = b.Build();
    TQuillZip zip;
    EXPECT_ZIP_ERROR(zip.OpenMemory(Bytes(bytes), bytes.size()), EXLSError, c.message);
    EXPECT_FALSE(zip.IsZipFile()) << c.what;
  }
}

// Invalid fields in a DOS timestamp give a modification date of 0 instead of an exception. A valid
// leap day gives a real serial, and the entry still extracts.
TEST(ZipArchive, ImpossibleTimestampsDoNotStopTheRead) {
  TZipBuilder b;
  b.Add("a", "a").dos_date_time = 0;               // month 0, day 0: written by several tools
  b.Add("b", "b").dos_date_time = 0xFFFFFFFF;      // hour 31, month 15
  b.Add("c", "c").dos_date_time = (((2001 - 1980) << 9 | 2 << 5 | 29) << 16);  // 29 Feb of a common year
  b.Add("d", "d").dos_date_time = (((2000 - 1980) << 9 | 2 << 5 | 29) << 16);  // 29 Feb 2000 exists
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  ASSERT_EQ(zip.Entries().Count(), 4);
  EXPECT_EQ(zip.Entries().Items(0).ModifiedDate(), 0);
  EXPECT_EQ(zip.Entries().Items(1).ModifiedDate(), 0);
  EXPECT_EQ(zip.Entries().Items(2).ModifiedDate(), 0);
  EXPECT_EQ(zip.Entries().Items(3).ModifiedDate(), 36585);
  EXPECT_EQ(ExtractText(zip, 0), "a");
}

TEST(ZipArchive, ReportsProgressWhileInflating) {
  std::string big;
  // The numbers are built from a multiply-and-remainder, which repeats far less than kSheet. That
  // keeps the compressed size above two input chunks, which the assertion below checks.
  for (long i = 0; big.size() < 3000000; ++i) big += std::to_string(i * 7919 % 100003) + ";";
  TZipBuilder b;
  b.Add("big.xml", big);
  const std::string bytes = b.Build();
  ASSERT_GT(b.entries[0].compressed, 2 * TZipInflateStream::kInputChunk);
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  std::vector<std::uint64_t> positions;
  // Every callback must report the full uncompressed size as the total. Each position is recorded
  // for the checks below.
  zip.OnDecompressFile = [&](TQuillZip&, std::uint64_t position, std::uint64_t total) {
    EXPECT_EQ(total, big.size());
    positions.push_back(position);
  };
  EXPECT_EQ(ExtractText(zip, 0), big);
  // One callback for the header, then one per input chunk, rounded up. A stream 2.5 chunks long
  // gives 1 + 3 = 4 callbacks.
  const std::size_t refills = 1 + (b.entries[0].compressed + TZipInflateStream::kInputChunk - 1) /
                                      TZipInflateStream::kInputChunk;  // header, then 64 KiB steps
  EXPECT_EQ(positions.size(), refills);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.front(), 0u);
}

// The archive comment is split into lines at CRLF, at LF and at a lone CR, so "\r\r\n" produces an
// empty line. Close() clears it.
TEST(ZipArchive, ReadsTheCommentAsLines) {
  TZipBuilder b;
  b.Add("a", "a");
  b.comment = "one\r\ntwo\nthree\r\r\nfour";
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  EXPECT_EQ(zip.Comment(), (std::vector<std::string>{"one", "two", "three", "", "four"}));
  zip.Close();
  EXPECT_TRUE(zip.Comment().empty());
}

// Values of a fresh object. Setting ctUnknown is stored as ctNormal, and SetActive(true) has no
// effect while no file name is set.
TEST(ZipArchive, ComponentDefaults) {
  TQuillZip zip;
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_FALSE(zip.Active());
  EXPECT_FALSE(zip.ReadOnly());
  EXPECT_EQ(zip.CompressionType(), ctFast);
  zip.SetCompressionType(ctUnknown);
  EXPECT_EQ(zip.CompressionType(), ctNormal);
  EXPECT_EQ(zip.ComponentVersion(), "2.0");
  EXPECT_EQ(zip.SaveMethod, TZipSaveMethod::FastSave);
  EXPECT_TRUE(zip.StoreRelativePath && zip.StoreFolders && zip.ApplyAtributes);
  EXPECT_FALSE(zip.UseTempFiles);
  EXPECT_EQ(zip.OverwriteAction, oaSkip);
  zip.SetActive(true);  // no file name: ignored
  EXPECT_FALSE(zip.Active());
}

// The wrapper takes UTF-16 names and matches them against UTF-8 names in the archive, with the
// same normalisation of case and separators.
TEST(XLSZipArchive, ReadsPartsByWideName) {
  TZipBuilder b;
  b.Add("xl/workbook.xml", kSheet);
  b.Add("xl/\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82.xml", "cyrillic", 0);  // "Лист" in UTF-8
  const std::string bytes = b.Build();
  TXLSZipArchive archive;
  archive.Open(Bytes(bytes), bytes.size());
  ASSERT_TRUE(archive.IsZipFile());
  EXPECT_EQ(archive.IndexOf(u"XL\\Workbook.xml"), 0);
  EXPECT_EQ(archive.IndexOf(u"xl/\u041b\u0438\u0441\u0442.xml"), 1);
  EXPECT_EQ(archive.IndexOf(u"xl/styles.xml"), -1);

  TZipPartBuffer part;
  // The stream position is set before the read, and ReadPart is expected to leave it at 0
  // afterwards.
  part.SetPosition(5);
  archive.ReadPart(u"/xl/workbook.xml", part);
  EXPECT_EQ(part.View(), kSheet);
  EXPECT_EQ(part.Position(), 0u);
  for (std::size_t i = 0; i < TZipPartBuffer::kPadding; ++i) ASSERT_EQ(part.Data()[part.Size() + i], 0) << i;
  // A missing part raises an EXLSError that quotes the requested name.
  EXPECT_ZIP_ERROR(archive.ReadPart(u"xl/sharedStrings.xml", part), EXLSError,
                   "Can not find file xl/sharedStrings.xml in ZIP");

  const std::string text = "not an archive at all, just some text that is long enough";
  // After reopening on text, earlier entries are gone: the object is not an archive, and a part
  // that existed before is reported missing.
  archive.Open(Bytes(text), text.size());
  EXPECT_FALSE(archive.IsZipFile());
  EXPECT_ZIP_ERROR(archive.ReadPart(u"xl/workbook.xml", part), EXLSError, "Can not find file xl/workbook.xml in ZIP");
}

// The missing name is quoted in UTF-8. A surrogate pair becomes four bytes, and the lone 0xD800
// comes out as the three bytes of the replacement character.
TEST(XLSZipArchive, NamesAMissingWidePartInUtf8) {
  TXLSZipArchive archive;
  const std::string text = "not an archive at all, just some text that is long enough";
  archive.Open(Bytes(text), text.size());
  TZipPartBuffer part;
  EXPECT_ZIP_ERROR(archive.ReadPart(u"\U0001F600\u041b" + std::u16string(1, char16_t(0xD800)) + u"x", part), EXLSError,
                   "Can not find file \xF0\x9F\x98\x80\xD0\x9B\xEF\xBF\xBDx in ZIP");
}

}  // namespace
}  // namespace gridport
