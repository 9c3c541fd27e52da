// The Excel engine against a scripted Excel: the transcripts of whole runs,
// call by call, beside the run's own status texts, message and error report.
#include "app/excel/excel_engine.h"

#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "app/builtin_engine.h"
#include "app/conversion_run.h"
#include "app/form_model.h"
#include "app/paths.h"
#include "fakes.h"
#include "scripted_excel.h"
#include "workbook/workbook.h"

namespace gridport {
namespace {

using test::TExcelBook;
using test::TExcelSheet;
using Lines = std::vector<std::string>;

// A used range at A1 holding one row of texts.
TExcelSheet Row(std::vector<std::string> texts) { return {1, 1, {std::move(texts)}}; }

// Fixture for one run through the Excel engine against the scripted Excel. Members are built in
// declaration order, and that order is load-bearing: the transcript takes the scratch folder's
// path, the scripted Excel and the host both write into that transcript, and the engine drives the
// scripted Excel. Moving a member above the one it takes would hand it an unconstructed object.
// Every call, status, question, message and error of a run lands in the one transcript, so the
// tests can compare the whole run as a single list of lines.
struct ExcelRun : ::testing::Test {
  // Scratch folder that holds sources and outputs. Because the transcript is given its path, the
  // expected lines show paths under it as "~/...".
  test::TScratchFolder folder;
  // Ordered record of everything the run does. Each entry is a "get", "set", "call" or "create"
  // sent to Excel, a "release", a "status" text, a "question", a "message" or an "error".
  test::TTranscript transcript{folder.Path()};
  // Answers Excel's calls from the books map, keyed by full source path, and logs each call into
  // the transcript.
  test::TScriptedExcel excel{transcript};
  // Stands in for the form. It logs status texts, questions, messages and errors into the same
  // transcript, so their order relative to the Excel calls is checked too.
  test::TTranscriptHost host{transcript};
  // The engine under test. It reaches Excel only through the scripted object above.
  TExcelEngine engine{excel};
  // Options the helpers fill in before each run.
  TRunOptions options;

  // A single-file run of ~/book.xls into ~/out.csv.
  void RunSingle(TExcelBook book) {
    // The scripted Excel knows the book only by this full path, and the transcript shortens it to
    // "~/book.xls". No file is written here: in a single run the source's sheets come only from
    // the books map.
    const std::string source = folder / "book.xls";
    // Moved into the map so that the Open call on this exact path finds the sheets.
    excel.books[source] = std::move(book);
    options.source = source;
    options.source_shown = source;
    options.target = folder / "out.csv";
    // The sheet count comes from the book's own sheet list, as "get Sheets.Count" is answered from
    // it.
    Run();
  }
  // A batch over ~/in into ~/out; each book is written as a file so that the
  // run finds it.
  void RunBatch(const std::vector<std::pair<std::string, TExcelBook>>& books) {
    // Both folders are made up front: the batch lists the input folder and writes its outputs into
    // the output folder.
    std::filesystem::create_directory(folder / "in");
    std::filesystem::create_directory(folder / "out");
    for (const auto& [name, book] : books) {
      // The file's bytes are only a marker so that the batch's folder scan sees the name. What
      // Excel shows for the book comes from the books map on the next line, under the same joined
      // path.
      test::WriteFile(JoinPath(folder / "in", name), "workbook");
      excel.books[JoinPath(folder / "in", name)] = book;
    }
    // Only batch mode is set, with folders rather than a file. source_shown stays unset, and the
    // batch status texts name each book by its bare file name instead.
    options.batch = true;
    options.source = folder / "in";
    options.target = folder / "out";
    Run();
  }
  // A context binds the options, the host and the engine. The start handler then runs the whole
  // conversion as the form's start button would.
  void Run() {
    TRunContext context{options, host, engine};
    Button_StartClick(context);
  }
  // Reads an output file, given as a path relative to the scratch folder, for comparing its bytes.
  std::string Out(const std::string& name) { return test::ReadFile(folder / name); }
};

// A one-sheet book whose used range is two cells. The significance check stops at Cells.Count here
// and never asks for UsedRange.Text, unlike the one-cell sheets in the later tests. Each cell's
// text is then read through a fresh WorkBooks(1).WorkSheets(1) chain, one cell at a time, row by
// row. In a single-file run the closing sends Quit before restoring DisplayAlerts.
TEST_F(ExcelRun, SingleFileWithOneSignificantSheet) {
  RunSingle({Row({"a", "b"})});
  const Lines expected = {
      "status Открытие файла ~/book.xls",
      "create Excel.Application",
      "set Visible := false",
      "set DisplayAlerts := false",
      "get WorkBooks",
      "call WorkBooks.Open(\"~/book.xls\")",
      "status Подсчет количества используемых листов",
      "get Sheets",
      "get Sheets.Count",
      "status Подсчет количества используемых листов: 1",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "status Конвертация файла",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 2)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 2).Text",
      "status Закрываем исходый файл",
      "call Quit",
      "set DisplayAlerts := true",
      "release",
      "status (cleared)",
      "message Готово!",
  };
  // The whole run is compared line for line, so an added, dropped or reordered call fails here,
  // not just a wrong output.
  EXPECT_EQ(transcript.lines, expected);
  // Two cells joined by the default separator, with a CRLF line end.
  EXPECT_EQ(Out("out.csv"), "a;b\r\n");
  // After the run, the scripted Excel's live count has to be back at zero.
  EXPECT_EQ(excel.live, 0);
}

