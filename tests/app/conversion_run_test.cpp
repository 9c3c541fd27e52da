/*
 * Tests for a conversion run started through Button_StartClick with a TRunContext that holds the
 * options taken from TForm_Main, a recording host and a fake engine. Each test sets form fields,
 * host answers and engine workbooks first and then runs. Afterwards it checks the files left in a
 * scratch folder, the host's questions, messages, statuses and errors, and the order of engine
 * calls. RunFixture covers single-file runs and BatchFixture covers folder runs. The last test
 * runs the conversion on a second thread through TWorkerThreadHost.
 */
#include "app/conversion_run.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/form_model.h"
#include "app/paths.h"
#include "fakes.h"

namespace gridport {
namespace {

using test::TFakeSheet;

const TFakeSheet kEmpty = {};
const TFakeSheet kOnlyEmptyA1 = {{{0, 0}, ""}};
TFakeSheet Cell(const std::string& text) { return {{{0, 0}, text}}; }

struct RunFixture : ::testing::Test {
  test::TScratchFolder folder;
  test::TRecordingHost host;
  test::TFakeEngine engine;
  TForm_Main form;
  // Passed to RunOptions; when true the run asks no sheet-mode question and shows no message.
  bool automatic = false;

  // A single-file run of the workbook "book.xls" (written as a file so that
  // its deletion can be seen) into out.csv.
  void RunSingle(std::vector<TFakeSheet> sheets) {
    // The workbook is both written to disk and registered with the engine under the same path: the
    // engine supplies the sheets, and the disk file is what deletion removes.
    const std::string source = folder / "book.xls";
    test::WriteFile(source, "workbook");
    engine.workbooks[source] = std::move(sheets);
    form.PrimaryChosen(source);
    form.Edit_FinalFile = folder / "out.csv";
    Run();
  }
  void Run() {
    // The options are taken when Run is called, so form changes made before a later Run take
    // effect in it.
    TRunContext context{form.RunOptions(automatic), host, engine};
    Button_StartClick(context);
  }
  std::string Out(const std::string& name) { return test::ReadFile(folder / name); }
};

TEST_F(RunFixture, OneSignificantSheetGoesToTheTargetItself) {
  // Mode 0 is not consulted here: with only one significant sheet there is no question and the
  // output is out.csv itself, not a numbered file.
  form.RadioGroupConvertMode = 0;
  RunSingle({kEmpty, Cell("a"), kOnlyEmptyA1});
  EXPECT_EQ(Out("out.csv"), "a\r\n");
  EXPECT_EQ(host.sheet_mode_questions, 0);
  EXPECT_EQ(test::FolderNames(folder.Path()), (std::vector<std::string>{"book.xls", "out.csv"}));
  EXPECT_EQ(host.messages, std::vector<std::string>{"Готово!"});
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(RunFixture, EverySheetNumbersSignificantSheetsOnly) {
  // Answer 1 means every sheet. Numbering counts significant sheets only, so sheets 2 and 4 become
  // л.1 and л.2.
  host.sheet_mode_answers = {1};
  RunSingle({kEmpty, Cell("two"), kEmpty, Cell("four")});
  EXPECT_EQ(host.sheet_mode_questions, 1);
  EXPECT_EQ(test::FolderNames(folder.Path()),
            (std::vector<std::string>{"book.xls", "out(л.1).csv", "out(л.2).csv"}));
  EXPECT_EQ(Out("out(л.1).csv"), "two\r\n");
  EXPECT_EQ(Out("out(л.2).csv"), "four\r\n");
}

TEST_F(RunFixture, FirstOnlyAndTheStatusTextsOfASingleFileRun) {
  // Answer 0 means only the first significant sheet is converted.
  host.sheet_mode_answers = {0};
  form.ChBox_DeletePrimaryFile = true;
  RunSingle({Cell("one"), Cell("two"), Cell("three")});
  EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"out.csv"});  // source deleted
  EXPECT_EQ(Out("out.csv"), "one\r\n");
  // Statuses containing " Обработка. Лист " are per-sheet export progress and are dropped from the
  // comparison.
  std::vector<std::string> run_texts;  // the run's own texts, without the export's
  for (const std::string& text : host.statuses)
    if (text.find(" Обработка. Лист ") == std::string::npos) run_texts.push_back(text);
  // Counting stops at 2 although three sheets hold data, so it ends as soon as a second
  // significant sheet is found. The final empty status clears the status line.
  const std::vector<std::string> expected = {
      "Открытие файла " + folder / "book.xls",
      "Подсчет количества используемых листов",
      "Подсчет количества используемых листов: 1",
      "Подсчет количества используемых листов: 2",
      "В документе больше одного используемого листа!",
      "Конвертация файла. Режим конвертации первого испольуемого листа",
      "Удаление исходного файла",
      "",
  };
  EXPECT_EQ(run_texts, expected);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"begin single", "open " + folder / "book.xls", "close", "end single"}));
}

