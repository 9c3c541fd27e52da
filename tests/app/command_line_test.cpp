// `gridport convert` end to end: the real program over small workbooks, its
// files, standard output, standard error and exit status.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "fakes.h"

namespace gridport {
namespace {

// status is the exit code, or -1 when the shell did not exit normally.
struct TOutcome {
  int status = -1;
  std::string out;
  std::string errors;
};

// Runs `gridport <arguments>` in `folder`; standard output and error are kept
// in `logs` so that they do not show among the folder's files.
TOutcome RunGridport(const std::string& folder, const std::string& arguments, const std::string& input = "") {
  // One log folder serves the whole test binary. Each run overwrites its three files, so the
  // outcome is read out before the next run starts.
  static test::TScratchFolder logs;
  test::WriteFile(logs / "stdin.txt", input);
  // LC_ALL=C keeps the machine's locale out of the outputs. XDG_CONFIG_HOME points the program's
  // configuration into the log folder. Standard input always comes from a file, even an empty one,
  // so the program never waits on a terminal.
  const std::string command = "cd '" + folder + "' && LC_ALL=C XDG_CONFIG_HOME='" + logs.Path() + "/config' '" +
                              GRIDPORT_PROGRAM "' " + arguments + " <'" + logs / "stdin.txt" + "' >'" +
                              logs / "stdout.txt" + "' 2>'" + logs / "stderr.txt" + "'";
  const int raw = std::system(command.c_str());
  TOutcome outcome;
  // std::system returns a wait status, and the W macros extract the exit code from it.
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = test::ReadFile(logs / "stdout.txt");
  outcome.errors = test::ReadFile(logs / "stderr.txt");
  return outcome;
}

void Copy(const std::string& source, const std::string& target) {
  // Parent folders are created first, so cases can copy straight into in/sub/.
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
}

// Every regular file under `folder`, by relative path, with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  // Keys are paths relative to the folder with / between parts, such as out/sub/d.csv.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = test::ReadFile(entry.path().string());
  return files;
}

// Counts newline characters, so a one-line message ending in a newline counts as 1.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

const std::string kSample = GRIDPORT_TEST_DATA "/../../examples/sample.xls";
const std::string kKinds = GRIDPORT_TEST_DATA "/workbook/every_kind.xlsx";
const std::string kKindsXls = GRIDPORT_TEST_DATA "/workbook/every_kind.xls";
const std::string kBiff5 = GRIDPORT_TEST_DATA "/biff/sheetjs_biff5.xls";
const std::string kPackage = GRIDPORT_TEST_DATA "/openxml/packages/sheetjs_default.xlsx";

// examples/sample.xls: sheets "Товары" (data), "Пусто" (empty), "Итоги" (B1 "Всего", B2 15).
const std::string kBom = "\xEF\xBB\xBF";
// Each row of the rectangle ends in CRLF, cells are separated by ; and numbers are written with a
// point.
const std::string kFirst = "Товар;Количество;Цена\r\nЧай;12;149.5\r\nCoffee;3;0.25\r\n";
// Итоги uses A1:B2 with column A empty, so each line starts with the separator.
const std::string kLast = ";Всего\r\n;15\r\n";
// The same two sheets in Windows-1251 with no preamble; the ASCII-only row is unchanged.
const std::string kFirst1251 =
    "\xD2\xEE\xE2\xE0\xF0;\xCA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xEE;\xD6\xE5\xED\xE0\r\n"
    "\xD7\xE0\xE9;12;149.5\r\n"
    "Coffee;3;0.25\r\n";
const std::string kLast1251 = ";\xC2\xF1\xE5\xE3\xEE\r\n;15\r\n";
// The bytes of a file that exists before the run; they tell a kept file from a rewritten one.
const std::string kOld = "old bytes";

struct TFileCase {
  const char* name;
  std::string arguments;                     // book.xls is sample.xls
  std::map<std::string, std::string> before;  // files besides book.xls
  // 0 when every workbook converts, 1 when this one fails.
  int status;
  std::map<std::string, std::string> after;  // every file of the folder afterwards
};

// Each option's effect on the files written: names, bytes, exit status.
TEST(CommandLineTest, OptionsDecideTheFilesWritten) {
  // Every sheet gives name(л.N).csv files, while a single sheet gives name.csv. The empty sheet is
  // skipped in every-sheet mode, but chosen by number it gives a lone CRLF. Sheet names match
  // regardless of letter case. With --on-exists fail, a clash with any sheet's target stops the
  // workbook before its first sheet is written. --delete-source removes the source only after a
  // conversion succeeds.
  const std::vector<TFileCase> cases = {
      {"every sheet by default, beside the source, UTF-8 with a preamble", "convert book.xls", {}, 0,
       {{"book.xls", ""}, {"book(л.1).csv", kBom + kFirst}, {"book(л.2).csv", kBom + kLast}}},
      {"first sheet", "convert --sheets first book.xls", {}, 0, {{"book.xls", ""}, {"book.csv", kBom + kFirst}}},
      {"sheet by name, letter case aside, Windows-1251", "convert --sheet итоги -e windows-1251 book.xls", {}, 0,
       {{"book.xls", ""}, {"book.csv", kLast1251}}},
      {"empty sheet by number, no preamble", "convert --sheet=2 --no-bom book.xls", {}, 0,
       {{"book.xls", ""}, {"book.csv", "\r\n"}}},
      {"unknown sheet fails", "convert --sheet Nowhere book.xls", {}, 1, {{"book.xls", ""}}},
      {"sheet number past the last fails", "convert --sheet 4 book.xls", {}, 1, {{"book.xls", ""}}},
      {"output file", "convert --sheets first -o out.csv book.xls", {}, 0,
       {{"book.xls", ""}, {"out.csv", kBom + kFirst}}},
      {"output file, every sheet", "convert -e Windows-1251 -o out.csv book.xls", {}, 0,
       {{"book.xls", ""}, {"out(л.1).csv", kFirst1251}, {"out(л.2).csv", kLast1251}}},
      {"output folder ending in /, created", "convert --sheets first -o new/deeper/ book.xls", {}, 0,
       {{"book.xls", ""}, {"new/deeper/book.csv", kBom + kFirst}}},
      {"existing target renamed by default", "convert --sheets first book.xls", {{"book.csv", kOld}}, 0,
       {{"book.xls", ""}, {"book.csv", kOld}, {"book(1).csv", kBom + kFirst}}},
      {"existing target replaced", "convert --sheets first --on-exists replace book.xls", {{"book.csv", kOld}}, 0,
       {{"book.xls", ""}, {"book.csv", kBom + kFirst}}},
      {"existing target fails the workbook", "convert --sheets first --on-exists fail book.xls",
       {{"book.csv", kOld}}, 1, {{"book.xls", ""}, {"book.csv", kOld}}},
      {"every sheet: a later sheet's existing target fails the workbook before any sheet is written",
       "convert --on-exists fail book.xls", {{"book(л.2).csv", kOld}}, 1,
       {{"book.xls", ""}, {"book(л.2).csv", kOld}}},
      {"source deleted after its conversion", "convert --sheets first --delete-source book.xls", {}, 0,
       {{"book.csv", kBom + kFirst}}},
      {"source kept when the conversion fails", "convert --sheets first --on-exists fail --delete-source book.xls",
       {{"book.csv", kOld}}, 1, {{"book.xls", ""}, {"book.csv", kOld}}},
  };
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TScratchFolder folder;
    Copy(kSample, folder / "book.xls");
    for (const auto& [name, bytes] : c.before) test::WriteFile(folder / name, bytes);
    // Each case gets its own folder with a fresh copy, so no file from one case can meet the next.
    const TOutcome outcome = RunGridport(folder.Path(), c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    // Conversions to files never print on standard output.
    EXPECT_EQ(outcome.out, "");
    if (c.status == 0)
      EXPECT_EQ(outcome.errors, "");
    else
      EXPECT_EQ(outcome.errors.rfind("gridport: book.xls: ", 0), 0u) << outcome.errors;
    std::map<std::string, std::string> after = Tree(folder.Path());
    if (after.count("book.xls") != 0) after["book.xls"] = "";  // only its presence matters
    EXPECT_EQ(after, c.after);
  }
}

// A write that fails (here: a file size limit of 0) leaves no CSV file
// behind in either encoding, not an empty or half-written one.
TEST(CommandLineTest, AFailedWriteLeavesNoFile) {
  // The writers of both encodings must leave nothing behind.
  for (const std::string encoding : {"windows-1251", "utf-8"}) {
    SCOPED_TRACE(encoding);
    test::TScratchFolder folder;
    Copy(kSample, folder / "book.xls");
    // The limit holds for files only, so the messages and the status leave
    // through a pipe.
    const std::string command = "cd '" + folder.Path() + "' && (ulimit -f 0; trap '' XFSZ; LC_ALL=C XDG_CONFIG_HOME='" +
                                folder.Path() + "/config' '" GRIDPORT_PROGRAM "' convert -q --sheets first -e " +
                                encoding + " book.xls 2>&1; echo \"status $?\") | cat >errors.txt";
    // This is the pipeline's status, so 0 only means the shell ran; the program's own status is
    // read from the echoed line.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string errors = test::ReadFile(folder / "errors.txt");
    EXPECT_EQ(errors.rfind("gridport: book.xls: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("\nstatus 1\n"), std::string::npos) << errors;
    // errors.txt is the test's own file, and the config folder may have been created by the
    // program; both are removed so only conversion outputs remain.
    std::filesystem::remove(folder / "errors.txt");
    std::filesystem::remove_all(folder / "config");
    std::map<std::string, std::string> after = Tree(folder.Path());
    // Only book.xls remains: no CSV file of any size.
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(after.count("book.xls"), 1u);
  }
}

TEST(CommandLineTest, StandardOutputTakesOneSheetWithoutPreamble) {
  test::TScratchFolder folder;
  Copy(kSample, folder / "book.xls");
  // With -o - a single sheet goes to standard output with no preamble by default; the sheet is
  // chosen here by name.
  TOutcome outcome = RunGridport(folder.Path(), "convert --sheet Итоги -o - book.xls");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.out, kLast);
  // --bom puts the preamble back on standard output.
  outcome = RunGridport(folder.Path(), "convert -o - --sheets first --bom -e utf-8 book.xls");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.out, kBom + kFirst);
  // The sheet is chosen by number, and the output is in Windows-1251.
  outcome = RunGridport(folder.Path(), "convert -o - -e windows-1251 --sheet 3 book.xls");
  EXPECT_EQ(outcome.out, kLast1251);

  // Two sheets with data and nowhere to put the second: a clear failure.
  outcome = RunGridport(folder.Path(), "convert -o - book.xls");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.errors.rfind("gridport: book.xls: ", 0), 0u) << outcome.errors;
  // The message points to --sheet as the way to pick one sheet.
  EXPECT_NE(outcome.errors.find("--sheet"), std::string::npos) << outcome.errors;
  EXPECT_EQ(Lines(outcome.errors), 1u);
  // Nothing is written to the folder either.
  EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"book.xls"});
}

