#include "biff/filepass.h"

#include <algorithm>
#include <cstring>

#include "workbook/byte_view.h"
#include "workbook/xls_error.h"

namespace gridport {

namespace {

constexpr char kUnknownType[] = "Can not read file, unknown type of encryption.";

// MS-OFFCRYPTO 2.3.7.2: the key's start value by password length, the matrix
// each set bit of the password adds, and the bytes that pad a short password.
constexpr std::uint16_t kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                            0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::uint16_t kXorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
constexpr std::uint8_t kPadArray[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                        0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

// The password as the bytes the XOR scheme hashes: at most 15, each the low
// byte of its character, or the high byte when the low one is 0.
std::size_t XorPasswordBytes(std::u16string_view password, std::uint8_t (&bytes)[15]) {
  const std::size_t length = std::min<std::size_t>(password.size(), 15);
  for (std::size_t i = 0; i < length; ++i) {
    const auto low = static_cast<std::uint8_t>(password[i]);
    bytes[i] = low != 0 ? low : static_cast<std::uint8_t>(password[i] >> 8);
  }
  return length;
}

std::uint8_t RotateRight1(std::uint8_t value) { return static_cast<std::uint8_t>(value >> 1 | value << 7); }
std::uint8_t XorRor(std::uint8_t a, std::uint8_t b) { return RotateRight1(static_cast<std::uint8_t>(a ^ b)); }

}  // namespace

std::string TFilePass::SchemeName() const {
  switch (Cipher) {
    case TBiffCipher::XorObfuscation: return "XOR obfuscation";
    case TBiffCipher::RC4: return "RC4";
    case TBiffCipher::RC4CryptoAPI: return "RC4 CryptoAPI, " + std::to_string(KeyBits) + "-bit";
  }
  return "RC4";
}

TFilePass ParseFilePass(const std::uint8_t* body, std::size_t size, bool legacy_layout) {
  TByteReader reader(body, size, "record");
  TFilePass pass;
  if (legacy_layout) {
    pass.Cipher = TBiffCipher::XorObfuscation;
    pass.XorKey = reader.U16();
    pass.XorVerifier = reader.U16();
    return pass;
  }
  const std::uint16_t type = reader.U16();
  if (type == 0) {
    pass.Cipher = TBiffCipher::XorObfuscation;
    pass.XorKey = reader.U16();
    pass.XorVerifier = reader.U16();
    return pass;
  }
  if (type != 1) throw EXLSError(kUnknownType);
  const std::uint16_t major = reader.U16();
  const std::uint16_t minor = reader.U16();
  if (major == 1 && minor == 1) {
    pass.Cipher = TBiffCipher::RC4;
    std::memcpy(pass.Salt.data(), reader.Bytes(16), 16);
    std::memcpy(pass.EncryptedVerifier.data(), reader.Bytes(16), 16);
    std::memcpy(pass.EncryptedVerifierHash.data(), reader.Bytes(16), 16);
    return pass;
  }
  if (major < 2 || major > 4 || minor != 2) throw EXLSError(kUnknownType);
  // RC4 CryptoAPI: flags, the header's size, the header, then the verifier.
  pass.Cipher = TBiffCipher::RC4CryptoAPI;
  reader.U32();  // flags
  const std::uint32_t header_size = reader.U32();
  reader.Require(header_size);
  TByteReader header(reader.Current(), header_size, "record");
  header.U32();  // flags
  header.U32();  // size extra
  const std::uint32_t algorithm = header.U32();
  const std::uint32_t hash = header.U32();
  const std::uint32_t key_bits = header.U32();
  // RC4 (0x6801) with SHA-1 (0x8004); 0 stands for them in both fields.
  if ((algorithm != 0 && algorithm != 0x6801) || (hash != 0 && hash != 0x8004)) throw EXLSError(kUnknownType);
  pass.KeyBits = key_bits == 0 ? 40 : key_bits;
  if (pass.KeyBits < 40 || pass.KeyBits > 128 || pass.KeyBits % 8 != 0)
    throw EXLSError("FILEPASS record: RC4 key size of " + std::to_string(key_bits) +
                    " bits, not 40 to 128 in steps of 8");
  reader.Skip(header_size);
  const std::uint32_t salt_size = reader.U32();
  if (salt_size != 16) throw EXLSError("FILEPASS record: salt of " + std::to_string(salt_size) + " bytes, not 16");
  std::memcpy(pass.Salt.data(), reader.Bytes(16), 16);
  std::memcpy(pass.EncryptedVerifier.data(), reader.Bytes(16), 16);
  const std::uint32_t hash_size = reader.U32();
  if (hash_size != 20)
    throw EXLSError("FILEPASS record: verifier hash of " + std::to_string(hash_size) + " bytes, not 20");
  std::memcpy(pass.EncryptedVerifierHash.data(), reader.Bytes(20), 20);
  return pass;
}

std::uint16_t XorPasswordVerifier(std::u16string_view password) {
  std::uint8_t bytes[15];
  const std::size_t length = XorPasswordBytes(password, bytes);
  // The bytes from the last to the first, then the length.
  std::uint16_t verifier = 0;
  auto step = [&](std::uint8_t byte) {
    verifier = static_cast<std::uint16_t>((((verifier >> 14) & 1) | ((verifier << 1) & 0x7FFF)) ^ byte);
  };
  for (std::size_t i = length; i > 0; --i) step(bytes[i - 1]);
  step(static_cast<std::uint8_t>(length));
  return static_cast<std::uint16_t>(verifier ^ 0xCE4B);
}

std::uint16_t XorPasswordKey(std::u16string_view password) {
  std::uint8_t bytes[15];
  const std::size_t length = XorPasswordBytes(password, bytes);
  if (length == 0) return 0;
  std::uint16_t key = kInitialCode[length - 1];
  std::size_t element = 104;
  for (std::size_t i = length; i > 0; --i) {
    std::uint8_t c = bytes[i - 1];
    for (int bit = 0; bit < 7; ++bit, --element) {
      if (c & 0x40) key ^= kXorMatrix[element];
      c = static_cast<std::uint8_t>(c << 1);
    }
  }
  return key;
}

std::array<std::uint8_t, 16> XorArray(std::u16string_view password) {
  std::uint8_t bytes[15];
  const std::size_t length = XorPasswordBytes(password, bytes);
  const std::uint16_t key = XorPasswordKey(password);
  // The password, then the pad bytes from the start of the pad array; each
  // XORed with the key's high byte at odd positions and its low byte at even
  // ones, and rotated right by one bit.
  std::array<std::uint8_t, 16> array{};
  if (length == 0) return array;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t source = i < length ? bytes[i] : kPadArray[i - length];
    array[i] = XorRor(source, static_cast<std::uint8_t>(i % 2 == 1 ? key >> 8 : key));
  }
  return array;
}

}  // namespace gridport