// Two significant sheets of one cell each: both answers to the sheet-mode question.
TEST_F(ExcelRun, TwoSignificantSheetsEverySheetAndFirstOnly) {
  // The shared start of both answers. Each of the two sheets has a one-cell used range, so after
  // Cells.Count its UsedRange.Text is also read. With two significant sheets found, the run
  // reports it and puts the sheet-mode question.
  const Lines opening = {
      "status Открытие файла ~/book.xls",
      "create Excel.Application",
      "set Visible := false",
      "set DisplayAlerts := false",
      "get WorkBooks",
      "call WorkBooks.Open(\"~/book.xls\")",
      "status Подсчет количества используемых листов",
      "get Sheets",
      "get Sheets.Count",
      "status Подсчет количества используемых листов: 1",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
      "status Подсчет количества используемых листов: 2",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Text",
      "status В документе больше одного используемого листа!",
      "question sheet mode",
  };
  // The single-file closing that ends both cases: the closing status, Quit, alerts restored,
  // release, the cleared status and the finishing message.
  const Lines closing = {
      "status Закрываем исходый файл",
      "call Quit",
      "set DisplayAlerts := true",
      "release",
      "status (cleared)",
      "message Готово!",
  };
  // After answer 1 the engine counts the sheets again. For each sheet it re-checks significance,
  // then reads its size and cells, with the mode status shown before each sheet.
  const Lines every_sheet = {
      "get Sheets",
      "get Sheets.Count",
      "status Конвертация файла. Режим конвертации каждого используемого лист в отдельный файл",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
      "status Конвертация файла. Режим конвертации каждого используемого лист в отдельный файл",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(2).Cells(1, 1).Text",
  };
  // After answer 0 only the first sheet is converted. There is no recount and no second
  // significance check.
  const Lines first_only = {
      "status Конвертация файла. Режим конвертации первого испольуемого листа",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
  };
  // Pairs each answer to the sheet-mode question with the conversion transcript it leads to and
  // the sorted names expected in the scratch folder afterwards. The source file is among those
  // names because this test writes it.
  const struct {
    int answer;
    const Lines& conversion;
    Lines files;
  } cases[] = {
      {1, every_sheet, {"book.xls", "out(л.1).csv", "out(л.2).csv"}},
      {0, first_only, {"book.xls", "out.csv"}},
  };
  // Each case builds its own folder, transcript, Excel, host and engine. A second run on the
  // fixture's members would append to the same transcript, and would find the first case's output
  // files already in the folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    test::TScratchFolder scratch;
    test::TTranscript lines{scratch.Path()};
    test::TScriptedExcel scripted{lines};
    test::TTranscriptHost answers{lines};
    TExcelEngine excel_engine{scripted};
    // The host gives this answer when the sheet-mode question is asked.
    answers.sheet_mode_answers = {c.answer};
    const std::string source = scratch / "book.xls";
    // Written so that the folder listing below includes the source beside the outputs.
    test::WriteFile(source, "workbook");
    // Two sheets of one cell each, "x" and "y", so both count as significant and the question is
    // asked.
    scripted.books[source] = {Row({"x"}), Row({"y"})};
    TRunOptions run;
    run.source = run.source_shown = source;
    run.target = scratch / "out.csv";
    TRunContext context{run, answers, excel_engine};
    Button_StartClick(context);
    // The expected transcript is the opening, then the case's conversion, then the closing, in
    // that order.
    Lines expected = opening;
    expected.insert(expected.end(), c.conversion.begin(), c.conversion.end());
    expected.insert(expected.end(), closing.begin(), closing.end());
    EXPECT_EQ(lines.lines, expected);
    // Answer 1 writes one file per sheet, with the sheet number added to the target's name. Answer
    // 0 writes only the target itself.
    EXPECT_EQ(test::FolderNames(scratch.Path()), c.files);
    // The first output, in either mode, holds sheet 1's single cell followed by a CRLF.
    EXPECT_EQ(test::ReadFile(scratch / c.files[1]), "x\r\n");
  }
}

