/*
 * Decrypts an Excel workbook package kept whole in a compound file's EncryptedPackage stream,
 * using the Standard or Agile scheme that EncryptionInfo describes. The file overload finds the
 * two root streams, reads each in full and passes the bytes to the byte overload, which checks the
 * version and hands off to DecryptStandard or DecryptAgile. Each of those checks every parameter
 * and the package length before it calls the caller's unlock with a verify closure. When a tried
 * password matches, verify leaves the key in a TSecret that the outer function reads once unlock
 * returns. The package is then decrypted in place after its 8-byte size field and handed to
 * TDecryptedPackage, which wipes the buffer when it is destroyed or overwritten by a move.
 */
#include "biff/encrypted_package.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "biff/compound_file.h"
#include "biff/office_crypto.h"
#include "workbook/byte_view.h"
#include "workbook/reader_entry.h"
#include "workbook/xls_error.h"

namespace gridport {

namespace {

// Agile encrypts the package in independent segments of this many bytes, and each segment's CBC
// chain starts over with an IV made from its segment number.
constexpr std::size_t kSegment = 4096;
// The descriptor of Agile encryption is a few kilobytes; Standard's header and
// verifier a few hundred bytes.
constexpr std::size_t kMaxInfoSize = 1 << 20;
// Longer passwords are cut to this many UTF-16 code units before hashing, so two passwords that
// share their first 255 units give the same key.
constexpr std::size_t kMaxPasswordLength = 255;
// Standard encryption stores no round count, so the rounds are fixed.
constexpr std::uint32_t kStandardSpinCount = 50000;

// Agile's block keys (MS-OFFCRYPTO 2.3.4.13 and 2.3.4.14).
constexpr std::uint8_t kVerifierInputBlock[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr std::uint8_t kVerifierHashBlock[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr std::uint8_t kKeyValueBlock[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
constexpr std::uint8_t kHmacKeyBlock[8] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr std::uint8_t kHmacValueBlock[8] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

using TBytes = std::vector<std::uint8_t>;

// Every damaged-input path throws from here, so all such messages share one prefix; [[noreturn]]
// lets callers use it where control must not go on.
[[noreturn]] void Bad(const std::string& what) { throw EXLSError("The encrypted package is damaged: " + what); }

// Overwrites a secret when its holder goes.
struct TSecret {
  TBytes Bytes;
  ~TSecret() {
    if (!Bytes.empty()) WipeSecret(Bytes.data(), Bytes.size());
  }
};

// Writes each code unit little-endian, low byte first, so 'A' (0x0041) becomes 41 00; surrogate
// pairs pass through as their two separate units.
std::string Utf16Bytes(std::u16string_view password) {
  std::string bytes;
  const std::size_t length = std::min(password.size(), kMaxPasswordLength);
  bytes.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes.push_back(static_cast<char>(password[i] & 0xFF));
    bytes.push_back(static_cast<char>(password[i] >> 8));
  }
  return bytes;
}

// H0 = H(salt + password), then spins rounds of H(round number + H).
TBytes PasswordHash(THashAlgorithm algorithm, const TBytes& salt, std::u16string_view password,
                    std::uint32_t spins) {
  THasher hasher(algorithm);
  TBytes hash(hasher.Size());
  std::string text = Utf16Bytes(password);
  hasher.Update(salt.data(), salt.size());
  hasher.Update(text.data(), text.size());
  hasher.Final(hash.data());
  // The UTF-16 copy of the password is wiped as soon as it has been hashed; only the digest is
  // kept.
  WipeSecret(text.data(), text.size());
  std::uint8_t round[4];
  for (std::uint32_t i = 0; i < spins; ++i) {
    // The round number goes in as 4 little-endian bytes: round 1 is 01 00 00 00 and round 256 is
    // 00 01 00 00.
    for (int b = 0; b < 4; ++b) round[b] = static_cast<std::uint8_t>(i >> (8 * b));
    hasher.Update(round, 4);
    hasher.Update(hash.data(), hash.size());
    // Final writes into the buffer that was just fed, so each round hashes the previous round's
    // output.
    hasher.Final(hash.data());
  }
  return hash;
}

// Truncated to size, or padded with 0x36 to it (MS-OFFCRYPTO 2.3.4.12).
void FitTo(TBytes& bytes, std::size_t size) { bytes.resize(size, 0x36); }

// --------------------------------------------------------------- base64

std::optional<TBytes> DecodeBase64(std::string_view text) {
  // Maps the standard alphabet to 0..63 and returns -1 for any other character, which makes the
  // decode fail.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  TBytes out;
  // Reserves three bytes per four characters, plus room for one partial group.
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // '=' only sets a flag. Once it is seen, any later data character fails, but the number of '='
    // and whether they fit the length are not checked.
    if (c == '=') {
      padding = true;
      continue;
    }
    const int v = value(c);
    if (v < 0 || padding) return std::nullopt;
    // Collects 6 bits per character and puts out a byte whenever 8 or more are waiting. For
    // "TWE=", T and W give 12 bits, so 0x4D goes out and 4 bits remain; E makes 10, so 0x61 goes
    // out and the last 2 bits are dropped. The cast keeps only the low 8 bits, so older bits still
    // in buffer do no harm.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return out;
}

// ------------------------------------------------ the Agile XML descriptor

// The attributes of one element, as views into the descriptor.
struct TElement {
  std::string_view Name;  // local name, without a prefix
  std::vector<std::pair<std::string_view, std::string_view>> Attributes;
  // The first match wins. A missing attribute gives an empty view, the same as a present but empty
  // one, which is why Has is needed.
  std::string_view Attribute(std::string_view name) const {
    for (const auto& [key, value] : Attributes)
      if (key == name) return value;
    return {};
  }
  bool Has(std::string_view name) const {
    for (const auto& item : Attributes)
      if (item.first == name) return true;
    return false;
  }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The start tags of the descriptor in document order. The descriptor is a
// flat, machine-written document: comments, processing instructions and end
// tags are stepped over; an attribute value that does not close fails.
std::vector<TElement> ScanElements(std::string_view xml) {
  std::vector<TElement> elements;
  std::size_t at = 0;
  // Each pass searches from where the last tag ended, so text between tags is never looked at.
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    ++at;
    if (at >= xml.size()) break;
    const char first = xml[at];
    // These tags carry no element. A comment has to end at "-->" so that a '>' inside it does not
    // end it early; the others end at the first '>'.
    if (first == '?' || first == '!' || first == '/') {
      const std::string_view close = xml.substr(at, 3) == "!--" ? "-->" : ">";
      const std::size_t end = xml.find(close, at);
      if (end == std::string_view::npos) Bad("the encryption descriptor ends inside a tag");
      at = end + close.size();
      continue;
    }
    std::size_t name_end = at;
    // The name runs up to whitespace, '>' or '/', so a self-closing <a/> gets the name "a".
    while (name_end < xml.size() && !IsSpace(xml[name_end]) && xml[name_end] != '>' && xml[name_end] != '/')
      ++name_end;
    TElement element;
    std::string_view name = xml.substr(at, name_end - at);
    // Drops any namespace prefix: "p:encryptedKey" has its colon at 1 and becomes "encryptedKey",
    // the same as the unprefixed form.
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    element.Name = name;
    at = name_end;
    for (;;) {
      while (at < xml.size() && IsSpace(xml[at])) ++at;
      if (at >= xml.size()) Bad("the encryption descriptor ends inside a tag");
      // The attribute loop stops at the tag's '>' or '/'; the outer find then moves on to the next
      // '<'.
      if (xml[at] == '>' || xml[at] == '/') break;
      // The key is everything up to the next '=', with trailing whitespace trimmed.
      const std::size_t eq = xml.find('=', at);
      if (eq == std::string_view::npos) Bad("an attribute of the encryption descriptor has no value");
      std::string_view key = xml.substr(at, eq - at);
      while (!key.empty() && IsSpace(key.back())) key.remove_suffix(1);
      std::size_t quote_at = eq + 1;
      while (quote_at < xml.size() && IsSpace(xml[quote_at])) ++quote_at;
      if (quote_at >= xml.size() || (xml[quote_at] != '"' && xml[quote_at] != '\''))
        Bad("an attribute of the encryption descriptor has no quoted value");
      // The value ends at the next copy of whichever quote opened it, so a double-quoted value may
      // hold single quotes. Entities stay undecoded, and every view points into xml, so the
      // elements live only as long as its bytes.
      const std::size_t close = xml.find(xml[quote_at], quote_at + 1);
      if (close == std::string_view::npos) Bad("an attribute value of the encryption descriptor does not end");
      element.Attributes.emplace_back(key, xml.substr(quote_at + 1, close - quote_at - 1));
      at = close + 1;
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

// Accepts plain decimal digits only, with no sign or spaces. A missing attribute arrives empty and
// is reported as not a number. Ten digits cannot overflow the 64-bit value, and "4294967296"
// passes the digit test but fails the range check.
std::uint32_t ParseNumber(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  if (text.empty() || text.size() > 10) Bad("the descriptor's " + std::string(what) + " is not a number");
  for (char c : text) {
    if (c < '0' || c > '9') Bad("the descriptor's " + std::string(what) + " is not a number");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) Bad("the descriptor's " + std::string(what) + " is out of range");
  return static_cast<std::uint32_t>(value);
}

// Has is checked first so that a missing attribute is told apart from an empty one; an empty value
// decodes to an empty vector and is returned.
TBytes ParseBase64(const TElement& element, std::string_view attribute) {
  if (!element.Has(attribute)) Bad("the descriptor has no " + std::string(attribute));
  std::optional<TBytes> bytes = DecodeBase64(element.Attribute(attribute));
  if (!bytes) Bad("the descriptor's " + std::string(attribute) + " is not base64");
  return std::move(*bytes);
}

// The cipher and hash parameters that keyData and encryptedKey share.
struct TCipherParams {
  TCipherAlgorithm Cipher = TCipherAlgorithm::AES;
  THashAlgorithm Hash = THashAlgorithm::SHA1;
  std::size_t KeyBytes = 16;
  std::size_t BlockSize = 16;
  TBytes Salt;
};

// Cipher, mode or hash names that cannot be handled throw a plain EXLSError, because the file may
// be sound. Sizes that contradict the named algorithms go through Bad. For example, AES with
// keyBits 256 gives KeyBytes 32, and 3DES accepts only 192.
TCipherParams ParseParams(const TElement& element) {
  TCipherParams params;
  const std::string_view cipher = element.Attribute("cipherAlgorithm");
  const std::string_view chaining = element.Attribute("cipherChaining");
  const std::string_view hash = element.Attribute("hashAlgorithm");
  if (cipher == "AES") params.Cipher = TCipherAlgorithm::AES;
  else if (cipher == "3DES") params.Cipher = TCipherAlgorithm::DES3;
  else throw EXLSError("The workbook is encrypted with the cipher \"" + std::string(cipher) + "\", which cannot be converted");
  if (chaining != "ChainingModeCBC")
    throw EXLSError("The workbook is encrypted in the cipher mode \"" + std::string(chaining) + "\", which cannot be converted");
  if (hash == "SHA1" || hash == "SHA-1") params.Hash = THashAlgorithm::SHA1;
  else if (hash == "SHA256") params.Hash = THashAlgorithm::SHA256;
  else if (hash == "SHA384") params.Hash = THashAlgorithm::SHA384;
  else if (hash == "SHA512") params.Hash = THashAlgorithm::SHA512;
  else throw EXLSError("The workbook is encrypted with the hash \"" + std::string(hash) + "\", which cannot be converted");
  const std::uint32_t key_bits = ParseNumber(element.Attribute("keyBits"), "keyBits");
  const std::uint32_t block_size = ParseNumber(element.Attribute("blockSize"), "blockSize");
  const std::uint32_t hash_size = ParseNumber(element.Attribute("hashSize"), "hashSize");
  const bool key_ok = params.Cipher == TCipherAlgorithm::AES ? (key_bits == 128 || key_bits == 192 || key_bits == 256)
                                                             : key_bits == 192;
  if (!key_ok) Bad("a key of " + std::to_string(key_bits) + " bits for " + std::string(cipher));
  if (block_size != CipherBlockSize(params.Cipher))
    Bad("a block size of " + std::to_string(block_size) + " bytes for " + std::string(cipher));
  if (hash_size != HashSize(params.Hash))
    Bad("a hash size of " + std::to_string(hash_size) + " bytes for " + HashName(params.Hash));
  params.KeyBytes = key_bits / 8;
  params.BlockSize = block_size;
  params.Salt = ParseBase64(element, "saltValue");
  // The salt must hold 1 to 64 bytes.
  if (params.Salt.empty() || params.Salt.size() > 64) Bad("a salt of " + std::to_string(params.Salt.size()) + " bytes");
  return params;
}

// Builds the scheme name passed to unlock from the key encryptor's parameters.
std::string AgileName(const TCipherParams& params) {
  return std::string("Agile encryption, ") + (params.Cipher == TCipherAlgorithm::AES ? "AES-" : "3DES-") +
         std::to_string(params.KeyBytes * 8) + ", " + HashName(params.Hash);
}

// Decrypts a copy of data (a whole number of blocks) with CBC.
TBytes DecryptCbc(const TCipherParams& params, const TBytes& key, const TBytes& iv, const TBytes& data,
                  std::string_view what) {
  // Refuses empty or partial-block input before decrypting, so 40 bytes with a block size of 16
  // fail. The copy leaves the parsed descriptor bytes intact for the next password tried.
  if (data.empty() || data.size() % params.BlockSize != 0)
    Bad("the " + std::string(what) + " is not a whole number of cipher blocks");
  TBytes out = data;
  DecryptBlocks(params.Cipher, TCipherMode::CBC, key, iv, out.data(), out.size());
  return out;
}

// H(salt + block key), fitted to the block size: the IV of a segment or of
// the integrity values.
TBytes BlockIv(const TCipherParams& params, const std::uint8_t* block_key, std::size_t size) {
  THasher hasher(params.Hash);
  TBytes iv(hasher.Size());
  hasher.Update(params.Salt.data(), params.Salt.size());
  hasher.Update(block_key, size);
  hasher.Final(iv.data());
  // The digest is cut or padded to one cipher block. SHA-1's 20 bytes become 16 for AES and 8 for
  // 3DES.
  FitTo(iv, params.BlockSize);
  return iv;
}

struct TPackageBytes {
  TBytes Bytes;           // the whole EncryptedPackage stream
  std::uint64_t Size = 0; // the package size it declares
};

TPackageBytes CheckPackage(TBytes bytes, std::size_t block) {
  if (bytes.size() < 8) Bad("the EncryptedPackage stream is shorter than its size field");
  TPackageBytes package;
  package.Size = GetU64(bytes.data());
  // Counts the bytes that follow the 8-byte size field.
  const std::uint64_t present = bytes.size() - 8;
  // The package's last block is whole in the stream.
  const std::uint64_t needed = package.Size / block * block + (package.Size % block != 0 ? block : 0);
  // A zero size is refused, as is any size whose blocks, rounded up, run past the stream. Size 100
  // with block 16 needs 96 + 16 = 112 bytes after the field.
  if (package.Size == 0 || package.Size > present || needed > present)
    Bad("EncryptedPackage declares " + std::to_string(package.Size) + " bytes, " + std::to_string(present) +
        " are present");
  package.Bytes = std::move(bytes);
  return package;
}

// ---------------------------------------------------------------- Agile

TDecryptedPackage DecryptAgile(const TBytes& info, TBytes package_stream, const TUnlock& unlock,
                               std::uint32_t max_spins) {
  // Skips the 4-byte version and the 4 bytes that follow it; DecryptPackage has already checked
  // that these 8 bytes exist.
  const std::string_view xml(reinterpret_cast<const char*>(info.data()) + 8, info.size() - 8);
  const std::vector<TElement> elements = ScanElements(xml);
  const TElement* key_data = nullptr;
  const TElement* integrity = nullptr;
  const TElement* password_key = nullptr;
  bool other_encryptor = false;
  // Only the first keyData and the first dataIntegrity count. Pointers into elements stay valid
  // because the vector is not changed after the scan.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const TElement& element = elements[i];
    if (element.Name == "keyData" && key_data == nullptr) key_data = &element;
    else if (element.Name == "dataIntegrity" && integrity == nullptr) integrity = &element;
    else if (element.Name == "keyEncryptor") {
      const std::string_view uri = element.Attribute("uri");
      // An encryptor whose uri ends in "/password" is password based; any other kind is only
      // recorded, for the message below.
      const bool password = uri.size() >= 9 && uri.substr(uri.size() - 9) == "/password";
      if (!password) other_encryptor = true;
      // Its encryptedKey follows it.
      if (password && password_key == nullptr && i + 1 < elements.size() && elements[i + 1].Name == "encryptedKey")
        password_key = &elements[i + 1];
    }
  }
  if (key_data == nullptr) Bad("the encryption descriptor has no keyData");
  // The certificate message is used only when no usable password encryptor exists and some other
  // encryptor does.
  if (password_key == nullptr) {
    if (other_encryptor)
      throw EXLSError("The workbook is encrypted for a certificate, not with a password, which cannot be converted");
    Bad("the encryption descriptor has no password key");
  }
  // keyData's parameters govern the package and the integrity values; encryptedKey's govern the
  // password-derived keys.
  const TCipherParams data = ParseParams(*key_data);
  const TCipherParams key = ParseParams(*password_key);
  const std::uint32_t spins = ParseNumber(password_key->Attribute("spinCount"), "spinCount");
  // Checked before any hashing, so an oversized spinCount costs no time per password.
  if (spins > max_spins)
    throw EXLSError("The encrypted workbook asks for " + std::to_string(spins) +
                    " rounds of password hashing, more than the " + std::to_string(max_spins) +
                    " this program does");
  const TBytes verifier_input = ParseBase64(*password_key, "encryptedVerifierHashInput");
  const TBytes verifier_hash = ParseBase64(*password_key, "encryptedVerifierHashValue");
  const TBytes key_value = ParseBase64(*password_key, "encryptedKeyValue");
  // The package length is checked before unlock, so a short stream fails without asking for a
  // password.
  TPackageBytes package = CheckPackage(std::move(package_stream), data.BlockSize);

  // Stays empty until verify accepts a password; a later accepted password overwrites it.
  TSecret secret;
  // For each password tried, derives three keys from the spun hash and decrypts the verifier input
  // and its hash. It compares the hash of the input with the expected one and, on a match,
  // decrypts the package key into secret. A wrong password returns false, but ciphertext that is
  // not whole blocks throws through Bad.
  auto verify = [&](std::u16string_view password) {
    TSecret hash{PasswordHash(key.Hash, key.Salt, password, spins)};
    // H(hash + block key) fitted to the key size: SHA-512's 64 bytes are cut to 32 for AES-256,
    // and SHA-1's 20 bytes are padded with 0x36 to 24 for AES-192.
    auto block_key = [&](const std::uint8_t* block) {
      THasher hasher(key.Hash);
      TSecret derived{TBytes(hasher.Size())};
      hasher.Update(hash.Bytes.data(), hash.Bytes.size());
      hasher.Update(block, 8);
      hasher.Final(derived.Bytes.data());
      FitTo(derived.Bytes, key.KeyBytes);
      return std::move(derived.Bytes);
    };
    // The verifier and key values use the encryptor's own salt, fitted to one block, as their IV.
    TBytes iv = key.Salt;
    FitTo(iv, key.BlockSize);
    TSecret input{DecryptCbc(key, block_key(kVerifierInputBlock), iv, verifier_input, "verifier")};
    TSecret expected{DecryptCbc(key, block_key(kVerifierHashBlock), iv, verifier_hash, "verifier hash")};
    // The decrypted input is padded to whole blocks, so only its first salt-size bytes are hashed;
    // with a 16-byte salt that is 16 bytes.
    if (input.Bytes.size() < key.Salt.size() || expected.Bytes.size() < HashSize(key.Hash)) return false;
    THasher hasher(key.Hash);
    TBytes actual(hasher.Size());
    hasher.Update(input.Bytes.data(), key.Salt.size());
    hasher.Final(actual.data());
    if (std::memcmp(actual.data(), expected.Bytes.data(), actual.size()) != 0) return false;
    TSecret value{DecryptCbc(key, block_key(kKeyValueBlock), iv, key_value, "key")};
    if (value.Bytes.size() < data.KeyBytes) Bad("the encrypted key is shorter than the key");
    // Bytes beyond the data key's length are block padding and are dropped.
    secret.Bytes.assign(value.Bytes.begin(), value.Bytes.begin() + static_cast<std::ptrdiff_t>(data.KeyBytes));
    return true;
  };
  unlock(AgileName(key), verify);
  // Reached when unlock returns without any password having been accepted.
  if (secret.Bytes.empty()) Bad("no key");

  // Without a dataIntegrity element, the package is decrypted unchecked.
  if (integrity != nullptr) {
    // The HMAC of the whole encrypted stream, size field included.
    const TBytes hmac_key_encrypted = ParseBase64(*integrity, "encryptedHmacKey");
    const TBytes hmac_value_encrypted = ParseBase64(*integrity, "encryptedHmacValue");
    // Both integrity values are decrypted with the package key, using IVs made from keyData's salt
    // and the two HMAC block keys.
    TSecret hmac_key{DecryptCbc(data, secret.Bytes, BlockIv(data, kHmacKeyBlock, 8), hmac_key_encrypted, "HMAC key")};
    const TBytes hmac_value = DecryptCbc(data, secret.Bytes, BlockIv(data, kHmacValueBlock, 8), hmac_value_encrypted,
                                         "HMAC value");
    const std::size_t size = HashSize(data.Hash);
    if (hmac_key.Bytes.size() < size || hmac_value.size() < size) Bad("the integrity values are too short");
    // The decrypted key is padded to whole blocks, so it is trimmed to the hash size before use.
    hmac_key.Bytes.resize(size);
    // The HMAC covers the stream as stored, size field included, so it must run before the
    // in-place decryption below.
    const TBytes actual = Hmac(data.Hash, hmac_key.Bytes, package.Bytes);
    if (actual.size() != size || std::memcmp(actual.data(), hmac_value.data(), size) != 0)
      Bad("its integrity check fails");
  }

  // The segments in place, each with the IV of its number.
  TBytes& bytes = package.Bytes;
  // Fits in size_t because CheckPackage bounded it by the bytes present.
  const std::size_t total = static_cast<std::size_t>(package.Size);
  // Rounds up to whole blocks, as CheckPackage did: total 5000 with block 16 gives 5008.
  const std::size_t used = total / data.BlockSize * data.BlockSize + (total % data.BlockSize != 0 ? data.BlockSize : 0);
  std::uint32_t segment = 0;
  // With 5008 bytes in use, segment 0 covers 4096 bytes and segment 1 covers 912. Each length is a
  // whole number of blocks, because 4096 and used are both multiples of 8 and of 16.
  for (std::size_t at = 0; at < used; at += kSegment, ++segment) {
    std::uint8_t number[4];
    // The segment number, in 4 little-endian bytes, is the block key of its IV.
    for (int b = 0; b < 4; ++b) number[b] = static_cast<std::uint8_t>(segment >> (8 * b));
    const std::size_t length = std::min(kSegment, used - at);
    DecryptBlocks(data.Cipher, TCipherMode::CBC, secret.Bytes, BlockIv(data, number, 4), bytes.data() + 8 + at, length);
  }
  // The whole buffer is kept, with offset 8 so that Data() skips the size field; padding and any
  // trailing bytes lie beyond Size().
  return TDecryptedPackage(std::move(bytes), 8, total);
}

// ------------------------------------------------------------- Standard

TDecryptedPackage DecryptStandard(const TBytes& info, TBytes package_stream, const TUnlock& unlock) {
  TByteReader reader(info.data(), info.size(), "EncryptionInfo stream");
  reader.Skip(4);  // version
  const std::uint32_t flags = reader.U32();
  // Require makes sure header_size bytes are present before the header reader is laid over them.
  const std::uint32_t header_size = reader.U32();
  reader.Require(header_size);
  TByteReader header(reader.Current(), header_size, "encryption header");
  header.U32();  // flags again
  header.U32();  // size extra
  // Reads the algorithm, hash and key size; the rest of the header is stepped over by the outer
  // Skip.
  const std::uint32_t algorithm = header.U32();
  const std::uint32_t hash = header.U32();
  std::uint32_t key_bits = header.U32();
  reader.Skip(header_size);
  // Flag 0x10 means extensible encryption; flag 0x20 must be set, and the algorithm must be 0 or
  // one of the three accepted ids.
  if ((flags & 0x10) != 0)
    throw EXLSError("The workbook is encrypted by a third-party provider (extensible encryption), which cannot be converted");
  if ((flags & 0x20) == 0 || (algorithm != 0 && algorithm != 0x660E && algorithm != 0x660F && algorithm != 0x6610))
    throw EXLSError("The workbook is encrypted with an algorithm other than AES (" + std::to_string(algorithm) +
                    "), which cannot be converted");
  if (hash != 0 && hash != 0x8004) Bad("a hash other than SHA-1 in Standard encryption");
  // 0x660F gives 192 bits, 0x6610 gives 256, and 0 or 0x660E gives 128.
  const std::uint32_t algorithm_bits = algorithm == 0x660F ? 192 : algorithm == 0x6610 ? 256 : 128;
  // A key size of 0 takes its size from the algorithm, so 0x6610 with keySize 0 gives 256.
  if (key_bits == 0) key_bits = algorithm_bits;
  if (key_bits != 128 && key_bits != 192 && key_bits != 256) Bad("an AES key of " + std::to_string(key_bits) + " bits");
  const std::uint32_t salt_size = reader.U32();
  if (salt_size != 16) Bad("a salt of " + std::to_string(salt_size) + " bytes");
  // Copies count bytes from the reader's current position.
  auto take = [&](std::size_t count) {
    const std::uint8_t* p = reader.Bytes(count);
    return TBytes(p, p + count);
  };
  const TBytes salt = take(16);
  const TBytes verifier = take(16);
  const std::uint32_t hash_size = reader.U32();
  if (hash_size != 20) Bad("a verifier hash of " + std::to_string(hash_size) + " bytes");
  // The 20-byte SHA-1 verifier hash is stored encrypted as two 16-byte AES blocks.
  const TBytes verifier_hash = take(32);
  TPackageBytes package = CheckPackage(std::move(package_stream), 16);

  TSecret key;
  auto verify = [&](std::u16string_view password) {
    TSecret spun{PasswordHash(THashAlgorithm::SHA1, salt, password, kStandardSpinCount)};
    // H(hash + block 0), then the key from two SHA-1 over it XORed into
    // 64 bytes of 0x36 and of 0x5C.
    THasher sha1(THashAlgorithm::SHA1);
    std::uint8_t final_hash[20];
    const std::uint8_t block[4] = {0, 0, 0, 0};
    sha1.Update(spun.Bytes.data(), 20);
    sha1.Update(block, 4);
    sha1.Final(final_hash);
    TSecret derived{TBytes(40)};
    // Fills 40 bytes, the 0x36 half first. The key keeps the first 16, 24 or 32 of them, depending
    // on key_bits.
    for (int half = 0; half < 2; ++half) {
      std::uint8_t buffer[64];
      std::memset(buffer, half == 0 ? 0x36 : 0x5C, sizeof buffer);
      for (int i = 0; i < 20; ++i) buffer[i] ^= final_hash[i];
      sha1.Update(buffer, sizeof buffer);
      sha1.Final(derived.Bytes.data() + 20 * half);
    }
    WipeSecret(final_hash, sizeof final_hash);
    derived.Bytes.resize(key_bits / 8);
    TSecret plain{verifier};
    // ECB uses no IV, hence the empty vector.
    DecryptBlocks(TCipherAlgorithm::AES, TCipherMode::ECB, derived.Bytes, {}, plain.Bytes.data(), 16);
    TSecret expected{verifier_hash};
    DecryptBlocks(TCipherAlgorithm::AES, TCipherMode::ECB, derived.Bytes, {}, expected.Bytes.data(), 32);
    std::uint8_t actual[20];
    sha1.Update(plain.Bytes.data(), 16);
    sha1.Final(actual);
    // Only the first 20 of the 32 decrypted bytes hold the hash; the rest is padding.
    if (std::memcmp(actual, expected.Bytes.data(), 20) != 0) return false;
    // The key is copied out, and derived is wiped when verify returns.
    key.Bytes = derived.Bytes;
    return true;
  };
  unlock("Standard encryption, AES-" + std::to_string(key_bits), verify);
  if (key.Bytes.empty()) Bad("no key");
  TBytes& bytes = package.Bytes;
  const std::size_t total = static_cast<std::size_t>(package.Size);
  // Rounds up to AES blocks: total 100 gives 112, which CheckPackage ensured are present.
  const std::size_t used = (total + 15) / 16 * 16;
  // ECB treats each block on its own, so one call decrypts the whole package.
  DecryptBlocks(TCipherAlgorithm::AES, TCipherMode::ECB, key.Bytes, {}, bytes.data() + 8, used);
  return TDecryptedPackage(std::move(bytes), 8, total);
}

TBytes ReadWholeStream(const TCompoundFile& file, const TCompoundEntry& entry, std::size_t limit,
                       const char* what) {
  // The directory's size is checked against the limit before any reading.
  if (entry.Size > limit) Bad(std::string("the ") + what + " stream claims " + std::to_string(entry.Size) + " bytes");
  TCompoundStream stream = file.OpenStream(entry);
  // The size is a claim: the buffer grows with the bytes actually read.
  TBytes bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    // Reads until a short read. A stream of exactly 65536 bytes takes a full read followed by an
    // empty one.
    const std::size_t got = stream.Read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  return bytes;
}

}  // namespace

// Wipes the whole buffer, including the size field and padding, not just Size() bytes.
TDecryptedPackage::~TDecryptedPackage() {
  if (!bytes_.empty()) WipeSecret(bytes_.data(), bytes_.size());
}

TDecryptedPackage::TDecryptedPackage(TDecryptedPackage&& other) noexcept
    : bytes_(std::move(other.bytes_)), offset_(other.offset_), size_(other.size_) {
  // Emptied so that the source's destructor has nothing to wipe and its Size() reports 0.
  other.bytes_.clear();
  other.size_ = 0;
}

TDecryptedPackage& TDecryptedPackage::operator=(TDecryptedPackage&& other) noexcept {
  if (this != &other) {
    // This object's current plaintext is wiped before the other buffer is taken; self-assignment
    // changes nothing.
    if (!bytes_.empty()) WipeSecret(bytes_.data(), bytes_.size());
    bytes_ = std::move(other.bytes_);
    offset_ = other.offset_;
    size_ = other.size_;
    other.bytes_.clear();
    other.size_ = 0;
  }
  return *this;
}

bool HoldsEncryptedPackage(const TCompoundFile& file) {
  // Only streams directly in the root count; a storage with that name does not.
  for (const TCompoundEntry& entry : file.RootEntries())
    if (entry.Type == TCompoundEntryType::Stream && entry.Name == u"EncryptedPackage") return true;
  return false;
}

bool IsEncryptedPackageFile(const std::string& path) {
  try {
    TCompoundFile file;
    file.OpenFile(path);
    return HoldsEncryptedPackage(file);
  } catch (const std::exception&) {
    // Not a sound compound file: the BIFF path says what is wrong with it.
    return false;
  }
}

TDecryptedPackage DecryptPackage(const TCompoundFile& file, const TUnlock& unlock) {
  const TCompoundEntry* info = nullptr;
  const TCompoundEntry* package = nullptr;
  for (const TCompoundEntry& entry : file.RootEntries()) {
    if (entry.Type != TCompoundEntryType::Stream) continue;
    // If a name repeats, the later entry wins.
    if (entry.Name == u"EncryptionInfo") info = &entry;
    if (entry.Name == u"EncryptedPackage") package = &entry;
  }
  if (package == nullptr) throw EXLSError("The file is not an Excel workbook");
  // Rights management (IRM) keeps its keys in the data spaces, not in
  // EncryptionInfo: only the rights server can open such a file.
  if (info == nullptr)
    throw EXLSError("The workbook is protected by Information Rights Management, which cannot be converted");
  // EncryptionInfo is capped at kMaxInfoSize; EncryptedPackage is bounded only by the bytes
  // actually read.
  TBytes info_bytes = ReadWholeStream(file, *info, kMaxInfoSize, "EncryptionInfo");
  TBytes package_bytes = ReadWholeStream(file, *package, std::numeric_limits<std::size_t>::max(), "EncryptedPackage");
  // This path uses the default round limit, kMaxSpinCount.
  return DecryptPackage(std::move(info_bytes), std::move(package_bytes), unlock);
}

TDecryptedPackage DecryptPackage(std::vector<std::uint8_t> info, std::vector<std::uint8_t> package,
                                 const TUnlock& unlock, std::uint32_t max_spins) {
  // Checked again here because this overload also takes bytes directly.
  if (info.size() > kMaxInfoSize) Bad("the EncryptionInfo stream holds " + std::to_string(info.size()) + " bytes");
  TByteReader reader(info.data(), info.size(), "EncryptionInfo stream");
  const std::uint16_t major = reader.U16();
  const std::uint16_t minor = reader.U16();
  // Version 4.4 is Agile; 3.3 and 4.3 are extensible; 2.2, 3.2 and 4.2 are Standard; anything else
  // is refused.
  if (major == 4 && minor == 4) {
    // Agile needs the 8 bytes in front of its XML descriptor.
    if (info.size() < 8) Bad("the EncryptionInfo stream ends before its descriptor");
    return DecryptAgile(info, std::move(package), unlock, max_spins);
  }
  if ((major == 3 || major == 4) && minor == 3)
    throw EXLSError("The workbook is encrypted by a third-party provider (extensible encryption), which cannot be converted");
  if (major >= 2 && major <= 4 && minor == 2) return DecryptStandard(info, std::move(package), unlock);
  throw EXLSError("The workbook is encrypted in a way unknown to this program (EncryptionInfo version " +
                  std::to_string(major) + "." + std::to_string(minor) + ")");
}

}  // namespace gridport
