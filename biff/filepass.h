// The FILEPASS record of an encrypted BIFF workbook: which of Excel's three
// schemes encrypted the workbook stream, and what its password check needs.
//
// - XOR obfuscation (BIFF5, and BIFF8 with encryption type 0): a 16-bit key
//   and a 16-bit password verifier; the bytes are XORed with a 16-byte array
//   derived from the password and rotated.
// - RC4 (BIFF8, type 1, version 1.1): MD5-derived keys, the RC4 keystream
//   rekeyed for every 1024-byte block of the workbook stream.
// - RC4 CryptoAPI (BIFF8, type 1, version 2.2 to 4.2): the same blocks, keys
//   derived with SHA-1 and a salt, 40 to 128 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gridport {

enum class TBiffCipher { XorObfuscation, RC4, RC4CryptoAPI };

struct TFilePass {
  TBiffCipher Cipher = TBiffCipher::RC4;
  // XOR obfuscation.
  std::uint16_t XorKey = 0;
  std::uint16_t XorVerifier = 0;
  // RC4 and RC4 CryptoAPI.
  std::array<std::uint8_t, 16> Salt{};
  std::array<std::uint8_t, 16> EncryptedVerifier{};
  std::array<std::uint8_t, 20> EncryptedVerifierHash{};  // RC4 uses the first 16 bytes
  std::uint32_t KeyBits = 40;                            // RC4 CryptoAPI: 40 to 128

  // The scheme as messages name it: "XOR obfuscation", "RC4",
  // "RC4 CryptoAPI, 128-bit".
  std::string SchemeName() const;
};

// Decodes a FILEPASS body. legacy_layout: the BIFF2-BIFF5 body (key and
// verifier only, no encryption type). Throws EXLSError "Can not read file,
// unknown type of encryption." for a type or version Excel never wrote, and
// a message naming the field for a body too short for its scheme or a key
// size out of range.
TFilePass ParseFilePass(const std::uint8_t* body, std::size_t size, bool legacy_layout);

// XOR obfuscation of MS-OFFCRYPTO: the password as Excel hashes it (each
// UTF-16 character becomes its low byte, or its high byte when the low byte is
// 0; at most 15 characters).
std::uint16_t XorPasswordVerifier(std::u16string_view password);
std::uint16_t XorPasswordKey(std::u16string_view password);
std::array<std::uint8_t, 16> XorArray(std::u16string_view password);

}  // namespace gridport
