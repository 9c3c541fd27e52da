/*
 * Supplies the engine interface's defaults: naming a sheet always raises, and cells are exported
 * by asking CellText for one position after another.
 */
#include "app/engine.h"

#include <stdexcept>

#include "app/csv_writer.h"

namespace gridport {

std::u16string TEngine::SheetName(uint32_t sheet) {
  (void)sheet;
  throw std::runtime_error("This engine cannot name the sheets of a workbook");
}

void TEngine::WriteCells(uint32_t sheet, TSheetSize size, TCsvWriter& out) {
  std::u16string text;
  for (uint32_t row = 1; row <= size.rows; ++row) {
    for (uint32_t col = 1; col <= size.cols; ++col) {
      // Cleared for each cell, so every cell starts from an empty buffer while its storage is
      // reused.
      text.clear();
      CellText(sheet, row, col, text);
      out.Text(text);
    }
  }
}

}  // namespace gridport