TEST_F(RunFixture, AutomaticModeAsksNothingAndShowsNothing) {
  automatic = true;
  // In automatic mode the form's mode is applied without asking, so both sheets are written to
  // numbered files.
  form.RadioGroupConvertMode = 0;  // every sheet
  RunSingle({Cell("a"), Cell("b")});
  EXPECT_EQ(host.sheet_mode_questions, 0);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(Out("out(л.2).csv"), "b\r\n");
}

TEST_F(RunFixture, NoSignificantSheetFailsWithoutDeletingOrWriting) {
  form.ChBox_DeletePrimaryFile = true;
  // No sheet is significant, so no output is written and the source stays despite the delete
  // option.
  RunSingle({kEmpty, kOnlyEmptyA1});
  EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"book.xls"});
  EXPECT_EQ(host.errors, std::vector<std::string>{"The workbook has no sheet with data"});
  EXPECT_EQ(host.messages, std::vector<std::string>{"Готово!"});  // the clean-up still runs
  // Even after the error the status is cleared and the engine's single-file session is ended.
  EXPECT_EQ(host.statuses.back(), "");
  EXPECT_EQ(engine.calls.back(), "end single");
}

TEST_F(RunFixture, FailedDeletionIsOnlyAStatus) {
  form.ChBox_DeletePrimaryFile = true;
  const std::string source = folder / "gone.xls";
  // The engine can still convert this source, but there is no file to delete, so deletion fails
  // and only a status reports it.
  engine.workbooks[source] = {Cell("a")};  // the engine has it, the disk does not
  form.PrimaryChosen(source);
  form.Edit_FinalFile = folder / "out.csv";
  Run();
  EXPECT_EQ(host.statuses.back(), "Не удалось удалить исходный файл!");
  EXPECT_TRUE(host.errors.empty());
}

// A batch over in/ into out/.
struct BatchFixture : RunFixture {
  // Members of the base are built first, so folder already exists when in and out are derived from
  // it.
  std::string in = folder / "in";
  std::string out = folder / "out";
  BatchFixture() {
    std::filesystem::create_directory(in);
    std::filesystem::create_directory(out);
    // SelectConvertMode(1) turns the primary path into a folder of workbooks and the final path
    // into an output folder.
    form.SelectConvertMode(1);
    form.PrimaryChosen(in);
    form.Edit_FinalFile = out;
  }
  void Add(const std::string& name, std::vector<TFakeSheet> sheets) {
    test::WriteFile(JoinPath(in, name), "workbook");
    engine.workbooks[JoinPath(in, name)] = std::move(sheets);
  }
};

TEST_F(BatchFixture, AsksPerWorkbookWithManySheetsWhenTheOptionsAreOff) {
  // With the options off, each workbook that has more than one significant sheet gets its own
  // question.
  form.SetConvertOptions(false);
  Add("a.xls", {Cell("a1"), Cell("a2")});
  Add("b.xls", {Cell("b1")});
  Add("C.XLS", {Cell("c1"), kEmpty, Cell("c3")});
  // Answers are used in name order, and 'C' sorts before 'a' by byte value. b.xls has one sheet
  // and is not asked about. The empty middle sheet of C.XLS is skipped, so C(л.2) holds c3.
  host.sheet_mode_answers = {1, 0};  // C.XLS: every sheet (name order: C.XLS, a.xls, b.xls); a.xls: first only
  Run();
  EXPECT_EQ(host.sheet_mode_questions, 2);
  EXPECT_EQ(test::FolderNames(out), (std::vector<std::string>{"C(л.1).csv", "C(л.2).csv", "a.csv", "b.csv"}));
  EXPECT_EQ(test::ReadFile(JoinPath(out, "C(л.2).csv")), "c3\r\n");
  EXPECT_EQ(test::ReadFile(JoinPath(out, "a.csv")), "a1\r\n");
  EXPECT_EQ(host.messages, std::vector<std::string>{"Готово!"});
}