// Three workbooks, the second without a significant sheet: each is closed
// after its conversion, and Excel ends once, alerts restored before Quit.
TEST_F(ExcelRun, BatchOfThreeWorkbooks) {
  // The second book has a default sheet with no data, and the third has a non-ASCII name. That
  // name has to pass unchanged into the Open call, the status texts and the output file name.
  // Excel is created once, before the first book. Each book is closed after its conversion. The
  // empty book is closed too, and is reported as having no sheets with data rather than converted.
  // The batch closing restores DisplayAlerts before Quit.
  RunBatch({{"a.xls", {Row({"1"})}}, {"b.xlsx", {TExcelSheet{}}}, {"отчёт.xls", {Row({"3"})}}});
  const Lines expected = {
      "create Excel.Application",
      "set Visible := false",
      "set DisplayAlerts := false",
      "status Открытие файла a.xls",
      "get WorkBooks",
      "call WorkBooks.Open(\"~/in/a.xls\")",
      "status a.xls. Подсчет количества используемых листов",
      "get Sheets",
      "get Sheets.Count",
      "status a.xls. Подсчет количества используемых листов: 1",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
      "status a.xls. Конвертация файла",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
      "get WorkBooks",
      "call WorkBooks.Close",
      "status (cleared)",
      "status Открытие файла b.xlsx",
      "get WorkBooks",
      "call WorkBooks.Open(\"~/in/b.xlsx\")",
      "status b.xlsx. Подсчет количества используемых листов",
      "get Sheets",
      "get Sheets.Count",
      "status b.xlsx. Подсчет количества используемых листов: 1",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
      "get WorkBooks",
      "call WorkBooks.Close",
      "status b.xlsx. Нет листов с данными",
      "status Открытие файла отчёт.xls",
      "get WorkBooks",
      "call WorkBooks.Open(\"~/in/отчёт.xls\")",
      "status отчёт.xls. Подсчет количества используемых листов",
      "get Sheets",
      "get Sheets.Count",
      "status отчёт.xls. Подсчет количества используемых листов: 1",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
      "status отчёт.xls. Конвертация файла",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
      "get WorkBooks",
      "call WorkBooks.Close",
      "status (cleared)",
      "status Закрываем исходый файл",
      "set DisplayAlerts := true",
      "call Quit",
      "release",
      "status (cleared)",
      "message Готово!",
  };
  // The run with the empty book still carries on to the third book, and ends with the same
  // finishing message as a single run.
  EXPECT_EQ(transcript.lines, expected);
  // Excel converts .xlsx entries too (the built-in batch leaves them out).
  EXPECT_EQ(test::FolderNames(folder / "out"), (Lines{"a.csv", "отчёт.csv"}));
  // The output name is the source name with its extension replaced by ".csv".
  EXPECT_EQ(Out("out/отчёт.csv"), "3\r\n");
}

// A used range that starts at B3: the rectangle is counted from A1, three
// rows by two columns, and every cell of it is read.
TEST_F(ExcelRun, UsedRangeFromB3IsExportedFromA1) {
  // A sheet whose used range starts at row 3, column 2 and holds one cell. The rectangle runs from
  // A1 to the range's last row and column: 3 + 1 - 1 = 3 rows and 2 + 1 - 1 = 2 columns. So six
  // cells are read, Cells(1, 1) through Cells(3, 2).
  RunSingle({TExcelSheet{3, 2, {{"z"}}}});
  const Lines expected = {
      "status Открытие файла ~/book.xls",
      "create Excel.Application",
      "set Visible := false",
      "set DisplayAlerts := false",
      "get WorkBooks",
      "call WorkBooks.Open(\"~/book.xls\")",
      "status Подсчет количества используемых листов",
      "get Sheets",
      "get Sheets.Count",
      "status Подсчет количества используемых листов: 1",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
      "status Конвертация файла",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 2)",
      "get WorkBooks(1).WorkSheets(1).Cells(1, 2).Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(2, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(2, 1).Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(2, 2)",
      "get WorkBooks(1).WorkSheets(1).Cells(2, 2).Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(3, 1)",
      "get WorkBooks(1).WorkSheets(1).Cells(3, 1).Text",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).Cells(3, 2)",
      "get WorkBooks(1).WorkSheets(1).Cells(3, 2).Text",
      "status Закрываем исходый файл",
      "call Quit",
      "set DisplayAlerts := true",
      "release",
      "status (cleared)",
      "message Готово!",
  };
  EXPECT_EQ(transcript.lines, expected);
  // Rows 1 and 2 are two empty fields joined by the separator. The third row ends with the one
  // text at B3.
  EXPECT_EQ(Out("out.csv"), ";\r\n;\r\n;z\r\n");
}

