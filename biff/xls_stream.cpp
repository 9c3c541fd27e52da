#include "biff/xls_stream.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>

#include "biff/biff_record_ids.h"
#include "biff/md5.h"
#include "biff/office_crypto.h"
#include "text/ascii_case.h"
#include "text/cp1251.h"
#include "workbook/byte_view.h"
#include "workbook/xls_error.h"

namespace gridport {

using namespace biff;

namespace {

constexpr std::size_t kBlockSize = 1024;
// HFPicture continuations start with a future-record header and flags that
// are not part of the joined data.
constexpr std::size_t kHFPictureSkip = 14;

// Records whose bodies Excel never encrypts (MS-XLS 2.2.10): the substream
// starts, FILEPASS itself, INTERFACEHDR and the shared-workbook records
// USREXCL, FILELOCK, RRDINFO and RRDHEAD. Of BOUNDSHEET only the sheet's
// stream offset, its first 4 bytes, stays clear.
std::uint32_t ClearBytes(std::uint16_t id, std::uint16_t length) {
  switch (id) {
    case kBof: case kBof2: case kBof3: case kBof4: case kFilePass:
    case 0x00E1: case 0x0194: case 0x0195: case 0x0196: case 0x0138:
      return length;
    case kBoundSheet:
      return std::min<std::uint32_t>(length, 4);
    default:
      return 0;
  }
}

std::uint8_t RotateRight5(std::uint8_t value) { return static_cast<std::uint8_t>(value >> 5 | value << 3); }

}  // namespace

TXLSStream::TXLSStream(TExtraObjects* extras, TXLSVBA* vba, bool preserve_macros)
    : extras_(extras), vba_(vba), preserve_macros_(preserve_macros) {}

TXLSStream::~TXLSStream() = default;

void TXLSStream::Close() {
  stream_ = TCompoundStream();
  compound_.Close();
  plain_file_.reset();
  page_owner_ = nullptr;
  version_ = xvNone;
  stream_size_ = 0;
  joining_ = false;
  join_position_ = 0;
  encrypted_ = false;
  key_block_ = -1;
  keystream_offset_ = 0;
  body_start_ = 0;
  body_length_ = 0;
  clear_bytes_ = 0;
  WipeSecret(key_base_, sizeof key_base_);
  WipeSecret(xor_array_.data(), xor_array_.size());
}

void TXLSStream::GiveBackFilePages() const {
  if (page_owner_ != nullptr) {
    page_owner_->GiveBackFilePages();
    return;
  }
  compound_.GiveBackPages();
  if (plain_file_) plain_file_->GiveBackPages();
}

std::unique_ptr<TXLSStream> TXLSStream::OpenReaderAt(std::uint64_t position) const {
  auto reader = std::make_unique<TXLSStream>(nullptr, nullptr, preserve_macros_);
  reader->page_owner_ = page_owner_ != nullptr ? page_owner_ : this;
  reader->stream_ = stream_;
  reader->stream_.Seek(static_cast<std::int64_t>(position), 0);
  reader->version_ = version_;
  reader->stream_size_ = stream_size_;
  reader->encrypted_ = encrypted_;
  reader->cipher_ = cipher_;
  std::memcpy(reader->key_base_, key_base_, sizeof key_base_);
  reader->key_bytes_ = key_bytes_;
  reader->xor_array_ = xor_array_;
  // No block keyed yet: the first header keys the block of its position.
  reader->key_block_ = -1;
  return reader;
}

TExcelVersion TXLSStream::OpenWorkbook(const std::filesystem::path& file_name) {
  Close();
  try {
    if (source_ != nullptr) {
      // The whole compound file from the caller's stream, then back to its start.
      std::vector<std::uint8_t> bytes;
      source_->clear();
      source_->seekg(0, std::ios::end);
      std::streamoff size = source_->tellg();
      source_->seekg(0, std::ios::beg);
      if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        source_->read(reinterpret_cast<char*>(bytes.data()), size);
        bytes.resize(static_cast<std::size_t>(source_->gcount()));
      }
      source_->clear();
      source_->seekg(0, std::ios::beg);
      compound_.OpenBytes(std::move(bytes));
      OpenCompound();
    } else if (TCompoundFile::IsCompoundFile(file_name)) {
      compound_.OpenFile(file_name);
      OpenCompound();
    } else {
      OpenPlain(file_name);
    }
  } catch (...) {
    Close();
    throw;
  }
  return version_;
}