// With the options on, mode 0 converts every sheet of every workbook without asking.
TEST_F(BatchFixture, OptionsDecideAndStatusesCarryTheName) {
  form.RadioGroupConvertMode = 0;
  form.ChBox_DeletePrimaryFile = true;
  Add("REPORT.XLS", {Cell("r1"), Cell("r2")});
  Run();
  EXPECT_EQ(host.sheet_mode_questions, 0);
  EXPECT_EQ(test::FolderNames(out), (std::vector<std::string>{"REPORT(л.1).csv", "REPORT(л.2).csv"}));
  EXPECT_TRUE(test::FolderNames(in).empty());
  std::vector<std::string> run_texts;
  for (const std::string& text : host.statuses)
    if (text.find(" Обработка. Лист ") == std::string::npos) run_texts.push_back(text);
  // In a batch the opening status shows the bare file name and later statuses are prefixed with
  // it. The conversion status appears once per written sheet, and the deletion status carries no
  // prefix.
  const std::vector<std::string> expected = {
      "Открытие файла REPORT.XLS",
      "REPORT.XLS. Подсчет количества используемых листов",
      "REPORT.XLS. Подсчет количества используемых листов: 1",
      "REPORT.XLS. Подсчет количества используемых листов: 2",
      "REPORT.XLS. В документе больше одного используемого листа!",
      "REPORT.XLS. Конвертация файла. Режим конвертации каждого используемого лист в отдельный файл",
      "REPORT.XLS. Конвертация файла. Режим конвертации каждого используемого лист в отдельный файл",
      "Удаление исходного файла",
      "",
      "",
  };
  EXPECT_EQ(run_texts, expected);
}

TEST_F(BatchFixture, AFailureStopsTheBatchAndKeepsItsSource) {
  form.ChBox_DeletePrimaryFile = true;
  Add("1.xls", {Cell("one")});
  Add("2.xls", {Cell("two")});
  Add("3.xls", {Cell("three")});
  // The failed open stops the batch: 1.xls is converted and deleted, 2.xls and 3.xls stay, the
  // engine's error is reported and the batch session is still ended.
  engine.fail_open = JoinPath(in, "2.xls");
  Run();
  EXPECT_EQ(test::FolderNames(out), std::vector<std::string>{"1.csv"});
  EXPECT_EQ(test::FolderNames(in), (std::vector<std::string>{"2.xls", "3.xls"}));
  EXPECT_EQ(host.errors, std::vector<std::string>{"Cannot open " + JoinPath(in, "2.xls")});
  EXPECT_EQ(host.messages, std::vector<std::string>{"Готово!"});
  EXPECT_EQ(engine.calls.back(), "end batch");
}

TEST_F(BatchFixture, AWorkbookWithoutDataIsSaidAndTheBatchGoesOn) {
  form.ChBox_DeletePrimaryFile = true;
  Add("1.xls", {Cell("one")});
  Add("2.xls", {kEmpty, kOnlyEmptyA1});
  // A workbook with no sheets is treated like one whose sheets are all empty: only a status, no
  // error, and the source is kept.
  Add("3.xls", {});  // no sheet at all
  Add("4.xls", {Cell("four")});
  Run();
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(test::FolderNames(out), (std::vector<std::string>{"1.csv", "4.csv"}));
  EXPECT_EQ(test::FolderNames(in), (std::vector<std::string>{"2.xls", "3.xls"}));  // kept
  for (const char* name : {"2.xls", "3.xls"})
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), std::string(name) + ". Нет листов с данными"),
              host.statuses.end())
        << name;
  // Every workbook is opened and closed, including those without data, and the batch goes on after
  // them.
  const std::vector<std::string> expected_calls = {
      "begin batch", "open " + JoinPath(in, "1.xls"), "close", "open " + JoinPath(in, "2.xls"), "close",
      "open " + JoinPath(in, "3.xls"), "close", "open " + JoinPath(in, "4.xls"), "close", "end batch"};
  EXPECT_EQ(engine.calls, expected_calls);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Готово!"});
}