// A used range of one cell with empty text is not significant; the sheet
// after it is the one converted.
TEST_F(ExcelRun, OneEmptyCellIsNotSignificant) {
  // The first sheet's used range is one cell with empty text, so its UsedRange.Text comes back
  // empty and the sheet is skipped. The second sheet is the only significant one, so no question
  // is asked. The counting status then shows 2, and the conversion reads WorkSheets(2).
  RunSingle({Row({""}), Row({"q"})});
  const Lines expected = {
      "status Открытие файла ~/book.xls",
      "create Excel.Application",
      "set Visible := false",
      "set DisplayAlerts := false",
      "get WorkBooks",
      "call WorkBooks.Open(\"~/book.xls\")",
      "status Подсчет количества используемых листов",
      "get Sheets",
      "get Sheets.Count",
      "status Подсчет количества используемых листов: 1",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(1)",
      "get WorkBooks(1).WorkSheets(1).UsedRange",
      "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
      "status Подсчет количества используемых листов: 2",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Cells",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Cells.Count",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Text",
      "status Конвертация файла",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).UsedRange",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Rows",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Rows.Count",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Row",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Columns",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Columns.Count",
      "get WorkBooks(1).WorkSheets(2).UsedRange.Column",
      "get WorkBooks(1)",
      "get WorkBooks(1).WorkSheets(2)",
      "get WorkBooks(1).WorkSheets(2).Cells(1, 1)",
      "get WorkBooks(1).WorkSheets(2).Cells(1, 1).Text",
      "status Закрываем исходый файл",
      "call Quit",
      "set DisplayAlerts := true",
      "release",
      "status (cleared)",
      "message Готово!",
  };
  // Note that the conversion reads through WorkSheets(2). The significant sheet's own index is
  // used, not its position among the significant sheets.
  EXPECT_EQ(transcript.lines, expected);
  // Only the second sheet's text appears. The skipped sheet leaves no blank line in the file.
  EXPECT_EQ(Out("out.csv"), "q\r\n");
}

