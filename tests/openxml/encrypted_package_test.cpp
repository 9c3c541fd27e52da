// Encrypted Excel 2007 packages: the fixtures of an independent writer (Agile
// AES-256/SHA-512 and Standard AES-128), every other Agile variant written by
// the test's own encryptor from MS-OFFCRYPTO, and the damage a file can carry:
// wrong passwords, a damaged verifier, a package cut short or altered, claims
// beyond sane bounds. Each decrypted package equals the unencrypted one byte
// for byte, and reads to the same cells.
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "biff/compound_file.h"
#include "biff/encrypted_package.h"
#include "biff/office_crypto.h"
#include "tests/biff/cfb_builder.h"
#include "workbook/workbook.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Paths are built under GRIDPORT_TEST_DATA, which the build must define, so these tests find their
// fixtures through that macro alone and not through the working directory.
std::string Fixture(const char* name) { return std::string(GRIDPORT_TEST_DATA) + "/openxml/encrypted/" + name; }

// A file that cannot be opened yields an empty vector, not an exception, which is why the first
// test asserts that the plain fixture is not empty before comparing against it.
TBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The two streams of an encrypted package's compound file.
struct TStreams {
  TBytes Info, Package;
};

// Only the root entries named EncryptionInfo and EncryptedPackage are copied and every other entry
// is skipped; if one of them is absent its vector stays empty, so the decryptor, not this helper,
// reports the damage.
TStreams StreamsOf(const TBytes& file) {
  TCompoundFile compound;
  compound.OpenBytes(file);
  TStreams streams;
  for (const TCompoundEntry& entry : compound.RootEntries()) {
    if (entry.Name != u"EncryptionInfo" && entry.Name != u"EncryptedPackage") continue;
    TCompoundStream stream = compound.OpenStream(entry);
    // The stream is read whole into a buffer of its declared size, and the ternary below picks
    // which of the two fields receives it.
    TBytes bytes(static_cast<std::size_t>(stream.Size()));
    stream.Read(bytes.data(), bytes.size());
    (entry.Name == u"EncryptionInfo" ? streams.Info : streams.Package) = bytes;
  }
  return streams;
}

// An unlock step with one password (empty: none), as TXLSWorkbook::Unlock
// without the default password.
TUnlock With(std::u16string password, std::string* scheme = nullptr) {
  // The password and the scheme pointer are captured by value, so the step outlives the call that
  // made it.
  return [password, scheme](const std::string& name, const std::function<bool(std::u16string_view)>& verify) {
    // The scheme name is recorded before any check, so a test learns which scheme was reported
    // even when the step then throws.
    if (scheme != nullptr) *scheme = name;
    // An empty password stands for none given; the scheme goes in parentheses, and the tests match
    // these messages literally.
    if (password.empty()) throw EXLSError("File is encrypted. Password required. (" + name + ")");
    // verify tells whether the password opens the package; a false answer becomes the
    // wrong-password message.
    if (!verify(password)) throw EXLSError("Invalid password (" + name + ")");
  };
}

// Returns the message of any std::exception the decryption throws, or "(decrypted)" when it
// succeeds, so a case expected to fail shows a readable mismatch instead of passing silently.
std::string Failure(const TStreams& streams, std::u16string password) {
  try {
    DecryptPackage(streams.Info, streams.Package, With(std::move(password)));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(decrypted)";
}

// The decrypted bytes are copied into a vector so that EXPECT_EQ can compare them with the plain
// fixture.
TBytes Decrypted(const TStreams& streams, std::u16string password) {
  TDecryptedPackage package = DecryptPackage(streams.Info, streams.Package, With(std::move(password)));
  return TBytes(package.Data(), package.Data() + package.Size());
}

// --------------------------------------------- the test's Agile encryptor

struct TAgileParams {
  // Cipher and KeyBits together choose the block size in AgileEncrypt and the OpenSSL cipher in
  // EncryptCbc.
  const char* Cipher;  // "AES" or "3DES"
  int KeyBits;
  const char* Hash;    // "SHA1", "SHA256", ...
  // The default of 1000 rounds is what DamageAndHostileClaims finds and replaces as
  // spinCount="1000".
  std::uint32_t Spins = 1000;
};

// Any name other than SHA1, SHA256 or SHA384 falls through to SHA-512.
const EVP_MD* Md(const std::string& name) {
  return name == "SHA1" ? EVP_sha1() : name == "SHA256" ? EVP_sha256() : name == "SHA384" ? EVP_sha384() : EVP_sha512();
}

// Hashes a followed by b in one context; with b empty it is the hash of a alone, and with both
// empty the result's length is the hash size used for hashSize below.
TBytes Digest(const std::string& hash, const TBytes& a, const TBytes& b) {
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, Md(hash), nullptr);
  EVP_DigestUpdate(context, a.data(), a.size());
  EVP_DigestUpdate(context, b.data(), b.size());
  EVP_DigestFinal_ex(context, out.data(), &size);
  EVP_MD_CTX_free(context);
  out.resize(size);
  return out;
}

