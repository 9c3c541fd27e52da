// Opens an archive held in memory and extracts every entry. Failures must be
// EXLSError (or a subclass); anything else, a crash or a sanitizer report is a finding.
// Where the build has igzip, each entry is extracted with it too: the bytes or the message
// must be zlib's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "openxml/zip_archive.h"
#include "openxml/zip_xls_archive.h"
#include "workbook/xls_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridport;
  TQuillZip zip;
  try {
    zip.OpenMemory(data, size);
  } catch (const EXLSError&) {
    return 0;
  }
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
        for (std::size_t k2 = 0; k2 < TZipPartBuffer::kPadding; ++k2)
          if (part.Data()[part.Size() + k2] != 0) __builtin_trap();
        outcome[k] = "bytes " + std::string(part.View());
      } catch (const EXLSError& error) {
        outcome[k] = std::string("error ") + error.what();
      }
    }
    if (ZipInflaterBuilt(TZipInflater::Igzip) && outcome[0] != outcome[1]) __builtin_trap();
    (void)zip.Entries().IndexOf(zip.Entries().Items(i).FileName());
  }
  (void)zip.Comment();
  (void)zip.FileNames();
  return 0;
}
