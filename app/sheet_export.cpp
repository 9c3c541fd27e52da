/*
 * Exports one sheet of the open workbook. The target is settled first, through the collision rule
 * or the host's answer, unless the CSV goes to standard output. The engine then measures the
 * sheet, and a TCsvWriter over the file or standard output receives every cell from the engine.
 * The writer is finished only when the count of cells handed over equals rows times columns.
 * Status texts report each stage through the run context's host.
 */
#include "app/sheet_export.h"

#include "app/csv_writer.h"
#include "app/paths.h"

#include <unistd.h>

#include <stdexcept>

namespace gridport {

std::string SettleCollision(TRunContext& context, const std::string& target) {
  if (!PathExists(target)) return target;
  // crFail raises before the host is asked anything.
  if (context.options.collision == crFail) throw std::runtime_error("The file '" + target + "' already exists");
  bool rename = context.options.collision == crRename;
  // Under crAsk, refusing to replace means rename; crReplace keeps rename false and returns the
  // target itself.
  if (context.options.collision == crAsk)
    rename = !context.host.AskReplace("Файл '" + target + "' уже существует! Заменить его?");
  if (!rename) return target;
  const std::string base = CsvBaseName(target);
  // Candidates are tried from 1 upward and the first absent one wins: for "BOOK.csv" with
  // "BOOK(1).csv" present, the base is "BOOK" and the result is "BOOK(2).csv".
  for (uint64_t i = 1;; ++i) {
    std::string candidate = RenameCandidate(base, i);
    if (!PathExists(candidate)) return candidate;
  }
}

void ExportSheet(TRunContext& context, uint32_t sheet, const std::string& target) {
  const bool stream = context.options.to_standard_output;
  // Streaming skips the collision check, because the target is then only a name in messages.
  const std::string file = stream ? target : SettleCollision(context, target);
  const std::string prefix = file + " Обработка. Лист " + std::to_string(sheet);
  context.Status(prefix + "Определение области конвертации");
  const TSheetSize size = context.engine.ExportSize(sheet);
  context.Status(prefix + " Создание CSV файла");
  const TCsvEncoding encoding = context.options.encoding;
  // The flag is set for UTF-8 output and whenever whole_files is on; only a Windows-1251 file
  // without whole_files passes false.
  TCsvFile output = stream ? TCsvFile(STDOUT_FILENO, file) : TCsvFile(file, encoding == ceUtf8 || context.options.whole_files);
  {
    // The product is taken in 64 bits: 70000 rows by 70000 columns is 4.9e9, past 32 bits. The
    // block ends the writer's lifetime before the final status.
    const uint64_t total = uint64_t{size.rows} * size.cols;
    TCsvWriter writer(output, encoding, size.cols, &context.host, file, sheet, total,
                      context.options.utf8_preamble, context.options.layout);
    context.engine.WriteCells(sheet, size, writer);
    // The check runs before Finish, so a short hand-over raises and the file is never finished.
    if (writer.CellsWritten() != total)
      throw std::logic_error("The engine handed " + std::to_string(writer.CellsWritten()) + " of " +
                             std::to_string(total) + " cells of sheet " + std::to_string(sheet));
    context.Status(prefix + ". Сохранение CSV файла");
    writer.Finish();
  }
  context.Status(prefix + ". Готово!");
}

}  // namespace gridport