// Truncates or pads with 0x36 bytes: SHA-1's 20 bytes become an AES-256 key of 32 by adding 12
// bytes of 0x36, while SHA-512's 64 bytes are cut to 16 for an AES IV.
TBytes Fit(TBytes bytes, std::size_t size) {
  bytes.resize(size, 0x36);
  return bytes;
}

// Data is zero-padded to a whole number of blocks and cipher padding is off, so a 20-byte SHA-1
// hash encrypts to 32 bytes under AES and to 24 under 3DES.
TBytes EncryptCbc(const TAgileParams& p, const TBytes& key, const TBytes& iv, TBytes data) {
  const std::size_t block = std::string(p.Cipher) == "AES" ? 16 : 8;
  data.resize((data.size() + block - 1) / block * block, 0);
  // For 3DES KeyBits plays no part here; for AES any KeyBits other than 128 or 192 selects
  // AES-256.
  const EVP_CIPHER* cipher = std::string(p.Cipher) == "3DES" ? EVP_des_ede3_cbc()
                             : p.KeyBits == 128             ? EVP_aes_128_cbc()
                             : p.KeyBits == 192             ? EVP_aes_192_cbc()
                                                            : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, cipher, nullptr, key.data(), iv.data());
  // With padding off and block-aligned input, EncryptUpdate produces all the output, so no final
  // call is made.
  EVP_CIPHER_CTX_set_padding(context, 0);
  int written = 0;
  // Encrypts in place; CBC lets input and output share one buffer.
  EVP_EncryptUpdate(context, data.data(), &written, data.data(), static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(context);
  return data;
}

// Standard base64 with '=' for each byte missing from the last group: a 16-byte salt makes six
// groups, the last holding one byte, so 24 characters ending in "==".
std::string Base64(const TBytes& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Each group packs up to three bytes into 24 bits, absent bytes counting as zero.
    const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// Deterministic filler: byte i is seed + 29*i modulo 256, so seed 3 gives 3, 32, 61, and every run
// writes the same salts, secret and verifier.
TBytes Sequence(std::size_t size, std::uint8_t seed) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 29);
  return bytes;
}

