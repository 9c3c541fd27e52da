// Decrypts an encrypted Excel 2007 package from its two streams: the input is
// a 16-bit little-endian length, that many bytes of EncryptionInfo (the Agile
// XML descriptor or Standard's header and verifier), then EncryptedPackage.
// Excel's default password, "pw" and "password" are tried, as TXLSWorkbook::Unlock would.
// The rounds are capped at 2000 so that each input stays fast; the cap itself
// is a unit test's business. Any exception other than the library's own is a
// fault.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "biff/encrypted_package.h"
#include "workbook/xls_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridport;
  if (size < 2) return 0;
  const std::size_t info_size = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  std::vector<std::uint8_t> info(data + 2, data + 2 + info_size);
  std::vector<std::uint8_t> package(data + 2 + info_size, data + size);
  const TUnlock unlock = [](const std::string& scheme, const std::function<bool(std::u16string_view)>& verify) {
    if (scheme.empty()) __builtin_trap();
    if (!verify(u"VelvetSweatshop") && !verify(u"pw") && !verify(u"password")) throw EXLSError("Invalid password");
  };
  try {
    TDecryptedPackage decrypted = DecryptPackage(std::move(info), std::move(package), unlock, 2000);
    volatile std::uint8_t sink = 0;
    for (std::size_t i = 0; i < decrypted.Size(); i += 512) sink = sink ^ decrypted.Data()[i];
  } catch (const EXLSError&) {
  }
  return 0;
}
