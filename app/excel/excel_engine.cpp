/*
 * Drives Excel through late-bound calls. Each run creates the application object, and each read
 * walks down from it through WorkBooks(1).WorkSheets(n) into a TChain, whose values keep the
 * intermediate objects referenced until the chain goes out of scope. Results are checked for kind
 * and range before they become sizes or texts. Closing depends on the run kind: a batch closes
 * each workbook and quits at the end, while a single-file run quits when its workbook closes.
 */
#include "app/excel/excel_engine.h"

#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "app/builtin_engine.h"
#include "app/paths.h"
#include "app/run_context.h"

namespace gridport {

namespace {

constexpr const char* kClosing = "Закрываем исходый файл";

// The largest grid Excel has (2007 and later); earlier versions have smaller
// ones, so every used range Excel reports fits inside it.
constexpr int64_t kExcelMaxRows = 1048576;
constexpr int64_t kExcelMaxColumns = 16384;
// The run counts sheets in 16 bits; Excel's own limit is memory.
constexpr int64_t kMaxSheets = 65535;

const std::span<const TAutoValue> kNoArgs;

// Reads member `name` of `from` into `into` and returns the object it holds.
TAutoObject& ObjectMember(TAutoObject& from, std::string_view name, std::span<const TAutoValue> args,
                          TAutoValue& into) {
  // The object stays referenced by `into`, so the returned reference is valid only as long as the
  // caller keeps that value.
  from.Get(name, args, into);
  if (into.kind != akObject || into.object == nullptr)
    throw EAutomationError("Excel returned no object for " + std::string(name));
  return *into.object;
}

int64_t IntegerOf(const TAutoValue& value, std::string_view what) {
  if (value.kind != akInteger) throw EAutomationError("Excel returned no integer for " + std::string(what));
  return value.number;
}

// A text result: a string, or nothing at all for an empty one.
std::u16string_view TextOf(const TAutoValue& value, std::string_view what) {
  // An empty value counts as empty text, not as a failure.
  if (value.kind == akEmpty) return {};
  if (value.kind != akString) throw EAutomationError("Excel returned no text for " + std::string(what));
  return value.text;
}

// A 1-based position as the 32-bit integer argument the calls take.
TAutoValue Index(uint32_t position) {
  // A position such as 2147483648 does not fit the 32-bit automation integer, so it fails here
  // instead of turning negative.
  if (position > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    throw EAutomationError("Position " + std::to_string(position) + " is beyond Excel's range");
  return TAutoValue::Integer(static_cast<int32_t>(position));
}

}  // namespace

TExcelEngine::~TExcelEngine() = default;

TAutoObject& TExcelEngine::App() {
  if (app_ == nullptr) throw EAutomationError("Excel is not running");
  return *app_;
}

TAutoObject& TExcelEngine::WorkSheet(uint32_t sheet, TChain& chain) {
  // Workbook 1 is the one OpenWorkbook opened, because a batch closes all workbooks before it
  // opens the next.
  const TAutoValue book[] = {TAutoValue::Integer(1)};
  TAutoObject& workbook = ObjectMember(App(), "WorkBooks", book, chain.workbook);
  const TAutoValue number[] = {Index(sheet)};
  return ObjectMember(workbook, "WorkSheets", number, chain.sheet);
}

void TExcelEngine::BeginRun(TRunKind) {
  // Releases any application object left from an earlier run before the next one is created.
  app_.reset();
  app_ = automation_.CreateObject(kExcelProgId);
  if (app_ == nullptr) throw EAutomationError(std::string("No object was created for ") + kExcelProgId);
  const TAutoValue hidden[] = {TAutoValue::Boolean(false)};
  app_->Set("Visible", hidden);
  app_->Set("DisplayAlerts", hidden);
}

void TExcelEngine::OpenWorkbook(const std::string& path) {
  TAutoValue workbooks;
  TAutoValue result;
  const TAutoValue file[] = {TAutoValue::String(PathToUtf16(path))};
  ObjectMember(App(), "WorkBooks", kNoArgs, workbooks).Call("Open", file, result);
}

uint32_t TExcelEngine::SheetCount() {
  TAutoValue sheets;
  TAutoValue count;
  ObjectMember(App(), "Sheets", kNoArgs, sheets).Get("Count", kNoArgs, count);
  const int64_t value = IntegerOf(count, "Sheets.Count");
  // Counts beyond kMaxSheets are refused rather than cut down to the run's 16-bit sheet numbering.
  if (value < 0 || value > kMaxSheets)
    throw EAutomationError("Excel reports " + std::to_string(value) + " sheets; the converter handles up to " +
                           std::to_string(kMaxSheets));
  return static_cast<uint32_t>(value);
}

bool TExcelEngine::IsSheetSignificant(uint32_t sheet) {
  {
    TChain chain;
    TAutoObject& range = ObjectMember(WorkSheet(sheet, chain), "UsedRange", kNoArgs, chain.range);
    ObjectMember(range, "Cells", kNoArgs, chain.part).Get("Count", kNoArgs, chain.result);
    // Two or more used cells make the sheet significant without any text being read. A count of 1
    // (or 0) falls through to the text check.
    if (IntegerOf(chain.result, "UsedRange.Cells.Count") >= 2) return true;
  }
  TChain chain;
  TAutoObject& range = ObjectMember(WorkSheet(sheet, chain), "UsedRange", kNoArgs, chain.range);
  range.Get("Text", kNoArgs, chain.result);
  return !TextOf(chain.result, "UsedRange.Text").empty();
}

TSheetSize TExcelEngine::ExportSize(uint32_t sheet) {
  TAutoValue used;
  TAutoObject* held = nullptr;
  {
    TChain chain;
    held = &ObjectMember(WorkSheet(sheet, chain), "UsedRange", kNoArgs, used);
  }  // the workbook and the sheet are released; the used range alone is held
  TAutoObject& range = *held;
  TAutoValue part;
  TAutoValue value;
  ObjectMember(range, "Rows", kNoArgs, part).Get("Count", kNoArgs, value);
  const int64_t row_count = IntegerOf(value, "UsedRange.Rows.Count");
  range.Get("Row", kNoArgs, value);
  const int64_t first_row = IntegerOf(value, "UsedRange.Row");
  ObjectMember(range, "Columns", kNoArgs, part).Get("Count", kNoArgs, value);
  const int64_t col_count = IntegerOf(value, "UsedRange.Columns.Count");
  range.Get("Column", kNoArgs, value);
  const int64_t first_col = IntegerOf(value, "UsedRange.Column");
  // For example, a used range B3:D10 gives Rows.Count 8 and Row 3, so rows = 8 + 3 - 1 = 10.
  // Columns.Count 3 and Column 2 give cols = 4, so the export starts at A1.
  const int64_t rows = row_count + first_row - 1;
  const int64_t cols = col_count + first_col - 1;
  // Past this check, rows and cols lie between 0 and Excel's grid limits, so the casts to uint32_t
  // keep their values.
  if (row_count < 0 || first_row < 1 || rows > kExcelMaxRows || col_count < 0 || first_col < 1 ||
      cols > kExcelMaxColumns)
    throw EAutomationError("The used range of sheet " + std::to_string(sheet) +
                           " is not a range of Excel's grid: Rows.Count " + std::to_string(row_count) + ", Row " +
                           std::to_string(first_row) + ", Columns.Count " + std::to_string(col_count) +
                           ", Column " + std::to_string(first_col));
  return {static_cast<uint32_t>(rows), static_cast<uint32_t>(cols)};
}

void TExcelEngine::CellText(uint32_t sheet, uint32_t row, uint32_t col, std::u16string& text) {
  TChain chain;
  const TAutoValue position[] = {Index(row), Index(col)};
  // The text lands in the member text_ so that its string storage is reused, and it is then copied
  // into the caller's buffer.
  ObjectMember(WorkSheet(sheet, chain), "Cells", position, chain.part).Get("Text", kNoArgs, text_);
  text.assign(TextOf(text_, "Cells.Text"));
}

void TExcelEngine::CloseWorkbook(TRunKind kind, TRunContext& context) {
  // Excel quits here with the workbook still open. EndRun then finds app_ already empty.
  if (kind == rkSingle) {
    Finish(context, true);
    return;
  }
  TAutoValue workbooks;
  TAutoValue result;
  // Closes every open workbook, so the file of the next OpenWorkbook is WorkBooks(1) again.
  ObjectMember(App(), "WorkBooks", kNoArgs, workbooks).Call("Close", kNoArgs, result);
}

void TExcelEngine::EndRun(TRunKind kind, TRunContext& context) {
  // The reset covers a single-file run whose CloseWorkbook never reached Finish.
  if (kind == rkBatch)
    Finish(context, false);
  else
    app_.reset();
}

void TExcelEngine::Finish(TRunContext& context, bool quit_first) {
  context.Status(kClosing);
  // Moving app_ out leaves the engine without an application object even when a closing call
  // raises. A second Finish therefore only posts the status and returns.
  std::shared_ptr<TAutoObject> app = std::move(app_);
  if (app == nullptr) return;  // never created: there is nothing to close
  std::exception_ptr failure;
  const auto attempt = [&failure](const auto& call) {
    try {
      call();
    } catch (...) {
      // Only the first failure is kept, and the remaining closing calls still run.
      if (!failure) failure = std::current_exception();
    }
  };
  const auto quit = [&] {
    TAutoValue result;
    app->Call("Quit", kNoArgs, result);
  };
  const auto alerts = [&] {
    const TAutoValue shown[] = {TAutoValue::Boolean(true)};
    app->Set("DisplayAlerts", shown);
  };
  // A single-file close quits before it restores alerts; a batch restores alerts first.
  if (quit_first) {
    attempt(quit);
    attempt(alerts);
  } else {
    attempt(alerts);
    attempt(quit);
  }
  app.reset();
  if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<TEngine> MakeEngine(TEngineKind kind, TAutomation& automation) {
  // Any kind other than ekExcel gets the built-in engine.
  if (kind == ekExcel) return std::make_unique<TExcelEngine>(automation);
  return std::make_unique<TBuiltInEngine>();
}

}  // namespace gridport
