/*
 * Tests the start-up steps: the automatic command-line argument, the version number taken from a
 * CurVer string, and FormCreate's choice of engine, open-dialog filter, warning and window height.
 * It also covers the warning dialog's write of ShowMessage and the version record kept across
 * runs. Each case builds fresh in-memory registries, sets only the values it needs, and reads back
 * both the returned choice and what was written.
 */
#include "app/startup.h"

#include <map>

#include <gtest/gtest.h>

#include "tests/memory_registry.h"

namespace gridport {
namespace {

using test::TMemoryRegistry;

// Reports the one prog id as registered only while excel is set, and returns cur_ver for any prog
// id, so each table row controls both answers FormCreate reads.
class TFakeClassRegistry : public TClassRegistry {
 public:
  bool excel = false;
  // Left empty, this models a registered engine with no CurVer value; the table then expects the
  // filter for any version.
  std::optional<std::string> cur_ver;
  bool IsRegistered(const std::string& prog_id) override { return excel && prog_id == "Excel.Application"; }
  std::optional<std::string> CurVer(const std::string&) override { return cur_ver; }
};

// The cases expect AUTO, in any letter case, starting at the first or second character: "/auto"
// and "xAUTOx" pass, while "xxAUTO" and "my-auto" fail.
TEST(StartupTest, AutoArgument) {
  for (const char* yes : {"AUTO", "auto", "AUTOMATIC", "Automatic", "/auto", "-auto", "xAUTOx"})
    EXPECT_TRUE(IsAutoArgument(yes)) << yes;
  for (const char* no : {"", "AUT", "my-auto", "xxAUTO", "/AUT"}) EXPECT_FALSE(IsAutoArgument(no)) << no;
}

// Expects the number after the last dot. A third part that is absent or not all digits gives 0, as
// with ".x1".
TEST(StartupTest, ExcelVersionOfCurVer) {
  EXPECT_EQ(ExcelVersionOfCurVer("Excel.Application.11"), 11);
  EXPECT_EQ(ExcelVersionOfCurVer("Excel.Application.16"), 16);
  EXPECT_EQ(ExcelVersionOfCurVer("Excel.Application.9"), 9);
  EXPECT_EQ(ExcelVersionOfCurVer("Excel.Application.x1"), 0);
  EXPECT_EQ(ExcelVersionOfCurVer("Excel.Application"), 0);
  EXPECT_EQ(ExcelVersionOfCurVer(""), 0);
}

// Only the row with CurVer 11, or the built-in engine run interactively, gets the older filter.
// Only the built-in engine run interactively shows the warning, unless ShowMessage holds exactly
// "No". An automatic run also takes the layout height.
TEST(StartupTest, FormCreateChoosesEngineFilterAndWarning) {
  const struct {
    bool excel;
    std::optional<std::string> cur_ver;
    std::optional<std::string> show_message;
    bool automatic;
    TEngineKind engine;
    const char* filter;
    bool warning;
    int height;
  } cases[] = {
      {false, {}, {}, false, ekBuiltIn, kFilterExcel97, true, kHeightSingle},
      {false, {}, "No", false, ekBuiltIn, kFilterExcel97, false, kHeightSingle},
      {false, {}, "no", false, ekBuiltIn, kFilterExcel97, true, kHeightSingle},  // compared exactly
      {false, {}, {}, true, ekBuiltIn, kFilterAnyExcel, false, kHeightLayout},
      {true, "Excel.Application.11", {}, false, ekExcel, kFilterExcel97, false, kHeightSingle},
      {true, "Excel.Application.16", {}, false, ekExcel, kFilterAnyExcel, false, kHeightSingle},
      {true, "Excel.Application.zz", {}, false, ekExcel, kFilterAnyExcel, false, kHeightSingle},
      {true, {}, {}, false, ekExcel, kFilterAnyExcel, false, kHeightSingle},
  };
  for (const auto& c : cases) {
    TForm_Main form;
    TFakeClassRegistry classes;
    classes.excel = c.excel;
    classes.cur_ver = c.cur_ver;
    TMemoryRegistry registry;
    // An unset optional leaves ShowMessage absent, as on a first run.
    if (c.show_message) registry.strings["ShowMessage"] = *c.show_message;
    const TEngineChoice choice = FormCreate(form, classes, registry, c.automatic);
    SCOPED_TRACE(c.cur_ver.value_or("no CurVer") + " " + c.show_message.value_or("no ShowMessage"));
    EXPECT_EQ(choice.engine, c.engine);
    EXPECT_EQ(choice.show_warning, c.warning);
    EXPECT_EQ(form.OpenDialog_Filter, c.filter);
    EXPECT_EQ(form.Height, c.height);
  }
}

// Ticking the box stores "No", which the FormCreate table shows suppresses the warning. A failing
// registry must not make the dialog throw.
TEST(StartupTest, WarningDialogRemembersTheTickedBox) {
  TMemoryRegistry registry;
  MessageDialogOK(registry, false);
  EXPECT_EQ(registry.written.size(), 0u);
  MessageDialogOK(registry, true);
  EXPECT_EQ(registry.strings["ShowMessage"], "No");
  registry.broken = true;
  EXPECT_NO_THROW(MessageDialogOK(registry, true));
}

TEST(StartupTest, RegistryRecordOnFirstRunUpgradeAndSameVersion) {
  const double now = 46000.25;
  {
    TMemoryRegistry registry;  // first run: no record
    // The result is empty on success and holds a message only when the registry fails.
    EXPECT_FALSE(KeepRegistryRecord(registry, now));
    EXPECT_EQ(registry.strings["Version"], "1.3.2");
    EXPECT_EQ(registry.strings["DaysChekUpdate"], "15");
    EXPECT_EQ(RawToDateTime(registry.raws["LastChekUpdate"]), now);
  }
  {
    TMemoryRegistry registry;
    // On an upgrade the stored days are kept as "30", and no check date is written.
    registry.strings = {{"Version", "1.3.1"}, {"DaysChekUpdate", "30"}};
    EXPECT_FALSE(KeepRegistryRecord(registry, now));
    EXPECT_EQ(registry.strings["Version"], "1.3.2");
    EXPECT_EQ(registry.strings["DaysChekUpdate"], "30");
    EXPECT_EQ(registry.raws.count("LastChekUpdate"), 0u);
  }
  {
    TMemoryRegistry registry;
    // An older record without days gets the default of 15.
    registry.strings = {{"Version", "1.2.0"}};
    EXPECT_FALSE(KeepRegistryRecord(registry, now));
    EXPECT_EQ(registry.strings["DaysChekUpdate"], "15");
  }
  {
    TMemoryRegistry registry;
    // A record already at this version gets no writes at all.
    registry.strings = {{"Version", "1.3.2"}};
    EXPECT_FALSE(KeepRegistryRecord(registry, now));
    EXPECT_EQ(registry.written.size(), 0u);
  }
  {
    TMemoryRegistry registry;
    registry.broken = true;
    const auto message = KeepRegistryRecord(registry, now);
    ASSERT_TRUE(message);
    // The message ends with the registry's own error text.
    EXPECT_EQ(*message, "Не удалось получить/прописать в реестре версию программы. Ошибка: Access denied");
  }
}

}  // namespace
}  // namespace gridport
