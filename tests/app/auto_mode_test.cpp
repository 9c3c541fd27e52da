/*
 * Tests the INI reader and the automatic mode, which reads AutoSettings.ini from a working folder
 * into the main form's controls and, through RunAutomaticMode, also converts with a real or a fake
 * engine. AutoFixture writes the settings file under an [Options] header and then calls
 * ApplyAutoSettings on the fixture's form. Table-driven tests reset the form before each case. A
 * case then checks either the completed flag together with the controls it set, or the failure
 * reason it gave.
 */
#include "app/auto_mode.h"

#include <gtest/gtest.h>

#include "app/builtin_engine.h"
#include "app/ini_file.h"
#include "app/paths.h"
#include "fakes.h"

namespace gridport {
namespace {

TEST(IniFileTest, SectionsAndKeysIgnoreCaseValuesAreTrimmed) {
  // The text starts with a preamble and a comment line, and it holds key in two sections and twice
  // in Options. The assertions below show that section and key names match regardless of letter
  // case, blanks around keys and values are trimmed, and surrounding quotes are stripped.
  const TIniFile ini(
      "\xEF\xBB\xBF; comment\r\n[Other]\r\nkey=other\r\n[options]\r\n  KEY =  Value with blanks  \r\n"
      "quoted=\"a b\"\r\nempty=\r\nkey=second\r\n");
  // Read through a copy, so the copy must carry the parsed sections. Of the two key entries in
  // Options the first wins, and the key in [Other] is never reached.
  EXPECT_EQ(TIniFile(ini).ReadString("Options", "key"), "Value with blanks");
  EXPECT_EQ(ini.ReadString("OPTIONS", "Quoted"), "a b");
  EXPECT_EQ(ini.ReadString("Options", "empty"), "");
  EXPECT_EQ(ini.ReadString("Options", "missing"), "");
  EXPECT_EQ(ini.ReadString("Missing", "key"), "");
  // A 3000-character value comes back as 2047 characters, so a long value is cut rather than
  // rejected.
  EXPECT_EQ(TIniFile("[Options]\nk=" + std::string(3000, 'x')).ReadString("Options", "k").size(), 2047u);
}

// AutoSettings.ini in a scratch working folder, applied to a fresh form.
struct AutoFixture : ::testing::Test {
  // A new scratch folder per test serves as the working folder that holds AutoSettings.ini and the
  // source files.
  test::TScratchFolder here;
  TForm_Main form;