// tests/data/workbook/displayed.xlsx and .xls (make_displayed.py): the raw
// value in column A, the same number under a number format in column B.
const std::string kDisplayedXlsx = GRIDPORT_TEST_DATA "/workbook/displayed.xlsx";
const std::string kDisplayedXls = GRIDPORT_TEST_DATA "/workbook/displayed.xls";
// Each row is the raw value and then its displayed text. 46369.75 shows 18:00 because 0.75 of a
// day is 18 hours, and 1.5 under an elapsed-hours format shows 36:00:00 because 1.5 × 24 = 36.
const std::string kDisplayedRows =
    "46369;13.12.2026\r\n"
    "46369.75;2026-12-13 18:00\r\n"
    "46369;13 December 2026\r\n"
    "0.125;12.5%\r\n"
    "1234.5;\"1,234.50\"\r\n"  // quoted: the comma is no separator, but --separator , would make it one
    "-1234.5;\"(1,234.50)\"\r\n"
    "1234.5;\"€1,234.50\"\r\n"
    "1.5;1 1/2\r\n"
    "12345.678;1.23E+04\r\n"
    "1.5;36:00:00\r\n"
    "60;1900-02-29\r\n"
    "0.995;1.00\r\n"
    "5;5 pcs\r\n"
    "5;\r\n"
    "46369;12/13/2026\r\n"  // id 14: the regional short date, here English
    "text;TRUE\r\n";

