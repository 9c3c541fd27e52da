/*
 * Adapts the workbook model to the engine interface that the conversion run drives. The run opens
 * a workbook, asks for sheet counts, names and sizes by 1-based sheet number, has each sheet
 * written into a CSV writer, then closes the workbook. Raw mode walks the stored cells through the
 * sheet's text callbacks. Displayed mode renders numbers through a lazily built table of number
 * formats, which each open, close and end of run discards so it never outlives its workbook. The
 * engine either borrows the caller's workbook or owns one it builds itself.
 */
#include "app/builtin_engine.h"

#include "app/csv_writer.h"
#include "app/host.h"
#include "app/run_context.h"
#include "workbook/display_format.h"
#include "workbook/workbook.h"
#include "text/utf8.h"
#include "workbook/xls_error.h"

namespace gridport {

namespace {

// Sheet n (1-based) of the workbook; sheet 0 is index -1, out of bounds like
// any other.
TSheet& SheetOf(TXLSWorkbook& workbook, uint32_t sheet) {
  if (sheet == 0) throw EListError(-1);
  return workbook.Sheets()[sheet - 1];
}

// A text cell as the model holds it: UTF-16 bytes or 8-bit text.
inline void WriteText(TCsvWriter& out, const TCellTextView& text) {
  if (text.Wide)
    out.WideBytes(static_cast<const unsigned char*>(text.Data), text.Length);
  else
    out.Latin1(std::string_view(static_cast<const char*>(text.Data), text.Length));
}

}  // namespace

// Only a workbook built here is owned and given ApplyFormResource; a borrowed one is used as the
// caller set it up.
TBuiltInEngine::TBuiltInEngine(TXLSWorkbook* workbook) {
  if (workbook == nullptr) {
    own_ = std::make_unique<TXLSWorkbook>();
    own_->ApplyFormResource();
    workbook = own_.get();
  }
  workbook_ = workbook;
}

TBuiltInEngine::~TBuiltInEngine() = default;

void TBuiltInEngine::UsePassword(const std::string& password, THost* host) {
  password_ = password;
  // The host is kept only when it asks for passwords; otherwise OpenWorkbook installs no
  // OnPassword handler.
  asker_ = host != nullptr && host->AsksPasswords() ? host : nullptr;
}

void TBuiltInEngine::OpenWorkbook(const std::string& path) {
  // Formats parsed for the previous workbook must not be reused for this one.
  display_.reset();
  workbook_->SetFilename(path);
  workbook_->Password = Utf8ToUtf16(password_);
  if (asker_ != nullptr) {
    // The handler captures the host pointer and the path by value, so it outlives this call. A
    // declined prompt hands back an empty password.
    workbook_->OnPassword = [asker = asker_, path](TXLSWorkbook&, std::u16string& password) {
      std::string typed;
      password = asker->AskPassword(path, typed) ? Utf8ToUtf16(typed) : std::u16string();
    };
  } else {
    workbook_->OnPassword = nullptr;
  }
  workbook_->ReadWorkbook();
}

uint32_t TBuiltInEngine::SheetCount() { return static_cast<uint32_t>(workbook_->Sheets().Count()); }

std::u16string TBuiltInEngine::SheetName(uint32_t sheet) { return SheetOf(*workbook_, sheet).Name(); }

bool TBuiltInEngine::IsSheetSignificant(uint32_t sheet) {
  TSheet& item = SheetOf(*workbook_, sheet);
  item.ComputeUsedArea();
  // Computed in 64 bits because a last cell at column 16,384 and row 1,048,576 gives 2^34 cells,
  // beyond 32 bits.
  const int64_t cells = (int64_t{item.LastUsedCol()} + 1) * (int64_t{item.LastUsedRow()} + 1);
  // A used area ending at B1 gives 2 × 1 = 2 cells and counts as data. One ending at A1 gives 1,
  // so that sheet counts only if A1 holds text.
  if (cells >= 2) return true;
  TNumberTextBuffer buffer;
  return !item.CellTextView(0, 0, buffer).Empty();
}

TSheetSize TBuiltInEngine::ExportSize(uint32_t sheet) {
  const TSheet& item = SheetOf(*workbook_, sheet);
  // Relies on ComputeUsedArea having run for this sheet, as IsSheetSignificant does.
  return {static_cast<uint32_t>(item.LastUsedRow()) + 1, static_cast<uint32_t>(item.LastUsedCol()) + 1};
}

void TBuiltInEngine::CellText(uint32_t sheet, uint32_t row, uint32_t col, std::u16string& text) {
  const TSheet& item = SheetOf(*workbook_, sheet);
  TNumberTextBuffer buffer;
  text.clear();
  // Row and column are 1-based. A 0, or a column past the storage's last, yields empty text
  // instead of a cell lookup.
  if (col == 0 || row == 0 || col - 1 > kMaxColumn) return;
  item.CellTextView(static_cast<uint16_t>(col - 1), row - 1, buffer).AppendTo(text);
}

void TBuiltInEngine::WriteCells(uint32_t sheet, TSheetSize size, TCsvWriter& out) {
  const TSheet& item = SheetOf(*workbook_, sheet);
  if (size.cols == 0) return;
  // Columns past the storage's last column hold no cells: empty fields.
  const uint16_t last_col = static_cast<uint16_t>(size.cols - 1 > kMaxColumn ? kMaxColumn : size.cols - 1);
  if (cell_values_ == cvDisplayed) {
    WriteDisplayedCells(item, size, last_col, out);
    return;
  }
  // Each cell first writes the empty fields since the previous one. For example, cells at columns
  // 0 and 3 give field 0, two empties, then field 3.
  uint32_t next = 0;  // the column the next field belongs to
  item.ForEachCellText(
      size.rows, last_col,
      [&](uint16_t col, const TCellTextView& text) {
        out.Empties(col - next);
        next = col + 1u;
        WriteText(out, text);
      },
      [&](uint16_t col, TCellNumberText number) {
        out.Empties(col - next);
        next = col + 1u;
        // The number's text is formatted straight into the writer, which reserves
        // kNumberTextCapacity characters for it.
        out.AsciiInPlace(kNumberTextCapacity, [&](char* space) { return number.FormatAscii(space); });
      },
      [&](uint32_t) {
        out.Empties(size.cols - next);
        next = 0;
      });
}

void TBuiltInEngine::WriteDisplayedCells(const TSheet& item, TSheetSize size, uint16_t last_col, TCsvWriter& out) {
  // Built by the first displayed sheet of a workbook and reused for its other sheets; the locale
  // is read from the environment at each build.
  if (!display_) display_ = std::make_unique<TDisplayFormats>(*workbook_, TDisplayLocale::FromEnvironment());
  TDisplayFormats& formats = *display_;
  const TDisplayLocale& locale = formats.Locale();
  const bool date1904 = workbook_->Date1904();
  // With an ASCII decimal separator, General-format numbers take the ASCII path straight into the
  // writer; otherwise every number goes through Render into the UTF-16 buffer.
  const bool ascii_general = locale.DecimalSeparator < 0x80;
  const char separator = static_cast<char>(locale.DecimalSeparator);
  TNumberTextBuffer buffer;
  TDisplayTextBuffer display;
  uint32_t next = 0;  // the column the next field belongs to
  for (uint32_t row = 0; row < size.rows; ++row) {
    item.Row(row).ForEachCell(0, last_col, [&](const TCell& cell) {
      out.Empties(cell.Col() - next);
      next = cell.Col() + 1u;
      double value = 0;
      // Only cells that yield a number take the format path; every other cell is written as its
      // text, as in raw mode.
      if (NumberOfCell(cell, value)) {
        const TDisplayFormat& format = formats.ForCellFormat(cell.FormatIndex());
        if (format.IsGeneral() && ascii_general) {
          out.AsciiInPlace(kNumberTextCapacity, [&](char* space) { return FormatNumberTextAscii(value, separator, space); });
        } else {
          out.DisplayedNumber(std::u16string_view(display.data(), format.Render(value, locale, date1904, display.data())));
        }
        return;
      }
      WriteText(out, item.CellTextView(&cell, buffer));
    });
    out.Empties(size.cols - next);
    next = 0;
  }
}

void TBuiltInEngine::CloseWorkbook(TRunKind kind, TRunContext& context) {
  display_.reset();
  workbook_->ClearWorkbook();
  if (kind == rkSingle) context.Status("Закрытие исходного файла");
}

void TBuiltInEngine::EndRun(TRunKind kind, TRunContext&) {
  display_.reset();
  // After a failed batch the workbook still holds the failed file: free it.
  if (kind == rkBatch) workbook_->ClearWorkbook();
}

bool TBuiltInEngine::SkipsBatchEntry(std::string_view name) const {
  // This is a case-sensitive substring test anywhere in the name: "a.xlsx" and "a.xlsx.bak" are
  // left out, "A.XLSX" is not.
  return name.find(".xlsx") != std::string_view::npos;
}

}  // namespace gridport
