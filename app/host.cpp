/*
 * Builds the status text for one progress step: the file name (empty when none), then sheet, cell
 * and total, for example "… Лист 2. Ячейка 5/40".
 */
#include "app/host.h"

namespace gridport {

std::string FormatCellProgress(const TCellProgress& progress) {
  std::string text = progress.file ? *progress.file : std::string();
  text += " Обработка. Лист ";
  text += std::to_string(progress.sheet);
  text += ". Ячейка ";
  text += std::to_string(progress.cell);
  text += '/';
  text += std::to_string(progress.total);
  return text;
}

}  // namespace gridport