// The .xlsx and .xls versions of one workbook must display their numbers identically.
TEST(CommandLineTest, ValuesDisplayedWritesNumbersAsExcelShowsThem) {
  test::TScratchFolder folder;
  for (const std::string& source : {kDisplayedXlsx, kDisplayedXls}) {
    SCOPED_TRACE(source);
    TOutcome outcome = RunGridport(folder.Path(), "convert --values displayed -o - --separator , '" + source + "'");
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    std::string expected = kDisplayedRows;
    // No cell text holds ;, so only separators change, and the quoted cells are compared with , as
    // their separator.
    std::replace(expected.begin(), expected.end(), ';', ',');
    EXPECT_EQ(outcome.out, expected);
    // The raw values stay the default, and "raw" says so.
    for (const std::string values : {"", "--values raw "}) {
      outcome = RunGridport(folder.Path(), "convert " + values + "-o - '" + source + "'");
      ASSERT_EQ(outcome.status, 0) << outcome.errors;
      // These 22 bytes are the first row and the second row's raw value with its separator. Column
      // B repeats column A's serial, so raw mode applies no format.
      EXPECT_EQ(outcome.out.substr(0, 22), "46369;46369\r\n46369.75;") << values;
      EXPECT_EQ(outcome.out.find("2026"), std::string::npos) << values;
    }
  }
  // Dates of the 1904 system: the same day from a serial 1462 days smaller.
  for (const char* name : {"displayed_1904.xlsx", "displayed_1904.xls"}) {
    const TOutcome outcome =
        RunGridport(folder.Path(), std::string("convert --values displayed -o - '" GRIDPORT_TEST_DATA "/workbook/") +
                                       name + "'");
    EXPECT_EQ(outcome.out, "2026-12-13\r\n") << name << outcome.errors;
  }
}