// A failing call stops the run; the closing calls of the run's kind follow in
// their order, then the error, with Excel's own text, reaches the error report.
TEST_F(ExcelRun, FailuresAreFollowedByTheClosingCalls) {
  // Each case names the transcript line at which the scripted Excel fails and the text it fails
  // with. The expected transcript shows that line marked "-> error", then what the run still does
  // before the error reaches the report.
  const struct {
    const char* name;
    bool batch;
    TExcelBook book;  // of ~/book.xls, or of ~/in/a.xls and ~/in/b.xls in a batch
    // The transcript line, without its "-> error" mark, whose call the scripted Excel makes fail.
    std::string fail;
    // Excel's own error text. It has to appear unchanged in the final "error" line.
    std::string message;
    Lines expected;
  } cases[] = {
      {"creation", false, {Row({"a"})}, "create Excel.Application", "Invalid class string",
       {
           "status Открытие файла ~/book.xls",
           "create Excel.Application -> error",
           "status Закрываем исходый файл",  // no object: nothing to send
           "status (cleared)",
           "message Готово!",
           "error Invalid class string",
       }},
      {"open", false, {Row({"a"})}, "call WorkBooks.Open(\"~/book.xls\")", "Cannot access 'book.xls'.",
       {
           "status Открытие файла ~/book.xls",
           "create Excel.Application",
           "set Visible := false",
           "set DisplayAlerts := false",
           "get WorkBooks",
           "call WorkBooks.Open(\"~/book.xls\") -> error",
           "status Закрываем исходый файл",
           "call Quit",
           "set DisplayAlerts := true",
           "release",
           "status (cleared)",
           "message Готово!",
           "error Cannot access 'book.xls'.",
       }},
      {"worksheet", false, {Row({"a", "b"}), Row({"c"})}, "get WorkBooks(1).WorkSheets(2)", "Invalid index.",
       {
           "status Открытие файла ~/book.xls",
           "create Excel.Application",
           "set Visible := false",
           "set DisplayAlerts := false",
           "get WorkBooks",
           "call WorkBooks.Open(\"~/book.xls\")",
           "status Подсчет количества используемых листов",
           "get Sheets",
           "get Sheets.Count",
           "status Подсчет количества используемых листов: 1",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
           "status Подсчет количества используемых листов: 2",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(2) -> error",
           "status Закрываем исходый файл",
           "call Quit",
           "set DisplayAlerts := true",
           "release",
           "status (cleared)",
           "message Готово!",
           "error Invalid index.",
       }},
      {"cell text", false, {Row({"a", "b"})}, "get WorkBooks(1).WorkSheets(1).Cells(1, 2).Text",
       "The remote procedure call failed.",
       {
           "status Открытие файла ~/book.xls",
           "create Excel.Application",
           "set Visible := false",
           "set DisplayAlerts := false",
           "get WorkBooks",
           "call WorkBooks.Open(\"~/book.xls\")",
           "status Подсчет количества используемых листов",
           "get Sheets",
           "get Sheets.Count",
           "status Подсчет количества используемых листов: 1",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
           "status Конвертация файла",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 2)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 2).Text -> error",
           "status Закрываем исходый файл",
           "call Quit",
           "set DisplayAlerts := true",
           "release",
           "status (cleared)",
           "message Готово!",
           "error The remote procedure call failed.",
       }},
      // The closing calls are each tried: a failed Quit still restores the alerts.
      {"quit", false, {Row({"a"})}, "call Quit", "The object invoked has disconnected from its clients.",
       {
           "status Открытие файла ~/book.xls",
           "create Excel.Application",
           "set Visible := false",
           "set DisplayAlerts := false",
           "get WorkBooks",
           "call WorkBooks.Open(\"~/book.xls\")",
           "status Подсчет количества используемых листов",
           "get Sheets",
           "get Sheets.Count",
           "status Подсчет количества используемых листов: 1",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Text",
           "status Конвертация файла",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
           "status Закрываем исходый файл",
           "call Quit -> error",
           "set DisplayAlerts := true",
           "release",
           "status (cleared)",
           "message Готово!",
           "error The object invoked has disconnected from its clients.",
       }},
      // A batch stops at the failure; its closing order (alerts, then Quit)
      // follows, without closing the workbook that failed.
      {"batch", true, {Row({"a", "b"})}, "call WorkBooks.Open(\"~/in/b.xls\")", "Cannot access 'b.xls'.",
       {
           "create Excel.Application",
           "set Visible := false",
           "set DisplayAlerts := false",
           "status Открытие файла a.xls",
           "get WorkBooks",
           "call WorkBooks.Open(\"~/in/a.xls\")",
           "status a.xls. Подсчет количества используемых листов",
           "get Sheets",
           "get Sheets.Count",
           "status a.xls. Подсчет количества используемых листов: 1",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Cells.Count",
           "status a.xls. Конвертация файла",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).UsedRange",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Rows",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Rows.Count",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Row",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Columns",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Columns.Count",
           "get WorkBooks(1).WorkSheets(1).UsedRange.Column",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text",
           "get WorkBooks(1)",
           "get WorkBooks(1).WorkSheets(1)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 2)",
           "get WorkBooks(1).WorkSheets(1).Cells(1, 2).Text",
           "get WorkBooks",
           "call WorkBooks.Close",
           "status (cleared)",
           "status Открытие файла b.xls",
           "get WorkBooks",
           "call WorkBooks.Open(\"~/in/b.xls\") -> error",
           "status Закрываем исходый файл",
           "set DisplayAlerts := true",
           "call Quit",
           "release",
           "status (cleared)",
           "message Готово!",
           "error Cannot access 'b.xls'.",
       }},
  };
  // As in the sheet-mode test, each case gets fresh scripted objects, so the transcripts do not
  // run into each other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TScratchFolder scratch;
    test::TTranscript lines{scratch.Path()};
    test::TScriptedExcel scripted{lines};
    test::TTranscriptHost answers{lines};
    TExcelEngine excel_engine{scripted};
    // The failure is armed before the run starts, so it fires at the first call matching this
    // line.
    scripted.fail = c.fail;
    scripted.fail_message = c.message;
    TRunOptions run;
    if (c.batch) {
      std::filesystem::create_directory(scratch / "in");
      std::filesystem::create_directory(scratch / "out");
      // Both batch books get the case's sheets. In the batch case it is b.xls's Open that fails,
      // after a.xls has been fully converted and closed.
      for (const char* name : {"a.xls", "b.xls"}) {
        test::WriteFile(JoinPath(scratch / "in", name), "workbook");
        scripted.books[JoinPath(scratch / "in", name)] = c.book;
      }
      run.batch = true;
      run.source = scratch / "in";
      run.target = scratch / "out";
    } else {
      run.source = run.source_shown = scratch / "book.xls";
      scripted.books[run.source] = c.book;
      run.target = scratch / "out.csv";
    }
    TRunContext context{run, answers, excel_engine};
    Button_StartClick(context);
    // The report line comes last: the error is shown only after the closing calls and the
    // finishing message.
    EXPECT_EQ(lines.lines, c.expected);
    // Even after a failure midway, and after a failing Quit, the live count is back at zero.
    EXPECT_EQ(scripted.live, 0);
  }
}

