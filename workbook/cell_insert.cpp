// The insert operations through which the readers put cells into a sheet.
#include <cstring>
#include <limits>

#include "workbook/sheets.h"
#include "workbook/workbook.h"
#include "workbook/xls_error.h"

namespace gridport {

// Every insert below calls this for its format, so each stored cell adds one user to its format.
// The user is counted in one of two ways. While deferredCounts_ is set, it is tallied in a
// per-index vector. Otherwise it goes straight to the format list through AddUsage. Indexes below
// FirstDeletable, and the fallbacks when the list is empty, are returned without being counted.
std::uint16_t TSheet::ResolveFormat(std::uint16_t formatIndex) const {
  // Past the list's end: entry 15, the default cell format; entry 0 while
  // the list is shorter than that (a file that defines fewer formats).
  TCellFormats& formats = Workbook().CellFormats();
  const std::size_t count = static_cast<std::size_t>(formats.Count());
  // With 30 formats, index 40 becomes 15 and index 7 stays 7. With 10 formats, index 40 becomes 0,
  // because entry 15 does not exist yet.
  const std::uint16_t index = formatIndex < count ? formatIndex : count > 15 ? 15 : 0;
  // A counted format (one a formatting setter made) gains a user, so that no
  // other cell's change can remove it under this one.
  if (index >= formats.FirstDeletable() && index < count) {
    // Deferred counting keeps one counter per format index in deferredCounts_. The list's own
    // usage counts are not touched here.
    if (deferredCounts_ != nullptr) {
      std::vector<std::uint32_t>& usage = deferredCounts_->FormatUsage;
      // Growing the vector to the list's current count is enough, since index is always below
      // count at this point.
      if (usage.size() < count) usage.resize(count);
      ++usage[index];
    } else {
      formats.AddUsage(*formats.Item(index));
    }
  }
  return index;
}

// Builds the formula record that every formula insert and MakeCopy use. Both size checks run
// before anything is allocated, so rejected input takes no arena space. Example: 12 bytes with an
// expression size of 9 is accepted, while an expression size of 13 throws. The record and its
// bytes both live in the storage's arena and are given back only when that storage is cleared.
TFormulaData& TSheet::NewFormulaData(std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData) {
  if (formulaData.size() > std::numeric_limits<std::uint32_t>::max())
    throw EXLSError("Formula data too large: " + std::to_string(formulaData.size()) + " bytes");
  if (expressionSize > formulaData.size())
    throw EXLSError("Formula expression size " + std::to_string(expressionSize) + " exceeds its data size " +
                    std::to_string(formulaData.size()));
  // The record is built in arena memory with {}. Any field not set below keeps what that
  // initialization gives it, including FormulaData when the data is empty.
  auto* data = new (cells_->AllocateData(sizeof(TFormulaData))) TFormulaData{};
  // Empty formula data takes no arena bytes, and DataSize is then 0.
  if (!formulaData.empty()) {
    auto* bytes = static_cast<std::uint8_t*>(cells_->AllocateData(formulaData.size()));
    std::memcpy(bytes, formulaData.data(), formulaData.size());
    data->FormulaData = bytes;
  }
  // The check at the top keeps the size within 32 bits, so this cast keeps the whole value.
  data->DataSize = static_cast<std::uint32_t>(formulaData.size());
  data->ExpressionSize = expressionSize;
  return *data;
}

// The text form of a formula reuses the byte record. The text's chars become FormulaData, and the
// expression size is 0, so the size check cannot fail on length. IsText marks the record so the
// bytes are read as text.
TFormulaData& TSheet::NewFormulaText(std::uint16_t sharedIndex, std::uint8_t flags, std::string_view formulaText) {
  TFormulaData& data =
      NewFormulaData(0, {reinterpret_cast<const std::uint8_t*>(formulaText.data()), formulaText.size()});
  data.IsText = 1;
  data.Flags = flags;
  data.SharedIndex = static_cast<std::int16_t>(sharedIndex);  // 0xFFFF: none (-1)
  return data;
}

// Copies a UTF-16 result into the arena. TextLength counts char16_t units, not bytes: "abc" takes
// 6 bytes and gives TextLength 3. An empty result allocates nothing and sets the length to 0.
void TSheet::SetResultText(TFormulaData& data, std::u16string_view result) {
  if (result.size() > std::numeric_limits<std::uint32_t>::max())
    throw EXLSError("Formula result text too long: " + std::to_string(result.size()) + " characters");
  if (!result.empty()) {
    auto* text = static_cast<char16_t*>(cells_->AllocateData(result.size() * sizeof(char16_t)));
    std::memcpy(text, result.data(), result.size() * sizeof(char16_t));
    data.Text = text;
  }
  data.TextLength = static_cast<std::uint32_t>(result.size());
}

// Adds array-formula data to a record that already exists, with the same 32-bit size limit as the
// formula bytes. The continuation flag is stored as passed, even when the data is empty.
void TSheet::SetArrayData(TFormulaData& data, std::uint8_t isContinuation, std::span<const std::uint8_t> arrayData) {
  if (arrayData.size() > std::numeric_limits<std::uint32_t>::max())
    throw EXLSError("Array formula data too large: " + std::to_string(arrayData.size()) + " bytes");
  if (!arrayData.empty()) {
    auto* bytes = static_cast<std::uint8_t*>(cells_->AllocateData(arrayData.size()));
    std::memcpy(bytes, arrayData.data(), arrayData.size());
    data.ArrayData = bytes;
  }
  data.ArrayDataSize = static_cast<std::uint32_t>(arrayData.size());
  data.IsContinuation = isContinuation;
}

// The plain inserts all follow one pattern: resolve the format, then let the storage create the
// cell at col and row.
void TSheet::InsertBlank(std::uint16_t col, std::uint32_t row, std::uint16_t formatIndex) {
  cells_->InsertNew<TBlankCell>(col, row, ResolveFormat(formatIndex));
}

void TSheet::InsertNumber(std::uint16_t col, std::uint32_t row, double value, std::uint16_t formatIndex) {
  cells_->InsertNew<TFloatCell>(col, row, ResolveFormat(formatIndex), value);
}

// The cell points at an entry already in the shared string table. The reference is counted in the
// same deferred-or-direct way that ResolveFormat uses for formats.
void TSheet::InsertSharedString(std::uint16_t col, std::uint32_t row, std::uint32_t sstIndex,
                                std::uint16_t formatIndex) {
  TSST& sst = Workbook().SST();
  TSSTEntry* entry = sst.EntryAt(sstIndex);
  cells_->InsertNew<TStringCell>(col, row, ResolveFormat(formatIndex), entry);
  if (deferredCounts_ != nullptr) {
    auto& references = deferredCounts_->References;
    // When the index is past the list, the list grows to cover the table's full index count in one
    // step, not one index at a time.
    if (references.size() <= sstIndex) references.resize(sst.IndexCount());
    deferredCounts_->AddReference(sstIndex);
  } else {
    sst.AddReference(entry);
  }
}

// Adds the text to the shared string table, then stores a cell that points at the entry. This
// works only with direct counting: it throws before touching the table while deferredCounts_ is
// set.
void TSheet::InsertText(std::uint16_t col, std::uint32_t row, std::u16string_view text, std::uint16_t formatIndex) {
  if (deferredCounts_ != nullptr) throw EXLSError("A text cell cannot be stored while its counts are kept aside");
  TSST& sst = Workbook().SST();
  TSSTEntry* entry = sst.AddString(text);
  try {
    cells_->InsertNew<TStringCell>(col, row, ResolveFormat(formatIndex), entry);
  } catch (...) {
    // If the cell cannot be stored, the entry goes back to the table through Release before the
    // exception continues. This keeps the table from holding a use that no cell makes.
    sst.Release(entry);
    throw;
  }
}

void TSheet::InsertBoolean(std::uint16_t col, std::uint32_t row, std::uint8_t value, std::uint16_t formatIndex) {
  cells_->InsertNew<TBooleanCell>(col, row, ResolveFormat(formatIndex), value);
}

// Takes the internal error code, not the byte from a file. The accepted range, 1 up to
// kCellErrorCount - 1, is the same range that ErrorCodeFromFile and ErrorCodeFromText return for a
// known error.
void TSheet::InsertError(std::uint16_t col, std::uint32_t row, std::uint8_t code, std::uint16_t formatIndex) {
  // Code 0 is "no error"; codes above 7 have no text.
  if (code == 0 || code >= kCellErrorCount) throw EXLSError("Invalid cell error value");
  cells_->InsertNew<TErrorCell>(col, row, ResolveFormat(formatIndex), code);
}

// Formula data goes into the storage's arena before the cell is stored; a
// position that fails leaves it unused until the storage is cleared.
void TSheet::InsertNumberFormula(std::uint16_t col, std::uint32_t row, double result, std::uint32_t expressionSize,
                                 std::span<const std::uint8_t> formulaData, std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  data.Number = result;
  cells_->InsertNew<TNumberFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertStringFormula(std::uint16_t col, std::uint32_t row, std::u16string_view result,
                                 std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData,
                                 std::uint16_t formatIndex) {
  // The formula bytes and the result text are two separate arena blocks, both reached through the
  // one record.
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  SetResultText(data, result);
  cells_->InsertNew<TStringFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertBooleanFormula(std::uint16_t col, std::uint32_t row, std::uint8_t result,
                                  std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData,
                                  std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  data.ResultByte = result;
  cells_->InsertNew<TBooleanFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertErrorFormula(std::uint16_t col, std::uint32_t row, std::uint8_t errorByte,
                                std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData,
                                std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  // The file's error byte is converted to the internal code. A byte that is not recognised is
  // stored as 0.
  data.ResultByte = ErrorCodeFromFile(errorByte);
  cells_->InsertNew<TErrorFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

// The array-formula inserts build the same record as the plain formula inserts. They then attach
// the array data and the continuation flag before setting the result.
void TSheet::InsertNumberArrayFormula(std::uint16_t col, std::uint32_t row, std::uint8_t isContinuation,
                                      std::span<const std::uint8_t> arrayData, double result,
                                      std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData,
                                      std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  SetArrayData(data, isContinuation, arrayData);
  data.Number = result;
  cells_->InsertNew<TNumberArrayFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertStringArrayFormula(std::uint16_t col, std::uint32_t row, std::uint8_t isContinuation,
                                      std::span<const std::uint8_t> arrayData, std::u16string_view result,
                                      std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData,
                                      std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  SetArrayData(data, isContinuation, arrayData);
  SetResultText(data, result);
  cells_->InsertNew<TStringArrayFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertBooleanArrayFormula(std::uint16_t col, std::uint32_t row, std::uint8_t isContinuation,
                                       std::span<const std::uint8_t> arrayData, std::uint8_t result,
                                       std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData,
                                       std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  SetArrayData(data, isContinuation, arrayData);
  data.ResultByte = result;
  // The boolean array result is stored as a TBooleanFormulaCell. The array data stays in its
  // record.
  cells_->InsertNew<TBooleanFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertErrorArrayFormula(std::uint16_t col, std::uint32_t row, std::uint8_t isContinuation,
                                     std::span<const std::uint8_t> arrayData, std::uint8_t errorByte,
                                     std::uint32_t expressionSize, std::span<const std::uint8_t> formulaData,
                                     std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaData(expressionSize, formulaData);
  SetArrayData(data, isContinuation, arrayData);
  data.ResultByte = ErrorCodeFromFile(errorByte);
  cells_->InsertNew<TErrorFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

// The text-formula inserts store the formula as text, together with the given shared index and
// flags. The result is then set in the same way as in the byte-formula inserts.
void TSheet::InsertNumberFormulaText(std::uint16_t col, std::uint32_t row, std::uint16_t sharedIndex,
                                     std::uint8_t flags, double result, std::string_view formulaText,
                                     std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaText(sharedIndex, flags, formulaText);
  data.Number = result;
  cells_->InsertNew<TNumberFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertStringFormulaText(std::uint16_t col, std::uint32_t row, std::uint16_t sharedIndex,
                                     std::uint8_t flags, std::u16string_view result, std::string_view formulaText,
                                     std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaText(sharedIndex, flags, formulaText);
  SetResultText(data, result);
  cells_->InsertNew<TStringFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertBooleanFormulaText(std::uint16_t col, std::uint32_t row, std::uint16_t sharedIndex,
                                      std::uint8_t flags, std::uint8_t result, std::string_view formulaText,
                                      std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaText(sharedIndex, flags, formulaText);
  data.ResultByte = result;
  cells_->InsertNew<TBooleanFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

void TSheet::InsertErrorFormulaText(std::uint16_t col, std::uint32_t row, std::uint16_t sharedIndex,
                                    std::uint8_t flags, std::uint8_t result, std::string_view formulaText,
                                    std::uint16_t formatIndex) {
  TFormulaData& data = NewFormulaText(sharedIndex, flags, formulaText);
  // The result byte is stored exactly as passed. No ErrorCodeFromFile conversion is applied here.
  data.ResultByte = result;
  cells_->InsertNew<TErrorFormulaCell>(col, row, ResolveFormat(formatIndex), &data);
}

// Copies one cell to col and row of this sheet, from this sheet or from another sheet of the same
// workbook. It returns the new cell. When the source position is empty it returns nullptr and
// leaves the target as it was, because the return comes before DeleteCell. When source and target
// are the same cell, it returns the source unchanged.
TCell* TSheet::MakeCopy(TSheet& from, std::uint16_t fromCol, std::uint32_t fromRow, std::uint16_t col,
                        std::uint32_t row) {
  // Shared strings and format indexes belong to one workbook. A cell from another workbook would
  // refer to entries in the wrong tables.
  if (&from.Workbook() != &Workbook()) throw EXLSError("Cannot copy a cell from another workbook");
  TCell* source = from.cells_->Find(fromCol, fromRow);
  if (source == nullptr) return nullptr;
  // Returning here matters: deleting the target first would delete the source itself.
  if (&from == this && fromCol == col && fromRow == row) return source;
  // The target goes first; its format may go with it, and the cells after
  // it (the source among them) are renumbered, so the format is read after.
  // Deleting another position leaves the source cell where it is.
  DeleteCell(col, row);
  const TCellKind kind = source->CellKind();
  const std::uint16_t format = source->FormatIndex();
  TCell* copy = nullptr;
  if (const auto* formula = source->As<TFormulaCell>()) {
    const TFormulaData& src = formula->Formula();
    // The formula bytes, array data and result text are all copied into this sheet's arena. The
    // copy therefore shares no storage with the source, whose bytes live in its own sheet's arena.
    TFormulaData& data = NewFormulaData(src.ExpressionSize, {src.FormulaData, src.DataSize});
    data.Evaluated = src.Evaluated;
    data.IsText = src.IsText;
    data.Flags = src.Flags;
    data.SharedIndex = src.SharedIndex;
    data.ResultByte = src.ResultByte;
    data.Number = src.Number;
    SetArrayData(data, src.IsContinuation, {src.ArrayData, src.ArrayDataSize});
    SetResultText(data, {src.Text, src.TextLength});
    // Each formula kind named here gets a new cell of its matching type, and all of them point at
    // the record built above.
    switch (kind) {
      case ckNumberFormula: copy = &cells_->PlaceNew<TNumberFormulaCell>(col, row, format, &data); break;
      case ckStringFormula: copy = &cells_->PlaceNew<TStringFormulaCell>(col, row, format, &data); break;
      case ckBooleanFormula: copy = &cells_->PlaceNew<TBooleanFormulaCell>(col, row, format, &data); break;
      case ckErrorFormula: copy = &cells_->PlaceNew<TErrorFormulaCell>(col, row, format, &data); break;
      case ckNumberArrayFormula: copy = &cells_->PlaceNew<TNumberArrayFormulaCell>(col, row, format, &data); break;
      default: copy = &cells_->PlaceNew<TStringArrayFormulaCell>(col, row, format, &data); break;
    }
  } else {
    switch (kind) {
      case ckNumber:
        copy = &cells_->PlaceNew<TFloatCell>(col, row, format, static_cast<const TFloatCell*>(source)->Value());
        break;
      case ckString: {
        TSSTEntry* entry = static_cast<const TStringCell*>(source)->Entry();
        copy = &cells_->PlaceNew<TStringCell>(col, row, format, entry);
        // The copy shares the source's table entry, so the entry gains one more reference. This
        // goes straight to the table, even while deferredCounts_ is set.
        Workbook().SST().AddReference(entry);
        break;
      }
      case ckBoolean:
        copy = &cells_->PlaceNew<TBooleanCell>(col, row, format, static_cast<const TBooleanCell*>(source)->Value());
        break;
      case ckError:
        copy = &cells_->PlaceNew<TErrorCell>(col, row, format, static_cast<const TErrorCell*>(source)->ErrorCode());
        break;
      // Any other kind is copied as a blank cell that keeps only the format.
      default:
        copy = &cells_->PlaceNew<TBlankCell>(col, row, format);
        break;
    }
  }
  TCellFormats& formats = Workbook().CellFormats();
  // The copy adds one user to the format, directly on the list. The index came from an existing
  // cell, so it is not passed through ResolveFormat again.
  formats.AddUsage(*formats.Item(format));
  return copy;
}

// Maps each error byte that a file may hold to one internal code from 1 to 7. Any other byte gives
// 0, which InsertError rejects as "no error".
std::uint8_t ErrorCodeFromFile(std::uint8_t errorByte) {
  switch (errorByte) {
    case 0x00: return 1;
    case 0x07: return 2;
    case 0x0F: return 3;
    case 0x17: return 4;
    case 0x1D: return 5;
    case 0x24: return 6;
    case 0x2A: return 7;
    default: return 0;
  }
}

// Looks up an error's display name by exact comparison with CellErrorNames, starting at code 1.
// Text that differs in any character, case included, gives 0.
std::uint8_t ErrorCodeFromText(std::u16string_view text) {
  for (std::uint8_t code = 1; code < kCellErrorCount; ++code)
    if (CellErrorNames[code] == text) return code;
  return 0;
}

}  // namespace gridport
