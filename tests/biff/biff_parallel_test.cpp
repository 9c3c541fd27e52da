// Reading the sheet substreams on two threads gives exactly the model of
// reading them one after another: the same sheets, cells, format uses and
// shared-string references, and for a damaged file the same message, that of
// the first failure in stream order, with its record count and offset. Each
// case reads its workbook both ways and compares the two models whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "biff/biff_reader.h"
#include "tests/biff/biff_builder.h"
#include "tests/biff/biff_encryptor.h"
#include "tests/biff/shared_corpus.h"
#include "workbook/workbook.h"

namespace gridport {
namespace {

using test::Put16;
using test::Put32;
using test::Put8;
using test::PutDouble;
using test::TBiffStreamBuilder;
using test::TBytes;
using test::TScheme;

// Sets the process-wide threshold for the life of the object.
class TParallelBytes {
 public:
  explicit TParallelBytes(std::uint64_t bytes) : saved_(ParallelSheetBytes()) { SetParallelSheetBytes(bytes); }
  ~TParallelBytes() { SetParallelSheetBytes(saved_); }

 private:
  std::uint64_t saved_;
};

constexpr std::uint64_t kNever = UINT64_MAX;
constexpr std::uint64_t kAlways = 0;

// Everything a read leaves in the model that the sheet reads touch: the
// sheets (name, kind, hidden state, identifier, stored records, every cell
// with its kind, format and text, a string cell with its entry's
// references), the names list, the cell formats' uses and the shared
// strings' counts (and, after a failed read, the references of every string
// of the file's table).
std::string Digest(TXLSWorkbook& workbook) {
  std::ostringstream out;
  TSST& sst = workbook.SST();
  out << "strings " << sst.TotalCount() << ' ' << sst.UniqueCount() << ' ' << sst.IndexCount() << '\n';
  for (std::size_t i = 0; i < sst.IndexCount(); ++i) out << sst.EntryAt(static_cast<long long>(i))->References() << ' ';
  out << "\nformat uses";
  TCellFormats& formats = workbook.CellFormats();
  for (int i = 0; i < formats.Count(); ++i) out << ' ' << formats.Item(i)->Usage;
  out << "\nnames";
  for (const std::u16string& name : workbook.Sheets().SheetNames())
    out << " [" << std::string(name.begin(), name.end()) << ']';
  out << '\n';
  for (std::size_t s = 0; s < workbook.Sheets().Count(); ++s) {
    TSheet& sheet = workbook.Sheets()[s];
    const std::u16string& name = sheet.Name();
    out << "sheet " << std::string(name.begin(), name.end()) << " kind " << int(sheet.SheetKind()) << " hidden "
        << int(sheet.Hidden) << " id " << sheet.Id() << " records " << sheet.Records().Count() << ' '
        << sheet.Records().TotalSize() << '\n';
    TCellValues& cells = sheet.Cells();
    cells.ResetIteration();
    while (TCell* cell = cells.NextCell()) {
      out << cell->Col() << ',' << cell->Row() << ' ' << int(cell->CellKind()) << ' ' << cell->FormatIndex() << ' ';
      for (char16_t c : sheet.CellText(cell->Col(), cell->Row())) out << std::hex << int(c) << std::dec << '.';
      if (const auto* text = cell->As<TStringCell>()) out << " refs " << text->Entry()->References();
      out << '\n';
    }
  }
  return out.str();
}

struct TRead {
  std::string Message;  // empty: read
  std::string Model;
  std::vector<int> Progress;
  bool ProgressOnCaller = true;
  bool Parallel = false;  // the read took the two threads
};

TRead Read(std::uint64_t threshold, const std::function<void(TXLSWorkbook&)>& load,
           const std::u16string& password = u"") {
  const TParallelBytes bytes(threshold);
  TRead result;
  TXLSWorkbook workbook;
  workbook.Password = password;
  const std::thread::id caller = std::this_thread::get_id();
  workbook.OnProgress = [&](int percent) {
    result.Progress.push_back(percent);
    if (std::this_thread::get_id() != caller) result.ProgressOnCaller = false;
  };
  const std::uint64_t before = ParallelSheetReads();
  try {
    load(workbook);
  } catch (const std::exception& e) {
    result.Message = e.what();
  }
  result.Parallel = ParallelSheetReads() != before;
  result.Model = Digest(workbook);
  return result;
}

TRead ReadStream(std::uint64_t threshold, const TBytes& stream, const std::u16string& password = u"") {
  const TBytes file = test::MakeCompoundFile(stream);
  return Read(threshold, [&](TXLSWorkbook& workbook) {
    std::istringstream in(std::string(file.begin(), file.end()));
    workbook.LoadFromBiff(&in);
  }, password);
}

// ---------------------------------------------------------------------------
// Workbooks built record by record.

TBytes Xf() { return TBytes(20, 0); }

TBytes Font() {
  TBytes b;
  Put16(b, 200);
  Put16(b, 0);
  Put16(b, 0x7FFF);
  Put16(b, 400);
  Put16(b, 0);
  Put8(b, 0);
  Put8(b, 0);
  Put8(b, 0);
  Put8(b, 0);
  Put8(b, 5);
  Put8(b, 0);
  for (char c : std::string("Arial")) Put8(b, static_cast<std::uint8_t>(c));
  return b;
}

constexpr int kStrings = 12;

TBytes SharedStrings() {
  TBytes b;
  Put32(b, 1000);
  Put32(b, kStrings);
  for (int i = 0; i < kStrings; ++i) {
    // "s7" appears twice in the table: one entry at two positions.
    const std::string text = "s" + std::to_string(i == kStrings - 1 ? 7 : i);
    Put16(b, static_cast<std::uint16_t>(text.size()));
    Put8(b, 0);
    for (char c : text) Put8(b, static_cast<std::uint8_t>(c));
  }
  return b;
}

void LabelSst(TBiffStreamBuilder& b, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t index) {
  TBytes body;
  Put16(body, row);
  Put16(body, col);
  Put16(body, xf);
  Put32(body, index);
  b.Record(0x00FD, body);
}

void BoolErr(TBiffStreamBuilder& b, std::uint16_t row, std::uint16_t col, std::uint8_t value, std::uint8_t isError) {
  TBytes body;
  Put16(body, row);
  Put16(body, col);
  Put16(body, 18);
  Put8(body, value);
  Put8(body, isError);
  b.Record(0x0205, body);
}

// FORMULA whose tokens are one ptgExp naming (masterRow, masterCol): a cell
// of the array formula whose first cell is there. options 0: no shared formula.
void ArrayFormulaCell(TBiffStreamBuilder& b, std::uint16_t row, std::uint16_t col, double result,
                      std::uint16_t masterRow, std::uint16_t masterCol) {
  TBytes body;
  Put16(body, row);
  Put16(body, col);
  Put16(body, 15);
  PutDouble(body, result);
  Put16(body, 0);
  Put32(body, 0);
  Put16(body, 5);
  Put8(body, 0x01);
  Put16(body, masterRow);
  Put16(body, masterCol);
  b.Record(0x0006, body);
}

// ARRAY over rows first..last, columns 0..3, with a ptgInt token.
void Array(TBiffStreamBuilder& b, std::uint16_t first, std::uint16_t last) {
  TBytes body;
  Put16(body, first);
  Put16(body, last);
  Put8(body, 0);
  Put8(body, 3);
  Put16(body, 0);
  Put32(body, 0);
  Put16(body, 3);
  Put8(body, 0x1E);
  Put16(body, 42);
  b.Record(0x0221, body);
}

// The cells of worksheet k: numbers, shared strings, RK numbers, blanks and
// booleans over rows rows, in several cell formats; extra(b, row) may add
// records after each row.
void SheetCells(TBiffStreamBuilder& b, int k, int rows,
                const std::function<void(TBiffStreamBuilder&, std::uint16_t)>& extra = {}) {
  for (int r = 0; r < rows; ++r) {
    const auto row = static_cast<std::uint16_t>(r);
    b.Number(row, 0, k * 1000 + r * 0.5, static_cast<std::uint16_t>(15 + r % 5));
    LabelSst(b, row, 1, 16, static_cast<std::uint32_t>((r + k) % kStrings));
    TBytes rk;
    Put16(rk, row);
    Put16(rk, 2);
    Put16(rk, 17);
    Put32(rk, static_cast<std::uint32_t>((r * 4 + k) << 2 | 2));
    b.Record(0x027E, rk);
    TBytes blank;
    Put16(blank, row);
    Put16(blank, 3);
    Put16(blank, 19);
    b.Record(0x0201, blank);
    BoolErr(b, row, 4, static_cast<std::uint8_t>(r & 1), 0);
    if (extra) extra(b, row);
  }
}

struct TSheetSpec {
  std::string Name;
  std::function<void(TBiffStreamBuilder&)> Records;  // between BOF and EOF
  bool Chart = false;
};

TSheetSpec Worksheet(const std::string& name, int k, int rows = 60,
                     const std::function<void(TBiffStreamBuilder&, std::uint16_t)>& extra = {}) {
  return {name, [=](TBiffStreamBuilder& b) { SheetCells(b, k, rows, extra); }};
}

TSheetSpec ChartSheet(const std::string& name) {
  return {name, [](TBiffStreamBuilder& b) {
            b.Record(0x1002, TBytes(16, 0));  // CHART
            b.Record(0x1009, TBytes(20, 0));  // MARKERFORMAT: low byte 0x09, no BOF
          }, true};
}

TBytes Workbook(const std::vector<TSheetSpec>& sheets, const TBytes* filepass = nullptr) {
  TBiffStreamBuilder b;
  b.Bof8(0x0005);
  if (filepass != nullptr) b.Record(0x002F, *filepass);
  b.Record(0x00E1, {0xB0, 0x04});
  for (int i = 0; i < 6; ++i) b.Record(0x0031, Font());
  for (int i = 0; i < 24; ++i) b.Record(0x00E0, Xf());
  for (const TSheetSpec& sheet : sheets) b.BoundSheet8(sheet.Name, 0, sheet.Chart ? 2 : 0);
  b.Record(0x00FC, SharedStrings());
  b.Eof();
  for (const TSheetSpec& sheet : sheets) {
    b.Bof8(sheet.Chart ? 0x0020 : 0x0010);
    sheet.Records(b);
    b.Eof();
  }
  return b.Bytes();
}

// Both reads, compared whole; returns the parallel one.
TRead ReadBothWays(const TBytes& stream, const std::u16string& password = u"") {
  const TRead sequential = ReadStream(kNever, stream, password);
  const TRead parallel = ReadStream(kAlways, stream, password);
  EXPECT_FALSE(sequential.Parallel);
  EXPECT_EQ(parallel.Message, sequential.Message);
  EXPECT_EQ(parallel.Model, sequential.Model);
  return parallel;
}

TEST(BiffParallelRead, ManySheetsWithSubstreamsBetweenAndInsideReadAsOneAfterAnother) {
  std::vector<TSheetSpec> sheets;
  for (int k = 0; k < 7; ++k) {
    if (k == 2) sheets.push_back(ChartSheet("Chart between"));
    if (k == 1) {
      // Custom views are skipped whole, whatever records they hold.
      sheets.push_back({"Sheet 1", [](TBiffStreamBuilder& b) {
                          SheetCells(b, 1, 30);
                          b.Record(0x01AA, TBytes(64, 0));
                          b.Record(0x0031, Font());
                          b.Eof();
                          b.Record(0x01AB, TBytes(2, 0));
                          SheetCells(b, 11, 30);
                        }});
      continue;
    }
    if (k == 4) {
      // An embedded chart's substream inside the sheet: no sheet of its own.
      sheets.push_back({"Sheet " + std::to_string(k), [k](TBiffStreamBuilder& b) {
                          SheetCells(b, k, 30);
                          b.Bof8(0x0020);
                          b.Record(0x1002, TBytes(16, 0));
                          b.Eof();
                          SheetCells(b, k + 10, 30);
                        }});
      continue;
    }
    if (k == 6) {
      // A worksheet substream inside another (a writer that left out an
      // EOF): it is skipped, no sheet of its own either. And one string in
      // 300 cells: more references than a byte counts.
      sheets.push_back({"Sheet " + std::to_string(k), [k](TBiffStreamBuilder& b) {
                          SheetCells(b, k, 30);
                          for (std::uint16_t row = 0; row < 300; ++row) LabelSst(b, row, 9, 15, 3);
                          b.Bof8(0x0010);
                          SheetCells(b, k + 20, 10);
                          b.Eof();
                          SheetCells(b, k + 10, 30);
                        }});
      continue;
    }
    sheets.push_back(Worksheet("Sheet " + std::to_string(k), k));
  }
  const TRead read = ReadBothWays(Workbook(sheets));
  EXPECT_TRUE(read.Parallel);
  EXPECT_EQ(read.Message, "");
  // Every worksheet with its name, the chart sheet leaving none.
  EXPECT_NE(read.Model.find("sheet Sheet 6 kind 0"), std::string::npos);
  EXPECT_EQ(read.Model.find("Chart between kind"), std::string::npos);
  // Progress: from the caller's thread, rising, at most 101 calls, ending at 100.
  EXPECT_TRUE(read.ProgressOnCaller);
  ASSERT_FALSE(read.Progress.empty());
  EXPECT_LE(read.Progress.size(), 101u);
  EXPECT_EQ(read.Progress.front(), 0);
  EXPECT_EQ(read.Progress.back(), 100);
  for (std::size_t i = 1; i < read.Progress.size(); ++i) EXPECT_GT(read.Progress[i], read.Progress[i - 1]);
}

// Damaged cells in some of four equal sheets (the second thread reads the
// later ones): the first failure in stream order ends the read, whichever
// thread met it.
TEST(BiffParallelRead, FirstDamageInStreamOrderGivesTheSequentialMessage) {
  struct TCase {
    const char* what;
    std::vector<int> damaged;  // sheets 0..3
    bool badIndex;             // a shared string beyond the table, else an unknown error code
  };
  const TCase cases[] = {
      {"second and third sheet", {1, 2}, true},
      {"third and fourth sheet", {2, 3}, false},
      {"fourth sheet only", {3}, true},
      {"first sheet only", {0}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TSheetSpec> sheets;
    for (int k = 0; k < 4; ++k) {
      const bool damaged = std::find(c.damaged.begin(), c.damaged.end(), k) != c.damaged.end();
      sheets.push_back(Worksheet("S" + std::to_string(k), k, 60, [=](TBiffStreamBuilder& b, std::uint16_t row) {
        if (!damaged || row != 40) return;
        if (c.badIndex) LabelSst(b, row, 7, 15, 5000);
        else BoolErr(b, row, 7, 0x05, 1);
      }));
    }
    const TRead read = ReadBothWays(Workbook(sheets));
    // A forced read decides where the second thread starts after the first
    // sheet at the latest: a failure in the first sheet may come before.
    if (c.damaged.front() > 0) {
      EXPECT_TRUE(read.Parallel);
    }
    EXPECT_NE(read.Message, "");
    // The failing sheet is the last one the model keeps.
    const std::string last = "sheet S" + std::to_string(c.damaged.front());
    EXPECT_NE(read.Model.find(last), std::string::npos);
    EXPECT_EQ(read.Model.find("sheet S" + std::to_string(c.damaged.front() + 1)), std::string::npos);
  }
}

// An array formula's ARRAY record stays pending from one substream to the
// next: a cell of the fourth sheet inside its range is a cell of that array.
// The second thread, which starts at the third sheet, must learn it from the
// first.
TEST(BiffParallelRead, PendingArrayPassesToTheOtherThread) {
  std::vector<TSheetSpec> sheets;
  sheets.push_back({"A", [](TBiffStreamBuilder& b) {
                      SheetCells(b, 0, 60);
                      ArrayFormulaCell(b, 100, 0, 7.0, 100, 0);
                      Array(b, 100, 110);
                    }});
  sheets.push_back(Worksheet("B", 1));
  sheets.push_back({"C", [](TBiffStreamBuilder& b) {
                      ArrayFormulaCell(b, 105, 2, 8.0, 100, 0);
                      SheetCells(b, 2, 60);
                    }});
  sheets.push_back(Worksheet("D", 3));
  const TRead read = ReadBothWays(Workbook(sheets));
  EXPECT_TRUE(read.Parallel);
  EXPECT_EQ(read.Message, "");
  // The cell of sheet C is an array formula cell (kind ckNumberArrayFormula).
  std::ostringstream cell;
  cell << "2,105 " << int(ckNumberArrayFormula) << ' ';
  const std::size_t c = read.Model.find("sheet C");
  ASSERT_NE(c, std::string::npos);
  EXPECT_NE(read.Model.find(cell.str(), c), std::string::npos);
}

// Text cells put their strings into the shared string table as they are
// read, which only the caller's thread does: the second thread starts after
// the last sheet that has them, or there is none.
TEST(BiffParallelRead, SheetsWithTextCellsStayWithTheCaller) {
  struct TCase {
    const char* what;
    int labelSheet;  // the sheet with LABEL cells
    bool parallel;
  };
  const TCase cases[] = {{"second of four", 1, true}, {"third of four", 2, true}, {"last", 3, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TSheetSpec> sheets;
    for (int k = 0; k < 4; ++k) {
      sheets.push_back(Worksheet("S" + std::to_string(k), k, 60, [=](TBiffStreamBuilder& b, std::uint16_t row) {
        if (k == c.labelSheet) b.Label8(row, 6, row % 2 ? "s3" : "new " + std::to_string(row % 7));
      }));
    }
    const TRead read = ReadBothWays(Workbook(sheets));
    EXPECT_EQ(read.Parallel, c.parallel);
    EXPECT_EQ(read.Message, "");
  }
}

// After the globals, a record that changes what every sheet sees (here a
// FONT and a FORMAT in a sheet) keeps the read sequential.
TEST(BiffParallelRead, RecordsOfTheGlobalsInASheetKeepTheReadSequential) {
  std::vector<TSheetSpec> sheets;
  for (int k = 0; k < 4; ++k) sheets.push_back(Worksheet("S" + std::to_string(k), k));
  sheets[2] = {"S2", [](TBiffStreamBuilder& b) {
                 b.Record(0x0031, Font());
                 TBytes format;
                 Put16(format, 200);
                 Put16(format, 3);
                 Put8(format, 0);
                 for (char c : std::string("0.0")) Put8(format, static_cast<std::uint8_t>(c));
                 b.Record(0x041E, format);
                 SheetCells(b, 2, 60);
               }};
  const TRead read = ReadBothWays(Workbook(sheets));
  EXPECT_FALSE(read.Parallel);
  EXPECT_EQ(read.Message, "");
}

// Encrypted workbooks: the second reader keys its own keystream at the
// offset where it starts, in the middle of a 1024-byte block.
TEST(BiffParallelRead, EncryptedSheetsDecryptOnBothThreads) {
  std::vector<TSheetSpec> sheets;
  for (int k = 0; k < 5; ++k) sheets.push_back(Worksheet("S" + std::to_string(k), k, 70));
  const std::string plain = ReadStream(kNever, Workbook(sheets)).Model;
  struct TCase {
    const char* what;
    TScheme scheme;
  };
  const TCase cases[] = {{"RC4", TScheme::RC4}, {"RC4 CryptoAPI", TScheme::CryptoAPI}, {"XOR", TScheme::Xor}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TBiffEncryptor encryptor(c.scheme, u"secret");
    const TRead read = ReadBothWays(encryptor.Encrypt(Workbook(sheets, &encryptor.Filepass)), u"secret");
    EXPECT_TRUE(read.Parallel);
    EXPECT_EQ(read.Message, "");
    EXPECT_EQ(read.Model, plain);
  }
}

// Every workbook of the shared corpus, read one substream after another and
// on two threads (forced whatever its size, the second thread starting at
// each of the first sheets in turn), the damaged ones included.
TEST(BiffParallelRead, CorpusWorkbooksReadAlikeBothWays) {
  const std::filesystem::path corpus = test::SharedCorpus();
  GRIDPORT_REQUIRE_SHARED_CORPUS(corpus);
  struct TSplit {
    ~TSplit() { SetParallelSplitSheet(-1); }
  } restore;
  int files = 0, parallel = 0, failed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus / "files")) {
    const std::filesystem::path path = entry.path();
    if (path.extension() != ".xls") continue;
    SCOPED_TRACE(path.filename().string());
    auto load = [&](TXLSWorkbook& workbook) {
      workbook.SetFilename(path.string());
      workbook.ReadWorkbook();
    };
    const TRead sequential = Read(kNever, load);
    for (int split = 1; split <= 4; ++split) {
      SCOPED_TRACE(split);
      SetParallelSplitSheet(split);
      const TRead both = Read(kAlways, load);
      EXPECT_EQ(both.Message, sequential.Message);
      EXPECT_EQ(both.Model, sequential.Model);
      EXPECT_TRUE(both.ProgressOnCaller);
      EXPECT_LE(both.Progress.size(), 101u);
      for (std::size_t i = 1; i < both.Progress.size(); ++i) EXPECT_GT(both.Progress[i], both.Progress[i - 1]);
      parallel += both.Parallel;
    }
    ++files;
    failed += !sequential.Message.empty();
  }
  std::cout << files << " workbooks, " << parallel << " reads on two threads, " << failed << " failing\n";
  EXPECT_GT(parallel, 40);
}

}  // namespace
}  // namespace gridport
