// Reads arbitrary bytes through the whole BIFF workbook reader, by both ways a
// workbook comes in; the lowest bit of the first byte chooses. Even: the
// bytes are a compound file held in a caller's stream. Odd: they are a file
// on disk, which the reader opens as a compound file when it carries the
// signature and as a plain BIFF2-BIFF4 stream (or a bare BIFF5/BIFF8 one)
// otherwise. Compound files start with 0xD0 and BIFF records with a BOF
// (0x09), so seeds of both kinds take their own path as they are.
// Any exception other than the library's own is a fault.
//
// Each input is read twice: one substream after another, and with the sheet
// substreams on two threads whatever the workbook's size. The two reads must
// end alike (the same message, or none) and leave the same model: a
// difference aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>

#include "biff/biff_reader.h"
#include "workbook/sheets.h"
#include "workbook/workbook.h"
#include "workbook/xls_error.h"

namespace {

// The "file on disk": an in-memory file, rewritten for every input, reached
// through its /proc/self/fd path so that the reader opens and maps it as it
// would any file.
const std::string& InputFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("biff_reader_fuzzer", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  return path;
}

// The sheets, their cells (kind, format, text, a string's references), the
// cell formats' uses and the shared strings' counts.
std::string Digest(gridport::TXLSWorkbook& workbook) {
  std::string out;
  auto add = [&out](long long value) { out += std::to_string(value) + ' '; };
  gridport::TSST& sst = workbook.SST();
  add(sst.TotalCount());
  add(static_cast<long long>(sst.UniqueCount()));
  add(static_cast<long long>(sst.IndexCount()));
  for (std::size_t i = 0; i < sst.IndexCount(); ++i) add(sst.EntryAt(static_cast<long long>(i))->References());
  gridport::TCellFormats& formats = workbook.CellFormats();
  for (int i = 0; i < formats.Count(); ++i) add(formats.Item(i)->Usage);
  for (std::size_t s = 0; s < workbook.Sheets().Count(); ++s) {
    gridport::TSheet& sheet = workbook.Sheets()[s];
    out += '\n';
    for (char16_t c : sheet.Name()) add(c);
    add(sheet.SheetKind());
    add(sheet.Hidden);
    add(sheet.Id());
    add(static_cast<long long>(sheet.Records().Count()));
    add(static_cast<long long>(sheet.Records().TotalSize()));
    gridport::TCellValues& cells = sheet.Cells();
    cells.ResetIteration();
    while (gridport::TCell* cell = cells.NextCell()) {
      add(cell->Col());
      add(cell->Row());
      add(cell->CellKind());
      add(cell->FormatIndex());
      for (char16_t c : sheet.CellText(cell->Col(), cell->Row())) add(c);
      if (const auto* text = cell->As<gridport::TStringCell>()) add(text->Entry()->References());
    }
  }
  return out;
}

struct TRead {
  std::string Message;
  std::string Model;
};

TRead Read(const std::uint8_t* data, std::size_t size, bool from_file, std::uint64_t parallel_bytes) {
  gridport::SetParallelSheetBytes(parallel_bytes);
  std::istringstream source;
  gridport::TXLSWorkbook workbook;
  if (from_file) workbook.SetFilename(InputFile(data, size));
  else source.str(std::string(reinterpret_cast<const char*>(data), size));
  TRead read;
  try {
    gridport::TBiffReader reader(workbook);
    reader.ReadBiffStream(from_file ? nullptr : &source);
  } catch (const gridport::EXLSError& e) {
    read.Message = e.what();
  } catch (const gridport::EListError& e) {
    read.Message = e.what();
  }
  read.Model = Digest(workbook);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool from_file = size > 0 && (data[0] & 1) != 0;
  const TRead one = Read(data, size, from_file, UINT64_MAX);
  const TRead two = Read(data, size, from_file, 0);
  if (one.Message != two.Message || one.Model != two.Model) {
    std::fprintf(stderr, "The two reads differ:\n%s\n%s\n--\n%s\n--\n%s\n", one.Message.c_str(), two.Message.c_str(),
                 one.Model.c_str(), two.Model.c_str());
    std::abort();
  }
  return 0;
}
