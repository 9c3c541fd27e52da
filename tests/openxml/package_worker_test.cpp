// The package reader with its parts inflated on a worker thread while they are parsed must
// read every workbook exactly as with each part extracted whole first, fail with the same
// messages, and leave no thread behind, also when the parse fails while the worker runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "openxml/package_reader.h"
#include "openxml/zip_archive.h"
#include "openxml/zip_inflating_part.h"
#include "tests/openxml/corpus_packages.h"
#include "tests/openxml/thread_count.h"
#include "tests/openxml/zip_builder.h"
#include "workbook/workbook.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

void AppendSavedTags(const TXLSSavedTags& tags, std::string& out) {
  for (std::size_t i = 0; i < tags.Count(); ++i) out += std::to_string(tags[i].TagId) + " " + tags[i].Text + "\n";
}

// Everything a conversion takes from the workbook, the elements kept as text, or the read's
// error.
// With a path, the package is read from that file (which holds bytes) instead.
std::string ReadAndDescribe(const std::string& bytes, std::size_t worker_min_size, std::size_t chunk,
                            std::size_t window = TInflatingPart::kDefaultWindow, const std::string& path = "") {
  TXLSWorkbook workbook;
  std::string out;
  try {
    TPackageReader reader(workbook);
    reader.SetPartWorker(worker_min_size, chunk, window);
    if (path.empty()) {
      reader.ReadPackage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } else {
      reader.ReadPackageFile(path);
    }
  } catch (const std::exception& error) {
    out += std::string("error ") + error.what() + "\n";
  }
  AppendSavedTags(workbook.SavedTags(), out);
  for (std::size_t i = 0; i < workbook.Sheets().Count(); ++i) {
    TSheet& sheet = workbook.Sheets()[i];
    sheet.ComputeUsedArea();
    out += "sheet " + std::string(sheet.Name().begin(), sheet.Name().end()) + "\n";
    AppendSavedTags(sheet.SavedTags(), out);
    for (std::int32_t r = sheet.FirstUsedRow(); r <= sheet.LastUsedRow(); ++r) {
      for (std::int32_t c = sheet.FirstUsedCol(); c <= sheet.LastUsedCol(); ++c) {
        const std::u16string text = sheet.CellText(static_cast<std::uint16_t>(c), static_cast<std::uint32_t>(r));
        for (char16_t ch : text) out += ch < 0x80 ? static_cast<char>(ch) : '?';
        out += ';';
      }
      out += '\n';
    }
  }
  return out;
}

constexpr std::size_t kOneThread = SIZE_MAX;