// Each line holds the sheet number, name, data or empty, and the used range, separated by tabs. An
// empty sheet still reports A1:A1.
TEST(CommandLineTest, ListSheetsPrintsEverySheetAndConvertsNothing) {
  test::TScratchFolder folder;
  Copy(kSample, folder / "book.xls");
  Copy(kKinds, folder / "kinds.xlsx");
  TOutcome outcome = RunGridport(folder.Path(), "convert --list-sheets book.xls");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.out, "1\tТовары\tdata\tA1:C3\n2\tПусто\tempty\tA1:A1\n3\tИтоги\tdata\tA1:B2\n");
  // With several files each block is headed by the file's name and a colon. A missing file sets
  // status 1 and gets its own error line, but it does not stop the listing of the others.
  outcome = RunGridport(folder.Path(), "convert --list-sheets book.xls kinds.xlsx missing.xls");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "book.xls:\n1\tТовары\tdata\tA1:C3\n2\tПусто\tempty\tA1:A1\n3\tИтоги\tdata\tA1:B2\n"
            "kinds.xlsx:\n1\tKinds\tdata\tA1:E5\n");
  EXPECT_EQ(outcome.errors.rfind("gridport: missing.xls: ", 0), 0u) << outcome.errors;
  // Listing writes no file.
  EXPECT_EQ(test::FolderNames(folder.Path()), (std::vector<std::string>{"book.xls", "kinds.xlsx"}));
}

// A failing workbook among good ones: the others convert, one line tells the
// failure, the exit status is 1, and the failed source is never deleted.
TEST(CommandLineTest, FolderWithAFailingWorkbookConvertsTheOthers) {
  test::TScratchFolder folder;
  Copy(kSample, folder / "in/a.xls");
  test::WriteFile(folder / "in/b.xls", "this is not a workbook");
  Copy(kKinds, folder / "in/c.xlsx");
  Copy(kSample, folder / "in/sub/d.xls");
  test::WriteFile(folder / "in/notes.txt", "not a workbook name");
  // -r mirrors the tree under in, so sub/d.xls becomes out/sub/d.csv. notes.txt is not taken as a
  // workbook and stays. b.xls fails, so it is kept, while each converted source is deleted.
  const TOutcome outcome = RunGridport(folder.Path(), "convert -r --sheets first --delete-source -o out in");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors.rfind("gridport: in/b.xls: ", 0), 0u) << outcome.errors;
  // The other workbooks convert without adding any line to standard error.
  EXPECT_EQ(Lines(outcome.errors), 1u) << outcome.errors;
  const std::map<std::string, std::string> after = Tree(folder.Path());
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"in/b.xls", "in/notes.txt", "out/a.csv", "out/c.csv",
                                             "out/sub/d.csv"}));
  EXPECT_EQ(after.at("out/a.csv"), kBom + kFirst);
  EXPECT_EQ(after.at("out/sub/d.csv"), kBom + kFirst);
}

