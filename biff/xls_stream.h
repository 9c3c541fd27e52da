// TXLSStream: the record source of the BIFF reader.
//
// Opens a workbook (a compound file on disk, a compound file held in a
// caller's std::istream, or a plain BIFF2-BIFF4 file), tells its version, and
// hands out records: ReadHeader gives the 4-byte header, Read the body. Read
// decrypts once StartDecryption has accepted the FILEPASS password (RC4 with
// MD5-derived keys, one key per 1024-byte block of the workbook stream) and,
// between BeginContinueJoin and EndContinueJoin, joins a record with the
// CONTINUE records that follow it into one run of bytes.
//
// Reading copies straight from the file's mapped bytes into the caller's
// buffer; no call allocates. A body cut short by the end of the stream is not
// an error: Read returns the count it could read.
//
// Some members serve the drawing layer and a writer, neither of which is part
// of this program, and the BIFF reader never calls them: the extra-objects
// holder and the macro-project reader (the reader passes null for both), the
// CONTINUE join (the reader reads a drawing group's records one by one and
// drops them), PeekRecordLength and ReadFlaggedString. They are kept working
// and tested as the stream's own contract.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "biff/compound_file.h"
#include "biff/filepass.h"
#include "biff/rc4.h"
#include "workbook/excel_version.h"
#include "workbook/record_source.h"

namespace gridport {

// The root elements of an opened compound file other than the workbook
// streams and the macro storage, listed for a writer that would carry them
// over. This program writes no workbooks: the BIFF reader opens its stream
// without a holder, so nothing fills one during a conversion.
class TExtraObjects {
 public:
  struct TElement {
    std::u16string Name;
    TCompoundEntryType Type = TCompoundEntryType::Stream;
    std::uint64_t Size = 0;
  };
  void Clear() { elements_.clear(); }
  void Add(const TCompoundEntry& entry) { elements_.push_back({entry.Name, entry.Type, entry.Size}); }
  const std::vector<TElement>& Elements() const { return elements_; }

 private:
  std::vector<TElement> elements_;
};

// Receives the "_VBA_PROJECT_CUR" storage when macros are preserved. A failure
// it raises fails the opening. This program has no macro-project reader: the
// BIFF reader passes none.
class TXLSVBA {
 public:
  virtual ~TXLSVBA() = default;
  virtual void ReadProject(const TCompoundFile& file, const TCompoundEntry& storage) = 0;
};

class TXLSStream final : public TRecordSource {
 public:
  static constexpr std::size_t kJoinedRecordData = 8224;

  // extras and vba belong to the workbook and may be null.
  explicit TXLSStream(TExtraObjects* extras = nullptr, TXLSVBA* vba = nullptr,
                      bool preserve_macros = true);
  ~TXLSStream() override;
  TXLSStream(const TXLSStream&) = delete;
  TXLSStream& operator=(const TXLSStream&) = delete;

  // A caller's stream holding a whole compound file; when set, OpenWorkbook
  // reads the workbook from it and ignores the file name. Not owned.
  void SetSourceStream(std::istream* source) { source_ = source; }

  // Closes what is open and opens the workbook. Throws EXLSError ("The file is
  // not an Excel workbook" for a compound file without a workbook stream, a
  // message naming an encrypted Excel 2007 workbook for one that holds an
  // encrypted package, or what is wrong with the compound file), EInOutError
  // for a file that cannot be opened.
  // A plain file yields its version from its first record: xvExcel21 to
  // xvExcel40 for a BIFF2-BIFF4 BOF, xvNone for a BIFF5/BIFF8 BOF. A plain
  // file that does not start with a BOF record throws "The file is not an
  // Excel workbook".
  TExcelVersion OpenWorkbook(const std::filesystem::path& file_name);
  TExcelVersion Version() const { return version_; }
  void Close();
  // Gives the pages of the mapped workbook file back (TFileBytes::GiveBackPages):
  // the record stream reads by copying, so nothing points into them.
  void GiveBackFilePages() const;

  // A second record stream over this open workbook, standing at position, for
  // a reader on another thread: it decrypts as this one does (RC4 and XOR are
  // keyed by the stream position alone, so it keys itself afresh there). It
  // reads the same file, which must stay open while it is used; giving back
  // the file's pages goes through this stream. Not for a stream that joins
  // CONTINUE records.
  std::unique_ptr<TXLSStream> OpenReaderAt(std::uint64_t position) const;
  // The workbook stream's raw bytes from the current position on (headers are
  // never encrypted): a cursor of its own, for a pass over record headers.
  TCompoundStream RawCursor() const { return stream_; }

