// The writing side of the encryption schemes of BIFF workbooks, from
// MS-OFFCRYPTO's description: encrypts a plain record stream whose FILEPASS
// body it made, keeping clear what Excel keeps clear.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "biff/filepass.h"
#include "biff/md5.h"
#include "biff/office_crypto.h"
#include "biff/rc4.h"
#include "tests/biff/biff_builder.h"

namespace gridport::test {

enum class TScheme { Xor, RC4, CryptoAPI };

// Records whose bodies Excel never encrypts.
inline bool IsClearRecord(std::uint16_t id) {
  return (id & 0xFF) == 0x09 || id == 0x002F || id == 0x00E1 || id == 0x0194 || id == 0x0195 ||
         id == 0x0196 || id == 0x0138;
}

// The writing side of the three schemes.
struct TBiffEncryptor {
  TScheme Scheme;
  std::u16string Password;
  std::uint32_t KeyBits = 128;
  bool Biff5 = false;
  // Sixteen fixed bytes (7, 20, 33, …, i*13+7), so every run writes the same FILEPASS and
  // ciphertext.
  TBytes Salt = TBytes(16);
  // The FILEPASS body the constructor builds; callers place it after the globals BOF of the stream
  // they then pass to Encrypt.
  TBytes Filepass;
  std::array<std::uint8_t, 16> XorBytes{};
  // RC4 keeps 5 bytes here (truncated MD5), CryptoAPI 20 (SHA-1); Keystream reads from it, so it
  // must be filled before the verifier is encrypted.
  std::uint8_t Base[20] = {};

  TBiffEncryptor(TScheme scheme, std::u16string password, std::uint32_t key_bits = 128, bool biff5 = false)
      : Scheme(scheme), Password(std::move(password)), KeyBits(key_bits), Biff5(biff5) {
    for (int i = 0; i < 16; ++i) Salt[i] = static_cast<std::uint8_t>(i * 13 + 7);
    if (scheme == TScheme::Xor) {
      XorBytes = XorArray(Password);
      // A BIFF8 XOR body starts with a 16-bit type 0, giving 6 bytes; BIFF5 has only key and
      // verifier, 4 bytes.
      if (!biff5) Put16(Filepass, 0);
      Put16(Filepass, XorPasswordKey(Password));
      Put16(Filepass, XorPasswordVerifier(Password));
      return;
    }
    TBytes text;
    // The password as UTF-16LE bytes, with no terminator.
    for (char16_t c : Password) text.insert(text.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
    if (scheme == TScheme::RC4) {
      TMD5Digest h0 = TMD5::Digest(text.data(), text.size());
      TBytes mix;
      for (int i = 0; i < 16; ++i) {
        // Sixteen rounds of 5 hash bytes plus the 16-byte salt: 16 × 21 = 336 bytes hashed.
        mix.insert(mix.end(), h0.begin(), h0.begin() + 5);
        mix.insert(mix.end(), Salt.begin(), Salt.end());
      }
      TMD5Digest h1 = TMD5::Digest(mix.data(), mix.size());
      std::copy(h1.begin(), h1.begin() + 5, Base);
    } else {
      THasher sha1(THashAlgorithm::SHA1);
      sha1.Update(Salt.data(), Salt.size());
      sha1.Update(text.data(), text.size());
      sha1.Final(Base);
    }
    // The verifier and its hash, encrypted with block 0's keystream.
    TBytes verifier(16);
    // Verifier bytes 200, 197, …, 155.
    for (int i = 0; i < 16; ++i) verifier[i] = static_cast<std::uint8_t>(200 - i * 3);
    TBytes secret = verifier;
    if (scheme == TScheme::RC4) {
      TMD5Digest hash = TMD5::Digest(verifier.data(), 16);
      secret.insert(secret.end(), hash.begin(), hash.end());
    } else {
      std::uint8_t hash[20];
      THasher sha1(THashAlgorithm::SHA1);
      sha1.Update(verifier.data(), 16);
      sha1.Final(hash);
      secret.insert(secret.end(), hash, hash + 20);
    }
    // Both verifier and hash are encrypted from position 0 of block 0's keystream, 36 bytes for
    // either scheme.
    const TBytes keystream = Keystream(0);
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] ^= keystream[i];
    Put16(Filepass, 1);
    // RC4 layout: type 1, version 1.1, then salt, encrypted verifier and encrypted hash.
    if (scheme == TScheme::RC4) {
      Put16(Filepass, 1);
      Put16(Filepass, 1);
      test::PutBytes(Filepass, Salt);
      test::PutBytes(Filepass, secret);
      return;
    }
    Put16(Filepass, 4);
    Put16(Filepass, 2);
    Put32(Filepass, 0x04);  // fCryptoAPI
    TBytes header;
    Put32(header, 0x04);
    Put32(header, 0);
    Put32(header, 0x6801);  // RC4
    Put32(header, 0x8004);  // SHA-1
    // After 2 + 2 + 2 + 4 + 4 bytes of body and 16 bytes of header this key size sits at body
    // offset 30; 40 bits is stored as 0.
    Put32(header, KeyBits == 40 ? 0 : KeyBits);
    Put32(header, 1);
    Put32(header, 0);
    Put32(header, 0);
    for (char16_t c : std::u16string(u"Microsoft Enhanced Cryptographic Provider v1.0")) Put16(header, c);
    Put16(header, 0);
    Put32(Filepass, static_cast<std::uint32_t>(header.size()));
    test::PutBytes(Filepass, header);
    Put32(Filepass, 16);
    test::PutBytes(Filepass, Salt);
    // The first 16 encrypted bytes are the verifier, the remaining 20 its hash, each after its own
    // 32-bit size.
    Filepass.insert(Filepass.end(), secret.begin(), secret.begin() + 16);
    Put32(Filepass, 20);
    Filepass.insert(Filepass.end(), secret.begin() + 16, secret.end());
  }

