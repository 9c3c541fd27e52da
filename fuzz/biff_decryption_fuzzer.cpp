// Reads an encrypted BIFF workbook (a compound file held in a caller's
// stream) through the whole reader with a password: FILEPASS of every scheme
// (XOR obfuscation, RC4, RC4 CryptoAPI), the verifier, and the decryption of
// every record after it. The seeds are encrypted workbooks whose password is
// Excel's default one or "password". Any exception other than the library's
// own is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "workbook/workbook.h"
#include "workbook/xls_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridport;
  std::istringstream source(std::string(reinterpret_cast<const char*>(data), size));
  TXLSWorkbook workbook;
  workbook.Password = u"password";
  try {
    workbook.LoadFromBiff(&source);
  } catch (const EXLSError&) {
  }
  return 0;
}
