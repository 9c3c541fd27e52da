// The program itself: exit status and standard error of `gridport AUTO`.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fakes.h"

namespace gridport {
namespace {

struct TResult {
  int status = -1;
  std::string errors;
};

// Runs `gridport <arguments>` in `folder` with its own registry folder;
// `env` holds env(1)'s own arguments (-u NAME) for the program.
TResult RunProgram(const std::string& folder, const std::string& arguments, const std::string& env = "") {
  const std::string command = "cd '" + folder + "' && env " + env + " LC_ALL=C XDG_CONFIG_HOME='" + folder +
                              "/config' '" GRIDPORT_PROGRAM "' " + arguments + " 2>'" + folder + "/stderr.txt' >/dev/null";
  const int raw = std::system(command.c_str());
  TResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.errors = test::ReadFile(folder + "/stderr.txt");
  return result;
}

TEST(ProgramTest, AutomaticModeFailsLoudlyWithoutSettings) {
  test::TScratchFolder folder;
  const TResult result = RunProgram(folder.Path(), "AUTO");
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.errors, "gridport: AutoSettings.ini not found in " + folder.Path() + "\n");
  // The registry record was kept all the same.
  EXPECT_NE(test::ReadFile(folder / "config/Gridport/registry").find("Version=s:1.3.2"), std::string::npos);
}

TEST(ProgramTest, AutomaticModeReportsAFailedConversionInOneLine) {
  test::TScratchFolder folder;
  test::WriteFile(folder / "AutoSettings.ini",
                  "[Options]\r\nConversionMode=SINGLE\r\nConversionSheet=FIRST\r\nActionFile=REPLACE\r\n"
                  "PrimaryFyle=broken.xls\r\nFinalCatalog=" + folder / "out" + "\r\n");
  test::WriteFile(folder / "broken.xls", "this is not a workbook");
  const TResult result = RunProgram(folder.Path(), "-auto");
  EXPECT_NE(result.status, 0);
  ASSERT_FALSE(result.errors.empty());
  EXPECT_EQ(result.errors.rfind("gridport: ", 0), 0u);
  EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1);  // exactly one line
}

void CopyInto(const std::string& source, const std::string& target) {
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
}

const std::string kSample = GRIDPORT_TEST_DATA "/../../examples/sample.xls";
const std::string kPackage = GRIDPORT_TEST_DATA "/openxml/packages/sheetjs_default.xlsx";

// examples/sample.xls: sheets "Товары" (data), "Пусто" (empty), "Итоги" (B1 "Всего", B2 15).
const std::string kSampleFirst1251 =
    "\xD2\xEE\xE2\xE0\xF0;\xCA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xEE;\xD6\xE5\xED\xE0\r\n"
    "\xD7\xE0\xE9;12;149.5\r\n"
    "Coffee;3;0.25\r\n";
const std::string kSampleLast1251 = ";\xC2\xF1\xE5\xE3\xEE\r\n;15\r\n";

TEST(ProgramTest, AutomaticBatchConvertsRealWorkbooksAndDeletesTheSources) {
  test::TScratchFolder folder;
  std::filesystem::create_directories(folder / "in");
  std::filesystem::create_directories(folder / "out");
  CopyInto(kSample, folder / "in/Book.xls");
  CopyInto(kSample, folder / "in/UPPER.XLS");
  CopyInto(kPackage, folder / "in/Book.xlsx");  // the built-in batch leaves names with ".xlsx" alone
  test::WriteFile(folder / "AutoSettings.ini",
                  "[Options]\r\nConversionMode=PACKAGE\r\nConversionSheet=EVERY\r\nActionFile=REPLACE\r\n"
                  "DeletePrimaryFile=YES\r\nEncoding=WIN-1251\r\nPrimaryCatalog=" + folder / "in" +
                  "\r\nFinalCatalog=" + folder / "out" + "\r\n");
  const TResult result = RunProgram(folder.Path(), "AUTO");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(test::FolderNames(folder / "out"),
            (std::vector<std::string>{"Book(л.1).csv", "Book(л.2).csv", "UPPER(л.1).csv", "UPPER(л.2).csv"}));
  EXPECT_EQ(test::ReadFile(folder / "out/Book(л.1).csv"), kSampleFirst1251);
  EXPECT_EQ(test::ReadFile(folder / "out/Book(л.2).csv"), kSampleLast1251);
  EXPECT_EQ(test::ReadFile(folder / "out/UPPER(л.2).csv"), kSampleLast1251);
  EXPECT_EQ(test::FolderNames(folder / "in"), (std::vector<std::string>{"Book.xlsx"}));
}

TEST(ProgramTest, AutomaticSingleFileConvertsAPackageAndRenamesAroundAnExistingTarget) {
  test::TScratchFolder folder;
  CopyInto(kPackage, folder / "book.xlsx");
  test::WriteFile(folder / "report(л.1).csv", "kept\r\n");
  test::WriteFile(folder / "AutoSettings.ini",
                  "[Options]\r\nConversionMode=SINGLE\r\nConversionSheet=EVERY\r\nActionFile=RENAME\r\n"
                  "Encoding=utf-8\r\nPrimaryFyle=book.xlsx\r\nFinalFile=report\r\n");
  const TResult result = RunProgram(folder.Path(), "AUTO");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(test::ReadFile(folder / "report(л.1).csv"), "kept\r\n");
  EXPECT_EQ(test::ReadFile(folder / "report(л.1)(1).csv"),
            "\xEF\xBB\xBF"
            "name;value;flag;\r\n"
            "альфа;1.5;TRUE;3\r\n"
            "beta;\"quoted\";-2;FALSE;\r\n"
            ";;;\r\n"
            "after gap;1E-7;TRUE;\r\n");
  EXPECT_EQ(test::ReadFile(folder / "report(л.2).csv"), "\xEF\xBB\xBF" "x\r\n");
  EXPECT_TRUE(std::filesystem::exists(folder / "book.xlsx"));  // kept: deletion was not asked for
}