  // 1024 bytes of RC4 output for one block, keyed from Base and the block number in little-endian
  // order.
  TBytes Keystream(std::uint32_t block) const {
    std::uint8_t number[4] = {std::uint8_t(block), std::uint8_t(block >> 8), std::uint8_t(block >> 16),
                              std::uint8_t(block >> 24)};
    TRC4 rc4;
    if (Scheme == TScheme::RC4) {
      std::uint8_t message[9];
      std::copy(Base, Base + 5, message);
      std::copy(number, number + 4, message + 5);
      TMD5Digest key = TMD5::Digest(message, 9);
      rc4.SetKey(key.data(), 16);
    } else {
      std::uint8_t digest[20];
      THasher sha1(THashAlgorithm::SHA1);
      sha1.Update(Base, 20);
      sha1.Update(number, 4);
      sha1.Final(digest);
      std::uint8_t key[16] = {};  // a 40-bit key is used as 16 bytes, the rest zero
      // 40 bits copies 5 digest bytes but keys with all 16; 56 bits keys with 7 bytes, 128 with
      // 16.
      std::copy(digest, digest + KeyBits / 8, key);
      rc4.SetKey(key, KeyBits == 40 ? 16 : KeyBits / 8);
    }
    TBytes bytes(1024, 0);
    rc4.Process(bytes.data(), bytes.size());
    return bytes;
  }

  // Keystream positions follow the absolute stream offset, headers included though they stay
  // clear: byte 1500 uses block 1, byte 476.
  TBytes Encrypt(const TBytes& plain) const {
    TBytes stream = plain;
    std::vector<TBytes> blocks;
    auto keystream = [&](std::size_t at) {
      while (blocks.size() <= at / 1024) blocks.push_back(Keystream(static_cast<std::uint32_t>(blocks.size())));
      return blocks[at / 1024][at % 1024];
    };
    bool after_filepass = false;
    for (std::size_t offset = 0; offset + 4 <= stream.size();) {
      const std::uint16_t id = static_cast<std::uint16_t>(stream[offset] | stream[offset + 1] << 8);
      const std::size_t length = static_cast<std::size_t>(stream[offset + 2] | stream[offset + 3] << 8);
      offset += 4;
      if (after_filepass && !IsClearRecord(id)) {
        // BOUNDSHEET's first 4 bytes, the sheet's stream position, stay clear.
        for (std::size_t i = id == 0x0085 ? 4 : 0; i < length; ++i) {
          std::uint8_t& byte = stream[offset + i];
          if (Scheme == TScheme::Xor)
            byte = static_cast<std::uint8_t>((byte << 5 | byte >> 3) ^ XorBytes[(offset + i + length) % 16]);
          else
            byte ^= keystream(offset + i);
        }
      }
      // The flag is set after FILEPASS, so FILEPASS itself and everything before it stay clear.
      if (id == 0x002F) after_filepass = true;
      offset += length;
    }
    return stream;
  }
};

}  // namespace gridport::test