TEST(CommandLineTest, FilesFromStandardInputAndFromAFile) {
  test::TScratchFolder folder;
  Copy(kSample, folder / "a.xls");
  Copy(kKinds, folder / "b.xlsx");
  // Names come from standard input, one per line. The CR before LF and the empty last line are
  // ignored.
  TOutcome outcome = RunGridport(folder.Path(), "convert --sheets first --files-from - -o out", "a.xls\r\nb.xlsx\n\n");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(test::FolderNames(folder / "out"), (std::vector<std::string>{"a.csv", "b.csv"}));
  test::WriteFile(folder / "list.txt", "b.xlsx\n");
  // A trailing slash makes the output a folder, which is created.
  outcome = RunGridport(folder.Path(), "convert --files-from list.txt -o listed/");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(test::FolderNames(folder / "listed"), std::vector<std::string>{"b.csv"});
  // A missing list file is a workbook-level failure with status 1, not a usage error with status
  // 2.
  outcome = RunGridport(folder.Path(), "convert --files-from nowhere.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors.rfind("gridport: nowhere.txt: ", 0), 0u) << outcome.errors;
}

// Parallel workbooks give the same names and bytes as one after the other,
// also where names meet (a.xls and a.xlsx both want a.csv).
TEST(CommandLineTest, JobsGiveTheSameFilesAsOneAfterTheOther) {
  test::TScratchFolder folder;
  const std::vector<std::pair<std::string, std::string>> books = {
      {kSample, "a.xls"},        {kKinds, "a.xlsx"},      {kKindsXls, "a(1).xls"}, {kBiff5, "b.xls"},
      {kPackage, "c.xlsx"},      {kSample, "d.xls"},      {kKindsXls, "e.xls"},    {kKinds, "f.xlsx"},
      {kBiff5, "g.xls"},         {kPackage, "h.xlsx"},    {kBiff5, "k.xls"},       {kKinds, "k.xlsx"},
  };
  for (const auto& [source, name] : books) Copy(source, folder / ("in/" + name));
  // -j 1, --jobs 2 and -j4 cover the option's spellings. Each run gets its own output folder, so
  // the trees can be compared.
  const TOutcome one = RunGridport(folder.Path(), "convert -j 1 --sheets first -o one in");
  ASSERT_EQ(one.status, 0) << one.errors;
  const TOutcome two = RunGridport(folder.Path(), "convert --jobs 2 --sheets first -o two in");
  ASSERT_EQ(two.status, 0) << two.errors;
  const TOutcome four = RunGridport(folder.Path(), "convert -j4 --sheets first -o four in");
  ASSERT_EQ(four.status, 0) << four.errors;
  const std::map<std::string, std::string> expected = Tree(folder / "one");
  // One CSV per workbook: no source was skipped and no two outputs merged.
  EXPECT_EQ(expected.size(), books.size());
  EXPECT_EQ(expected.count("a(2).csv"), 1u);  // a(1).xls, a.xls, a.xlsx: the last is renamed twice
  EXPECT_EQ(Tree(folder / "two"), expected);
  EXPECT_EQ(Tree(folder / "four"), expected);
}

// A sheet whose CSV would pass the limit fails its workbook before anything of
// it is written; the smallest size counts separators and line ends only.
TEST(CommandLineTest, MaxOutputStopsAWorkbookBeforeWriting) {
  test::TScratchFolder folder;
  Copy(GRIDPORT_TEST_DATA "/openxml/pkg_far_cell.xlsx", folder / "far.xlsx");
  Copy(kSample, folder / "book.xls");
  // The default limit: the small first sheet is not written either.
  TOutcome outcome = RunGridport(folder.Path(), "convert far.xlsx");
  EXPECT_EQ(outcome.status, 1);
  // A1:XFD1048576 is 16384 columns by 1048576 rows. With 16383 separators and a 2-byte CRLF per
  // row, each row takes at least 16385 bytes, and 16385 × 1048576 = 17180917760. The default
  // limit, 8589934592, is 2 to the 33rd.
  EXPECT_EQ(outcome.errors,
            "gridport: far.xlsx: Sheet 2 \"Far\" spans A1:XFD1048576: its CSV would take at least 17180917760 "
            "bytes, over the limit of 8589934592 bytes; nothing was written\n");
  EXPECT_EQ(test::FolderNames(folder.Path()), (std::vector<std::string>{"book.xls", "far.xlsx"}));
  // With only the first sheet chosen, the far sheet is not measured at all.
  outcome = RunGridport(folder.Path(), "convert --sheets first far.xlsx");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(test::ReadFile(folder / "far.csv"), kBom + "1;2\r\n");

  // sample.xls's first sheet, A1:C3: 6 separators and 3 line ends make 12 bytes.
  outcome = RunGridport(folder.Path(), "convert --sheets first --max-output 11 -o small.csv book.xls");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find("A1:C3"), std::string::npos) << outcome.errors;
  outcome = RunGridport(folder.Path(), "convert --sheets first --max-output 12 -o small.csv book.xls");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(test::ReadFile(folder / "small.csv"), kBom + kFirst);
  // --max-output 0 turns the limit off: Итоги needs at least 6 bytes and still converts.
  outcome = RunGridport(folder.Path(), "convert --sheet 3 --max-output 0 -o - book.xls");
  EXPECT_EQ(outcome.out, kLast);
}

const std::string kQuoting = GRIDPORT_TEST_DATA "/openxml/pkg_csv_quoting.xlsx";