// MS-OFFCRYPTO 2.3.4.10-2.3.4.15 from the writing side. extra_xml goes
// inside keyEncryptors, before the password's encryptor.
TStreams AgileEncrypt(const TBytes& package, const std::u16string& password, const TAgileParams& p,
                      const std::string& extra_xml = "") {
  const std::size_t block = std::string(p.Cipher) == "AES" ? 16 : 8;
  // 256 bits give a 32-byte key; 3DES at 192 bits gives 24.
  const std::size_t key_bytes = static_cast<std::size_t>(p.KeyBits) / 8;
  const TBytes key_salt = Sequence(16, 3), password_salt = Sequence(16, 101);
  const TBytes secret = Sequence(key_bytes, 55), verifier_input = Sequence(16, 200);
  TBytes text;
  // The password is hashed as UTF-16 little-endian, low byte first.
  for (char16_t c : password) text.insert(text.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
  // The starting hash covers salt then password; each round hashes the 4-byte little-endian round
  // number followed by the previous hash.
  TBytes hash = Digest(p.Hash, password_salt, text);
  for (std::uint32_t i = 0; i < p.Spins; ++i)
    hash = Digest(p.Hash, TBytes{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16), std::uint8_t(i >> 24)},
                  hash);
  // Each derived key is the final password hash followed by an eight-byte block key, hashed and
  // fitted to the key length.
  auto key_for = [&](TBytes block_key) { return Fit(Digest(p.Hash, hash, block_key), key_bytes); };
  // The IV is the password salt fitted to the block: all 16 bytes for AES, the first 8 for 3DES.
  const TBytes iv = Fit(password_salt, block);
  // The verifier input, its hash and the package secret are encrypted under one IV, each with a
  // key from its own block key; a reader deriving the same keys decrypts the input, hashes it and
  // compares.
  const TBytes enc_input = EncryptCbc(p, key_for({0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79}), iv, verifier_input);
  const TBytes enc_hash = EncryptCbc(p, key_for({0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e}), iv,
                                     Digest(p.Hash, verifier_input, {}));
  const TBytes enc_key = EncryptCbc(p, key_for({0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6}), iv, secret);

  TStreams out;
  // The stream opens with the plain size as a 64-bit little-endian number, which the damage cases
  // cut or overwrite.
  for (int i = 0; i < 8; ++i) out.Package.push_back(static_cast<std::uint8_t>(package.size() >> (8 * i)));
  // The package goes in 4096-byte segments, each encrypted with the secret under an IV hashed from
  // the key salt and the segment number; the last segment is zero-padded, so the stream may run
  // past 8 plus the declared size.
  for (std::size_t at = 0, segment = 0; at < package.size(); at += 4096, ++segment) {
    const TBytes piece(package.begin() + static_cast<std::ptrdiff_t>(at),
                       package.begin() + static_cast<std::ptrdiff_t>(std::min(package.size(), at + 4096)));
    const TBytes number = {std::uint8_t(segment), std::uint8_t(segment >> 8), 0, 0};
    const TBytes encrypted = EncryptCbc(p, secret, Fit(Digest(p.Hash, key_salt, number), block), piece);
    out.Package.insert(out.Package.end(), encrypted.begin(), encrypted.end());
  }
  // Hashing nothing gives the hash size: 20 for SHA1 up to 64 for SHA512.
  const std::size_t hash_size = Digest(p.Hash, {}, {}).size();
  const TBytes hmac_key = Sequence(hash_size, 77);
  TBytes hmac(EVP_MAX_MD_SIZE);
  unsigned int hmac_size = 0;
  // The HMAC covers the whole EncryptedPackage stream, size field included, so flipping any byte
  // of it fails the integrity check.
  HMAC(Md(p.Hash), hmac_key.data(), static_cast<int>(hmac_key.size()), out.Package.data(), out.Package.size(),
       hmac.data(), &hmac_size);
  hmac.resize(hmac_size);
  // The HMAC key and value are both encrypted with the secret, each under an IV from the key salt
  // and its own block key.
  const TBytes enc_hmac_key =
      EncryptCbc(p, secret, Fit(Digest(p.Hash, key_salt, {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6}), block), hmac_key);
  const TBytes enc_hmac_value =
      EncryptCbc(p, secret, Fit(Digest(p.Hash, key_salt, {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33}), block), hmac);

  // These attributes are shared by keyData and the password's encryptedKey, so replacing the first
  // occurrence in a damage case changes keyData.
  const std::string common = " blockSize=\"" + std::to_string(block) + "\" keyBits=\"" + std::to_string(p.KeyBits) +
                             "\" hashSize=\"" + std::to_string(hash_size) + "\" cipherAlgorithm=\"" + p.Cipher +
                             "\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + p.Hash + "\"";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
      "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<keyData saltSize=\"16\"" + common + " saltValue=\"" + Base64(key_salt) + "\"/>"
      "<dataIntegrity encryptedHmacKey=\"" + Base64(enc_hmac_key) + "\" encryptedHmacValue=\"" +
      Base64(enc_hmac_value) + "\"/><keyEncryptors>" + extra_xml +
      "<keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<p:encryptedKey spinCount=\"" + std::to_string(p.Spins) + "\" saltSize=\"16\"" + common + " saltValue=\"" +
      Base64(password_salt) + "\" encryptedVerifierHashInput=\"" + Base64(enc_input) +
      "\" encryptedVerifierHashValue=\"" + Base64(enc_hash) + "\" encryptedKeyValue=\"" + Base64(enc_key) +
      "\"/></keyEncryptor></keyEncryptors></encryption>";
  // Two 16-bit fields of 4 and a 32-bit field precede the XML, which is why the tests index the
  // descriptor from offset 8.
  out.Info = {4, 0, 4, 0, 0x40, 0, 0, 0};
  out.Info.insert(out.Info.end(), xml.begin(), xml.end());
  return out;
}