void TXLSStream::OpenCompound() {
  const TCompoundEntry* book = nullptr;
  const TCompoundEntry* workbook = nullptr;
  if (extras_ != nullptr) extras_->Clear();
  for (const TCompoundEntry& entry : compound_.RootEntries()) {
    const bool is_stream = entry.Type == TCompoundEntryType::Stream;
    if (EqualsIgnoringAsciiCase(entry.Name, u"book")) {
      if (is_stream && book == nullptr) book = &entry;
    } else if (EqualsIgnoringAsciiCase(entry.Name, u"workbook")) {
      if (is_stream && workbook == nullptr) workbook = &entry;
    } else if (entry.Name == u"_VBA_PROJECT_CUR") {
      if (entry.Type == TCompoundEntryType::Storage && preserve_macros_ && vba_ != nullptr)
        vba_->ReadProject(compound_, entry);
    } else if (extras_ != nullptr) {
      extras_->Add(entry);
    }
  }
  const TCompoundEntry* chosen = workbook != nullptr ? workbook : book;
  if (chosen == nullptr) {
    // An encrypted Excel 2007 package is a compound file that holds the encryption's
    // description and the encrypted package as two streams, and no workbook stream.
    bool info = false, package = false;
    for (const TCompoundEntry& entry : compound_.RootEntries()) {
      if (entry.Type != TCompoundEntryType::Stream) continue;
      info = info || entry.Name == u"EncryptionInfo";
      package = package || entry.Name == u"EncryptedPackage";
    }
    if (info && package) throw EXLSError("The file is an encrypted Excel 2007 workbook, which cannot be converted");
    throw EXLSError("The file is not an Excel workbook");
  }
  if (chosen->Size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw EXLSError("The workbook stream is larger than 2 GiB");
  stream_ = compound_.OpenStream(*chosen);
  stream_size_ = static_cast<std::int32_t>(stream_.Size());
  version_ = workbook != nullptr ? xvExcel97 : xvExcel50;
}

void TXLSStream::OpenPlain(const std::filesystem::path& file_name) {
  plain_file_ = std::make_unique<TFileBytes>(file_name);
  if (plain_file_->Size() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw EXLSError("The workbook file is larger than 2 GiB");
  stream_ = TCompoundStream(plain_file_->Data(), plain_file_->Size());
  stream_size_ = static_cast<std::int32_t>(plain_file_->Size());
  // A plain workbook starts with a BOF record whose id names the BIFF2 to
  // BIFF4 file; a BIFF5 or BIFF8 BOF (a workbook stream outside a compound
  // file) is read without a known version. Anything else, such as a text
  // file named .xls, is no workbook: reading it as records would fail later
  // with a message that says nothing about the file.
  const std::uint16_t first = plain_file_->Size() >= 4 ? GetU16(plain_file_->Data()) : 0;
  switch (first) {
    case kBof2: version_ = xvExcel21; break;
    case kBof3: version_ = xvExcel30; break;
    case kBof4: version_ = xvExcel40; break;
    case kBof: version_ = xvNone; break;
    default: throw EXLSError("The file is not an Excel workbook");
  }
}

int TXLSStream::ReadHeader(TBiffRecordHeader& header) {
  std::uint8_t bytes[4];
  std::size_t got = stream_.Read(bytes, 4);
  if (got == 4) {
    header.Id = GetU16(bytes);
    header.Length = GetU16(bytes + 2);
  }
  if (encrypted_) {
    if (got == 4) {
      body_start_ = stream_.Position();
      body_length_ = header.Length;
      clear_bytes_ = ClearBytes(header.Id, header.Length);
    }
    if (cipher_ != TBiffCipher::XorObfuscation) PositionKeystream(stream_.Position());
  }
  return static_cast<int>(got);
}

std::size_t TXLSStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  return joining_ ? ReadJoined(out, count) : ReadPlain(out, count);
}

std::size_t TXLSStream::ReadPlain(std::uint8_t* buffer, std::size_t count) {
  std::size_t got = stream_.Read(buffer, count);
  if (encrypted_ && got != 0) DecryptRun(buffer, got);
  return got;
}

std::size_t TXLSStream::ReadJoined(std::uint8_t* buffer, std::size_t count) {
  if (join_position_ + count <= kJoinedRecordData) {
    std::size_t got = ReadPlain(buffer, count);
    join_position_ += got;
    return got;
  }
  // Each record of the chain carries 8224 bytes of data, the last one fewer.
  std::size_t done = 0;
  while (true) {
    std::size_t want = std::min(kJoinedRecordData - std::min(join_position_, kJoinedRecordData), count - done);
    std::size_t got = ReadPlain(buffer + done, want);
    done += got;
    join_position_ += got;
    if (got < want || done == count) break;
    join_position_ = 0;
    TBiffRecordHeader header;
    if (ReadHeader(header) < 4) break;
    if (header.Id != kContinue && header.Id != kMsoDrawingGroup && header.Id != kHFPicture &&
        header.Id != kGelFrame)
      throw EXLSError("CONTINUE record is missing");
    if (header.Id == kHFPicture) {
      std::uint8_t skipped[kHFPictureSkip];
      if (ReadPlain(skipped, kHFPictureSkip) < kHFPictureSkip) break;
    }
  }
  return done;
}

std::size_t TXLSStream::ReadUnencrypted(void* buffer, std::size_t count) {
  std::size_t got = stream_.Read(buffer, count);
  if (encrypted_ && cipher_ != TBiffCipher::XorObfuscation) PositionKeystream(stream_.Position());
  return got;
}

std::uint16_t TXLSStream::PeekRecordId() {
  std::uint8_t bytes[4];
  if (stream_.Read(bytes, 4) < 4) return 0;
  stream_.Seek(-4, 1);
  return GetU16(bytes);
}

std::uint16_t TXLSStream::PeekRecordLength() {
  std::uint8_t bytes[4];
  if (stream_.Read(bytes, 4) < 4) return 0;
  stream_.Seek(-4, 1);
  return GetU16(bytes + 2);
}

std::int64_t TXLSStream::Seek(std::int64_t offset, int origin) {
  return static_cast<std::int64_t>(stream_.Seek(offset, origin));
}

std::u16string TXLSStream::ReadFlaggedString(std::size_t count, std::size_t& consumed) {
  std::u16string text;
  consumed = 0;
  std::uint8_t flags = 0;
  if (Read(&flags, 1) < 1) return text;
  consumed = 1;
  const std::size_t unit = flags == 1 ? 2 : 1;
  std::uint8_t chunk[256];
  std::size_t left = count;
  while (left > 0) {
    std::size_t take = std::min(left, sizeof chunk / unit);
    std::size_t got = Read(chunk, take * unit);
    consumed += got;
    for (std::size_t i = 0; i + unit <= got; i += unit)
      text.push_back(unit == 2 ? static_cast<char16_t>(GetU16(chunk + i)) : Cp1251ToChar(chunk[i]));
    if (got < take * unit) break;
    left -= take;
  }
  return text;
}

// ------------------------------------------------------------- decryption

void TXLSStream::KeyBlock(std::int64_t block) {
  const auto number = static_cast<std::uint32_t>(block);
  std::uint8_t block_bytes[4];
  for (int i = 0; i < 4; ++i) block_bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  if (cipher_ == TBiffCipher::RC4CryptoAPI) {
    // SHA-1 of the base digest and the block number; a 40-bit key is used
    // as 16 bytes, its last 11 zero.
    THasher sha1(THashAlgorithm::SHA1);
    sha1.Update(key_base_, 20);
    sha1.Update(block_bytes, 4);
    std::uint8_t digest[20];
    sha1.Final(digest);
    std::uint8_t key[20] = {};
    std::memcpy(key, digest, key_bytes_);
    rc4_.SetKey(key, key_bytes_ == 5 ? 16 : key_bytes_);
    WipeSecret(digest, sizeof digest);
    WipeSecret(key, sizeof key);
  } else {
    std::uint8_t message[9];
    std::memcpy(message, key_base_, 5);
    std::memcpy(message + 5, block_bytes, 4);
    TMD5Digest key = TMD5::Digest(message, sizeof message);
    rc4_.SetKey(key.data(), key.size());
  }
  key_block_ = block;
}

// Brings the keystream to the given stream offset: a new block is keyed and
// its keystream advanced to the offset within the block; inside the keyed
// block the keystream moves forward by the bytes passed. Going backwards
// (after a Seek) rekeys the block.
void TXLSStream::PositionKeystream(std::uint64_t offset) {
  const auto block = static_cast<std::int64_t>(offset / kBlockSize);
  if (block != key_block_ || offset < keystream_offset_) {
    KeyBlock(block);
    rc4_.Skip(offset % kBlockSize);
  } else {
    rc4_.Skip(static_cast<std::size_t>(offset - keystream_offset_));
  }
  keystream_offset_ = offset;
}

// Decrypts count bytes that end at the stream's position, leaving the bytes
// Excel keeps clear as they are. RC4 rekeys at every 1024-byte boundary the
// run crosses; its keystream also passes over the clear bytes.
void TXLSStream::DecryptRun(std::uint8_t* data, std::size_t count) {
  const std::uint64_t end = stream_.Position();
  const std::uint64_t start = end - count;
  const std::uint64_t clear_end = body_start_ + clear_bytes_;
  if (cipher_ == TBiffCipher::XorObfuscation) {
    // The array index runs with the stream position, shifted by the
    // record's length.
    for (std::uint64_t p = std::max(start, clear_end); p < end; ++p) {
      std::uint8_t& byte = data[p - start];
      byte = RotateRight5(static_cast<std::uint8_t>(byte ^ xor_array_[(p + body_length_) % 16]));
    }
    return;
  }
  PositionKeystream(start);
  std::uint64_t pos = start;
  while (pos < end) {
    const std::uint64_t block_end = static_cast<std::uint64_t>(key_block_ + 1) * kBlockSize;
    std::uint64_t stop = std::min(end, block_end);
    if (pos < clear_end) {
      stop = std::min(stop, clear_end);
      rc4_.Skip(static_cast<std::size_t>(stop - pos));
    } else {
      rc4_.Process(data + (pos - start), static_cast<std::size_t>(stop - pos));
    }
    pos = stop;
    if (pos == block_end && pos < end) KeyBlock(key_block_ + 1);
  }
  keystream_offset_ = end;
}

TFilePass TXLSStream::ParseFilePassBody(const std::uint8_t* body, std::size_t size) const {
  // Before BIFF8 the body holds the XOR key and verifier alone; a plain file
  // of unknown version tells by the body's size.
  const bool legacy = (version_ != xvNone && version_ < xvExcel97) || (version_ == xvNone && size == 4);
  return ParseFilePass(body, size, legacy);
}

bool TXLSStream::StartDecryption(const std::uint8_t* body, std::size_t size, std::u16string_view password) {
  return StartDecryption(ParseFilePassBody(body, size), password);
}

bool TXLSStream::StartDecryption(const TFilePass& pass, std::u16string_view password) {
  if (pass.Cipher == TBiffCipher::XorObfuscation) {
    if (password.empty() || XorPasswordVerifier(password) != pass.XorVerifier) return false;
    xor_array_ = XorArray(password);
    cipher_ = pass.Cipher;
    encrypted_ = true;
    return true;
  }
  std::uint8_t base[20];
  std::size_t key_bytes = 5;
  if (pass.Cipher == TBiffCipher::RC4CryptoAPI) {
    // SHA-1 of the salt and the password (at most 255 characters) as UTF-16LE.
    THasher sha1(THashAlgorithm::SHA1);
    sha1.Update(pass.Salt.data(), 16);
    const std::size_t length = std::min<std::size_t>(password.size(), 255);
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t unit[2] = {static_cast<std::uint8_t>(password[i]),
                                    static_cast<std::uint8_t>(password[i] >> 8)};
      sha1.Update(unit, 2);
    }
    sha1.Final(base);
    key_bytes = pass.KeyBits / 8;
  } else {
    // H0: the digest of the password's first 31 characters as UTF-16LE.
    std::uint8_t text[62];
    const std::size_t length = std::min<std::size_t>(password.size(), 31);
    for (std::size_t i = 0; i < length; ++i) {
      text[2 * i] = static_cast<std::uint8_t>(password[i]);
      text[2 * i + 1] = static_cast<std::uint8_t>(password[i] >> 8);
    }
    TMD5Digest h0 = TMD5::Digest(text, 2 * length);
    // H1: the digest of 16 repetitions of (5 bytes of H0, the 16-byte salt).
    std::uint8_t mix[16 * 21];
    for (int i = 0; i < 16; ++i) {
      std::memcpy(mix + 21 * i, h0.data(), 5);
      std::memcpy(mix + 21 * i + 5, pass.Salt.data(), 16);
    }
    TMD5Digest h1 = TMD5::Digest(mix, sizeof mix);
    std::memcpy(base, h1.data(), 16);
    std::memset(base + 16, 0, 4);
  }

  std::uint8_t saved_base[20];
  std::memcpy(saved_base, key_base_, sizeof key_base_);
  const TRC4 saved_rc4 = rc4_;
  const std::int64_t saved_block = key_block_;
  const TBiffCipher saved_cipher = cipher_;
  const std::size_t saved_key_bytes = key_bytes_;

  std::memcpy(key_base_, base, sizeof key_base_);
  WipeSecret(base, sizeof base);
  cipher_ = pass.Cipher;
  key_bytes_ = key_bytes;
  KeyBlock(0);
  // The verifier and its hash decrypt with one running keystream.
  const bool api = pass.Cipher == TBiffCipher::RC4CryptoAPI;
  const std::size_t hash_size = api ? 20 : 16;
  std::uint8_t verifier[36];
  std::memcpy(verifier, pass.EncryptedVerifier.data(), 16);
  std::memcpy(verifier + 16, pass.EncryptedVerifierHash.data(), hash_size);
  rc4_.Process(verifier, 16 + hash_size);
  bool right;
  if (api) {
    std::uint8_t check[20];
    THasher sha1(THashAlgorithm::SHA1);
    sha1.Update(verifier, 16);
    sha1.Final(check);
    right = std::memcmp(check, verifier + 16, 20) == 0;
  } else {
    TMD5Digest check = TMD5::Digest(verifier, 16);
    right = std::memcmp(check.data(), verifier + 16, 16) == 0;
  }
  if (!right) {
    std::memcpy(key_base_, saved_base, sizeof key_base_);
    rc4_ = saved_rc4;
    key_block_ = saved_block;
    cipher_ = saved_cipher;
    key_bytes_ = saved_key_bytes;
    return false;
  }
  encrypted_ = true;
  key_block_ = -1;
  PositionKeystream(stream_.Position());
  return true;
}

}  // namespace gridport