TEST(PackageWorker, CorpusPackagesReadAsWithWholeParts) {
  const std::filesystem::path files = test::CorpusFiles();
  if (!std::filesystem::is_directory(files)) GTEST_SKIP() << "no corpus at " << files;
  const std::size_t threads = test::ThreadCountBefore();
  int packages = 0;
  for (const std::filesystem::path& package : test::CorpusPackages(files)) {
    std::ifstream file(package, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Every deflated part goes to the worker; small packages in chunks of a few bytes, so
    // that the reader waits at every kind of place, large ones in chunks of a few KiB.
    const std::size_t chunk = bytes.size() < (64 << 10) ? 1 + static_cast<std::size_t>(packages % 7) : 4093;
    EXPECT_EQ(ReadAndDescribe(bytes, 0, chunk), ReadAndDescribe(bytes, kOneThread, chunk))
        << package.filename().string() << " chunk " << chunk;
    ++packages;
  }
  EXPECT_GT(packages, 0);
  EXPECT_EQ(test::ThreadCount(), threads);
}

// The converter reads a package from its file, as it is needed; every corpus package must read
// as from memory, its parts extracted whole or inflated on the worker from blocks of the file.
TEST(PackageWorker, CorpusPackagesReadFromTheirFilesAsFromMemory) {
  const std::filesystem::path files = test::CorpusFiles();
  if (!std::filesystem::is_directory(files)) GTEST_SKIP() << "no corpus at " << files;
  int packages = 0;
  for (const std::filesystem::path& package : test::CorpusPackages(files)) {
    std::ifstream file(package, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string from_memory = ReadAndDescribe(bytes, kOneThread, 0);
    EXPECT_EQ(ReadAndDescribe(bytes, kOneThread, 0, TInflatingPart::kDefaultWindow, package.string()), from_memory)
        << package.filename().string();
    EXPECT_EQ(ReadAndDescribe(bytes, 0, 4093, TInflatingPart::kDefaultWindow, package.string()), from_memory)
        << package.filename().string() << " on the worker";
    ++packages;
  }
  EXPECT_GT(packages, 0);
}

TEST(PackageWorker, FoundByFuzzing) {
  // Damage that zlib meets only when it is asked for the rest of a match after all input is
  // consumed: the piecewise read must still report the damage, not a short part.
  std::ifstream file(std::string(GRIDPORT_TEST_DATA) + "/openxml/package_damage_met_while_draining.xlsx",
                     std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const std::string one_thread = ReadAndDescribe(bytes, kOneThread, 0);
  EXPECT_EQ(one_thread.rfind("error ZLib decompress error\n", 0), 0u) << one_thread;
  for (std::size_t chunk = 1; chunk <= 7; ++chunk)
    EXPECT_EQ(ReadAndDescribe(bytes, 0, chunk).substr(0, one_thread.find('\n') + 1),
              one_thread.substr(0, one_thread.find('\n') + 1))
        << "chunk " << chunk;
}

TEST(PackageWorker, PartsCutAnywhereWithATinyWindowReadAsWholeParts) {
  // Every deflated part goes to the worker in chunks of 1 to 7 bytes with a window of a few
  // chunks: the parser stops, and releases the front, inside every tag, attribute value,
  // multi-byte character and shared-strings entry of these parts somewhere.
  const std::string sst =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"5\" uniqueCount=\"5\">"
      "<si><t>plain</t></si>"
      "<si><t xml:space=\"preserve\"> \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 &amp; \xE2\x82\xAC </t></si>"
      "<si><r><t>bold </t></r><r><t xml:space=\"preserve\">and \xC3\xA9t\xC3\xA9</t></r></si>"
      "<si><t>&lt;tag&gt; &#065;</t><rPh sb=\"0\" eb=\"1\"><t>ignored</t></rPh></si>"
      "<si><t>last</t></si></sst>";
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheetPr codeName=\"\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82\"/><dimension ref=\"A1:D40\"/>"
      "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"><selection activeCell=\"B2\" sqref=\"B2\"/>"
      "</sheetView></sheetViews><cols><col min=\"1\" max=\"2\" width=\"12.5\" customWidth=\"1\"/></cols><sheetData>";
  for (int r = 1; r <= 40; ++r) {
    const std::string n = std::to_string(r);
    sheet += "<row r=\"" + n + "\" spans=\"1:4\" ht=\"15\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 5) +
             "</v></c><c r=\"B" + n + "\"><v>" + n + ".25</v></c><c r=\"C" + n + "\" t=\"str\"><f>B" + n +
             "&amp;\"\xE2\x82\xAC\"</f><v>" + n + ".25\xE2\x82\xAC</v></c><c r=\"D" + n +
             "\" t=\"inlineStr\"><is><t>\xF0\x9F\x98\x80 " + n + "</t></is></c></row>";
  }
  sheet += "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"
           "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
  test::TZipBuilder b;
  b.Add("xl/workbook.xml",
        "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82 1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
        "<definedNames><definedName name=\"x\">'\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82 1'!$A$1</definedName></definedNames></workbook>");
  b.Add("xl/sharedStrings.xml", sst);
  b.Add("xl/worksheets/sheet1.xml", sheet);
  const std::string package = b.Build();
  const std::string whole = ReadAndDescribe(package, kOneThread, 0);
  ASSERT_EQ(whole.find("error"), std::string::npos) << whole;
  ASSERT_NE(whole.find("<sheetView"), std::string::npos) << whole;
  for (std::size_t chunk = 1; chunk <= 7; ++chunk)
    EXPECT_EQ(ReadAndDescribe(package, 0, chunk, 3 * chunk), whole) << "chunk " << chunk;
}

std::string Sheet(const std::string& first_cell, int rows) {
  std::string s = "<worksheet><sheetData>" + first_cell;
  for (int i = 2; i <= rows; ++i)
    s += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i) +
         "</v></c></row>";
  return s + "</sheetData></worksheet>";
}


std::string Package(const std::string& sheet, const std::string& damaged_data = "", std::size_t claimed = 0) {
  test::TZipBuilder b;
  b.Add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" sheetId=\"1\"/></sheets></workbook>");
  test::TTestEntry& e = b.Add("xl/worksheets/sheet1.xml", sheet);
  if (!damaged_data.empty()) {
    e.data = damaged_data;
    e.compressed = static_cast<std::uint32_t>(damaged_data.size());
    e.uncompressed = static_cast<std::uint32_t>(claimed);
  }
  return b.Build();
}

TEST(PackageWorker, AParseThatFailsWhileTheWorkerRunsEndsLikeTheOneThreadRead) {
  // About 4 MB of sheet whose first cell has a type no reader knows: the parse fails on the
  // first chunk while the worker still has megabytes to inflate.
  const std::string bad_first = "<row r=\"1\"><c r=\"A1\" t=\"z\"><v>1</v></c></row>";
  const std::string sheet = Sheet(bad_first, 80000);
  const std::string good_first = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const std::string half = Sheet(good_first, 80000).substr(0, sheet.size() / 2);
  struct {
    const char* what;
    std::string package;
    const char* error;
  } const cases[] = {
      {"bad cell, sound data", Package(sheet), "Unknown Excel XML cell type"},
      // The damage lies megabytes behind the bad cell: reading the part whole first meets it
      // before the cell, so its message wins on both paths.
      {"bad cell, damaged data", Package(sheet, test::RawDeflateThenDamage(sheet.substr(0, sheet.size() / 2)), sheet.size()),
       "ZLib decompress error"},
      {"sound cells, damaged data", Package(sheet, test::RawDeflateThenDamage(half), sheet.size()), "ZLib decompress error"},
  };
  const std::size_t threads = test::ThreadCountBefore();
  for (const auto& c : cases) {
    const std::string one_thread = ReadAndDescribe(c.package, kOneThread, 0);
    EXPECT_EQ(one_thread.rfind(std::string("error ") + c.error + "\n", 0), 0u) << c.what << ": " << one_thread.substr(0, 200);
    for (std::size_t chunk : {std::size_t{4096}, TInflatingPart::kDefaultChunk}) {
      EXPECT_EQ(ReadAndDescribe(c.package, 0, chunk).substr(0, one_thread.find('\n') + 1),
                one_thread.substr(0, one_thread.find('\n') + 1))
          << c.what << " chunk " << chunk;
      EXPECT_EQ(test::ThreadCount(), threads) << c.what;
    }
  }
}

TEST(PackageWorker, ALargePartIsHeldAWindowAtATime) {
  // About 12 MB of sheet, and one whose first element holds a value of 3 MB, longer than the
  // window: the worker then goes on beyond the window, as far as the parser needs.
  const std::string rows = Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", 250000);
  const std::string long_value = "<worksheet><sheetPr codeName=\"" + std::string(3 << 20, 'x') + "\"/>" +
                                 rows.substr(std::string("<worksheet>").size());
  constexpr std::size_t kChunk = 64 << 10;
  constexpr std::size_t kWindow = 1 << 20;
  struct {
    const char* what;
    std::string sheet;
    std::size_t most_held;
  } const cases[] = {
      {"rows", rows, kWindow + kChunk},
      {"a value longer than the window", long_value, (3 << 20) + kWindow + kChunk},
  };
  for (const auto& c : cases) {
    const std::string package = Package(c.sheet);
    TXLSWorkbook whole_book;
    TPackageReader whole(whole_book);
    whole.SetPartWorker(kOneThread, 0);
    whole.ReadPackage(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    EXPECT_EQ(whole.PeakPartBytes(), c.sheet.size()) << c.what;
    TXLSWorkbook book;
    TPackageReader streamed(book);
    streamed.SetPartWorker(0, kChunk, kWindow);
    streamed.ReadPackage(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    EXPECT_LE(streamed.PeakPartBytes(), c.most_held) << c.what;
    TSheet& sheet = book.Sheets()[0];
    sheet.ComputeUsedArea();
    EXPECT_EQ(sheet.LastUsedRow(), 249999) << c.what;
    EXPECT_EQ(sheet.CellText(0, 249999), u"250000") << c.what;
    EXPECT_EQ(sheet.SavedTags().Count(), whole_book.Sheets()[0].SavedTags().Count()) << c.what;
    if (sheet.SavedTags().Count() != 0) {
      EXPECT_EQ(sheet.SavedTags()[0].Text, whole_book.Sheets()[0].SavedTags()[0].Text) << c.what;
    }
  }
}

// A package file is read as it is needed: its compressed bytes are held a block at a time,
// not whole, and the cells are those of the read from memory.
TEST(PackageWorker, APackageFileIsNotHeldWhole) {
  std::string sheet = "<worksheet><sheetData>";
  std::uint32_t value = 12345;
  for (int i = 1; i <= 150000; ++i) {
    value = value * 1664525u + 1013904223u;  // numbers that deflate cannot shrink much
    sheet += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
             std::to_string(value) + "</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string package = Package(sheet);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("gridport-package-" + std::to_string(::getpid()) + ".xlsx");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
  }
  ASSERT_GT(package.size(), 6 * TZipEntryInput::kBlock);
  for (const std::size_t worker_min_size : {kOneThread, std::size_t{0}}) {
    TXLSWorkbook book;
    TPackageReader reader(book);
    reader.SetPartWorker(worker_min_size, 64 << 10, 1 << 20);
    reader.ReadPackageFile(path.string());
    EXPECT_LE(reader.PeakArchiveBytes(), TZipEntryInput::kBlock + 4096) << worker_min_size;
    EXPECT_GT(reader.PeakArchiveBytes(), 0u);
    TSheet& cells = book.Sheets()[0];
    cells.ComputeUsedArea();
    EXPECT_EQ(cells.LastUsedRow(), 149999);
    const std::string last = std::to_string(value);
    EXPECT_EQ(cells.CellText(0, 149999), std::u16string(last.begin(), last.end()));
  }
  EXPECT_EQ(ReadAndDescribe(package, 0, 4093, TInflatingPart::kDefaultWindow, path.string()),
            ReadAndDescribe(package, kOneThread, 0));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace gridport
