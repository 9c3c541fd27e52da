// The cryptographic primitives of Office's encryption schemes that are not
// ours to write: SHA-1 and SHA-2 digests, HMAC, AES and 3DES block
// decryption, all from OpenSSL's libcrypto. MD5 and RC4 are the library's own
// (md5.h, rc4.h).
//
// Every failure of libcrypto (an algorithm missing from the build, a key or
// IV of the wrong size) ends with an EXLSError naming the operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gridport {

enum class THashAlgorithm { SHA1, SHA256, SHA384, SHA512 };

// The digest size in bytes: 20, 32, 48 or 64.
std::size_t HashSize(THashAlgorithm algorithm);
// "SHA-1", "SHA-256", ...
const char* HashName(THashAlgorithm algorithm);

// Incremental digest; one object serves many digests (Reset between them).
class THasher {
 public:
  explicit THasher(THashAlgorithm algorithm);
  ~THasher();
  THasher(const THasher&) = delete;
  THasher& operator=(const THasher&) = delete;

  void Reset();
  void Update(const void* data, std::size_t size);
  // Writes HashSize bytes to out and resets for the next digest.
  void Final(std::uint8_t* out);
  std::size_t Size() const { return size_; }

 private:
  THashAlgorithm algorithm_;
  std::size_t size_;
  void* context_;  // EVP_MD_CTX
};

// HMAC of data under key.
std::vector<std::uint8_t> Hmac(THashAlgorithm algorithm, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data);

enum class TCipherAlgorithm { AES, DES3 };
enum class TCipherMode { ECB, CBC };

// Decrypts data in place (a whole number of blocks: 16 bytes for AES, 8 for
// 3DES) without padding. key: 16, 24 or 32 bytes for AES, 24 for 3DES; iv: one
// block for CBC, ignored for ECB.
void DecryptBlocks(TCipherAlgorithm algorithm, TCipherMode mode, std::span<const std::uint8_t> key,
                   std::span<const std::uint8_t> iv, std::uint8_t* data, std::size_t size);

std::size_t CipherBlockSize(TCipherAlgorithm algorithm);

// Overwrites secret bytes in a way the optimiser keeps.
void WipeSecret(void* data, std::size_t size);

}  // namespace gridport