// pkg_csv_quoting.xlsx's cells, row by row over its rectangle A1:I2.
const std::vector<std::vector<std::string>> kQuotingCells = {
    {"a;b", "say \"hi\"", "line1\nline2", "=SUM(A1)", "-5", "Привет \"мир\";", "-x", "@me", "plain"},
    {"+1", "\tlead", "cr\rhere", "3.5", "a\tb", "x'y", "", "", ""},
};

// The cells of a CSV file as Python's csv module reads them back: fields
// joined by US (0x1F), rows ended by RS (0x1E).
std::string ReadBackWithPython(const std::string& file, const std::string& separator) {
  test::TScratchFolder folder;
  test::WriteFile(folder / "read.py",
                  "import csv, sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                  "    rows = list(csv.reader(f, delimiter=sys.argv[2]))\n"
                  "sys.stdout.buffer.write(''.join('\\x1f'.join(r) + '\\x1e' for r in rows).encode('utf-8'))\n");
  const std::string command = "python3 '" + folder / "read.py" + "' '" + file + "' '" + separator + "' >'" +
                              folder / "cells.txt" + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return test::ReadFile(folder / "cells.txt");
}

// Joins rows the same way the Python script does, so the two strings compare byte for byte.
std::string JoinedCells(const std::vector<std::vector<std::string>>& rows) {
  std::string joined;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) joined += (i > 0 ? "\x1f" : "") + row[i];
    joined += "\x1e";
  }
  return joined;
}

// Minimal quoting (the default) makes every file read back as the cells,
// whatever the separator.
TEST(CommandLineTest, QuotedFilesReadBackAsTheCells) {
  // The program is given the word tab, while Python receives the tab character itself.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ";"}, {"--separator tab", "\t"}, {"--separator , --quote minimal", ","}, {"--separator '|'", "|"}};
  for (const auto& [arguments, separator] : cases) {
    SCOPED_TRACE(arguments);
    test::TScratchFolder folder;
    const TOutcome outcome = RunGridport(folder.Path(), "convert " + arguments + " -o out.csv '" + kQuoting + "'");
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(ReadBackWithPython(folder / "out.csv", separator), JoinedCells(kQuotingCells));
  }
}

TEST(CommandLineTest, QuotingAndTheFormulaGuardWriteTheseBytes) {
  test::TScratchFolder folder;
  // --escape-formulas puts ' before texts starting with =, -, @, + or tab, while -5 and x'y pass
  // unchanged. Minimal quoting quotes only cells holding the separator, a quote, CR or LF, and
  // doubles the inner quotes.
  TOutcome outcome = RunGridport(folder.Path(), "convert --escape-formulas -o - '" + kQuoting + "'");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.out,
            "\"a;b\";\"say \"\"hi\"\"\";\"line1\nline2\";'=SUM(A1);-5;\"Привет \"\"мир\"\";\";'-x;'@me;plain\r\n"
            "'+1;'\tlead;\"cr\rhere\";3.5;a\tb;x'y;;;\r\n");
  // With --quote none nothing is quoted. a;b and a\tb go out bare even though the separator is now
  // tab, so this file no longer reads back as the cells.
  outcome = RunGridport(folder.Path(), "convert --separator tab --escape-formulas --quote none -o - '" + kQuoting + "'");
  EXPECT_EQ(outcome.out,
            "a;b\tsay \"hi\"\tline1\nline2\t'=SUM(A1)\t-5\tПривет \"мир\";\t'-x\t'@me\tplain\r\n"
            "'+1\t'\tlead\tcr\rhere\t3.5\ta\tb\tx'y\t\t\t\r\n");
}

// --quote none with ";" and Windows-1251 writes what `gridport AUTO` writes.
TEST(CommandLineTest, QuoteNoneGivesTheBytesOfTheAutomaticMode) {
  test::TScratchFolder folder;
  std::filesystem::create_directories(folder / "auto");
  // AUTO reads AutoSettings.ini from the current folder. FinalCatalog and FinalFile place its
  // output at auto/auto.csv.
  test::WriteFile(folder / "AutoSettings.ini",
                  "[Options]\r\nConversionMode=SINGLE\r\nConversionSheet=FIRST\r\nActionFile=REPLACE\r\n"
                  "Encoding=WIN-1251\r\nPrimaryFyle=pkg_csv_quoting.xlsx\r\nPrimaryCatalog=" GRIDPORT_TEST_DATA
                  "/openxml\r\nFinalCatalog=" + folder / "auto" + "\r\nFinalFile=auto.csv\r\n");
  TOutcome outcome = RunGridport(folder.Path(), "AUTO");
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  outcome = RunGridport(folder.Path(), "convert --quote none --separator ';' -e windows-1251 -o cli.csv '" + kQuoting + "'");
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  const std::string automatic = test::ReadFile(folder / "auto/auto.csv");
  EXPECT_FALSE(automatic.empty());
  // The command-line file must equal the automatic mode's file byte for byte.
  EXPECT_EQ(test::ReadFile(folder / "cli.csv"), automatic);
}

