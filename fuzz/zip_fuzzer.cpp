// Opens an archive held in memory and extracts every entry. Failures must be
// EXLSError (or a subclass); anything else, a crash or a sanitizer report is a finding.
// The same bytes are then opened as a file, which is read as it is needed (the directory's
// ranges, each entry's data in blocks): the directory, every entry's bytes and every message
// must be those of the read from memory. Where the build has igzip, each entry is extracted
// with it too: the bytes or the message must be zlib's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/archive_file.h"
#include "openxml/zip_archive.h"
#include "openxml/zip_xls_archive.h"
#include "workbook/xls_error.h"

namespace {

using namespace gridport;

std::string Read(TQuillZip& zip, const std::uint8_t* data, std::size_t size, bool from_file) {
  try {
    if (from_file) {
      zip.OpenFile(fuzz::InputAsFile(data, size));
    } else {
      zip.OpenMemory(data, size);
    }
  } catch (const EXLSError& e) {
    return std::string("open error ") + e.what();
  }
  std::string seen = std::to_string(zip.IsZipFile()) + std::to_string(zip.HasBadEntries()) + " " +
                     std::to_string(zip.Entries().Count()) + "\n";
  // Keep the allocation a hostile size claim could cause well below the RSS limit.
  zip.SetMaxPartSize(64u << 20);
  for (int i = 0; i < zip.Entries().Count(); ++i) {
    std::string outcome[2];
    for (int k = 0; k < 2; ++k) {
      const TZipInflater inflater = k == 0 ? TZipInflater::Zlib : TZipInflater::Igzip;
      if (!ZipInflaterBuilt(inflater)) continue;
      zip.SetInflater(inflater);
      TZipPartBuffer part;
      try {
        zip.Entries().Items(i).ExtractToStream(part);
        if (part.Size() != zip.Entries().Items(i).UncompressedSize()) __builtin_trap();
        for (std::size_t j = 0; j < TZipPartBuffer::kPadding; ++j)
          if (part.Data()[part.Size() + j] != 0) __builtin_trap();
        outcome[k] = std::string(part.View());
      } catch (const EXLSError& e) {
        outcome[k] = std::string("error ") + e.what();
      }
    }
    if (ZipInflaterBuilt(TZipInflater::Igzip) && outcome[0] != outcome[1]) __builtin_trap();
    seen += zip.Entries().Items(i).FileName() + ": " + outcome[0] + "\n";
    (void)zip.Entries().IndexOf(zip.Entries().Items(i).FileName());
  }
  for (const std::string& line : zip.Comment()) seen += "comment " + line + "\n";
  (void)zip.FileNames();
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TQuillZip memory, file;
  if (Read(memory, data, size, false) != Read(file, data, size, true)) __builtin_trap();
  return 0;
}
