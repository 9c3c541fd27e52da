/*
 * Tests the built-in engine's CSV export without workbook files. TInMemoryEngine builds a workbook
 * through the sheet insert calls whenever a path is opened. The fixture exports sheet 1 through
 * ExportSheet with a run context built from the form's options. DecimalPoint sets the process-wide
 * decimal separator to a comma around every test, so 1234.5 is written as 1234,5. The last test
 * drives whole Button_StartClick runs in single-file and batch mode.
 */
#include "app/builtin_engine.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/conversion_run.h"
#include "app/paths.h"
#include "app/form_model.h"
#include "app/sheet_export.h"
#include "fakes.h"
#include "workbook/number_text.h"
#include "workbook/workbook.h"

namespace gridport {
namespace {

using TBuild = std::function<void(TXLSWorkbook&)>;

// The built-in engine with workbooks built in memory through the insert
// operations in place of reading files: opening a path runs its builder.
class TInMemoryEngine : public TBuiltInEngine {
 public:
  std::map<std::string, TBuild> builders;
  // Clearing first means every builder starts from one empty sheet. An unknown path throws, as an
  // unreadable file would.
  void OpenWorkbook(const std::string& path) override {
    Workbook().ClearWorkbook();
    const auto found = builders.find(path);
    if (found == builders.end()) throw std::runtime_error("no workbook " + path);
    found->second(Workbook());
  }
};

// Sheets: one per text; "" leaves the sheet empty, otherwise A1 holds the text.
TBuild SheetsWithA1(std::vector<std::u16string> texts) {
  // texts is captured by value because the builder outlives the call. The first text goes into the
  // existing sheet 0 and each later one into a sheet that AddSheet adds.
  return [texts](TXLSWorkbook& workbook) {
    TSheets& sheets = workbook.Sheets();
    for (size_t i = 0; i < texts.size(); ++i) {
      TSheet& sheet = i == 0 ? sheets[0] : sheets.AddSheet(0);
      if (!texts[i].empty()) sheet.InsertText(0, 0, texts[i], 15);
    }
  };
}

class DecimalPoint : public ::testing::Test {
 protected:
  // The separator is process-wide, so it is saved here and restored in TearDown; a test that
  // changes it cannot leak the change into the next test.
  void SetUp() override {
    saved_ = DecimalSeparator();
    SetDecimalSeparator(u',');
  }
  void TearDown() override { SetDecimalSeparator(saved_); }
  char16_t saved_ = u'.';
};

struct BuiltInFixture : DecimalPoint {
  test::TScratchFolder folder;
  test::TRecordingHost host;
  TInMemoryEngine engine;
  TForm_Main form;

