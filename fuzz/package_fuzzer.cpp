// Reads the input as an Excel 2007 package held in memory into a fresh workbook and produces
// every cell's text, as a conversion does. Failures must be the library's exceptions.
// Each input is read twice: every part extracted whole before it is parsed, and every deflated
// part inflated on a worker thread in chunks of 1 to 7 bytes (from the input's last byte) while
// it is parsed, held a window of four chunks at a time (the parser releases the front as it
// goes; released bytes are poisoned, so a view that outlives them is reported). Both reads
// must fail with the same message, or give the same cell texts. A third read takes the input
// as a file, read as it is needed (the worker reads the compressed data in blocks of its own),
// and must give the same as well.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/archive_file.h"
#include "openxml/package_reader.h"
#include "workbook/workbook.h"

namespace {

using namespace gridport;

std::string Read(const std::uint8_t* data, std::size_t size, std::size_t worker_min_size, std::size_t chunk,
                 std::size_t window, bool from_file = false) {
  TXLSWorkbook workbook;
  std::string out;
  try {
    TPackageReader reader(workbook);
    reader.SetPartWorker(worker_min_size, chunk, window);
    if (from_file) {
      reader.ReadPackageFile(fuzz::InputAsFile(data, size));
    } else {
      reader.ReadPackage(data, size);
    }
  } catch (const EXLSError& e) {
    return std::string("error ") + e.what();
  } catch (const EListError& e) {
    return std::string("error ") + e.what();
  }
  for (std::size_t i = 0; i < workbook.Sheets().Count(); ++i) {
    TSheet& sheet = workbook.Sheets()[i];
    sheet.ComputeUsedArea();
    for (std::int32_t r = sheet.FirstUsedRow(); r <= sheet.LastUsedRow() && r < sheet.FirstUsedRow() + 64; ++r) {
      for (std::int32_t c = sheet.FirstUsedCol(); c <= sheet.LastUsedCol() && c < sheet.FirstUsedCol() + 64; ++c) {
        for (char16_t ch : sheet.CellText(static_cast<std::uint16_t>(c), static_cast<std::uint32_t>(r)))
          out += static_cast<char>(ch & 0xFF);
        out += ';';
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t chunk = size == 0 ? 1 : 1 + data[size - 1] % 7;
  const std::string whole = Read(data, size, SIZE_MAX, 0, 0);
  if (whole != Read(data, size, 0, chunk, 4 * chunk)) __builtin_trap();
  if (whole != Read(data, size, 0, chunk, 4 * chunk, true)) __builtin_trap();
  return 0;
}