// The progress line, forced where standard error is a file: redrawn in place,
// then the count of workbooks on a line of its own. Without --progress a file
// gets none (the other tests see an empty standard error).
TEST(CommandLineTest, ProgressLineIsRedrawnInPlace) {
  test::TScratchFolder folder;
  Copy(kSample, folder / "book.xls");
  const TOutcome outcome = RunGridport(folder.Path(), "convert --progress -j 1 --sheets first book.xls");
  EXPECT_EQ(outcome.status, 0);
  // Each redraw is CR followed by ESC [K, which erases to the end of the line; only the final
  // count ends with a newline.
  EXPECT_EQ(outcome.errors, "\r\x1b[K0/1 book.xls: row 1 of 3\r\x1b[K1/1 workbooks\n");
  EXPECT_EQ(test::ReadFile(folder / "book.csv"), kBom + kFirst);
}

struct TUsageCase {
  std::string arguments;
  std::string message;  // the first line's text after "gridport: "
};

// Encrypted workbooks (LibreOffice's RC4 .xls, officecrypto-tool's Agile
// .xlsx; password "pw") give the CSV of the same workbook unencrypted, with
// the password on the command line, in a file or on standard input; without
// it, or with a wrong one, the failure names the scheme.
TEST(CommandLineTest, PasswordsOpenEncryptedWorkbooks) {
  test::TScratchFolder folder;
  Copy(GRIDPORT_TEST_DATA "/openxml/encrypted/plain.xlsx", folder / "plain.xlsx");
  Copy(GRIDPORT_TEST_DATA "/biff/lo_rc4_pw.xls", folder / "rc4.xls");
  Copy(GRIDPORT_TEST_DATA "/openxml/encrypted/agile_aes256_sha512.xlsx", folder / "agile.xlsx");
  // Only the first line counts, and its CRLF is dropped; the second line is ignored.
  test::WriteFile(folder / "pw.txt", "pw\r\nsecond line\r\n");
  const TOutcome plain = RunGridport(folder.Path(), "convert -o - plain.xlsx");
  ASSERT_EQ(plain.status, 0) << plain.errors;
  ASSERT_NE(plain.out.find("Алиса"), std::string::npos);
  for (const char* file : {"rc4.xls", "agile.xlsx"}) {
    SCOPED_TRACE(file);
    for (const std::string options : {"--password pw", "--password-file pw.txt", "--password-file -"}) {
      SCOPED_TRACE(options);
      // Standard input always carries pw; only the --password-file - case reads it.
      const TOutcome outcome = RunGridport(folder.Path(), "convert -o - " + options + " " + file, "pw\n");
      EXPECT_EQ(outcome.status, 0) << outcome.errors;
      EXPECT_EQ(outcome.out, plain.out);
    }
  }
  TOutcome outcome = RunGridport(folder.Path(), "convert -o - rc4.xls");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // Without a password the message names the encryption scheme.
  EXPECT_NE(outcome.errors.find("File is encrypted. Password required. (RC4)"), std::string::npos) << outcome.errors;
  outcome = RunGridport(folder.Path(), "convert -o - --password PW agile.xlsx");
  EXPECT_EQ(outcome.status, 1);
  // A wrong password fails its workbook with exactly one line.
  EXPECT_EQ(outcome.errors, "gridport: agile.xlsx: Invalid password (Agile encryption, AES-256, SHA-512)\n");
  // --list-sheets takes the password too and opens both encrypted workbooks with it.
  outcome = RunGridport(folder.Path(), "convert --list-sheets --password pw agile.xlsx rc4.xls");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_NE(outcome.out.find("agile.xlsx:\n1\t"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("rc4.xls:\n1\t"), std::string::npos) << outcome.out;
}

TEST(CommandLineTest, UsageErrorsExitTwoWithAHint) {
  // Usage errors are found before any workbook is opened. The mutual exclusions and the value
  // checks for every option each get their own message.
  const std::vector<TUsageCase> cases = {
      {"convert --bogus book.xls", "unknown option '--bogus'"},
      {"convert -x book.xls", "unknown option '-x'"},
      {"convert book.xls -o", "option '--output' requires an argument"},
      {"convert", "no workbook or folder given"},
      {"convert --sheets all book.xls", "--sheets takes every or first, not 'all'"},
      {"convert --sheet 2 --sheets first book.xls", "--sheets and --sheet exclude each other"},
      {"convert -e latin1 book.xls", "--encoding takes utf-8 or windows-1251, not 'latin1'"},
      {"convert --on-exists skip book.xls", "--on-exists takes rename, replace or fail, not 'skip'"},
      {"convert -j 0 book.xls", "--jobs takes a number from 1 to 1024, not '0'"},
      {"convert -j 2x book.xls", "--jobs takes a number from 1 to 1024, not '2x'"},
      {"convert --list-sheets -o out book.xls", "--list-sheets converts nothing: it takes no --output or --delete-source"},
      {"convert -o - book.xls book.xls", "--output - takes one workbook, and 2 were given"},
      {"convert -o book.xls book.xls book.xls", "--output book.xls is a file, and the sources need a folder"},
      {"--version extra", "--version takes no other arguments"},
      {"convert -q --progress book.xls", "--quiet and --progress exclude each other"},
      {"convert --quote all book.xls", "--quote takes minimal or none, not 'all'"},
      {"convert --values shown book.xls", "--values takes raw or displayed, not 'shown'"},
      {"convert --separator 0 book.xls",
       "--separator takes one ASCII character other than a letter, a digit, . - + \" CR LF, or tab, not '0'"},
      {"convert --separator ';;' book.xls",
       "--separator takes one ASCII character other than a letter, a digit, . - + \" CR LF, or tab, not ';;'"},
      {"convert --max-output 5X book.xls", "--max-output takes a size such as 500M, 16G or 0, not '5X'"},
      {"convert --max-output 99999999T book.xls", "--max-output takes a size such as 500M, 16G or 0, not '99999999T'"},
      {"convert --password a --password-file pw.txt book.xls", "--password and --password-file exclude each other"},
      {"convert --password '' book.xls", "--password takes a password, not an empty text"},
      {"convert --password-file missing.txt book.xls", "--password-file: cannot read 'missing.txt'"},
      {"convert --password-file empty.txt book.xls", "--password-file: the first line of 'empty.txt' is empty"},
      {"convert --password-file - --files-from - book.xls",
       "--password-file - and --files-from - cannot both read standard input"},
  };
  test::TScratchFolder folder;
  Copy(kSample, folder / "book.xls");
  test::WriteFile(folder / "pw.txt", "pw\n");
  // The file exists, but its first line is empty, so the second line does not count.
  test::WriteFile(folder / "empty.txt", "\r\nsecond\n");
  for (const TUsageCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const TOutcome outcome = RunGridport(folder.Path(), c.arguments);
    // Every usage error exits with 2, prints one message followed by the help hint, and leaves the
    // folder's three files as they were.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.errors, "gridport: " + c.message + "\nTry 'gridport convert --help' for more information.\n");
    EXPECT_EQ(test::FolderNames(folder.Path()), (std::vector<std::string>{"book.xls", "empty.txt", "pw.txt"}));
  }
}

TEST(CommandLineTest, HelpShowsEveryOptionAndVersionItsNumber) {
  test::TScratchFolder folder;
  for (const std::string arguments : {"--help", "-h", "convert --help", "convert -h book.xls"}) {
    SCOPED_TRACE(arguments);
    const TOutcome outcome = RunGridport(folder.Path(), arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    // The help text must name each option and state the defaults for sheets, encoding, on-exists,
    // quoting, values and separator.
    for (const char* option : {"--recursive", "--files-from", "--output", "--sheets every|first", "--sheet NAME|N",
                               "--encoding", "--bom", "--no-bom", "--on-exists", "--delete-source", "--jobs",
                               "--list-sheets", "--max-output", "--quiet", "--progress", "--quote minimal|none",
                               "--password PW", "--password-file FILE", "--values raw|displayed", "(default: raw)",
                               "--separator", "--escape-formulas", "(default: minimal)", "(default: ;)", "--help", "--version", "(default: every)",
                               "(default: utf-8)", "(default: rename)"})
      EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
  }
  for (const std::string arguments : {"--version", "convert --version"}) {
    const TOutcome outcome = RunGridport(folder.Path(), arguments);
    EXPECT_EQ(outcome.status, 0);
    // Both spellings print the program name and its number first, and exit 0.
    EXPECT_EQ(outcome.out.rfind("gridport 1.3.2\n", 0), 0u) << outcome.out;
  }
  // The automatic mode's first-argument rule leaves the command line's own alone.
  for (const char* first : {"convert", "--help", "-h", "--version"}) EXPECT_FALSE(IsAutoArgument(first)) << first;
}

}  // namespace
}  // namespace gridport
