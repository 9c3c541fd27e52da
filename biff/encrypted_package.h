// Excel 2007 and later encrypt a workbook as a whole: the package (the zip
// archive of an .xlsx or .xlsm) goes encrypted into the stream
// "EncryptedPackage" of a compound file, beside "EncryptionInfo", which says
// how (MS-OFFCRYPTO):
// - Standard encryption (Excel 2007): AES-128/192/256 in ECB mode, the key
//   from SHA-1 over 50,000 rounds, a verifier that checks the password;
// - Agile encryption (Excel 2010 and later): an XML descriptor naming the
//   cipher (AES or 3DES, CBC), the hash (SHA-1, SHA-256, SHA-384, SHA-512)
//   and the rounds; the package in 4096-byte segments, each with its own IV;
//   an HMAC over the encrypted stream that tells a damaged file.
// The decrypted package stays in memory; nothing of it is written to disk.
//
// Everything the two streams claim (sizes, rounds, key and block sizes, the
// package's length) is checked against sane bounds and the bytes present
// before use; a bad file ends with an EXLSError saying what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gridport {

class TCompoundFile;

// The most password-hashing rounds a descriptor may ask for: ten times
// Excel's 100,000. A file asking for more is refused, since every password
// tried costs that many digests.
constexpr std::uint32_t kMaxSpinCount = 1000000;

// The decrypted package: Size bytes at Data(); the bytes are wiped when the
// object goes.
class TDecryptedPackage {
 public:
  TDecryptedPackage() = default;
  TDecryptedPackage(std::vector<std::uint8_t> bytes, std::size_t offset, std::size_t size)
      : bytes_(std::move(bytes)), offset_(offset), size_(size) {}
  ~TDecryptedPackage();
  TDecryptedPackage(TDecryptedPackage&& other) noexcept;
  TDecryptedPackage& operator=(TDecryptedPackage&& other) noexcept;
  const std::uint8_t* Data() const { return bytes_.data() + offset_; }
  std::size_t Size() const { return size_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

// Whether the compound file holds an encrypted package (an "EncryptedPackage"
// stream in its root).
bool HoldsEncryptedPackage(const TCompoundFile& file);

// The unlock step of the caller: it is given the scheme's name for its
// messages and a verify function that tells whether a password opens the
// file (TXLSWorkbook::Unlock).
using TUnlock = std::function<void(const std::string& scheme,
                                   const std::function<bool(std::u16string_view password)>& verify)>;

// Decrypts the package of the compound file. Throws EXLSError for a scheme
// that cannot be read (rights management, a third-party provider, a
// certificate only), for bad descriptors and streams, and for a damaged
// package; what unlock throws passes through.
TDecryptedPackage DecryptPackage(const TCompoundFile& file, const TUnlock& unlock);

// The same on the two streams' bytes. max_spins: the most rounds accepted
// (a fuzz target lowers it to keep each input fast).
TDecryptedPackage DecryptPackage(std::vector<std::uint8_t> info, std::vector<std::uint8_t> package,
                                 const TUnlock& unlock, std::uint32_t max_spins = kMaxSpinCount);

}  // namespace gridport
