// Two workbooks read at the same time in one process: a BIFF5 file with its own PALETTE
// record, boolean formulas and the Excel 5 position limits, and an Excel 2007 package with
// boolean cells and the Excel 2007 limits. Each workbook has its own boolean texts. Whatever
// one read or one setter changes must stay in that workbook, so both give exactly what they
// give when read one after the other. Run this program under ThreadSanitizer as well: a
// shared value written by either read shows there even when the texts happen to agree.
#include <array>
#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "workbook/style_color.h"
#include "workbook/workbook.h"

namespace gridport {
namespace {

std::string Fixture(const char* path) { return std::string(GRIDPORT_TEST_DATA) + "/" + path; }

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// What a read leaves in the workbook that is the workbook's own.
struct TReadResult {
  std::vector<std::u16string> cells;  // per sheet its name, then "R<row>C<col>=<text>" of each cell
  std::uint16_t columnLimit = 0;
  std::uint32_t rowLimit = 0;
  std::array<std::uint32_t, kPaletteSize> palette{};
  std::size_t booleanTexts = 0;  // cells whose text is the workbook's true or false text
};

void ExpectSame(const TReadResult& got, const TReadResult& want) {
  EXPECT_EQ(got.cells, want.cells);
  EXPECT_EQ(got.columnLimit, want.columnLimit);
  EXPECT_EQ(got.rowLimit, want.rowLimit);
  EXPECT_EQ(got.palette, want.palette);
  EXPECT_EQ(got.booleanTexts, want.booleanTexts);
}

struct TReadJob {
  const char* file;
  std::u16string trueText;
  std::u16string falseText;
};

// Creates a workbook, gives it the job's boolean texts, reads the file and collects the
// result. `sync` runs after the set-up and again after the read, so that two jobs on two
// threads set up, read and collect at the same time.
TReadResult Read(const TReadJob& job, const std::function<void()>& sync) {
  TXLSWorkbook wb;
  wb.SetStrTRUE(job.trueText);
  wb.SetStrFALSE(job.falseText);
  wb.SetFilename(Fixture(job.file));
  sync();
  wb.ReadWorkbook();
  sync();
  TReadResult result;
  for (std::size_t i = 0; i < wb.Sheets().Count(); ++i) {
    TSheet& sheet = wb.Sheets()[i];
    result.cells.push_back(sheet.Name());
    sheet.ComputeUsedArea();
    for (std::int32_t row = sheet.FirstUsedRow(); row <= sheet.LastUsedRow(); ++row) {
      for (std::int32_t col = sheet.FirstUsedCol(); col <= sheet.LastUsedCol(); ++col) {
        const auto c = static_cast<std::uint16_t>(col);
        const auto r = static_cast<std::uint32_t>(row);
        if (sheet.CellKind(c, r) == ckNone) continue;
        const std::u16string text = sheet.CellText(c, r);
        if (text == wb.GetStrTRUE() || text == wb.GetStrFALSE()) ++result.booleanTexts;
        result.cells.push_back(Wide("R" + std::to_string(row) + "C" + std::to_string(col) + "=") + text);
      }
    }
  }
  result.columnLimit = wb.ColumnLimit();
  result.rowLimit = wb.RowLimit();
  for (unsigned i = 0; i < kPaletteSize; ++i) result.palette[i] = wb.Fonts().Palette().Color(i);
  return result;
}

const TReadJob kBiff5{"biff/gnumeric_biff7.xls", u"ИСТИНА", u"ЛОЖЬ"};
const TReadJob kExcel2007{"workbook/every_kind.xlsx", u"WAHR", u"FALSCH"};

TEST(ParallelRead, TwoWorkbooksAtOnceGiveWhatEachGivesAlone) {
  const TReadResult biff5 = Read(kBiff5, [] {});
  const TReadResult excel2007 = Read(kExcel2007, [] {});

  // The files exercise what a workbook owns: booleans, limits of two versions, and (in the
  // BIFF5 file) a PALETTE record whose entries 59 to 63 differ from the default palette.
  EXPECT_GT(biff5.booleanTexts, 0u);
  EXPECT_GT(excel2007.booleanTexts, 0u);
  EXPECT_EQ(biff5.columnLimit, 255);
  EXPECT_EQ(biff5.rowLimit, 65535u);
  EXPECT_EQ(excel2007.columnLimit, 16383);
  EXPECT_EQ(excel2007.rowLimit, 1048575u);
  EXPECT_EQ(biff5.palette[63], 0xC7C7C7u);
  EXPECT_EQ(excel2007.palette[63], DefaultColorPalette().Color(63));

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::barrier sync(2);
    const std::function<void()> wait = [&sync] { sync.arrive_and_wait(); };
    TReadResult parallel_biff5;
    TReadResult parallel_excel2007;
    std::thread first([&] { parallel_biff5 = Read(kBiff5, wait); });
    std::thread second([&] { parallel_excel2007 = Read(kExcel2007, wait); });
    first.join();
    second.join();
    {
      SCOPED_TRACE(kBiff5.file);
      ExpectSame(parallel_biff5, biff5);
    }
    {
      SCOPED_TRACE(kExcel2007.file);
      ExpectSame(parallel_excel2007, excel2007);
    }
  }
}

TEST(ParallelRead, PaletteOfOneWorkbookIsNotSeenByAnother) {
  TXLSWorkbook before;
  TXLSWorkbook reader;
  reader.SetFilename(Fixture(kBiff5.file));
  reader.ReadWorkbook();
  TXLSWorkbook after;
  const TColorPalette& read = reader.Fonts().Palette();
  for (unsigned i = 0; i < kPaletteSize; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(before.Fonts().Palette().Color(i), DefaultColorPalette().Color(i));
    EXPECT_EQ(after.Fonts().Palette().Color(i), DefaultColorPalette().Color(i));
    // Entries 59 to 63 are the file's own; the others repeat the default.
    EXPECT_EQ(read.Color(i) != DefaultColorPalette().Color(i), i >= 59 && i <= 63);
  }
  // The formats and fonts of each workbook look colours up in their own palette.
  for (TXLSWorkbook* wb : {&before, &reader}) {
    TXFont* font = wb->Fonts().AddFont();
    font->ColorIndex = 63;
    TCellFormat* format = wb->CellFormats().AddFormat();
    format->SetTopColorIndex(63);
    EXPECT_EQ(font->GetColorRGB(), wb == &reader ? 0xC7C7C7u : 0x333333u);
    EXPECT_EQ(format->GetTopColorRGB(), wb == &reader ? 0xC7C7C7u : 0x333333u);
  }
}

}  // namespace
}  // namespace gridport
