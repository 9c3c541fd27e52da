/*
 * Wraps OpenSSL's EVP digests, HMAC and block ciphers behind the header's enums, and turns every
 * libcrypto failure reported here into an EXLSError beginning "Decryption failed: ". Digest maps a
 * THashAlgorithm to its EVP_MD for both THasher and Hmac, while HashSize and HashName give the
 * matching length and message name. THasher owns one EVP_MD_CTX for its lifetime and reinitialises
 * it after each Final, so a caller can run digest after digest with Update and Final alone.
 * DecryptBlocks picks the EVP cipher from algorithm, mode and key length, checks sizes before
 * creating a context, and decrypts in place with padding off.
 */
#include "biff/office_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <limits>

#include "workbook/xls_error.h"

namespace gridport {

namespace {

const EVP_MD* Digest(THashAlgorithm algorithm) {
  switch (algorithm) {
    case THashAlgorithm::SHA1: return EVP_sha1();
    case THashAlgorithm::SHA256: return EVP_sha256();
    case THashAlgorithm::SHA384: return EVP_sha384();
    case THashAlgorithm::SHA512: return EVP_sha512();
  }
  // Reached only for a value outside the enum; SHA-1 is also the fallback of HashSize and
  // HashName, so the three stay consistent.
  return EVP_sha1();
}

// Being [[noreturn]] lets callers end a branch with it, as the default case of the AES key-size
// switch does.
[[noreturn]] void Fail(const char* what) { throw EXLSError(std::string("Decryption failed: ") + what); }

}  // namespace

std::size_t HashSize(THashAlgorithm algorithm) {
  switch (algorithm) {
    case THashAlgorithm::SHA1: return 20;
    case THashAlgorithm::SHA256: return 32;
    case THashAlgorithm::SHA384: return 48;
    case THashAlgorithm::SHA512: return 64;
  }
  return 20;
}

const char* HashName(THashAlgorithm algorithm) {
  switch (algorithm) {
    case THashAlgorithm::SHA1: return "SHA-1";
    case THashAlgorithm::SHA256: return "SHA-256";
    case THashAlgorithm::SHA384: return "SHA-384";
    case THashAlgorithm::SHA512: return "SHA-512";
  }
  return "SHA-1";
}

THasher::THasher(THashAlgorithm algorithm)
    : algorithm_(algorithm), size_(HashSize(algorithm)), context_(EVP_MD_CTX_new()) {
  // Throwing here, before Reset, keeps Reset from ever running on a null context.
  if (context_ == nullptr) Fail("no digest context");
  Reset();
}

THasher::~THasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void THasher::Reset() {
  if (EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), Digest(algorithm_), nullptr) != 1)
    Fail(HashName(algorithm_));
}

void THasher::Update(const void* data, std::size_t size) {
  // Zero-length updates never reach libcrypto, so data may be null when size is 0.
  if (size != 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size) != 1)
    Fail(HashName(algorithm_));
}

void THasher::Final(std::uint8_t* out) {
  unsigned int written = 0;
  // A digest that writes a length other than HashSize counts as a failure, so a returning Final
  // has written exactly Size() bytes.
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out, &written) != 1 || written != size_)
    Fail(HashName(algorithm_));
  // Reinitialising here is what lets the next Update start a fresh digest without an explicit
  // Reset.
  Reset();
}

std::vector<std::uint8_t> Hmac(THashAlgorithm algorithm, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data) {
  // HMAC takes the key length as an int, so a longer key is refused rather than cut down by the
  // cast below.
  if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) Fail("HMAC key too long");
  // EVP_MAX_MD_SIZE fits every digest; the buffer is trimmed to the length written, e.g. 32 bytes
  // for SHA-256.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int written = 0;
  // An empty span's data() may be null, so a pointer to this one-byte static is passed instead;
  // the length passed stays 0.
  static const std::uint8_t kEmpty = 0;
  if (HMAC(Digest(algorithm), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
           data.empty() ? &kEmpty : data.data(), data.size(), out.data(), &written) == nullptr)
    Fail("HMAC");
  out.resize(written);
  return out;
}

std::size_t CipherBlockSize(TCipherAlgorithm algorithm) { return algorithm == TCipherAlgorithm::AES ? 16 : 8; }

void DecryptBlocks(TCipherAlgorithm algorithm, TCipherMode mode, std::span<const std::uint8_t> key,
                   std::span<const std::uint8_t> iv, std::uint8_t* data, std::size_t size) {
  const EVP_CIPHER* cipher = nullptr;
  const bool cbc = mode == TCipherMode::CBC;
  if (algorithm == TCipherAlgorithm::AES) {
    switch (key.size()) {
      case 16: cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
      case 24: cipher = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
      case 32: cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
      default: Fail("AES key size");
    }
  } else {
    if (key.size() != 24) Fail("3DES key size");
    cipher = cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
  }
  const std::size_t block = CipherBlockSize(algorithm);
  if (size % block != 0) Fail("data is not a whole number of cipher blocks");
  if (cbc && iv.size() != block) Fail("IV size");
  // An empty run returns only after the key, block and IV checks, so bad arguments still fail
  // without allocating a context.
  if (size == 0) return;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) Fail("no cipher context");
  // Padding off keeps the output the same size as the input, which is what allows decrypting over
  // data in place.
  bool ok = EVP_DecryptInit_ex(context, cipher, nullptr, key.data(), cbc ? iv.data() : nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1;
  // EVP takes int lengths: large runs go in pieces, which CBC chains across.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  // Each piece is 2^30 bytes, a multiple of both block sizes, so pieces end on block boundaries;
  // e.g. 3 GiB goes in three updates, and every update must yield exactly n bytes.
  for (std::size_t at = 0; ok && at < size; at += kPiece) {
    const std::size_t n = std::min(kPiece, size - at);
    int written = 0;
    ok = EVP_DecryptUpdate(context, data + at, &written, data + at, static_cast<int>(n)) == 1 &&
         static_cast<std::size_t>(written) == n;
  }
  // The context is freed before Fail throws, so a failed run does not keep it.
  EVP_CIPHER_CTX_free(context);
  if (!ok) Fail(algorithm == TCipherAlgorithm::AES ? "AES" : "3DES");
}

void WipeSecret(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace gridport