  // Every workbook is registered under the path b. The target file's name carries the encoding
  // index, so the two encodings exported within one test do not overwrite each other.
  std::string ExportFirst(const TBuild& build, int encoding) {
    engine.builders["b"] = build;
    engine.OpenWorkbook("b");
    EXPECT_TRUE(engine.IsSheetSignificant(1));
    form.ComboBox_FileEncoding = encoding;
    TRunContext context{form.RunOptions(true), host, engine};
    const std::string target = folder / ("out" + std::to_string(encoding) + ".csv");
    ExportSheet(context, 1, target);
    return test::ReadFile(target);
  }
};

// The cells' first argument is the column and the second the row. Encoding 1 writes the preamble
// and UTF-8. Encoding 0 writes no preamble, turns é and ÿ into e and y, and writes ? for
// characters the code page cannot hold. 1e15 becomes 1E15 and -0.00001 becomes -1E-5. A boolean is
// written as TRUE and error 7 as N/A. Blanks and missing cells are empty, and the empty row spans
// all four columns.
TEST_F(BuiltInFixture, EveryCellKindInBothEncodings) {
  const TBuild build = [](TXLSWorkbook& workbook) {
    TSheet& sheet = workbook.Sheets()[0];
    sheet.InsertNumber(0, 0, 1234.5, 15);
    sheet.InsertNumber(1, 0, 1e15, 15);
    sheet.InsertText(2, 0, u"Latin éÿ ok", 15);         // an 8-bit entry, ASCII after the accents
    sheet.InsertText(3, 0, u"Итог;€中", 15);             // a 16-bit entry, ";" unquoted
    sheet.InsertBoolean(0, 1, 1, 15);
    sheet.InsertError(1, 1, 7, 15);
    sheet.InsertBlank(2, 1, 15);
    const uint8_t expression[] = {0x1E, 0x01, 0x00};
    // The export writes the formula's text result, not its expression.
    sheet.InsertStringFormula(3, 1, u"ф", 3, expression, 15);
    sheet.InsertNumber(1, 3, -0.00001, 15);               // row 3 empty, row 4 sparse
  };
  EXPECT_EQ(ExportFirst(build, 1),
            "\xEF\xBB\xBF" "1234,5;1E15;Latin éÿ ok;Итог;€中\r\nTRUE;N/A;;ф\r\n;;;\r\n;-1E-5;;\r\n");
  EXPECT_EQ(ExportFirst(build, 0),
            "1234,5;1E15;Latin ey ok;\xC8\xF2\xEE\xE3;\x88?\r\nTRUE;N/A;;\xF4\r\n;;;\r\n;-1E-5;;\r\n");
}

// A separator outside ASCII (Arabic locales) takes the wide text path.
TEST_F(BuiltInFixture, NumbersWithASeparatorOutsideAscii) {
  // Set inside the test; TearDown puts the saved separator back.
  SetDecimalSeparator(u'\u066B');
  const TBuild build = [](TXLSWorkbook& workbook) {
    workbook.Sheets()[0].InsertNumber(0, 0, 1.5, 15);
    workbook.Sheets()[0].InsertNumber(1, 0, 2, 15);
  };
  EXPECT_EQ(ExportFirst(build, 1), "\xEF\xBB\xBF" "1\u066B5;2\r\n");
  // Windows-1251 cannot hold this separator, so it comes out as ?.
  EXPECT_EQ(ExportFirst(build, 0), "1?5;2\r\n");
}

// 8-bit texts go out eight ASCII bytes at a time until a byte above 0x7F:
// the first such byte at every position around those steps.
TEST_F(BuiltInFixture, EightBitTextsWithTheFirstHighByteAnywhere) {
  // The high character is placed first, just before, at and just after the eighth position, and
  // after the second eight-byte step.
  const std::u16string texts[] = {u"abcdefgh", u"abcdefghijklmnop", u"\u00E9bcdefgh", u"abcdefg\u00E9",
                                  u"abcdefgh\u00E9", u"abcdefghi\u00E9k", u"abcdefghijklmnop\u00FF"};
  const TBuild build = [&texts](TXLSWorkbook& workbook) {
    for (uint16_t col = 0; col < std::size(texts); ++col) workbook.Sheets()[0].InsertText(col, 0, texts[col], 15);
  };
  // The UTF-8 expected here is built by hand. Characters below 0x80 take one byte and these take
  // two. For example, é (0xE9) gives 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
  std::string expected = "\xEF\xBB\xBF";
  for (const std::u16string& text : texts) {
    for (char16_t c : text) {
      if (c < 0x80) {
        expected += static_cast<char>(c);
      } else {
        expected += static_cast<char>(0xC0 | (c >> 6));
        expected += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    // The texts all differ, so comparing by value finds the last one, which ends the row with
    // CRLF.
    expected += text == texts[std::size(texts) - 1] ? "\r\n" : ";";
  }
  EXPECT_EQ(ExportFirst(build, 1), expected);
}

// Column 300 lies past 255 and row 70000 past 65535. The first case therefore needs 300 separators
// before the cell, and the second needs 70000 empty lines before it.
TEST_F(BuiltInFixture, RectanglesBeyondSixteenBitsConvertWhole) {
  const std::string wide = ExportFirst([](TXLSWorkbook& w) { w.Sheets()[0].InsertNumber(300, 0, 1, 15); }, 0);
  EXPECT_EQ(wide, std::string(300, ';') + "1\r\n");
  const std::string tall = ExportFirst([](TXLSWorkbook& w) { w.Sheets()[0].InsertNumber(0, 70000, 2, 15); }, 1);
  std::string expected = "\xEF\xBB\xBF";
  for (int row = 0; row < 70000; ++row) expected += "\r\n";
  EXPECT_EQ(tall, expected + "2\r\n");
  // The third-to-last status reports row 70001 of 70001, counting from 1, so progress covers the
  // whole rectangle.
  EXPECT_EQ(host.statuses[host.statuses.size() - 3], folder / "out1.csv" + " Обработка. Лист 1. Ячейка 70001/70001");
}

// A lone empty text or a blank at A1 does not make a sheet significant, but a zero number does. A
// blank at D12, or an empty text at A2, widens the rectangle past A1 and makes the sheet
// significant.
TEST_F(BuiltInFixture, SignificanceRule) {
  const struct {
    TBuild build;
    bool significant;
  } cases[] = {
      {[](TXLSWorkbook&) {}, false},
      {[](TXLSWorkbook& w) { w.Sheets()[0].InsertText(0, 0, u"", 15); }, false},
      {[](TXLSWorkbook& w) { w.Sheets()[0].InsertBlank(0, 0, 15); }, false},
      {[](TXLSWorkbook& w) { w.Sheets()[0].InsertNumber(0, 0, 0, 15); }, true},
      {[](TXLSWorkbook& w) { w.Sheets()[0].InsertBlank(3, 11, 15); }, true},  // D12: 4 x 12 from A1
      {[](TXLSWorkbook& w) { w.Sheets()[0].InsertText(0, 1, u"", 15); }, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    engine.builders["b"] = cases[i].build;
    engine.OpenWorkbook("b");
    EXPECT_EQ(engine.IsSheetSignificant(1), cases[i].significant) << i;
  }
  // Sheet numbers start at 1: sheet 2 of a one-sheet workbook and sheet 0 both throw EListError.
  EXPECT_THROW(engine.IsSheetSignificant(2), EListError);
  EXPECT_THROW(engine.ExportSize(0), EListError);
}

TEST_F(BuiltInFixture, RunsOverTheModelSingleAndBatch) {
  const std::string in = folder / "in";
  const std::string out = folder / "out";
  std::filesystem::create_directory(in);
  std::filesystem::create_directory(out);
  // skip.xlsx sits in the folder, but the batch's listing below shows that it gets no CSV.
  for (const char* name : {"one.xls", "many.XLS", "skip.xlsx"}) test::WriteFile(JoinPath(in, name), "x");
  // Each first sheet is left empty, so only the sheets holding text produce files.
  engine.builders[JoinPath(in, "one.xls")] = SheetsWithA1({u"", u"единственный"});
  engine.builders[JoinPath(in, "many.XLS")] = SheetsWithA1({u"", u"a", u"", u"b"});
  engine.builders[JoinPath(in, "skip.xlsx")] = SheetsWithA1({u"never"});

  // Single file, every sheet, UTF-8; the question answers "every sheet".
  form.PrimaryChosen(JoinPath(in, "many.XLS"));
  form.Edit_FinalFile = JoinPath(out, "many.csv");
  form.ComboBox_FileEncoding = 1;
  // The host answers the sheet-mode question with 1, which selects every sheet.
  host.sheet_mode_answers = {1};
  TRunContext context{form.RunOptions(false), host, engine};
  Button_StartClick(context);
  EXPECT_TRUE(host.errors.empty());
  // Suffix numbers count the sheets written, not sheet positions: a is the workbook's second sheet
  // and b its fourth.
  EXPECT_EQ(test::ReadFile(JoinPath(out, "many(л.1).csv")), "\xEF\xBB\xBF" "a\r\n");
  EXPECT_EQ(test::ReadFile(JoinPath(out, "many(л.2).csv")), "\xEF\xBB\xBF" "b\r\n");
  EXPECT_EQ(host.statuses[host.statuses.size() - 2], "Закрытие исходного файла");
  EXPECT_EQ(engine.Workbook().Sheets().Count(), 1u);  // cleared for the next run

  // Batch of the same folder, Windows-1251, rename in force: many.XLS now
  // collides with the files of the single-file run.
  form.SelectConvertMode(1);
  form.PrimaryChosen(in);
  form.Edit_FinalFile = out;
  form.ComboBox_FileEncoding = 0;
  // Sheet choice 0, so many.XLS again yields one file per sheet that holds text.
  form.RadioGroupConvertMode = 0;
  context.options = form.RunOptions(false);  // a run reads the controls as it starts
  Button_StartClick(context);
  EXPECT_TRUE(host.errors.empty());
  // In rename mode, each name already taken by the single-file run gets (1) before .csv. one.csv
  // has no clash and keeps its name.
  EXPECT_EQ(test::FolderNames(out), (std::vector<std::string>{"many(л.1)(1).csv", "many(л.1).csv", "many(л.2)(1).csv",
                                                              "many(л.2).csv", "one.csv"}));
  // one.xls's single text in Windows-1251, without a preamble.
  EXPECT_EQ(test::ReadFile(JoinPath(out, "one.csv")), "\xE5\xE4\xE8\xED\xF1\xF2\xE2\xE5\xED\xED\xFB\xE9\r\n");
  // The renamed file holds this run's bytes: no preamble in Windows-1251.
  EXPECT_EQ(test::ReadFile(JoinPath(out, "many(л.2)(1).csv")), "b\r\n");
}

}  // namespace
}  // namespace gridport
