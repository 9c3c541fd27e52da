/*
 * Implements the sheet and the sheet collection declared in sheets.h: case-insensitive renaming,
 * the used-area fields kept in step with the stored DIMENSIONS record, zero-copy cell text, and
 * cell deletion that gives back shared-string and format usages. A cell's text view points at the
 * shared string entry, the formula's result text, a workbook or fixed text, or a number formatted
 * into the caller's buffer. TSheets keeps three things in step: items_, sheetNames_ and the
 * formula handler's cell storages. AddSheet appends one entry to each and RemoveSheetsFrom pops
 * one from each, so an index means the same sheet in all three.
 */
#include "workbook/sheets.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "text/letter_case.h"
#include "text/utf8.h"
#include "workbook/byte_view.h"
#include "workbook/workbook.h"
#include "workbook/xls_error.h"

namespace gridport {

// ---- text views -------------------------------------------------------------

void TCellTextView::AppendTo(std::u16string& out) const {
  // Resizes once, then writes in place. Wide data is built from two bytes per unit, low byte
  // first, because the bytes may be unaligned; for example 0x41 0x00 gives u'A'.
  const std::size_t start = out.size();
  out.resize(start + Length);
  const auto* p = static_cast<const unsigned char*>(Data);
  char16_t* dest = out.data() + start;
  if (Wide) {
    for (std::uint32_t i = 0; i < Length; ++i) dest[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  } else {
    for (std::uint32_t i = 0; i < Length; ++i) dest[i] = p[i];
  }
}

namespace {

// WideView hands a u16string's native buffer out as Wide data, which every reader decodes low byte
// first; on a big-endian host each unit would come out byte-swapped.
static_assert(std::endian::native == std::endian::little,
              "text views hand out native char16_t buffers as little-endian code units");

TCellTextView WideView(std::u16string_view text) {
  return {text.data(), static_cast<std::uint32_t>(text.size()), true};
}

// The view points into the caller's buffer, so it lives only as long as that buffer stays
// unchanged; its length is the count FormatNumberText returns, with no terminator.
TCellTextView NumberView(double value, TNumberTextBuffer& buffer) {
  return {buffer.data(), static_cast<std::uint32_t>(FormatNumberText(value, buffer.data())), true};
}

TCellTextView BooleanView(const TXLSWorkbook& workbook, std::uint8_t value) {
  return WideView(value != 0 ? workbook.GetStrTRUE() : workbook.GetStrFALSE());
}

// Codes above 7 never come from the readers' checked paths; they read as 0.
TCellTextView ErrorView(std::uint8_t code) {
  return WideView(CellErrorTexts[code < kCellErrorCount ? code : 0]);
}

}  // namespace

// ---- sheet ------------------------------------------------------------------

TSheet::TSheet(TSheets& owner, std::uint8_t kind, std::uint32_t id, TCellValues& cells)
    : owner_(&owner), kind_(kind), id_(id), cells_(&cells) {}

// A linear search by pointer identity; a sheet missing from the collection gets Count(), so
// callers must check the result against a size, as SetName does.
std::size_t TSheet::Index() const {
  for (std::size_t i = 0; i < owner_->items_.size(); ++i)
    if (owner_->items_[i].get() == this) return i;
  return owner_->items_.size();
}

void TSheet::SetName(std::u16string_view name) {
  const std::u16string upperNew = UpperCaseWide(name);
  // Comparing upper-cased forms makes a rename that only changes case ("sheet1" to "Sheet1") a
  // no-op that keeps the old spelling. The duplicate check below skips this sheet itself.
  if (UpperCaseWide(name_) == upperNew) return;
  for (const auto& other : owner_->items_) {
    if (other.get() != this && UpperCaseWide(other->name_) == upperNew) {
      throw EXLSError("Sheet name \"" + Utf16ToUtf8(name) + "\" allready exists");
    }
  }
  name_.assign(name);
  const std::size_t index = Index();
  // Keeps the names list that the formula decoder reads equal to the sheet's own name.
  if (index < owner_->sheetNames_.size()) owner_->sheetNames_[index] = name_;
}

// The stored first row/column are capped at 65535/255 and the "last + 1"
// values follow the stored first one, as the DIMENSIONS record keeps them.
void TSheet::SetFirstUsedRow(std::int32_t value) {
  firstUsedRow_ = value;
  const auto v = static_cast<std::uint32_t>(value);
  records_.SetDimFirstRow(v > 65535 ? 65535 : v);
}
void TSheet::SetLastUsedRow(std::int32_t value) {
  lastUsedRow_ = value;
  // This reads firstUsedRow_, so the first row must be set before the last one. With first 10 and
  // last 20 the record gets 21; with first 70000 it gets 65535 whatever the last row is.
  const bool capped = static_cast<std::uint32_t>(firstUsedRow_) > 65534;
  records_.SetDimLastRowPlus1(capped ? 65535 : static_cast<std::uint32_t>(value) + 1);
}
void TSheet::SetFirstUsedCol(std::int32_t value) {
  firstUsedCol_ = value;
  const auto v = static_cast<std::uint32_t>(value);
  records_.SetDimFirstCol(static_cast<std::uint16_t>(v > 255 ? 255 : v));
}
void TSheet::SetLastUsedCol(std::int32_t value) {
  lastUsedCol_ = value;
  const bool capped = static_cast<std::uint32_t>(firstUsedCol_) > 254;
  records_.SetDimLastColPlus1(static_cast<std::uint16_t>(capped ? 255 : static_cast<std::uint32_t>(value) + 1));
}

void TSheet::ComputeUsedArea() {
  cells_->ScanUsedArea();
  // The first column and row are set before their last ones, because the "last + 1" setters test
  // the stored first value.
  SetFirstUsedCol(cells_->MinCol());
  SetLastUsedCol(cells_->MaxCol());
  SetFirstUsedRow(cells_->MinRow());
  SetLastUsedRow(cells_->MaxRow());
}

// String formula results are always wide. Null and blank cells give an empty view; number kinds
// fill buffer.
TCellTextView TSheet::CellTextView(const TCell* cell, TNumberTextBuffer& buffer) const {
  if (cell == nullptr) return {};
  switch (cell->CellKind()) {
    case ckNumber:
      return NumberView(static_cast<const TFloatCell*>(cell)->Value(), buffer);
    case ckString: {
      const TSSTTextView text = static_cast<const TStringCell*>(cell)->Entry()->Text();
      return {text.Data, text.Length, text.Wide};
    }
    case ckBoolean:
      return BooleanView(Workbook(), static_cast<const TBooleanCell*>(cell)->Value());
    case ckError:
      return ErrorView(static_cast<const TErrorCell*>(cell)->ErrorCode());
    case ckNumberFormula:
    case ckNumberArrayFormula:
      return NumberView(static_cast<const TFormulaCell*>(cell)->Formula().Number, buffer);
    case ckStringFormula:
    case ckStringArrayFormula: {
      const TFormulaData& data = static_cast<const TFormulaCell*>(cell)->Formula();
      return {data.Text, data.TextLength, true};
    }
    case ckBooleanFormula:
      return BooleanView(Workbook(), static_cast<const TFormulaCell*>(cell)->Formula().ResultByte);
    case ckErrorFormula:
      return ErrorView(static_cast<const TFormulaCell*>(cell)->Formula().ResultByte);
    default:  // blank
      return {};
  }
}

std::u16string TSheet::CellText(std::uint16_t col, std::uint32_t row) {
  TNumberTextBuffer buffer;
  // Copies before the local buffer goes out of scope, since a number's view points into it.
  return CellTextView(cells_->Find(col, row), buffer).ToString();
}

TCellKind TSheet::CellKind(std::uint16_t col, std::uint32_t row) {
  const TCell* cell = cells_->Find(col, row);
  return cell == nullptr ? ckNone : cell->CellKind();
}

double TSheet::CellNumber(std::uint16_t col, std::uint32_t row) {
  const TCell* cell = cells_->Find(col, row);
  double number = 0;
  // Missing and non-number cells give 0: NumberOfCell leaves number untouched when it returns
  // false.
  if (cell != nullptr) NumberOfCell(*cell, number);
  return number;
}

void TSheet::DeleteCell(std::uint16_t col, std::uint32_t row) {
  try {
    const TCell* cell = cells_->Find(col, row);
    if (cell == nullptr) return;
    // The entry and format index are read now because DeleteCell destroys the cell object.
    TSSTEntry* entry = cell->CellKind() == ckString ? static_cast<const TStringCell*>(cell)->Entry() : nullptr;
    const std::uint16_t format = cell->FormatIndex();
    // The cell goes first: a shared-formula cell whose removal fails stays
    // whole, with its string and format uses untouched.
    cells_->DeleteCell(col, row);
    if (entry != nullptr) Workbook().SST().Release(entry);
    TCellFormats& formats = Workbook().CellFormats();
    // A format index at or past the list's end has no counted usage to give back.
    if (format < formats.Count()) formats.ReleaseUsage(*formats.Item(format));
  } catch (...) {
    // Any exception, an EXLSError included, is replaced by this message.
    throw EXLSError("Error on deleting cell " + std::to_string(col) + ":" + std::to_string(row));
  }
}

void TSheet::DeleteCells(std::uint16_t firstCol, std::uint32_t firstRow, std::uint16_t lastCol,
                         std::uint32_t lastRow) {
  // An inverted or empty range does nothing; lastRow is clamped so the loop ends at kMaxRow at
  // most.
  if (firstCol > lastCol || firstRow > lastRow || firstRow > kMaxRow) return;
  lastRow = std::min(lastRow, kMaxRow);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> positions;
  // The loop breaks after handling lastRow instead of testing row <= lastRow, so row is never
  // incremented past lastRow. Positions are gathered before any deletion, so no row changes while
  // it is being walked.
  for (std::uint32_t row = firstRow;; ++row) {
    cells_->Row(row).ForEachCell(firstCol, lastCol, [&](const TCell& cell) { positions.emplace_back(cell.Col(), row); });
    if (row == lastRow) break;
  }
  // Pairs sort by column, then by row: (2,5), (1,9), (1,3) become (1,3), (1,9), (2,5).
  std::sort(positions.begin(), positions.end());  // columns outer, rows inner
  for (const auto& [col, row] : positions) DeleteCell(col, row);
  // Of the range-bound sheet objects the model keeps merged areas: those
  // wholly inside the range go with its cells; the others stay as they are.
  std::erase_if(layout_.MergedAreas, [&](const TMergedArea& area) {
    // With the range at columns 0..2 and rows 0..2, an area at columns 1..2 and rows 0..1 is
    // removed, while one at columns 2..3 stays.
    return area.FirstCol >= firstCol && area.LastCol <= lastCol && area.FirstRow >= firstRow &&
           area.LastRow <= lastRow;
  });
}

std::optional<TFormattedObject> TSheet::Formatting(std::uint16_t col, std::uint32_t row) {
  TCell* cell = cells_->Find(col, row);
  if (cell == nullptr) return std::nullopt;
  return TFormattedObject(Workbook().CellFormats(), *cell);
}

void TSheet::Reset() {
  cells_->ClearCells();
  // The setters are bypassed here; records_.Reset() takes care of the stored DIMENSIONS body.
  cells_->SharedFormulas.clear();
  firstUsedRow_ = lastUsedRow_ = firstUsedCol_ = lastUsedCol_ = 0;
  records_.Reset();
  layout_.Clear();
  savedTags_.Clear();
  packageRelations_.Clear();
}

// ---- sheet collection -------------------------------------------------------

TSheet& TSheets::operator[](std::size_t index) const {
  // The bad index goes into the error for its "(%d)" message.
  if (index >= items_.size()) throw EListError(static_cast<long long>(index));
  return *items_[index];
}

TSheet& TSheets::AddSheet(std::uint8_t kind) {
  // The name slot is appended empty and filled once the name is built, so the names list never
  // runs shorter than items_.
  sheetNames_.emplace_back();
  TCellValues& cells = workbook_.FormulaHandler().CellValues().Add();
  const std::uint32_t id = nextId_++;
  items_.push_back(std::make_unique<TSheet>(*this, kind, id, cells));
  TSheet& sheet = *items_.back();
  // The number is the identifier plus one, so identifier 0 gives "Sheet1". The digits are ASCII
  // and widen one char at a time.
  const std::string number = std::to_string(static_cast<std::uint64_t>(id) + 1);
  sheet.name_ = u"Sheet";
  for (char c : number) sheet.name_.push_back(static_cast<char16_t>(c));
  sheetNames_.back() = sheet.name_;
  return sheet;
}

void TSheets::RemoveSheetsFrom(std::size_t count) {
  while (items_.size() > count) {
    items_.pop_back();
    sheetNames_.pop_back();
    workbook_.FormulaHandler().CellValues().RemoveLast();
    // Each removal steps nextId_ back, so the next AddSheet gives the same identifier, and the
    // same default name, again. A count at or above Count() removes nothing.
    --nextId_;
  }
}

void TSheets::ResetSheets() {
  // Sheets are reset before the shared strings and the storages are cleared, while their cells
  // still exist.
  for (auto& sheet : items_) sheet->Reset();
  workbook_.ClearSharedStrings();
  workbook_.FormulaHandler().CellValues().Clear();
  sheetNames_.clear();
  items_.clear();
}

void TSheets::ResetToDefault() {
  ResetSheets();
  AddSheet(0);
}

TSheet* TSheets::FindSheet(std::u16string_view name) const {
  const std::u16string upper = UpperCaseWide(name);
  // The first match in index order wins; every name is upper-cased again on each call.
  for (const auto& sheet : items_)
    if (UpperCaseWide(sheet->name_) == upper) return sheet.get();
  return nullptr;
}

// ---- case ------------------------------------------------------------------

}  // namespace gridport
