// Reads arbitrary bytes through the whole BIFF workbook reader, by both ways a
// workbook comes in; the lowest bit of the first byte chooses. Even: the
// bytes are a compound file held in a caller's stream. Odd: they are a file
// on disk, which the reader opens as a compound file when it carries the
// signature and as a plain BIFF2-BIFF4 stream (or a bare BIFF5/BIFF8 one)
// otherwise. Compound files start with 0xD0 and BIFF records with a BOF
// (0x09), so seeds of both kinds take their own path as they are.
// Any exception other than the library's own is a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "biff/biff_reader.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool from_file = size > 0 && (data[0] & 1) != 0;
  std::istringstream source;
  gridport::TXLSWorkbook workbook;
  if (from_file) workbook.SetFilename(InputFile(data, size));
  else source.str(std::string(reinterpret_cast<const char*>(data), size));
  try {
    gridport::TBiffReader reader(workbook);
    reader.ReadBiffStream(from_file ? nullptr : &source);
  } catch (const gridport::EXLSError&) {
  } catch (const gridport::EListError&) {
  }
  return 0;
}