TEST_F(BatchFixture, EngineSkipsAndAnEmptyFolderIsSilent) {
  // The engine skips .xlsx files, so only Book.xls produces Book.csv and the two names cannot
  // collide.
  engine.skip_xlsx = true;
  Add("Book.xlsx", {Cell("x")});
  Add("Book.xls", {Cell("y")});
  Run();
  EXPECT_EQ(test::FolderNames(out), std::vector<std::string>{"Book.csv"});
  EXPECT_EQ(test::ReadFile(JoinPath(out, "Book.csv")), "y\r\n");

  test::TRecordingHost quiet;
  // The out folder now holds only Book.csv, so the run finds no workbook and reports nothing at
  // all.
  form.Edit_PrimaryFile = out;  // holds no workbook
  TRunContext context{form.RunOptions(false), quiet, engine};
  Button_StartClick(context);
  EXPECT_TRUE(quiet.statuses.empty());
  EXPECT_TRUE(quiet.messages.empty());
}

// A host as a window would have it: the run calls it on a worker thread, and
// the sheet-mode question waits there until the "window" thread answers.
class TWorkerThreadHost : public test::TRecordingHost {
 public:
  // Thread id of every host call, so the test can check that none came from the test's own thread.
  std::vector<std::thread::id> callers;
  // Set when the question arrives, so the test thread knows when to answer. Both promises can be
  // set only once, so AskSheetMode may be asked only once per host.
  std::promise<void> asked;
  std::promise<int> answer;

  void Status(const std::string& text) override {
    callers.push_back(std::this_thread::get_id());
    TRecordingHost::Status(text);
  }
  void CellProgress(const TCellProgress& progress) override {
    callers.push_back(std::this_thread::get_id());
    kept = progress;  // kept past the export, as a window repainting later does
    TRecordingHost::CellProgress(progress);
  }
  int AskSheetMode() override {
    callers.push_back(std::this_thread::get_id());
    ++sheet_mode_questions;
    asked.set_value();
    return answer.get_future().get();
  }
  void Message(const std::string& text) override {
    callers.push_back(std::this_thread::get_id());
    TRecordingHost::Message(text);
  }
  // The last progress value, copied so it can be read after the run ends.
  TCellProgress kept;
};

TEST_F(RunFixture, RunsOnAWorkerThreadFromItsOptionsAlone) {
  const std::string source = folder / "book.xls";
  test::WriteFile(source, "workbook");
  engine.workbooks[source] = {Cell("one"), Cell("two")};
  form.PrimaryChosen(source);
  form.Edit_FinalFile = folder / "out.csv";
  TRunContext context{form.RunOptions(false), host, engine};
  // Resetting the form after the context is built shows that the run uses only the options it was
  // given.
  form = TForm_Main();  // the window may change while the run goes on: the run reads only its options

  TWorkerThreadHost worker_host;
  // Reuses the options already taken but reports to the worker host instead of host.
  TRunContext worker_context{context.options, worker_host, engine};
  std::thread worker([&] { Button_StartClick(worker_context); });
  // The answer is given only after the worker has asked, and the worker is joined before any
  // result is checked.
  worker_host.asked.get_future().wait();  // the run waits for the answer
  worker_host.answer.set_value(1);        // every sheet
  worker.join();

  EXPECT_EQ(test::FolderNames(folder.Path()),
            (std::vector<std::string>{"book.xls", "out(л.1).csv", "out(л.2).csv"}));
  ASSERT_FALSE(worker_host.callers.empty());
  for (const std::thread::id caller : worker_host.callers) EXPECT_NE(caller, std::this_thread::get_id());
  // The last progress seen is the single cell of the second written sheet, reported with that
  // file's path.
  EXPECT_EQ(FormatCellProgress(worker_host.kept), folder / "out(л.2).csv" + " Обработка. Лист 2. Ячейка 1/1");
  EXPECT_EQ(worker_host.messages, std::vector<std::string>{"Готово!"});
  EXPECT_TRUE(worker_host.errors.empty());
}

}  // namespace
}  // namespace gridport