// The compound file Excel writes around the two streams.
TBytes CompoundOf(const TStreams& streams) {
  // The streams become root entries of a compound file, where StreamsOf and the workbook reader
  // find them by name.
  return test::BuildCfb({{u"EncryptionInfo", streams.Info}, {u"EncryptedPackage", streams.Package}}).Bytes;
}

// A1:C3 of the first sheet, as the reader gives them.
std::vector<std::u16string> Cells(TXLSWorkbook& workbook) {
  // Row-major A1:C3, nine strings, so index 3 is A2.
  std::vector<std::u16string> cells;
  for (std::uint32_t row = 0; row < 3; ++row)
    for (std::uint16_t col = 0; col < 3; ++col) cells.push_back(workbook.Sheets()[0].CellText(col, row));
  return cells;
}

// Goes through the whole workbook path, file to cells, so the compound file, the decryption and
// the package reader all take part.
std::vector<std::u16string> ReadCells(const std::string& path, std::u16string password) {
  TXLSWorkbook workbook;
  workbook.SetFilename(path);
  workbook.Password = std::move(password);
  workbook.ReadWorkbook();
  return Cells(workbook);
}

// Both fixtures must yield the plain file's bytes and cells; "Pw" differs from "pw" only in case
// and must still be refused.
TEST(EncryptedPackage, IndependentWritersFixturesDecryptToThePlainPackage) {
  const TBytes plain = ReadFile(Fixture("plain.xlsx"));
  ASSERT_FALSE(plain.empty());
  const std::vector<std::u16string> cells = ReadCells(Fixture("plain.xlsx"), u"");
  EXPECT_EQ(cells[3], u"Алиса");
  const struct {
    const char* file;
    const char* scheme;
  } cases[] = {{"agile_aes256_sha512.xlsx", "Agile encryption, AES-256, SHA-512"},
               {"standard_aes128.xlsx", "Standard encryption, AES-128"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TStreams streams = StreamsOf(ReadFile(Fixture(c.file)));
    std::string scheme;
    TDecryptedPackage package = DecryptPackage(streams.Info, streams.Package, With(u"pw", &scheme));
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(TBytes(package.Data(), package.Data() + package.Size()), plain);
    EXPECT_EQ(ReadCells(Fixture(c.file), u"pw"), cells);
    EXPECT_EQ(Failure(streams, u"Pw"), std::string("Invalid password (") + c.scheme + ")");
    EXPECT_EQ(Failure(streams, u""), std::string("File is encrypted. Password required. (") + c.scheme + ")");
  }
}

// Each combination is written by AgileEncrypt; the Cyrillic password gives UTF-16 units above
// 0xFF, and dropping its last letter must fail.
TEST(EncryptedPackage, EveryAgileCipherAndHash) {
  const TBytes plain = ReadFile(Fixture("plain.xlsx"));
  const std::vector<std::u16string> cells = ReadCells(Fixture("plain.xlsx"), u"");
  const TAgileParams cases[] = {
      {"AES", 128, "SHA1"}, {"AES", 192, "SHA256"}, {"AES", 256, "SHA384"}, {"AES", 256, "SHA512"},
      {"3DES", 192, "SHA1"}, {"3DES", 192, "SHA512"},
  };
  // The process id keeps parallel runs apart; one file is overwritten for each case and removed
  // after the loop.
  const std::string path = ::testing::TempDir() + "gridport_agile_" + std::to_string(::getpid()) + ".xlsx";
  for (const TAgileParams& p : cases) {
    const std::string name = std::string(p.Cipher) + "-" + std::to_string(p.KeyBits) + " " + p.Hash;
    SCOPED_TRACE(name);
    const TStreams streams = AgileEncrypt(plain, u"пароль", p);
    EXPECT_EQ(Decrypted(streams, u"пароль"), plain);
    EXPECT_NE(Failure(streams, u"парол").find("Invalid password (Agile encryption, "), std::string::npos);
    const TBytes file = CompoundOf(streams);
    // The temporary stream is flushed and closed at the end of this statement, before ReadCells
    // opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    EXPECT_EQ(ReadCells(path, u"пароль"), cells);
  }
  std::remove(path.c_str());
}

// Excel's default password opens a package without one being given.
TEST(EncryptedPackage, DefaultPasswordNeedsNone) {
  const TStreams streams = AgileEncrypt(ReadFile(Fixture("plain.xlsx")), u"VelvetSweatshop", {"AES", 128, "SHA512"});
  const std::string path = ::testing::TempDir() + "gridport_velvet_" + std::to_string(::getpid()) + ".xlsx";
  const TBytes file = CompoundOf(streams);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  TXLSWorkbook workbook;
  workbook.SetFilename(path);
  int asked = 0;
  // Counts password prompts; reading must succeed without a single one.
  workbook.OnPassword = [&](TXLSWorkbook&, std::u16string&) { ++asked; };
  ASSERT_NO_THROW(workbook.ReadWorkbook());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Cells(workbook), ReadCells(Fixture("plain.xlsx"), u""));
  std::remove(path.c_str());
}