// What Excel returns is checked before the run uses it: counts and positions
// are integers inside Excel's grid, objects are objects, texts are texts.
TEST_F(ExcelRun, RepliesOutsideWhatExcelGivesAreErrors) {
  // Prefix of the transcript lines about sheet 1's used range. Reply keys and expected messages
  // are built from it.
  const std::string used = "get WorkBooks(1).WorkSheets(1).UsedRange";
  // Each case replaces some of the scripted Excel's replies with off-range or wrongly typed
  // values, then reads through one engine method. The value read, or the EAutomationError text, is
  // compared with the expected result. The sheet count is accepted from 0 up to 65535, so -1 and
  // 65536 are refused. A numeric string is still refused, because the type must be integer. A
  // missing Text value counts as an empty sheet, while an integer Text is an error.
  const struct {
    std::map<std::string, TAutoValue> replies;
    std::function<std::string(TExcelEngine&)> read;
    std::string result;  // the value read, or the error's text
  } cases[] = {
      {{}, [](TExcelEngine& e) { return std::to_string(e.SheetCount()); }, "1"},
      {{{"get Sheets.Count", TAutoValue::Integer(-1)}},
       [](TExcelEngine& e) { return std::to_string(e.SheetCount()); },
       "Excel reports -1 sheets; the converter handles up to 65535"},
      {{{"get Sheets.Count", TAutoValue::Integer(65536)}},
       [](TExcelEngine& e) { return std::to_string(e.SheetCount()); },
       "Excel reports 65536 sheets; the converter handles up to 65535"},
      {{{"get Sheets.Count", TAutoValue::String(u"2")}},
       [](TExcelEngine& e) { return std::to_string(e.SheetCount()); }, "Excel returned no integer for Sheets.Count"},
      {{{used + ".Cells.Count", TAutoValue::Boolean(true)}},
       [](TExcelEngine& e) { return std::to_string(e.IsSheetSignificant(1)); },
       "Excel returned no integer for UsedRange.Cells.Count"},
      {{{"get WorkBooks(1)", TAutoValue::Integer(1)}},
       [](TExcelEngine& e) { return std::to_string(e.IsSheetSignificant(1)); }, "Excel returned no object for WorkBooks"},
      {{{used, TAutoValue::Object(nullptr)}},
       [](TExcelEngine& e) { return std::to_string(e.ExportSize(1).rows); }, "Excel returned no object for UsedRange"},
      {{{used + ".Text", TAutoValue{}}},  // no text at all: an empty sheet
       [](TExcelEngine& e) { return std::to_string(e.IsSheetSignificant(1)); }, "0"},
      {{{used + ".Text", TAutoValue::Integer(5)}},
       [](TExcelEngine& e) { return std::to_string(e.IsSheetSignificant(1)); },
       "Excel returned no text for UsedRange.Text"},
      {{{"get WorkBooks(1).WorkSheets(1).Cells(1, 1).Text", TAutoValue::Integer(7)}},
       [](TExcelEngine& e) {
         // CellText fills the caller's string instead of returning it, so the lambda converts that
         // to UTF-8 to compare it like the other results.
         std::u16string text;
         e.CellText(1, 1, 1, text);
         return Utf16ToUtf8(text);
       },
       "Excel returned no text for Cells.Text"},
      // The whole grid is a valid rectangle; one row or column beyond is not.
      {{{used + ".Rows.Count", TAutoValue::Integer(1048576)}, {used + ".Columns.Count", TAutoValue::Integer(16384)}},
       [](TExcelEngine& e) {
         // Excel's full grid, 1048576 rows by 16384 columns, is accepted and comes back whole. The
         // next cases push one edge a single cell past it. Rows.Count 1048576 starting at Row 2
         // would end at row 1048577. A start at 0 or a negative count is refused as well. For the
         // last case, 2147483647 + 2147483647 does not fit a 32-bit int, yet the case expects the
         // same refusal with the four numbers shown as they came.
         const TSheetSize size = e.ExportSize(1);
         return std::to_string(size.rows) + "x" + std::to_string(size.cols);
       },
       "1048576x16384"},
      {{{used + ".Rows.Count", TAutoValue::Integer(1048576)}, {used + ".Row", TAutoValue::Integer(2)}},
       [](TExcelEngine& e) { return std::to_string(e.ExportSize(1).rows); },
       "The used range of sheet 1 is not a range of Excel's grid: Rows.Count 1048576, Row 2, Columns.Count 1, "
       "Column 1"},
      {{{used + ".Columns.Count", TAutoValue::Integer(16384)}, {used + ".Column", TAutoValue::Integer(2)}},
       [](TExcelEngine& e) { return std::to_string(e.ExportSize(1).cols); },
       "The used range of sheet 1 is not a range of Excel's grid: Rows.Count 1, Row 1, Columns.Count 16384, "
       "Column 2"},
      {{{used + ".Row", TAutoValue::Integer(0)}},
       [](TExcelEngine& e) { return std::to_string(e.ExportSize(1).rows); },
       "The used range of sheet 1 is not a range of Excel's grid: Rows.Count 1, Row 0, Columns.Count 1, Column 1"},
      {{{used + ".Columns.Count", TAutoValue::Integer(-3)}},
       [](TExcelEngine& e) { return std::to_string(e.ExportSize(1).cols); },
       "The used range of sheet 1 is not a range of Excel's grid: Rows.Count 1, Row 1, Columns.Count -3, Column 1"},
      {{{used + ".Rows.Count", TAutoValue::Integer(2147483647)}, {used + ".Row", TAutoValue::Integer(2147483647)}},
       [](TExcelEngine& e) { return std::to_string(e.ExportSize(1).rows); },
       "The used range of sheet 1 is not a range of Excel's grid: Rows.Count 2147483647, Row 2147483647, "
       "Columns.Count 1, Column 1"},
  };
  // The trace shows the expected result, so a failing case can be told apart from the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // The empty path means no folder is shortened to "~" in this transcript. The transcript lines
    // themselves are not checked here.
    test::TTranscript lines{""};
    test::TScriptedExcel scripted{lines};
    TExcelEngine excel_engine{scripted};
    // The key is the same relative name that OpenWorkbook is given below.
    scripted.books["book.xls"] = {Row({"a"})};
    // Replies are keyed by the transcript line of the call. A matching call returns the given
    // value instead of the one worked out from the book.
    scripted.replies = c.replies;
    // The engine is driven directly, without the start handler. A single-kind run is begun and the
    // book opened, so that the reads below have an open workbook to go through.
    excel_engine.BeginRun(rkSingle);
    excel_engine.OpenWorkbook("book.xls");
    std::string result;
    // Only EAutomationError is caught. Any other exception, or a wrong message, fails the case.
    try {
      result = c.read(excel_engine);
    } catch (const EAutomationError& error) {
      result = error.what();
    }
    EXPECT_EQ(result, c.result);
  }
}