  // The header ends in CRLF, but each case's own lines must end with a newline themselves, or the
  // last key would run into nothing. Only the settings file is rewritten; the form keeps whatever
  // earlier calls set.
  TAutoOutcome Apply(const std::string& options) {
    test::WriteFile(here / "AutoSettings.ini", "[Options]\r\n" + options);
    return ApplyAutoSettings(form, here.Path());
  }
};

TEST_F(AutoFixture, SettingsTable) {
  test::WriteFile(here / "a.xls", "x");
  // The four keys a single-file run needs, with PrimaryFyle spelled as the reader expects it; the
  // a.xls written above must exist.
  const std::string base = "ConversionMode=SINGLE\nConversionSheet=FIRST\nActionFile=REPLACE\nPrimaryFyle=a.xls\n";
  // applies is the expected completed flag; mode, sheets, action and encoding are the control
  // indexes expected when it applies.
  const struct {
    std::string options;
    bool applies;
    int mode, sheets, action, encoding;
    bool remove;
  } cases[] = {
      {base, true, 0, 1, 1, 0, false},
      {base + "Encoding=utf-8\nDeletePrimaryFile=yes\n", true, 0, 1, 1, 1, true},
      {base + "Encoding=Win-1251\nDeletePrimaryFile=no\n", true, 0, 1, 1, 0, false},
      {base + "Encoding=KOI8-R\n", false, 0, 0, 0, 0, false},
      {"ConversionMode=SOMETHING\nConversionSheet=EVERY\nActionFile=rename\nPrimaryFyle=a.xls\n", true, 0, 0, 0, 0, false},
      {"ConversionMode=single\nConversionSheet=other\nActionFile=other\nPrimaryFyle=a.xls\n", true, 0, 0, 0, 0, false},
      {"ConversionSheet=FIRST\nActionFile=REPLACE\nPrimaryFyle=a.xls\n", false, 0, 0, 0, 0, false},
      {"ConversionMode=SINGLE\nActionFile=REPLACE\nPrimaryFyle=a.xls\n", false, 0, 0, 0, 0, false},
      {"ConversionMode=SINGLE\nConversionSheet=FIRST\nPrimaryFyle=a.xls\n", false, 0, 0, 0, 0, false},
      {"ConversionMode=SINGLE\nConversionSheet=FIRST\nActionFile=REPLACE\nPrimaryFile=a.xls\n", false, 0, 0, 0, 0, false},
      {"ConversionMode=SINGLE\nConversionSheet=FIRST\nActionFile=REPLACE\nPrimaryFyle=b.xls\n", false, 0, 0, 0, 0, false},
  };
  // Reading the cases: without Encoding the combo box stays 0, utf-8 selects 1 and Win-1251
  // selects 0, and KOI8-R fails. The values shown other than FIRST and REPLACE leave sheets and
  // action at 0 and still apply. Dropping any one of the four keys, spelling it PrimaryFile, or
  // naming a missing b.xls fails.
  for (const auto& c : cases) {
    // A fresh form per case, so controls set by the previous case cannot make this one pass.
    form = TForm_Main();
    const TAutoOutcome outcome = Apply(c.options);
    SCOPED_TRACE(c.options);
    // ASSERT stops at the first case whose completed flag is wrong and prints its reason.
    ASSERT_EQ(outcome.completed, c.applies) << outcome.reason;
    if (!c.applies) {
      // A refused case must always say why; its controls are not checked.
      EXPECT_FALSE(outcome.reason.empty());
      continue;
    }
    // Every applied case turns the convert-options check box on.
    EXPECT_TRUE(form.CheckBoxConvertOptions);
    EXPECT_EQ(form.RGroup_ConvertMode, c.mode);
    EXPECT_EQ(form.RadioGroupConvertMode, c.sheets);
    EXPECT_EQ(form.RadioGroupActionWithFile, c.action);
    EXPECT_EQ(form.ComboBox_FileEncoding, c.encoding);
    EXPECT_EQ(form.ChBox_DeletePrimaryFile, c.remove);
  }
}

// CellValues is optional and defaults to raw. RAW and DISPLAYED match regardless of letter case,
// in single-file and batch mode alike; any other value fails the whole run.
TEST_F(AutoFixture, CellValuesKey) {
  test::WriteFile(here / "a.xls", "x");
  std::filesystem::create_directory(here / "in");
  const std::string single = "ConversionMode=SINGLE\nConversionSheet=FIRST\nActionFile=REPLACE\nPrimaryFyle=a.xls\n";
  // The batch case's PrimaryCatalog names the in folder created above.
  const std::string batch = "ConversionMode=PACKAGE\nConversionSheet=EVERY\nActionFile=RENAME\nPrimaryCatalog=" +
                            here / "in" + "\n";
  const struct {
    std::string options;
    bool applies;
    TNumberValues values;
  } cases[] = {
      {single, true, cvRaw},
      {single + "CellValues=RAW\n", true, cvRaw},
      {single + "CellValues=DISPLAYED\n", true, cvDisplayed},
      {single + "CellValues=displayed\n", true, cvDisplayed},
      {batch + "CellValues=Displayed\n", true, cvDisplayed},
      {single + "CellValues=FORMATTED\n", false, cvRaw},
  };
  for (const auto& c : cases) {
    form = TForm_Main();
    const TAutoOutcome outcome = Apply(c.options);
    SCOPED_TRACE(c.options);
    ASSERT_EQ(outcome.completed, c.applies) << outcome.reason;
    // Checked on failures too: a rejected CellValues leaves cvRaw in the outcome.
    EXPECT_EQ(outcome.cell_values, c.values);
    if (!c.applies) {
      // The reason quotes the value exactly as it was written.
      EXPECT_EQ(outcome.reason, "AutoSettings.ini: CellValues \"FORMATTED\" is neither RAW nor DISPLAYED");
    }
  }
}

// The source is looked up in PrimaryCatalog, with or without a trailing slash. The target defaults
// to the source folder and the source's stem plus .csv. FinalFile report gains .csv, while
// report.CSV and mycsv are kept as given. FinalCatalog replaces the folder, again with or without
// a trailing slash.
TEST_F(AutoFixture, SingleFilePathsAndTargetNames) {
  std::filesystem::create_directory(here / "in");
  test::WriteFile(here / "in/Book.XLS", "x");
  const std::string head = "ConversionMode=SINGLE\nConversionSheet=FIRST\nActionFile=REPLACE\nPrimaryFyle=Book.XLS\n";
  const std::string in = here / "in";
  const struct {
    std::string options;
    std::string target;
  } cases[] = {
      {"PrimaryCatalog=" + in, in + "/Book.csv"},
      {"PrimaryCatalog=" + in + "/", in + "/Book.csv"},
      {"PrimaryCatalog=" + in + "\nFinalFile=report", in + "/report.csv"},
      {"PrimaryCatalog=" + in + "\nFinalFile=report.CSV", in + "/report.CSV"},
      {"PrimaryCatalog=" + in + "\nFinalFile=mycsv", in + "/mycsv"},
      {"PrimaryCatalog=" + in + "\nFinalCatalog=/elsewhere/", "/elsewhere/Book.csv"},
      {"PrimaryCatalog=" + in + "\nFinalCatalog=/elsewhere\nFinalFile=r.csv", "/elsewhere/r.csv"},
  };
  for (const auto& c : cases) {
    form = TForm_Main();
    // Each case supplies only its extra keys; the head already holds the four required ones.
    const TAutoOutcome outcome = Apply(head + c.options + "\n");
    ASSERT_TRUE(outcome.completed) << outcome.reason;
    // The source path is joined as folder/name, and the name keeps its letter case.
    EXPECT_EQ(form.OpenDialog_FileName, in + "/Book.XLS");
    EXPECT_EQ(form.Edit_PrimaryFile, in + "/Book.XLS");
    EXPECT_EQ(form.Edit_FinalFile, c.target) << c.options;
    // The save dialog always receives the same path as the final-file edit.
    EXPECT_EQ(form.SaveDialog_FileName, c.target);
  }
  // Without PrimaryCatalog the source is in the working folder.
  test::WriteFile(here / "Book.XLS", "x");
  // The form still holds the last table case's values, so these checks pass only if this run
  // overwrites the two fields.
  ASSERT_TRUE(Apply(head).completed);
  EXPECT_EQ(form.OpenDialog_FileName, here / "Book.XLS");
  EXPECT_EQ(form.Edit_FinalFile, here / "Book.csv");
}

// In PACKAGE mode both edits take folders. With no PrimaryCatalog, or one that does not exist, the
// source is the working folder with a trailing slash. An existing catalog loses its trailing
// slash, and the target follows the source. A FinalCatalog that does not exist falls back to the
// working folder, not to the source folder.
TEST_F(AutoFixture, BatchFolders) {
  std::filesystem::create_directory(here / "in");
  const std::string head = "ConversionMode=PACKAGE\nConversionSheet=EVERY\nActionFile=RENAME\n";
  const std::string in = here / "in";
  const std::string d = here.Path() + "/";
  const struct {
    std::string options;
    std::string source;
    std::string target;
  } cases[] = {
      {"", d, d},
      {"PrimaryCatalog=" + in + "/", in, in},
      {"PrimaryCatalog=" + in + "\nFinalCatalog=" + in + "/missing", in, d},
      {"PrimaryCatalog=" + here / "missing", d, d},
  };
  for (const auto& c : cases) {
    form = TForm_Main();
    ASSERT_TRUE(Apply(head + c.options + "\n").completed);
    // Index 1 is the batch mode that PACKAGE selects.
    EXPECT_EQ(form.RGroup_ConvertMode, 1);
    EXPECT_EQ(form.Edit_PrimaryFile, c.source) << c.options;
    EXPECT_EQ(form.Edit_FinalFile, c.target) << c.options;
  }
}

// With no settings file the run does not complete, and the reason names the file.
TEST_F(AutoFixture, MissingSettingsFileIsAFailure) {
  const TAutoOutcome outcome = ApplyAutoSettings(form, here.Path());
  EXPECT_FALSE(outcome.completed);
  EXPECT_NE(outcome.reason.find("AutoSettings.ini"), std::string::npos);
}

// PasswordFile= names a file (relative to the working folder) whose first
// line opens an encrypted workbook; the settings file holds no password.
TEST_F(AutoFixture, PasswordFileOpensAnEncryptedWorkbook) {
  std::filesystem::copy_file(GRIDPORT_TEST_DATA "/openxml/encrypted/agile_aes256_sha512.xlsx", here / "agile.xlsx");
  std::filesystem::copy_file(GRIDPORT_TEST_DATA "/openxml/encrypted/plain.xlsx", here / "plain.xlsx");
  std::filesystem::create_directory(here / "keys");
  // pw.txt ends in CRLF and must still give pw. wrong.txt holds the same letters in a different
  // case, and empty.txt has an empty first line.
  test::WriteFile(here / "keys/pw.txt", "pw\r\n");
  test::WriteFile(here / "keys/wrong.txt", "PW\n");
  test::WriteFile(here / "keys/empty.txt", "\n");
  const std::string head = "ConversionMode=SINGLE\nConversionSheet=FIRST\nActionFile=REPLACE\nEncoding=UTF-8\n";
  // The real built-in engine, so the encrypted workbook is really opened and decrypted.
  TBuiltInEngine engine;
  test::TRecordingHost host;
  // Every run rewrites the settings file with the shared head plus the case's keys, then runs the
  // whole automatic mode.
  auto run = [&](const std::string& options) {
    form = TForm_Main();
    test::WriteFile(here / "AutoSettings.ini", "[Options]\r\n" + head + options);
    return RunAutomaticMode(form, host, engine, here.Path());
  };
  // The unencrypted copy's CSV is the reference that each decrypted conversion must match byte for
  // byte.
  TAutoOutcome outcome = run("PrimaryFyle=plain.xlsx\n");
  ASSERT_TRUE(outcome.completed) << outcome.reason;
  const std::string plain = test::ReadFile(here / "plain.csv");
  ASSERT_NE(plain.find("Алиса"), std::string::npos);

  // A relative PasswordFile is read from the working folder and an absolute one as given. An empty
  // value means no password at all, so the engine's own message comes through. Reasons for an
  // unreadable or empty file quote the value as written.
  const struct {
    std::string password_file;
    bool completed;
    std::string reason;
  } cases[] = {
      {"keys/pw.txt", true, ""},
      {here / "keys/pw.txt", true, ""},
      {"", false, "File is encrypted. Password required. (Agile encryption, AES-256, SHA-512)"},
      {"keys/wrong.txt", false, "Invalid password (Agile encryption, AES-256, SHA-512)"},
      {"keys/missing.txt", false, "AutoSettings.ini: PasswordFile \"keys/missing.txt\" cannot be read"},
      {"keys/empty.txt", false, "AutoSettings.ini: the first line of PasswordFile \"keys/empty.txt\" is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password_file);
    // Removing the last case's output ensures a completed case is judged by a freshly written
    // agile.csv.
    std::filesystem::remove(here / "agile.csv");
    outcome = run("PrimaryFyle=agile.xlsx\nPasswordFile=" + c.password_file + "\n");
    EXPECT_EQ(outcome.completed, c.completed) << outcome.reason;
    if (c.completed)
      EXPECT_EQ(test::ReadFile(here / "agile.csv"), plain);
    else
      EXPECT_EQ(outcome.reason, c.reason);
  }
}

// A batch over the working folder takes a.xls and b.XLS regardless of the extension's letter case;
// the fake engine's workbooks are keyed by full path.
TEST_F(AutoFixture, RunConvertsTheBatchOfTheWorkingFolder) {
  test::WriteFile(here / "a.xls", "x");
  test::WriteFile(here / "b.XLS", "x");
  test::TFakeEngine engine;
  // a.xls gets one sheet with the text a at the first cell; b.XLS gets two sheets, holding b and
  // c.
  engine.workbooks[here / "a.xls"] = {{{{0, 0}, "a"}}};
  engine.workbooks[here / "b.XLS"] = {{{{0, 0}, "b"}}, {{{0, 0}, "c"}}};
  test::WriteFile(here / "AutoSettings.ini", "[Options]\nConversionMode=PACKAGE\nConversionSheet=EVERY\nActionFile=RENAME\n");
  test::TRecordingHost host;
  const TAutoOutcome outcome = RunAutomaticMode(form, host, engine, here.Path());
  EXPECT_TRUE(outcome.completed) << outcome.reason;
  EXPECT_EQ(test::ReadFile(here / "a.csv"), "a\r\n");
  // b has two sheets, so its files carry the sheet number; a has one and its file has none. The
  // check covers b's second sheet.
  EXPECT_EQ(test::ReadFile(here / "b(л.2).csv"), "c\r\n");
  EXPECT_EQ(test::ReadFile(here / "a.xls"), "x");  // nothing deleted
  // The automatic mode never talks to the user: the host gets no messages and no sheet-mode
  // questions.
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.sheet_mode_questions, 0);

  // A failing conversion is reported, not swallowed.
  engine.fail_open = here / "a.xls";
  const TAutoOutcome failed = RunAutomaticMode(form, host, engine, here.Path());
  EXPECT_FALSE(failed.completed);
  // The failure reason is the engine's text with the full path, not a generic message.
  EXPECT_EQ(failed.reason, "Cannot open " + here / "a.xls");
}

}  // namespace
}  // namespace gridport