  // Reads the next record header raw (headers are never encrypted or joined).
  // Returns 4, or less at the end of the stream.
  int ReadHeader(TBiffRecordHeader& header) override;
  // Reads up to count body bytes, decrypting and joining as switched on.
  std::size_t Read(void* buffer, std::size_t count) override;
  // Reads bytes the file never encrypts (BOF bodies); the keystream still
  // moves past them.
  std::size_t ReadUnencrypted(void* buffer, std::size_t count);
  // The id / length field of the next header without consuming it; 0 when
  // fewer than 4 bytes remain (the position then stays after the short read).
  // PeekRecordLength is the drawing layer's; reading does not call it.
  std::uint16_t PeekRecordId() override;
  std::uint16_t PeekRecordLength();

  // origin: 0 begin, 1 current, 2 end. Returns the new position.
  std::int64_t Seek(std::int64_t offset, int origin);
  std::int64_t Position() const { return static_cast<std::int64_t>(stream_.Position()); }
  std::int32_t StreamSize() const { return stream_size_; }

  // Joining, for a reader that wants a record and its continuations as one
  // run of bytes (the drawing layer's picture store); reading does not call
  // these.
  void BeginContinueJoin() {
    joining_ = true;
    join_position_ = 0;
  }
  void EndContinueJoin() {
    joining_ = false;
    join_position_ = 0;
  }

  // Decodes a FILEPASS body for this stream's version (ParseFilePass: a
  // BIFF2-BIFF5 workbook has the short XOR-only body).
  TFilePass ParseFilePassBody(const std::uint8_t* body, std::size_t size) const;
  // Checks the password against the FILEPASS scheme; on success decryption is
  // on from the current position. RC4 counts the first 31 characters of the
  // password, RC4 CryptoAPI 255, XOR obfuscation 15.
  bool StartDecryption(const TFilePass& pass, std::u16string_view password);
  // The same for a FILEPASS body; throws what ParseFilePassBody throws.
  bool StartDecryption(const std::uint8_t* body, std::size_t size, std::u16string_view password);
  bool Encrypted() const { return encrypted_; }

  // Reads a flags byte and count characters: UTF-16LE when the flags byte is
  // 1, else 8-bit Windows-1251. consumed receives the bytes read. The drawing
  // layer's; reading does not call it.
  std::u16string ReadFlaggedString(std::size_t count, std::size_t& consumed);

  // The compound file of the open workbook (empty for a plain file).
  const TCompoundFile& CompoundFile() const { return compound_; }

 private:
  std::size_t ReadPlain(std::uint8_t* buffer, std::size_t count);
  std::size_t ReadJoined(std::uint8_t* buffer, std::size_t count);
  void OpenCompound();
  void OpenPlain(const std::filesystem::path& file_name);
  void KeyBlock(std::int64_t block);
  void PositionKeystream(std::uint64_t offset);
  void DecryptRun(std::uint8_t* data, std::size_t count);

  TCompoundFile compound_;
  std::unique_ptr<TFileBytes> plain_file_;
  const TXLSStream* page_owner_ = nullptr;  // a stream of OpenReaderAt: the one that holds the file
  TCompoundStream stream_;
  std::istream* source_ = nullptr;
  TExtraObjects* extras_;
  TXLSVBA* vba_;
  bool preserve_macros_;
  TExcelVersion version_ = xvNone;
  std::int32_t stream_size_ = 0;

  bool joining_ = false;
  std::size_t join_position_ = 0;

  bool encrypted_ = false;
  TBiffCipher cipher_ = TBiffCipher::RC4;
  // RC4: the first 5 bytes of the password-derived MD5 digest; RC4 CryptoAPI:
  // the 20-byte SHA-1 of salt and password.
  std::uint8_t key_base_[20] = {};
  std::size_t key_bytes_ = 5;          // RC4 CryptoAPI: the block key's length
  std::array<std::uint8_t, 16> xor_array_{};
  // The body of the record read last: where it starts, its length, and how
  // many of its first bytes the file never encrypts (all of BOF, FILEPASS,
  // INTERFACEHDR and the shared-workbook records; the sheet offset of
  // BOUNDSHEET).
  std::uint64_t body_start_ = 0;
  std::uint32_t body_length_ = 0;
  std::uint32_t clear_bytes_ = 0;
  TRC4 rc4_;
  std::int64_t key_block_ = -1;        // block the keystream is keyed for; -1 none
  std::uint64_t keystream_offset_ = 0; // stream offset the keystream stands at
};

}  // namespace gridport