// The built-in engine with its workbook built in memory from the same texts
// the scripted Excel shows, for comparing the two engines' files.
class TInMemoryEngine : public TBuiltInEngine {
 public:
  // Fills the freshly cleared workbook. Each run's OpenWorkbook calls it.
  std::function<void(TXLSWorkbook&)> build;
  // The path is ignored: every open yields the workbook that build makes.
  void OpenWorkbook(const std::string&) override {
    // The engine's workbook is reused from run to run, so it is cleared first. That keeps the
    // second encoding's run from starting on cells left by the first.
    Workbook().ClearWorkbook();
    build(Workbook());
  }
};

TEST_F(ExcelRun, WritesTheSameCsvAsTheBuiltInEngine) {
  // Used range B2:C4, with a separator, a quote, Cyrillic, a character outside
  // Windows-1251 and empty cells inside the range.
  const TExcelSheet sheet{2, 2, {{"x;y", ""}, {"", "Привет"}, {"中 €", "\"q\""}}};
  // The built-in engine reads the same texts the scripted Excel shows for the fixture's Excel
  // engine. Both then run through the same start handler, so any difference in the files comes
  // from the engines.
  TInMemoryEngine builtin;
  builtin.build = [&sheet](TXLSWorkbook& workbook) {
    // The scripted sheet has one-based row and column. InsertText takes zero-based column, then
    // row. So the text at [0][0] of a range starting at row 2, column 2 goes to column 1, row 1,
    // which is B2.
    TSheet& first = workbook.Sheets()[0];
    // Empty texts are skipped, so those cells stay absent in the built-in workbook, as in a real
    // used range with blanks.
    for (uint32_t r = 0; r < sheet.texts.size(); ++r)
      for (uint32_t c = 0; c < sheet.texts[r].size(); ++c)
        if (!sheet.texts[r][c].empty())
          first.InsertText(static_cast<uint16_t>(sheet.col - 1 + c), sheet.row - 1 + r,
                           Utf8ToUtf16(sheet.texts[r][c]), 15);
  };
  const std::string source = folder / "book.xls";
  // Only the Excel engine reads this map. The built-in one builds its workbook through the lambda
  // above.
  excel.books[source] = {sheet};
  // Each encoding is run through both engines and the two files are compared.
  for (const TCsvEncoding encoding : {ceWindows1251, ceUtf8}) {
    SCOPED_TRACE(encoding);
    std::string written[2];
    // Index 0 is the fixture's Excel engine and index 1 the in-memory built-in one. Both share the
    // fixture's host and transcript.
    TEngine* engines[2] = {&engine, &builtin};
    for (int i = 0; i < 2; ++i) {
      TRunOptions run;
      run.source = run.source_shown = source;
      // The name carries the engine index and the encoding, so no run overwrites another's output.
      run.target = folder / ("out" + std::to_string(i) + std::to_string(encoding) + ".csv");
      run.encoding = encoding;
      TRunContext context{run, host, *engines[i]};
      Button_StartClick(context);
      written[i] = test::ReadFile(run.target);
    }
    EXPECT_EQ(written[0], written[1]);
    // Both expectations start at A1 and have three fields per row, because the range ends at
    // column C. Row 1 is only separators. In these runs "x;y" and the quoted "q" are written as
    // they stand. The UTF-8 file has three lead bytes before the first row, and keeps the Cyrillic
    // and the CJK text. In the Windows-1251 expectation the CJK character becomes a question mark.
    const std::string expected = encoding == ceUtf8
                                     ? "\xEF\xBB\xBF;;\r\n;x;y;\r\n;;Привет\r\n;中 €;\"q\"\r\n"
                                     : ";;\r\n;x;y;\r\n;;\xCF\xF0\xE8\xE2\xE5\xF2\r\n;? \x88;\"q\"\r\n";
    EXPECT_EQ(written[0], expected);
  }
  // All four runs logged into one transcript, and none of them may have reported an error.
  for (const std::string& line : transcript.lines) EXPECT_FALSE(line.starts_with("error ")) << line;
}

