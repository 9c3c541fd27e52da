/*
 * Exercises the workbook model through its public calls: construction defaults and the switch to
 * Excel 2007 limits, per-workbook boolean texts, sheet naming, used area and stored dimensions,
 * inserting and reading back every cell kind, choosing a reader on load, file options and shared
 * strings. Most tests build a fresh TXLSWorkbook and reach cells through Sheets()[0], always as
 * (column, row). Number texts depend on the decimal separator, so the tests that read them set it
 * through Separator for their own scope. Failures are checked through Message, which returns the
 * text of the exception its callable throws.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/workbook/exception_message.h"

#include "workbook/byte_view.h"
#include "workbook/number_text.h"
#include "workbook/workbook.h"

namespace gridport {
namespace {

// Sets the decimal separator for the lifetime of one object and restores the previous one when it
// is destroyed, so expected texts like "0,12" or "-2.5" hold whatever separator other tests left.
class Separator {
 public:
  // saved_ is filled in the initializer list, before SetDecimalSeparator runs in the body, so the
  // separator in force before the change is the one restored.
  explicit Separator(char16_t s) : saved_(DecimalSeparator()) { SetDecimalSeparator(s); }
  ~Separator() { SetDecimalSeparator(saved_); }

 private:
  // The separator to put back in the destructor.
  char16_t saved_;
};

using test::Message;

TEST(Workbook, ConstructionAndFormResource) {
  TXLSWorkbook wb;
  EXPECT_EQ(wb.Version(), xvExcel97);
  EXPECT_EQ(wb.ColumnLimit(), 255);
  EXPECT_EQ(wb.RowLimit(), 65535u);
  EXPECT_EQ(wb.MaxRecordSize(), 8224u);
  EXPECT_EQ(wb.OrigVersion(), xvNone);
  ASSERT_EQ(wb.Sheets().Count(), 1u);
  EXPECT_EQ(wb.Sheets()[0].Name(), u"Sheet1");  // identifier 0
  EXPECT_EQ(wb.OptionsDialog.CalcMode, cmAutomatic);
  EXPECT_EQ(wb.OptionsDialog.CalcCount, 100);
  EXPECT_FALSE(wb.OptionsDialog.R1C1Mode);
  EXPECT_TRUE(wb.OptionsDialog.SaveRecalc);

  // After this call the version is Excel 2007, and the column and row limits grow from 255 and
  // 65535 to 16383 and 1048575.
  wb.ApplyFormResource();
  EXPECT_EQ(wb.Version(), xvExcel2007);
  EXPECT_EQ(wb.ColumnLimit(), 16383);
  EXPECT_EQ(wb.RowLimit(), 1048575u);
  ASSERT_EQ(wb.Sheets().Count(), 1u);
  EXPECT_EQ(wb.Sheets()[0].Name(), u"Sheet1");
  wb.ClearWorkbook();
  EXPECT_EQ(wb.Sheets()[0].Name(), u"Sheet3") << "identifiers keep counting across clears";
  // With one sheet only index 0 is valid; the message at the next line carries the rejected index.
  EXPECT_THROW(wb.Sheets()[1], EListError);
  EXPECT_EQ(Message([&] { wb.Sheets()[5]; }), "List index out of bounds (5)");

  // Changing the version also changes the record size limit: 8224 under Excel 97, 2080 under Excel
  // 5.
  wb.SetVersion(xvExcel50);
  EXPECT_EQ(wb.MaxRecordSize(), 2080u);
}

// Boolean texts and position limits belong to one workbook: setting them on
// one, or creating another, leaves every other workbook as it was.
TEST(Workbook, BooleanTextsAndLimitsArePerWorkbook) {
  // Two workbooks get the same three boolean cells, so any text that leaked from a to b would show
  // in b's cells.
  TXLSWorkbook a;
  TXLSWorkbook b;
  const std::uint8_t expression[] = {0x1D, 0x01};  // the token of =TRUE
  for (TXLSWorkbook* wb : {&a, &b}) {
    TSheet& s = wb->Sheets()[0];
    // Arguments are column, row, value and format index: TRUE at column 0, FALSE at column 1, a
    // TRUE formula result at column 2.
    s.InsertBoolean(0, 0, 1, 15);
    s.InsertBoolean(1, 0, 0, 15);
    s.InsertBooleanFormula(2, 0, 1, sizeof expression, expression, 15);
  }
  // The texts are set after the cells exist, and the reads below still show them, so CellText
  // looks up the workbook's current texts rather than a copy kept in each cell.
  a.SetStrTRUE(u"ИСТИНА");
  a.SetStrFALSE(u"ЛОЖЬ");
  a.SetVersion(xvExcel2007);
  b.SetVersion(xvExcel50);
  TXLSWorkbook c;  // a new workbook starts from its own defaults only
  c.SetStrTRUE(u"WAHR");

  EXPECT_EQ(a.Sheets()[0].CellText(0, 0), u"ИСТИНА");
  EXPECT_EQ(a.Sheets()[0].CellText(1, 0), u"ЛОЖЬ");
  EXPECT_EQ(a.Sheets()[0].CellText(2, 0), u"ИСТИНА");
  EXPECT_EQ(b.Sheets()[0].CellText(0, 0), u"TRUE");
  EXPECT_EQ(b.Sheets()[0].CellText(1, 0), u"FALSE");
  EXPECT_EQ(b.Sheets()[0].CellText(2, 0), u"TRUE");
  EXPECT_EQ(c.GetStrFALSE(), u"FALSE");
  EXPECT_EQ(a.ColumnLimit(), 16383);
  EXPECT_EQ(a.RowLimit(), 1048575u);
  EXPECT_EQ(b.ColumnLimit(), 255);
  EXPECT_EQ(b.RowLimit(), 65535u);
  EXPECT_EQ(c.ColumnLimit(), 255) << "the constructor's Excel 97";

  a.ClearWorkbook();  // clearing keeps the texts
  a.Sheets()[0].InsertBoolean(0, 0, 0, 15);
  // A cell inserted after the clear still reads with the Russian FALSE text set before it.
  EXPECT_EQ(a.Sheets()[0].CellText(0, 0), u"ЛОЖЬ");
}

TEST(Sheet, NamesAreUniqueIgnoringCase) {
  TXLSWorkbook wb;
  TSheet& first = wb.Sheets()[0];
  // The new sheet gets the next free default name.
  TSheet& second = wb.Sheets().AddSheet(0);
  EXPECT_EQ(second.Name(), u"Sheet2");
  first.SetName(u"SHEET1");
  EXPECT_EQ(first.Name(), u"Sheet1") << "a change of case alone is ignored";
  // Names are compared without regard to case across sheets, and a rejected name leaves the
  // sheet's old name in place.
  EXPECT_EQ(Message([&] { second.SetName(u"sheet1"); }), "Sheet name \"sheet1\" allready exists");
  EXPECT_EQ(second.Name(), u"Sheet2");
  second.SetName(u"Лист");
  // Case folding also covers Cyrillic: "ЛИСТ" collides with "Лист".
  EXPECT_EQ(Message([&] { first.SetName(u"ЛИСТ"); }), "Sheet name \"ЛИСТ\" allready exists");
  // Lookup ignores case the same way, and an unknown name gives nullptr rather than throwing.
  EXPECT_EQ(wb.Sheets().FindSheet(u"лист"), &second);
  EXPECT_EQ(wb.Sheets().FindSheet(u"nothing"), nullptr);
  EXPECT_EQ(wb.Sheets().SheetNames(), (std::vector<std::u16string>{u"Sheet1", u"Лист"}));
}

TEST(Sheet, UsedArea) {
  TXLSWorkbook wb;
  TSheet& s = wb.Sheets()[0];
  s.ComputeUsedArea();
  // The OR is zero only when all four bounds are zero, so an empty sheet and a sheet whose one
  // cell sits at (0, 0) give the same area.
  EXPECT_EQ(s.FirstUsedCol() | s.LastUsedCol() | s.FirstUsedRow() | s.LastUsedRow(), 0);
  EXPECT_EQ(s.CellText(0, 0), u"");
  EXPECT_EQ(s.CellKind(0, 0), ckNone);

  s.InsertNumber(0, 0, 5, 15);
  s.ComputeUsedArea();
  EXPECT_EQ(s.FirstUsedCol() | s.LastUsedCol() | s.FirstUsedRow() | s.LastUsedRow(), 0);
  EXPECT_EQ(s.CellText(0, 0), u"5");

  TSheet& t = wb.Sheets().AddSheet(0);
  t.InsertBlank(2, 10, 15);  // formatting only: counts for the dimensions
  t.InsertNumber(7, 3, 1, 15);
  EXPECT_EQ(t.LastUsedRow(), 0) << "inserting does not update the dimensions";
  t.ComputeUsedArea();
  EXPECT_EQ(t.FirstUsedCol(), 2);
  EXPECT_EQ(t.LastUsedCol(), 7);
  EXPECT_EQ(t.FirstUsedRow(), 3);
  EXPECT_EQ(t.LastUsedRow(), 10);
  // The stored dimensions keep the first row and column but store last + 1: last row 10 becomes
  // 11, last column 7 becomes 8.
  EXPECT_EQ(t.Records().DimFirstRow(), 3u);
  EXPECT_EQ(t.Records().DimLastRowPlus1(), 11u);
  EXPECT_EQ(t.Records().DimFirstCol(), 2u);
  EXPECT_EQ(t.Records().DimLastColPlus1(), 8u);
  // A blank cell carries only a format, so it has no text.
  EXPECT_EQ(t.CellText(2, 10), u"");
}

TEST(Sheet, StoredDimensionsAreCapped) {
  TXLSWorkbook wb;  // Version xvExcel97: ColumnLimit 255
  TSheet& s = wb.Sheets()[0];
  s.InsertNumber(300, 70000, 1, 15);
  s.InsertNumber(310, 70010, 1, 15);
  s.ComputeUsedArea();
  EXPECT_EQ(s.FirstUsedCol(), 300) << "true values even beyond the version's limits";
  EXPECT_EQ(s.LastUsedCol(), 310);
  EXPECT_EQ(s.FirstUsedRow(), 70000);
  EXPECT_EQ(s.LastUsedRow(), 70010);
  // The stored fields are capped at the version's limits, first and last + 1 alike: column 310 + 1
  // = 311 is stored as 255, row 70010 + 1 as 65535.
  EXPECT_EQ(s.Records().DimFirstCol(), 255u);
  EXPECT_EQ(s.Records().DimLastColPlus1(), 255u);
  EXPECT_EQ(s.Records().DimFirstRow(), 65535u);
  EXPECT_EQ(s.Records().DimLastRowPlus1(), 65535u);
  // First row 65534 is not capped: last row + 1 follows the value.
  s.SetFirstUsedRow(65534);
  // 70000 + 1 = 70001 is stored even though it is above the 65535 cap seen above.
  s.SetLastUsedRow(70000);
  EXPECT_EQ(s.Records().DimLastRowPlus1(), 70001u);
}

TEST(Sheet, CellTextOfEveryKind) {
  // Expected numbers below use a comma, such as "0,12" and "2,5".
  Separator comma(u',');
  TXLSWorkbook wb;
  TSheet& s = wb.Sheets()[0];
  // Expression bytes shared by every formula cell in this test; only their size and first byte are
  // checked below.
  const std::uint8_t rpn[] = {0x1E, 0x03, 0x00};
  s.InsertBlank(0, 0, 15);
  s.InsertNumber(1, 0, 0.12, 15);
  // Format 14 does not change the text: CellText gives "45000" and applies no number format.
  s.InsertNumber(2, 0, 45000, 14);
  // Plain error cells take the codes that ErrorCodeFromFile returns: code 7 reads "N/A" and code 2
  // reads "#DIV/0!".
  s.InsertError(3, 0, 7, 15);
  s.InsertError(4, 0, 2, 15);
  s.InsertNumberFormula(5, 0, 3, 3, rpn, 15);
  s.InsertStringFormula(6, 0, u"текст", 3, rpn, 15);
  s.InsertStringFormula(7, 0, u"", 3, rpn, 15);
  s.InsertBooleanFormula(8, 0, 1, 3, rpn, 15);
  // Error formula results take the byte from the file: 0x2A maps to code 7, so "N/A"; 0x05 maps to
  // 0, so "[int] No error value".
  s.InsertErrorFormula(9, 0, 0x2A, 3, rpn, 15);
  s.InsertErrorFormula(10, 0, 0x05, 3, rpn, 15);
  s.InsertNumberArrayFormula(11, 0, 0, rpn, 2.5, 3, rpn, 15);
  s.InsertStringArrayFormula(12, 0, 1, {}, u"arr", 0, {}, 15);
  s.InsertNumberFormulaText(13, 0, 0xFFFF, 0, -1e20, "SUM(A1:A3)", 15);
  s.InsertStringFormulaText(14, 0, 2, 1, u"x", "A1&\"x\"", 15);
  s.InsertBooleanFormulaText(15, 0, 0xFFFF, 0, 0, "A1>2", 15);
  // The text variants take the code itself: 2 gives "#DIV/0!", and 200, which is outside the
  // codes, gives the no-error text.
  s.InsertErrorFormulaText(16, 0, 0xFFFF, 0, 2, "1/0", 15);
  s.InsertErrorFormulaText(17, 0, 0xFFFF, 0, 200, "bad", 15);

  const std::vector<std::u16string> expected = {
      u"", u"0,12", u"45000", u"N/A", u"#DIV/0!", u"3", u"текст", u"", u"TRUE",
      u"N/A", u"[int] No error value", u"2,5", u"arr", u"-1E20", u"x", u"FALSE", u"#DIV/0!",
      u"[int] No error value"};
  // Column col of row 0 is checked against expected[col].
  for (std::uint16_t col = 0; col < expected.size(); ++col)
    EXPECT_EQ(s.CellText(col, 0), expected[col]) << "column " << col;

  EXPECT_EQ(s.CellKind(0, 0), ckBlank);
  EXPECT_EQ(s.CellKind(12, 0), ckStringArrayFormula);
  EXPECT_EQ(s.CellNumber(1, 0), 0.12);
  EXPECT_EQ(s.CellNumber(5, 0), 3);
  EXPECT_EQ(s.CellNumber(11, 0), 2.5);
  // CellNumber gives 0 both for a cell that holds text and for a position with no cell.
  EXPECT_EQ(s.CellNumber(6, 0), 0);
  EXPECT_EQ(s.CellNumber(99, 99), 0);

  const auto* formula = s.GetCell(14, 0)->As<TFormulaCell>();
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(formula->Formula().IsText, 1);
  EXPECT_EQ(formula->SharedIndex(), 2);
  EXPECT_EQ(formula->Formula().Flags, 1);
  // A formula given as text stores its characters as the formula data, and DataSize is their
  // length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(formula->Formula().FormulaData), formula->Formula().DataSize),
            "A1&\"x\"");
  EXPECT_EQ(s.GetCell(13, 0)->As<TFormulaCell>()->SharedIndex(), -1);
  const auto* arrayCell = s.GetCell(11, 0)->As<TNumberArrayFormulaCell>();
  ASSERT_NE(arrayCell, nullptr);
  EXPECT_EQ(arrayCell->Formula().ArrayDataSize, 3u);
  EXPECT_EQ(arrayCell->Formula().ExpressionSize, 3u);
  EXPECT_EQ(arrayCell->Formula().FormulaData[0], 0x1E);
  EXPECT_EQ(s.GetCell(12, 0)->As<TStringArrayFormulaCell>()->Formula().IsContinuation, 1);
}

TEST(Sheet, TextViewNeedsNoCopy) {
  Separator point(u'.');
  TXLSWorkbook wb;
  TSheet& s = wb.Sheets()[0];
  s.InsertNumber(0, 0, -2.5, 15);
  s.InsertStringFormula(1, 0, u"abc", 0, {}, 15);
  TNumberTextBuffer buffer;
  // A number's text is written into the caller's buffer and the view points there, so the buffer
  // must outlive the view and not be reused while the view is read.
  TCellTextView number = s.CellTextView(s.Row(0).At(0), buffer);
  EXPECT_EQ(number.ToString(), u"-2.5");
  EXPECT_EQ(number.Data, buffer.data());
  TCellTextView text = s.CellTextView(s.Row(0).At(1), buffer);
  // A string formula's view points straight at the cell's stored result, so no copy is made.
  EXPECT_EQ(text.Data, s.GetCell(1, 0)->As<TStringFormulaCell>()->Result().data());
  EXPECT_EQ(text[2], u'c');
  EXPECT_TRUE(s.CellTextView(nullptr, buffer).Empty());
}

TEST(Sheet, InsertFailuresStoreNothing) {
  TXLSWorkbook wb;
  TSheet& s = wb.Sheets()[0];
  // Codes 0 and 8 sit just outside the 1 to 7 that ErrorCodeFromFile returns, and both throw.
  EXPECT_EQ(Message([&] { s.InsertError(0, 0, 0, 15); }), "Invalid cell error value");
  EXPECT_THROW(s.InsertError(0, 0, 8, 15), EXLSError);
  const std::uint8_t two[] = {1, 2};
  // The expression size is checked against the bytes actually passed: 3 against 2 fails.
  EXPECT_EQ(Message([&] { s.InsertNumberFormula(0, 0, 1, 3, two, 15); }),
            "Formula expression size 3 exceeds its data size 2");
  // Column 300 is accepted under Excel 97 in StoredDimensionsAreCapped, so this bound is the
  // 16384-column grid, not the version's ColumnLimit.
  EXPECT_THROW(s.InsertNumber(16384, 0, 1, 15), EXLSError);
  EXPECT_THROW(s.InsertNumberFormulaText(0, 1048576, 0xFFFF, 0, 1, "A1", 15), EXLSError);
  // None of the rejected inserts left a cell behind.
  EXPECT_EQ(s.Cells().CellCount(), 0u);
}

TEST(Sheet, ReplacingKeepsTheOldFormatAndDeleteWorks) {
  TXLSWorkbook wb;
  TSheet& s = wb.Sheets()[0];
  s.InsertNumber(4, 4, 1, 20);
  // A second insert at the same position replaces the value but keeps format 20 and ignores the 15
  // passed here.
  s.InsertBoolean(4, 4, 1, 15);
  EXPECT_EQ(s.GetCell(4, 4)->FormatIndex(), 20);
  EXPECT_EQ(s.CellText(4, 4), u"TRUE");
  s.DeleteCell(4, 4);
  EXPECT_EQ(s.CellKind(4, 4), ckNone);

  ASSERT_EQ(wb.CellFormats().Count(), 22);  // primed: 21 defaults and one new format
  s.InsertNumber(0, 0, 1, 21);
  s.InsertNumber(1, 0, 1, 22);
  // 0xFFFF is past the list too, so it also becomes 15.
  s.InsertNumber(2, 0, 1, 0xFFFF);
  EXPECT_EQ(s.GetCell(0, 0)->FormatIndex(), 21);
  EXPECT_EQ(s.GetCell(1, 0)->FormatIndex(), 15) << "past the list: the default format";
  EXPECT_EQ(s.GetCell(2, 0)->FormatIndex(), 15);
}

// Each case stores cells in an awkward order for the row blocks (widening past a block's
// columns, the last column alone, rows out of order, columns right to left, a narrow row after
// a wide one) and reads them back through the export's walk: every cell once, in row then
// column order, with its own value. Columns with col % 3 == 1 hold texts, the rest numbers.
TEST(Sheet, ForEachCellTextReturnsEveryStoredCell) {
  using TPositions = std::vector<std::pair<std::uint16_t, std::uint32_t>>;  // (col, row), in store order
  // Each case pairs a name for SCOPED_TRACE with a function that lists positions in the order they
  // are stored.
  const std::vector<std::pair<const char*, TPositions (*)()>> cases = {
      {"row grows across its block widths and bands",
       [] {
         TPositions p;
         for (std::uint16_t col = 0; col < 70; ++col) p.emplace_back(col, 3);
         return p;
       }},
      {"block edges one by one",
       [] { return TPositions{{7, 0}, {8, 0}, {15, 0}, {16, 0}, {23, 0}, {24, 0}, {31, 0}, {32, 0}, {0, 0}}; }},
      {"only the last column", [] { return TPositions{{kMaxColumn, 0}}; }},
      {"last column, then the first, of the last row",
       [] { return TPositions{{kMaxColumn, kMaxRow}, {0, kMaxRow}, {kMaxColumn - 1, kMaxRow}}; }},
      {"rows out of order",
       [] {
         TPositions p;
         for (std::uint32_t row : {9u, 2u, 1500u, 0u, 5u, 1024u, 1023u})
           for (std::uint16_t col = 0; col < 12; ++col) p.emplace_back(col, row);
         return p;
       }},
      {"columns right to left",
       [] {
         TPositions p;
         for (int col = 40; col >= 0; --col) p.emplace_back(static_cast<std::uint16_t>(col), 1);
         // The last 41 columns, from kMaxColumn down.
         for (int col = kMaxColumn; col >= kMaxColumn - 40; --col) p.emplace_back(static_cast<std::uint16_t>(col), 2);
         return p;
       }},
      {"wide row, narrow rows, then a wider one",
       [] {
         TPositions p;
         for (std::uint16_t col = 0; col < 30; ++col) p.emplace_back(col, 0);
         for (std::uint32_t row = 1; row < 4; ++row)
           for (std::uint16_t col = 0; col < 3; ++col) p.emplace_back(col, row);
         for (std::uint16_t col = 0; col < 64; col += 5) p.emplace_back(col, 4);
         p.emplace_back(2, 4);  // replaces a cell of the widened block
         return p;
       }},
  };
  for (const auto& [name, make] : cases) {
    // Each case gets its own workbook, so cells never carry over between cases.
    SCOPED_TRACE(name);
    TXLSWorkbook wb;
    TSheet& s = wb.Sheets()[0];
    // (row, col) -> value; a later store at the same place replaces the earlier one.
    std::map<std::pair<std::uint32_t, std::uint16_t>, double> expected;
    // One more than the highest row stored; it is passed to the walk as the number of rows.
    std::uint32_t rows = 0;
    for (std::size_t i = 0; const auto& [col, row] : make()) {
      // Example: column 5, row 3 on store index 1 gives 3000 + 5 + 0.5 = 3005.5; the half on odd
      // stores makes neighbouring stores differ.
      const double value = 1000.0 * static_cast<double>(row) + col + 0.5 * static_cast<double>(i++ % 2);
      if (col % 3 == 1) {
        // std::to_string writes six decimals, for example "3005.500000", and the text callback
        // turns it back into a number with std::stod.
        const std::string digits = std::to_string(value);
        s.InsertText(col, row, std::u16string(digits.begin(), digits.end()), 15);
      } else {
        s.InsertNumber(col, row, value, 15);
      }
      // A repeated position overwrites its map entry, the same way the sheet replaces the cell.
      expected[{row, col}] = value;
      rows = std::max(rows, row + 1);
    }
    std::vector<std::pair<std::pair<std::uint32_t, std::uint16_t>, double>> seen;
    // Cells carry no row, so the callbacks tag them with row, which only the row-end callback
    // moves forward.
    std::uint32_t row = 0, rowsEnded = 0;
    s.ForEachCellText(
        rows, kMaxColumn,
        [&](std::uint16_t col, const TCellTextView& text) {
          const std::u16string t = text.ToString();
          seen.push_back({{row, col}, std::stod(std::string(t.begin(), t.end()))});
        },
        [&](std::uint16_t col, const TCellNumberText& number) { seen.push_back({{row, col}, number.Number}); },
        [&](std::uint32_t ended) {
          // Row ends must arrive as 0, 1, 2, ... with none skipped; together with the count check
          // below, every row up to rows - 1 ends once, including rows that hold no cells.
          EXPECT_EQ(ended, row);
          row = ended + 1;
          ++rowsEnded;
        });
    EXPECT_EQ(rowsEnded, rows);
    // std::map iterates in (row, column) order, which is the order the walk must deliver cells in.
    EXPECT_EQ(seen, (std::vector<std::pair<std::pair<std::uint32_t, std::uint16_t>, double>>(expected.begin(),
                                                                                                 expected.end())));
    // Replacing a cell does not add one, so the count equals the distinct positions.
    EXPECT_EQ(s.Cells().CellCount(), expected.size());
  }
}

TEST(ErrorCodes, FromFileAndText) {
  const std::uint8_t bytes[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};
  // bytes[code - 1] is the file byte that should map to code, for codes 1 to 7.
  for (std::uint8_t code = 1; code <= 7; ++code) EXPECT_EQ(ErrorCodeFromFile(bytes[code - 1]), code);
  // Bytes outside that table give 0.
  for (int b : {0x01, 0x05, 0x2B, 0xFF}) EXPECT_EQ(ErrorCodeFromFile(static_cast<std::uint8_t>(b)), 0);
  EXPECT_EQ(ErrorCodeFromText(u"#N/A"), 7);
  // Text matching is case-sensitive and needs the leading '#', so the "N/A" that CellText shows
  // does not parse back.
  EXPECT_EQ(ErrorCodeFromText(u"#n/a"), 0);
  EXPECT_EQ(ErrorCodeFromText(u"N/A"), 0);
  EXPECT_EQ(ErrorCodeFromText(u"#NULL!"), 1);
  EXPECT_EQ(ErrorCodeFromText(u"#NUM!"), 6);
  EXPECT_EQ(ErrorCodeFromText(u"[int] No error value"), 0);
}

TEST(LoadPaths, ExtensionChoosesTheReader) {
  // The process id in the directory name keeps parallel test runs apart.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("gridport_model_core_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string xlsx = (dir / "Book.XLSX").string();
  // The file has an Open XML extension in upper case but is not a zip archive, so the Open XML
  // reader's error appears.
  std::ofstream(xlsx) << "not a zip";
  struct TCase {
    std::string name;
    std::string message;
  };
  const TCase cases[] = {
      {xlsx, "Cannot process this file: not a zip archive"},
      {(dir / "Book.xls").string(), "Cannot open file \"" + (dir / "Book.xls").string() + "\". No such file or directory"},
      {(dir / "Book.xlt").string(), "Cannot open file \"" + (dir / "Book.xlt").string() + "\". No such file or directory"},
      {(dir / "x.xlsx.d" / "Book").string(), "Cannot open file \"" + (dir / "x.xlsx.d" / "Book").string() + "\". No such file or directory"},
  };
  for (const TCase& c : cases) {
    TXLSWorkbook wb;
    wb.Sheets()[0].InsertNumber(0, 0, 1, 15);
    wb.SetFilename(c.name);
    EXPECT_EQ(Message([&] { wb.ReadWorkbook(); }), c.message) << c.name;
    EXPECT_EQ(wb.Sheets().Count(), 1u);
    // Each failed read above clears the model before it fails, leaving one empty sheet and no
    // original version.
    EXPECT_EQ(wb.Sheets()[0].CellKind(0, 0), ckNone) << "the failed read cleared the model";
    EXPECT_EQ(wb.OrigVersion(), xvNone);
  }
  // An Open XML file that cannot be opened changes nothing.
  TXLSWorkbook wb;
  wb.Sheets()[0].InsertNumber(0, 0, 1, 15);
  wb.SetFilename((dir / "missing.xlsm").string());
  EXPECT_EQ(Message([&] { wb.ReadWorkbook(); }),
            "Cannot open file \"" + (dir / "missing.xlsm").string() + "\". No such file or directory");
  // Here the number inserted before the read is still there, so the Open XML path fails before it
  // clears anything.
  EXPECT_EQ(wb.Sheets()[0].CellKind(0, 0), ckNumber);
  std::filesystem::remove_all(dir);
}

// The first bytes decide over the name: a package saved as .xls, a compound file named .xlsx
// and either without extension read as what they are.
TEST(LoadPaths, SignatureChoosesTheReaderOverTheName) {
  // The test data directory comes from the build through this macro.
  const std::filesystem::path data = GRIDPORT_TEST_DATA;
  const std::filesystem::path package = data / "openxml/packages/xlsxwriter_types.xlsx";
  const std::filesystem::path compound = data / "biff/xlwt_biff8.xls";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("gridport_signature_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // What each file gives under its own name.
  auto first_sheet = [](const std::string& name) {
    TXLSWorkbook wb;
    wb.SetFilename(name);
    wb.ReadWorkbook();
    TSheet& s = wb.Sheets()[0];
    // The used area is computed first so that LastUsedCol covers every stored column.
    s.ComputeUsedArea();
    std::u16string text;
    for (std::int32_t c = 0; c <= s.LastUsedCol(); ++c) text += s.CellText(static_cast<std::uint16_t>(c), 0) + u";";
    return std::make_pair(text, wb.Version());
  };
  const auto package_text = first_sheet(package.string());
  const auto compound_text = first_sheet(compound.string());
  ASSERT_EQ(package_text.second, xvExcel2007);
  ASSERT_EQ(compound_text.second, xvExcel97);
  // The two results must differ, otherwise reading a file with the wrong reader could go
  // unnoticed.
  ASSERT_NE(package_text.first, compound_text.first);
  struct TCase {
    std::filesystem::path source;
    std::string name;
  };
  const TCase cases[] = {
      {package, "Package.xls"},   {package, "Package"},   {package, "Package.xltx"},
      {compound, "Compound.xlsx"}, {compound, "Compound"}, {compound, "Compound.XLSM"},
  };
  for (const TCase& c : cases) {
    const std::filesystem::path copy = dir / c.name;
    std::filesystem::copy_file(c.source, copy, std::filesystem::copy_options::overwrite_existing);
    // Each copy under a misleading name or with no extension must give exactly what its source
    // gave under its own name.
    EXPECT_EQ(first_sheet(copy.string()), c.source == package ? package_text : compound_text) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(LoadPaths, AfterLoadTakesTheStoredDimensions) {
  TXLSWorkbook wb;
  TSheet& s = wb.Sheets()[0];
  s.InsertNumber(0, 49, 1, 15);
  s.Records().SetDimensions(0, 100, 0, 3);
  // AfterLoad takes the used area from the stored dimensions, so last + 1 of 100 gives last row 99
  // and 3 gives last column 2.
  wb.AfterLoad(s);
  EXPECT_EQ(s.LastUsedRow(), 99);
  EXPECT_EQ(s.LastUsedCol(), 2);
  s.ComputeUsedArea();
  // Recomputing from the cells gives the true last row, 49.
  EXPECT_EQ(s.LastUsedRow(), 49);

  s.Records().SetDimensions(5, 0, 4, 0);  // "last + 1" of 0 reads as 0
  wb.AfterLoad(s);
  EXPECT_EQ(s.FirstUsedRow(), 5);
  // 0 gives 0 here rather than -1.
  EXPECT_EQ(s.LastUsedRow(), 0);
  EXPECT_EQ(s.FirstUsedCol(), 4);
  EXPECT_EQ(s.LastUsedCol(), 0);

  wb.SetVersion(xvExcel2007);  // Open XML: the fields stay as the reader set them
  s.SetLastUsedRow(7);
  s.Records().SetDimensions(0, 100, 0, 3);
  wb.AfterLoad(s);
  EXPECT_EQ(s.LastUsedRow(), 7);
}

TEST(LoadPaths, ApplyFileOptionsReadsSheetZero) {
  TXLSWorkbook wb;
  TRecordStorageSheet& r = wb.Sheets()[0].Records();
  // The settings come from the sheet's stored records, as the reader sets them.
  auto set = [&r](std::uint16_t id, std::uint16_t value) {
    std::uint8_t body[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    r.SetDefaultRecord(id, 2, body);
  };
  struct TCase {
    std::uint16_t calcMode;
    std::int16_t calcCount;
    TCalcMode mode;
    std::int16_t count;
  };
  // The cases run in order and share one workbook, so the third case's unknown mode 7 keeps
  // cmAutoExTables from the second case; counts 0 and -5 come out as 1 and 32767.
  const TCase cases[] = {{0, 0, cmManual, 1},
                         {0xFFFF, -5, cmAutoExTables, 32767},
                         {7, 12, cmAutoExTables, 12},  // unknown mode: unchanged
                         {1, 100, cmAutomatic, 100}};
  for (const TCase& c : cases) {
    set(0x000D, c.calcMode);
    set(0x000C, static_cast<std::uint16_t>(c.calcCount));
    wb.ApplyFileOptions();
    EXPECT_EQ(wb.OptionsDialog.CalcMode, c.mode);
    EXPECT_EQ(wb.OptionsDialog.CalcCount, c.count);
  }
  set(0x000F, 0);
  set(0x0011, 1);
  set(0x005F, 0);
  std::uint8_t delta[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};  // 0.5
  r.SetDefaultRecord(0x0010, 8, delta);
  // This apply reads every record set so far, including the calculation records left from the last
  // case.
  wb.ApplyFileOptions();
  EXPECT_TRUE(wb.OptionsDialog.R1C1Mode);
  EXPECT_TRUE(wb.OptionsDialog.Iteration);
  EXPECT_FALSE(wb.OptionsDialog.SaveRecalc);
  EXPECT_EQ(wb.OptionsDialog.Delta, 0.5);
}

}  // namespace
}  // namespace gridport

namespace gridport {
namespace {

TEST(StringCells, TextsComeFromTheSharedEntries) {
  TXLSWorkbook wb;
  TSheet& s = wb.Sheets()[0];
  TSST& sst = wb.SST();
  sst.AddSharedString(u"first");   // position 0, 8-bit
  sst.AddSharedString(u"Привет");  // position 1, 16-bit
  s.InsertSharedString(0, 0, 0, 15);
  s.InsertSharedString(1, 0, 1, 15);
  // Two cells point at entry 1, which with the text cell below gives it three references.
  s.InsertSharedString(2, 0, 1, 15);
  // Inserting text equal to an existing entry reuses that entry rather than adding another.
  s.InsertText(3, 0, u"Привет", 15);
  // This text is new, so it adds a third unique entry.
  s.InsertText(4, 0, u"ÿ-latin1", 15);
  EXPECT_EQ(s.CellText(0, 0), u"first");
  EXPECT_EQ(s.CellText(1, 0), u"Привет");
  EXPECT_EQ(s.CellText(4, 0), u"ÿ-latin1");
  EXPECT_EQ(s.CellKind(3, 0), ckString);
  TSSTEntry* shared = sst.EntryAt(1);
  EXPECT_EQ(s.GetCell(3, 0)->As<TStringCell>()->Entry(), shared) << "equal text, one entry";
  EXPECT_EQ(shared->References(), 3);
  // Index 2 is rejected although UniqueCount reaches 3, so the entry added by InsertText has no
  // position in the by-position list; the rejected insert leaves no cell.
  EXPECT_EQ(Message([&] { s.InsertSharedString(5, 0, 2, 15); }), "List index out of bounds (2)");
  EXPECT_EQ(s.CellKind(5, 0), ckNone);
  EXPECT_THROW(s.InsertText(16384, 0, u"lost", 15), EXLSError);
  EXPECT_EQ(sst.UniqueCount(), 3u) << "a rejected text leaves no entry behind";

  // The view points into the entry: no copy.
  TNumberTextBuffer buffer;
  TCellTextView view = s.CellTextView(s.Row(0).At(1), buffer);
  EXPECT_EQ(view.Data, shared->Text().Data);
  // Wide is set for the 16-bit entry, and clear for the 8-bit "first" checked next.
  EXPECT_TRUE(view.Wide);
  EXPECT_EQ(view.ToString(), u"Привет");
  EXPECT_FALSE(s.CellTextView(s.Row(0).At(0), buffer).Wide);

  // Deleting a cell drops its entry's reference count from 3 to 2.
  s.DeleteCell(1, 0);
  EXPECT_EQ(shared->References(), 2);
  EXPECT_EQ(s.CellKind(1, 0), ckNone);

  wb.AfterLoad(s);  // drops the by-position index; cells keep their entries
  EXPECT_THROW(sst.EntryAt(0), EListError);
  EXPECT_EQ(s.CellText(2, 0), u"Привет");
  EXPECT_EQ(s.CellText(0, 0), u"first");

  // Clearing empties the table as well as the cells.
  wb.ClearWorkbook();
  EXPECT_EQ(sst.UniqueCount(), 0u);
  EXPECT_EQ(wb.Sheets()[0].CellKind(2, 0), ckNone);
}

TEST(LoadPaths, ClearWorkbookForgetsNamesAndStoredRecords) {
  TXLSWorkbook wb;
  const std::uint8_t supbook[4] = {1, 0, 0x01, 0x04};
  wb.FormulaHandler().ExternalNames().AddSupBook(supbook, sizeof supbook);
  const std::uint8_t one[2] = {1, 0};
  wb.GlobalRecords().SetDefaultRecord(0x0022, 2, one);
  // Future records are kept in their own list, which the clear also empties.
  wb.FutureRecords().AddRecord(0x0863, 2, one);
  wb.Sheets()[0].Records().SetDefaultRecord(0x000D, 2, one);
  EXPECT_TRUE(wb.GlobalRecords().Date1904());
  wb.ClearWorkbook();
  EXPECT_TRUE(wb.FormulaHandler().ExternalNames().SupBooks().empty());
  EXPECT_FALSE(wb.GlobalRecords().Date1904());
  EXPECT_EQ(wb.GlobalRecords().Count(), 0u);
  EXPECT_EQ(wb.FutureRecords().Count(), 0u);
  EXPECT_EQ(wb.Sheets()[0].Records().Count(), 0u);  // the new sheet starts from the defaults
}

}  // namespace
}  // namespace gridport
