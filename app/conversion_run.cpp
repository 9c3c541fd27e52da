#include "app/conversion_run.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/paths.h"
#include "text/letter_case.h"
#include "text/utf8.h"
#include "app/sheet_export.h"

namespace gridport {

namespace {

constexpr const char* kDone = "Готово!";
constexpr const char* kCounting = "Подсчет количества используемых листов";
constexpr const char* kMoreThanOne = "В документе больше одного используемого листа!";
constexpr const char* kConvertEvery =
    "Конвертация файла. Режим конвертации каждого используемого лист в отдельный файл";
constexpr const char* kConvertFirst = "Конвертация файла. Режим конвертации первого испольуемого листа";
constexpr const char* kConvert = "Конвертация файла";
constexpr const char* kDeleting = "Удаление исходного файла";
constexpr const char* kDeleteFailed = "Не удалось удалить исходный файл!";
constexpr const char* kNoSheetWithData = "The workbook has no sheet with data";
constexpr const char* kNoSheetsStatus = "Нет листов с данными";

// Per workbook: significant sheets counted up to 2, and the first of them.
struct TSheetCount {
  uint32_t count = 0;
  uint32_t first = 0;  // 1-based; 0 when none was found
};

// The counting pass; `prefix` is empty for a single file, N + ". " in a batch.
TSheetCount CountSignificantSheets(TRunContext& context, const std::string& prefix) {
  TSheetCount result;
  context.Status(prefix + kCounting);
  const uint32_t sheets = context.engine.SheetCount();
  for (uint32_t n = 1; n <= sheets; ++n) {
    context.Status(prefix + kCounting + ": " + std::to_string(n));
    if (context.engine.IsSheetSignificant(n)) {
      ++result.count;
      if (result.first == 0) result.first = n;
    }
    if (result.count == 2) {
      context.Status(prefix + kMoreThanOne);
      break;
    }
  }
  return result;
}

// The rectangle as "A1:C3".
std::string RectangleText(TSheetSize size) {
  std::string letters;
  for (uint32_t n = size.cols; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return "A1:" + letters + std::to_string(size.rows);
}

// Fails before anything is written when `sheet`, whose used area is computed,
// would give a CSV over the output limit. A rectangle runs from A1 to the
// last used cell, so one stray cell far out makes a file of separators alone
// that can fill a disk; its smallest size is a separator between neighbouring
// fields and a line end per row.
void CheckOutputLimit(TRunContext& context, uint32_t sheet) {
  const uint64_t limit = context.options.max_output;
  if (limit == 0) return;
  const TSheetSize size = context.engine.ExportSize(sheet);
  if (size.rows == 0 || size.cols == 0) return;
  uint64_t separators = 0;
  uint64_t smallest = 0;
  const bool overflow = __builtin_mul_overflow(uint64_t{size.rows}, uint64_t{size.cols} - 1, &separators) ||
                        __builtin_add_overflow(separators, uint64_t{size.rows} * 2, &smallest);
  if (!overflow && smallest <= limit) return;
  std::string name;
  try {
    name = " \"" + Utf16ToUtf8(context.engine.SheetName(sheet)) + "\"";
  } catch (const std::exception&) {
    // An engine that cannot name its sheets: the number says which.
  }
  throw std::runtime_error("Sheet " + std::to_string(sheet) + name + " spans " + RectangleText(size) +
                           ": its CSV would take at least " + (overflow ? std::string("2^64") : std::to_string(smallest)) +
                           " bytes, over the limit of " + std::to_string(limit) + " bytes; nothing was written");
}

// What would stop an every-sheet conversion midway is found before its first
// sheet is written: a sheet over the output limit, or a target that exists
// when existing files must not be touched.
void CheckEverySheetBeforehand(TRunContext& context, uint32_t first, const std::string& base) {
  const TRunOptions& options = context.options;
  const bool fail_on_exists = options.collision == crFail && !options.to_standard_output;
  if (options.max_output == 0 && !fail_on_exists) return;
  uint32_t k = 0;
  const uint32_t sheets = context.engine.SheetCount();
  for (uint32_t n = first; n <= sheets; ++n) {
    if (!context.engine.IsSheetSignificant(n)) continue;
    ++k;
    CheckOutputLimit(context, n);
    if (fail_on_exists) SettleCollision(context, EverySheetName(base, k));  // raises when it exists
  }
}

// Every significant sheet from the first on, numbered (л.1), (л.2), ... over
// the significant sheets only.
void ConvertEverySheet(TRunContext& context, const std::string& prefix, uint32_t first,
                       const std::string& base) {
  CheckEverySheetBeforehand(context, first, base);
  uint32_t k = 0;
  const uint32_t sheets = context.engine.SheetCount();
  for (uint32_t n = first; n <= sheets; ++n) {
    context.Status(prefix + kConvertEvery);
    if (context.engine.IsSheetSignificant(n)) {
      ++k;
      ExportSheet(context, n, EverySheetName(base, k));
    }
  }
}

// Deletes the source after its conversion; a failure is only a status text.
void DeleteSource(TRunContext& context, const std::string& path) {
  context.Status(kDeleting);
  std::error_code error;
  const bool removed = std::filesystem::remove(path, error);
  context.Status(removed && !error ? "" : kDeleteFailed);
}

// Every sheet or the first one, for a workbook with two or more significant
// sheets: as the options say, or as the user answers the question.
bool ConvertsEverySheet(TRunContext& context) {
  switch (context.options.sheet_mode) {
    case smEverySheet:
      return true;
    case smFirstSheet:
      return false;
    case smAsk:
      break;
  }
  return context.host.AskSheetMode() == 1;
}

// Sheet names compared as the workbook model compares them, letter case aside.
bool SameSheetName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && UpperCaseWide(a) == UpperCaseWide(b);
}

// The sheet chosen beforehand by number or name; raises when the workbook has
// no such sheet.
uint32_t ChosenSheet(TRunContext& context) {
  const TRunOptions& options = context.options;
  const uint32_t sheets = context.engine.SheetCount();
  if (options.sheet_number != 0) {
    if (options.sheet_number > sheets)
      throw std::runtime_error("The workbook has no sheet " + std::to_string(options.sheet_number) + " (it has " +
                               std::to_string(sheets) + ")");
    return options.sheet_number;
  }
  const std::u16string wanted = Utf8ToUtf16(options.sheet_name);
  for (uint32_t n = 1; n <= sheets; ++n)
    if (SameSheetName(context.engine.SheetName(n), wanted)) return n;
  throw std::runtime_error("The workbook has no sheet named \"" + options.sheet_name + "\"");
}

// The significant sheets of the open workbook, as the sheet mode says.
void ConvertSignificantSheets(TRunContext& context) {
  const TSheetCount sheets = CountSignificantSheets(context, "");
  // Nothing to export: said in words instead of asking for a sheet that
  // does not exist.
  if (sheets.count == 0) throw std::runtime_error(kNoSheetWithData);
  const std::string& target = context.options.target;
  if (sheets.count < 2) {
    CheckOutputLimit(context, sheets.first);
    context.Status(kConvert);
    ExportSheet(context, sheets.first, target);
  } else if (ConvertsEverySheet(context)) {
    ConvertEverySheet(context, "", sheets.first, CsvBaseName(target));
  } else {
    CheckOutputLimit(context, sheets.first);
    context.Status(kConvertFirst);
    ExportSheet(context, sheets.first, target);
  }
}

void RunSingleFile(TRunContext& context) {
  const TRunOptions& options = context.options;
  TEngine& engine = context.engine;
  const std::string& source = options.source;
  context.Status("Открытие файла " + options.source_shown);
  bool completed = false;
  std::exception_ptr failure;
  try {
    engine.UsePassword(options.password, &context.host);
    engine.BeginRun(rkSingle);
    engine.OpenWorkbook(source);
    if (options.sheet_number != 0 || !options.sheet_name.empty()) {
      const uint32_t sheet = ChosenSheet(context);
      context.Status(kConvert);
      engine.IsSheetSignificant(sheet);  // computes the used area the export's rectangle comes from
      CheckOutputLimit(context, sheet);
      ExportSheet(context, sheet, options.target);
    } else {
      ConvertSignificantSheets(context);
    }
    completed = true;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    engine.CloseWorkbook(rkSingle, context);
    engine.EndRun(rkSingle, context);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (options.delete_source && completed && !failure)
    DeleteSource(context, source);
  else
    context.Status("");
  if (options.report_done) context.host.Message(kDone);
  if (failure) std::rethrow_exception(failure);
}

void RunBatch(TRunContext& context) {
  const TRunOptions& options = context.options;
  TEngine& engine = context.engine;
  const std::string& folder = options.source;
  const std::vector<std::string> names = ListBatchWorkbooks(folder);
  if (names.empty()) return;  // nothing matches: no status, no message
  std::exception_ptr failure;
  try {
    engine.UsePassword(options.password, &context.host);
    engine.BeginRun(rkBatch);
    for (const std::string& name : names) {
      if (engine.SkipsBatchEntry(name)) continue;
      const std::string source = JoinPath(folder, name);
      const std::string prefix = name + ". ";
      context.Status("Открытие файла " + name);
      engine.OpenWorkbook(source);
      const TSheetCount sheets = CountSignificantSheets(context, prefix);
      if (sheets.count == 0) {
        // One workbook without data (a macro-only .xlsm, an empty template)
        // does not stop the batch; it is left in place.
        engine.CloseWorkbook(rkBatch, context);
        context.Status(prefix + kNoSheetsStatus);
        continue;
      }
      const bool every = sheets.count == 2 && ConvertsEverySheet(context);
      const std::string base = CutInLastComponent(JoinPath(options.target, name), ".xls");
      if (every) {
        ConvertEverySheet(context, prefix, sheets.first, base);
      } else {
        context.Status(prefix + (sheets.count == 2 ? kConvertFirst : kConvert));
        ExportSheet(context, sheets.first, base + ".csv");
      }
      engine.CloseWorkbook(rkBatch, context);
      if (options.delete_source)
        DeleteSource(context, source);
      else
        context.Status("");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    engine.EndRun(rkBatch, context);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  context.Status("");
  if (options.report_done) context.host.Message(kDone);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void RunConversion(TRunContext& context) {
  context.engine.SetCellValues(context.options.cell_values);
  if (context.options.batch)
    RunBatch(context);
  else
    RunSingleFile(context);
}

void Button_StartClick(TRunContext& context) {
  try {
    RunConversion(context);
  } catch (const std::exception& error) {
    context.host.ReportError(error.what());
  }
}

}  // namespace gridport