TEST(ProgramTest, AutomaticModeWritesDisplayedValuesWhenTheSettingsAskForThem) {
  test::TScratchFolder folder;
  CopyInto(GRIDPORT_TEST_DATA "/workbook/displayed.xlsx", folder / "book.xlsx");
  const std::string settings = "[Options]\r\nConversionMode=SINGLE\r\nConversionSheet=FIRST\r\n"
                               "ActionFile=REPLACE\r\nEncoding=utf-8\r\nPrimaryFyle=book.xlsx\r\n";
  test::WriteFile(folder / "AutoSettings.ini", settings + "CellValues=DISPLAYED\r\n");
  TResult result = RunProgram(folder.Path(), "AUTO");
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string displayed = test::ReadFile(folder / "book.csv");
  EXPECT_EQ(displayed.rfind("\xEF\xBB\xBF" "46369;13.12.2026\r\n46369.75;2026-12-13 18:00\r\n", 0), 0u) << displayed;
  EXPECT_NE(displayed.find("0.125;12.5%\r\n1234.5;1,234.50\r\n"), std::string::npos) << displayed;
  // Without the key, the raw values as before.
  test::WriteFile(folder / "AutoSettings.ini", settings);
  result = RunProgram(folder.Path(), "AUTO");
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string raw = test::ReadFile(folder / "book.csv");
  EXPECT_EQ(raw.rfind("\xEF\xBB\xBF" "46369;46369\r\n46369.75;46369.75\r\n", 0), 0u) << raw;
}

// Without AUTO the program starts the window, which needs a display; any
// argument but one workbook path prints the usage. Run without a display, so
// that no case can open a window.
TEST(ProgramTest, WithoutAutoOnlyTheWindowStarts) {
  test::TScratchFolder folder;
  test::WriteFile(folder / "book.xls", "workbook");
  test::WriteFile(folder / "notes.txt", "text");
  const std::string usage = "usage: gridport [WORKBOOK.xls|.xlsx|.xlsm] | gridport AUTO | gridport convert --help\n";
  const std::string no_display =
      "gridport: no display to open the window on; run \"gridport AUTO\" in a folder holding AutoSettings.ini to "
      "convert without one\n";
  const struct {
    const char* arguments;
    std::string errors;
  } cases[] = {
      {"", no_display},
      {"book.xls", no_display},  // a workbook is accepted: only the display is missing
      {"missing.xls", usage},
      {"notes.txt", usage},
      {"--frobnicate", usage},  // --help and --version belong to the command line
      {"book.xls book.xls", usage},
  };
  for (const auto& c : cases) {
    const TResult result = RunProgram(folder.Path(), c.arguments, "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_EQ(result.errors, c.errors) << c.arguments;
  }
}

// Under a display, "Open with" of any file of the Excel types (a template,
// an add-in) starts the window instead of ending with a usage line that a
// desktop shows nowhere. The window runs until it is stopped; a refusal
// would end at once with status 2.
TEST(ProgramTest, UnderADisplayAnyFileStartsTheWindow) {
  test::TScratchFolder folder;
  test::WriteFile(folder / "template.xlt", "template");
  const std::string command = "cd '" + folder.Path() +
                              "' && QT_QPA_PLATFORM=offscreen GRIDPORT_UPDATE_URL=http://127.0.0.1:9 LC_ALL=C "
                              "XDG_CONFIG_HOME='" + folder.Path() + "/config' timeout 3 '" GRIDPORT_PROGRAM
                              "' template.xlt 2>'" + folder.Path() + "/stderr.txt' >/dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 124) << test::ReadFile(folder / "stderr.txt");  // still running when stopped
}

}  // namespace
}  // namespace gridport

namespace gridport {
namespace {

// The converter without a window starts without Qt: the window and the
// libraries it needs are loaded only when the window starts.
TEST(ProgramTest, WithoutTheWindowNoQtLibraryIsLoaded) {
  test::TScratchFolder folder;
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" GRIDPORT_PROGRAM "' >'" + folder.Path() + "/libraries.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string libraries = test::ReadFile(folder / "libraries.txt");
  EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

// A program without its window module (copied away from it) says so and fails.
TEST(ProgramTest, TheWindowWithoutItsModuleFailsWithAMessage) {
  test::TScratchFolder folder;
  std::filesystem::copy_file(GRIDPORT_PROGRAM, folder / "gridport");
  const std::string command = "cd '" + folder.Path() + "' && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" +
                              folder.Path() + "/config' timeout 10 ./gridport 2>stderr.txt >/dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string here = std::filesystem::canonical(folder.Path()).string();
  EXPECT_EQ(test::ReadFile(folder / "stderr.txt").rfind("gridport: cannot start the window: no gridport-window.so in " + here + " or ", 0),
            0u)
      << test::ReadFile(folder / "stderr.txt");
}

}  // namespace
}  // namespace gridport
