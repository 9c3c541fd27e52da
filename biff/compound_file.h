// A reader of compound files (the OLE2 structured-storage container of .xls
// workbooks): header, sector allocation table with its DIFAT, directory, mini
// stream. It lists the elements of the root storage and opens its streams.
//
// A file on disk is memory-mapped and never copied; bytes given in memory are
// kept by the object. Every sector index, chain, size and directory link is
// checked when it is used: a broken file ends with EXLSError saying what is
// wrong, never with a read outside the file, a loop or an allocation larger
// than the file justifies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gridport {

enum class TCompoundEntryType : std::uint8_t { Storage = 1, Stream = 2, Root = 5 };

// One element of a storage as the directory describes it.
struct TCompoundEntry {
  std::u16string Name;
  TCompoundEntryType Type = TCompoundEntryType::Stream;
  std::uint64_t Size = 0;          // stream size in bytes (0 for storages)
  std::uint32_t StartSector = 0;   // first sector (or mini sector) of the stream
  std::uint32_t DirectoryIndex = 0;
};

// A stream opened in a compound file: its bytes lie in sectors scattered over
// the file; the chain is resolved once at opening into the file offset of each
// piece, so reading is a copy from the file's bytes. Also serves a plain byte
// range (a non-compound BIFF file) as one stream.
// Valid while the TCompoundFile (or mapped file) it came from stays open.
class TCompoundStream {
 public:
  TCompoundStream() = default;
  // A contiguous stream: size bytes at data.
  TCompoundStream(const std::uint8_t* data, std::uint64_t size);
  // A stream made of pieces of 2^piece_shift bytes at the given offsets of file;
  // all pieces but the last are whole and inside the file (checked by the caller).
  TCompoundStream(const std::uint8_t* file, std::vector<std::uint64_t> piece_offsets,
                  unsigned piece_shift, std::uint64_t size);

  std::uint64_t Size() const { return size_; }
  std::uint64_t Position() const { return position_; }
  // The stream's Size() bytes when they lie in one run of the file, else nullptr.
  const std::uint8_t* ContiguousBytes() const { return pieces_.empty() ? file_ : nullptr; }
  // Copies up to count bytes from the position; returns the count copied
  // (less at the end of the stream).
  std::size_t Read(void* buffer, std::size_t count) {
    // Record headers and bodies of a stream stored in one run of sectors:
    // a plain copy, inlined so that a 4-byte header read is a load.
    if (pieces_.empty() && position_ < size_ && count <= size_ - position_) {
      std::memcpy(buffer, file_ + position_, count);
      position_ += count;
      return count;
    }
    return ReadPieces(buffer, count);
  }
  // origin: 0 from the beginning, 1 from the position, 2 from the end. The new
  // position is clamped to [0, Size()] and returned.
  std::uint64_t Seek(std::int64_t offset, int origin);

 private:
  std::size_t ReadPieces(void* buffer, std::size_t count);

  const std::uint8_t* file_ = nullptr;
  std::vector<std::uint64_t> pieces_;  // empty for a contiguous stream
  unsigned shift_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

// Read-only bytes of a file, memory-mapped (or read whole when mapping fails).
class TFileBytes {
 public:
  explicit TFileBytes(const std::filesystem::path& path);
  ~TFileBytes();
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;
  const std::uint8_t* Data() const { return data_; }
  std::uint64_t Size() const { return size_; }
  // Takes the mapped pages out of the process: they stay in the page cache and
  // come back, unchanged, on the next read of them. A reader that has passed a
  // large part of the file calls this so that the file does not stay resident
  // beside the model built from it. Nothing for a file that was read, not mapped.
  void GiveBackPages() const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  void* map_ = nullptr;
  std::vector<std::uint8_t> copy_;
};

class TCompoundFile {
 public:
  TCompoundFile();
  ~TCompoundFile();
  TCompoundFile(const TCompoundFile&) = delete;
  TCompoundFile& operator=(const TCompoundFile&) = delete;

  // True when the bytes start with the compound-file signature.
  static bool HasSignature(const std::uint8_t* data, std::size_t size);
  // True when the file exists and starts with the signature.
  static bool IsCompoundFile(const std::filesystem::path& path);

  // Opens a file on disk (mapped, not copied). Throws EInOutError when the file
  // cannot be opened, EXLSError when it is no sound compound file.
  void OpenFile(const std::filesystem::path& path);
  // Opens a compound file held in memory; the object keeps the bytes.
  void OpenBytes(std::vector<std::uint8_t> bytes);
  void Close();
  bool IsOpen() const { return data_ != nullptr; }

  // The elements directly under the root storage, in directory-tree order.
  const std::vector<TCompoundEntry>& RootEntries() const { return root_entries_; }
  // The root element whose name matches ignoring ASCII letter case, or null.
  const TCompoundEntry* FindRootEntry(std::u16string_view name) const;
  // Opens a stream element. Throws EXLSError for a storage, a broken chain or
  // a chain that runs through a sector another chain already claimed. The
  // claims are kept in the object (opening the same stream again is fine), so
  // one object serves one thread at a time.
  TCompoundStream OpenStream(const TCompoundEntry& entry) const;

  unsigned SectorSize() const { return 1u << sector_shift_; }
  // TFileBytes::GiveBackPages for a file opened with OpenFile.
  void GiveBackPages() const {
    if (file_) file_->GiveBackPages();
  }

 private:
  void Parse();
  std::uint64_t SectorOffset(std::uint32_t sector) const;
  // Follows a chain from start through the FAT (mini false) or the mini FAT;
  // stops after max_sectors sectors (when non-zero) or at its end, and claims
  // every sector it passes for owner. Rejects loops, sectors outside the file
  // (or the mini stream) and sectors that another owner claimed before; a
  // failed walk leaves no claims behind. what names the chain in messages.
  std::vector<std::uint32_t> Chain(bool mini, std::uint32_t start, std::uint64_t max_sectors,
                                   std::uint32_t owner, std::string_view what) const;
  // Claims one sector for owner outside any chain (the FAT's and the DIFAT's own sectors).
  void Claim(std::uint32_t sector, std::uint32_t owner, std::string_view what);
  // Drops every claim of owner (a mini stream that cannot be read claims nothing).
  void Release(std::vector<std::uint32_t>& owners, std::uint32_t owner);
  std::string OwnerName(std::uint32_t owner) const;
  void ReadDirectory();

  std::unique_ptr<TFileBytes> file_;
  std::vector<std::uint8_t> bytes_;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;

  unsigned sector_shift_ = 9;
  std::uint32_t sector_count_ = 0;      // sectors that begin inside the file
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<std::uint32_t> mini_stream_sectors_;
  std::uint64_t mini_stream_size_ = 0;
  std::string mini_error_;  // why the mini stream cannot be read, if it cannot
  std::vector<TCompoundEntry> root_entries_;
  std::uint32_t entry_count_ = 0;
  // Who each sector and each mini sector belongs to (0: nobody yet): the
  // FAT, the DIFAT, the directory, the mini FAT, or a directory entry's
  // chain. A sector may serve one chain only; a file in which two chains
  // share one would hand out one stream's bytes as another's.
  mutable std::vector<std::uint32_t> owners_;
  mutable std::vector<std::uint32_t> mini_owners_;
};

}  // namespace gridport