// What a damaged or hostile file claims ends with its message, before any
// large allocation or long computation.
TEST(EncryptedPackage, DamageAndHostileClaims) {
  const TBytes plain = ReadFile(Fixture("plain.xlsx"));
  const TAgileParams aes{"AES", 256, "SHA512"};
  const TStreams good = AgileEncrypt(plain, u"pw", aes);
  // Replaces the first occurrence only; a pattern not found is reported and the info is returned
  // unchanged, so that case then fails on its message too.
  auto replace = [](TBytes info, const std::string& from, const std::string& to) {
    std::string text(info.begin(), info.end());
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return TBytes(text.begin(), text.end());
  };
  const std::string xml(good.Info.begin() + 8, good.Info.end());
  // 28 is the length of encryptedVerifierHashValue=" with its quote, so this is the offset of the
  // value's first character.
  const std::size_t hash_value = xml.find("encryptedVerifierHashValue=\"") + 28;

  struct TCase {
    const char* what;
    TStreams streams;
    std::string message;
  };
  std::vector<TCase> cases;
  {
    TStreams s = good;
    // Switching the sixth base64 character between A and B changes the decoded hash, so even the
    // right password fails verification.
    s.Info[8 + hash_value + 5] = s.Info[8 + hash_value + 5] == 'A' ? 'B' : 'A';
    cases.push_back({"a damaged verifier hash refuses the right password", s,
                     "Invalid password (Agile encryption, AES-256, SHA-512)"});
  }
  {
    TStreams s = good;
    // Flips one bit 3000 bytes into the encrypted data, inside the first segment, so only the HMAC
    // can notice.
    s.Package[8 + 3000] ^= 1;
    cases.push_back({"an altered package", s, "The encrypted package is damaged: its integrity check fails"});
  }
  {
    TStreams s = good;
    // The message compares the declared plain size with what is left after the 8-byte size field.
    s.Package.resize(s.Package.size() - 100);
    cases.push_back({"a package cut short", s,
                     "The encrypted package is damaged: EncryptedPackage declares " + std::to_string(plain.size()) +
                         " bytes, " + std::to_string(s.Package.size() - 8) + " are present"});
  }
  {
    TStreams s = good;
    // Six bytes cannot hold the 8-byte size field.
    s.Package.resize(6);
    cases.push_back({"no size field", s, "The encrypted package is damaged: the EncryptedPackage stream is shorter "
                                         "than its size field"});
  }
  {
    TStreams s = good;
    s.Package[7] = 0x40;  // a size of 2^62 bytes
    // Only the leading digits of 2^62 are matched, since the message must come before any buffer
    // of that size is allocated.
    cases.push_back({"a giant declared size", s, "EncryptedPackage declares 4611686018427"});
  }
  cases.push_back({"ten million rounds", {replace(good.Info, "spinCount=\"1000\"", "spinCount=\"10000000\""), good.Package},
                   "The encrypted workbook asks for 10000000 rounds of password hashing, more than the 1000000 this "
                   "program does"});
  cases.push_back({"an AES key of 100 bits", {replace(good.Info, "keyBits=\"256\"", "keyBits=\"100\""), good.Package},
                   "The encrypted package is damaged: a key of 100 bits for AES"});
  cases.push_back({"a hash size that is not SHA-512's",
                   {replace(good.Info, "hashSize=\"64\"", "hashSize=\"20\""), good.Package},
                   "The encrypted package is damaged: a hash size of 20 bytes for SHA-512"});
  cases.push_back({"an unknown hash", {replace(good.Info, "hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD5\""), good.Package},
                   "The workbook is encrypted with the hash \"MD5\", which cannot be converted"});
  // The first saltValue in the descriptor is keyData's, and a leading '*' is outside the base64
  // alphabet.
  cases.push_back({"a salt that is not base64",
                   {replace(good.Info, "saltValue=\"", "saltValue=\"*"), good.Package},
                   "The encrypted package is damaged: the descriptor's saltValue is not base64"});
  // The expected message relies on byte 200 of the generated info falling inside an attribute
  // value.
  cases.push_back({"a descriptor cut inside a value", {TBytes(good.Info.begin(), good.Info.begin() + 200), good.Package},
                   "The encrypted package is damaged: an attribute value of the encryption descriptor does not end"});
  // The cut keeps the quote that closes the first blockSize value, so the text ends between
  // attributes inside a tag.
  cases.push_back({"a descriptor cut inside a tag", {TBytes(good.Info.begin(), good.Info.begin() + 8 + static_cast<std::ptrdiff_t>(xml.find("\" keyBits=") + 1)),
                    good.Package},
                   "The encrypted package is damaged: the encryption descriptor ends inside a tag"});
  {
    // A certificate's encryptor alone.
    std::string text(good.Info.begin(), good.Info.end());
    // The 21 characters of keyEncryptor/password become the certificate URI, leaving no password
    // encryptor.
    const std::size_t at = text.find("keyEncryptor/password\"><p:");
    text.replace(at, 21, "keyEncryptor/certificate");
    cases.push_back({"a certificate only", {TBytes(text.begin(), text.end()), good.Package},
                     "The workbook is encrypted for a certificate, not with a password, which cannot be converted"});
  }
  cases.push_back({"extensible encryption", {TBytes{3, 0, 3, 0, 0, 0, 0, 0}, good.Package},
                   "The workbook is encrypted by a third-party provider (extensible encryption), which cannot be converted"});
  cases.push_back({"an EncryptionInfo cut in its version", {TBytes{4, 0}, good.Package},
                   "Unexpected end of EncryptionInfo stream data"});
  // Messages are matched as substrings, so a scheme-specific prefix or suffix does not fail a
  // case.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = Failure(c.streams, u"pw");
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }

  // Standard encryption: a damaged verifier, a cut package, a cut header.
  const TStreams standard = StreamsOf(ReadFile(Fixture("standard_aes128.xlsx")));
  TStreams damaged = standard;
  // Flipping the high bit of the last byte of the Standard info is expected to read as a wrong
  // password, not as damage.
  damaged.Info[damaged.Info.size() - 1] ^= 0x80;
  EXPECT_EQ(Failure(damaged, u"pw"), "Invalid password (Standard encryption, AES-128)");
  TStreams cut = standard;
  cut.Package.resize(cut.Package.size() / 2);
  EXPECT_NE(Failure(cut, u"pw").find("EncryptedPackage declares"), std::string::npos);
  TStreams short_info = standard;
  // Cutting 10 bytes from the info must end the header read with its own message.
  short_info.Info.resize(short_info.Info.size() - 10);
  EXPECT_NE(Failure(short_info, u"pw").find("Unexpected end of EncryptionInfo stream data"), std::string::npos);
}

}  // namespace
}  // namespace gridport