// FormCreate's choice becomes the engine: Excel when the class registry knows
// "Excel.Application", the built-in reader otherwise (always, on Linux).
TEST(ExcelEngineChoice, FollowsTheClassRegistry) {
  // A class registry that knows only Excel's ProgID, standing in for a machine with Excel
  // installed.
  class TExcelInstalled : public TClassRegistry {
   public:
    bool IsRegistered(const std::string& prog_id) override { return prog_id == "Excel.Application"; }
    // The same current-version answer is given for any ProgID, since only the class's presence
    // matters to the choice.
    std::optional<std::string> CurVer(const std::string&) override { return "Excel.Application.16"; }
  };
  test::TScratchFolder folder;
  // A file-backed settings registry in the scratch folder, passed to FormCreate in both cases.
  TFileRegistry registry(folder / "registry");
  TExcelInstalled installed;
  TNoClassRegistry linux_classes;
  test::TTranscript transcript{""};
  test::TScriptedExcel excel{transcript};
  // One registry that knows Excel and one that knows no classes. Each is paired with whether the
  // Excel engine should result.
  const struct {
    TClassRegistry& classes;
    bool excel_engine;
  } cases[] = {{installed, true}, {linux_classes, false}};
  for (const auto& c : cases) {
    TForm_Main form;
    // A fresh form per case, so the first case's choice cannot carry over into the second.
    const TEngineChoice choice = FormCreate(form, c.classes, registry, true);
    // MakeEngine is given the scripted Excel as automation object. It is only used if Excel is
    // chosen, and is never called here.
    const std::unique_ptr<TEngine> engine = MakeEngine(choice.engine, excel);
    // Exactly one of the two engine types has to match, so a third kind of engine fails both
    // checks.
    EXPECT_EQ(dynamic_cast<TExcelEngine*>(engine.get()) != nullptr, c.excel_engine);
    EXPECT_EQ(dynamic_cast<TBuiltInEngine*>(engine.get()) != nullptr, !c.excel_engine);
  }
}

// Without a bridge the Excel engine cannot start; the run says so through the
// error report and still ends as a failed run ends.
TEST(ExcelEngineChoice, NoAutomationBridgeFailsTheRunWithItsMessage) {
  test::TScratchFolder folder;
  test::TTranscript transcript{folder.Path()};
  test::TTranscriptHost host{transcript};
  TNoAutomation none;
  TExcelEngine engine{none};
  TRunOptions run;
  run.source = run.source_shown = folder / "book.xls";
  run.target = folder / "out.csv";
  TRunContext context{run, host, engine};
  // The run goes through the full start handler, as on a machine without Excel.
  Button_StartClick(context);
  // No "create" line appears, since no Excel object was ever made. The closing sends nothing to
  // Excel, but the closing status, the cleared status and the finishing message still come before
  // the error report, as in a failed run whose creation failed.
  EXPECT_EQ(transcript.lines, (Lines{
                                  "status Открытие файла ~/book.xls",
                                  "status Закрываем исходый файл",
                                  "status (cleared)",
                                  "message Готово!",
                                  "error No automation bridge on this platform: Excel.Application cannot be created",
                              }));
}

}  // namespace
}  // namespace gridport
