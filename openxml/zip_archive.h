// TQuillZip: a read-only zip archive component (stored and deflated entries).
//
// Where the archive's bytes are:
// - OpenMemory: the caller's bytes, not copied (they must outlive the archive or
//   its next Open/Close); OpenStream: one owned block read in a single read.
//   Entries are read from there in place.
// - OpenFile: the file stays open and is read with pread. Opening reads only
//   what the directory needs (the tail with the end record, the central
//   directory, each local header) into a sparse image of the file, and gives
//   all of it but the end record and comment back once the entries are built;
//   a damaged archive without an end record is read whole for the recovery
//   scan, and given back the same way. An entry's compressed data is read when
//   the entry is extracted: a stored entry straight into the caller's buffer,
//   a deflated one a TZipEntryInput block at a time while it is inflated. So a
//   large archive never has its compressed bytes in memory whole, and an entry
//   read twice is simply read from the file again. A file that shrinks or
//   fails while it is read ends the read with an EXLSError saying so.
// A deflated entry is inflated straight into the caller's TZipPartBuffer,
// which is grown once to the entry's final size.
//
// Every field of the archive is treated as a claim:
// - an entry whose uncompressed size exceeds MaxPartSize() (1 GiB unless set;
//   the largest real worksheet parts we know are about 400 MB), or a deflated
//   entry claiming more than 1032 bytes per compressed byte (the most deflate
//   can produce), is refused with an EXLSError before anything is allocated;
// - a central directory, local header or entry data that lies outside the
//   archive ends with an EXLSError naming the entry and offsets;
// - zip64 and multi-disk archives are refused with an EXLSError saying so.
// A stream that is no archive at all is not an error: IsZipFile() stays false.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "openxml/zip_part_buffer.h"
#include "openxml/zip_records.h"

namespace gridport {

class TQuillZip;

enum TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };

// The library that inflates deflated entries. zlib is always built; igzip (ISA-L) where the
// library was found when the build was configured. Both give the same bytes and the same
// errors: igzip takes the sound data, and whatever it cannot finish cleanly (damage, data
// that ends short, more data than the entry claims) is inflated again by zlib from the last
// step it delivered, so that what the reader sees past that point, and every message, is
// zlib's.
enum class TZipInflater { Zlib, Igzip };
// Whether this build has the inflater.
bool ZipInflaterBuilt(TZipInflater inflater);
// The fastest one built.
TZipInflater DefaultZipInflater();

// Where the data of a stored or deflated entry lies, once every check of extraction passed.
// Valid while the archive stays open. Read the bytes through TZipEntryInput (or
// TQuillZip::ReadEntryBytes), which knows whether they are in memory or in the file.
struct TZipEntryData {
  const TCentralDirectoryFile* Central = nullptr;  // the entry's record; names it in messages
  const std::uint8_t* Source = nullptr;            // the bytes in memory; null for an archive file
  std::size_t Offset = 0;                          // where the bytes start in the archive
  std::size_t CompressedSize = 0;
  std::size_t Size = 0;  // the uncompressed size the central record claims
  bool Deflated = false;
};
enum class TZipSaveMethod { FastSave, RebuildAll };
enum TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

// One entry of the archive: its central directory record and its local header.
class TQuillZipEntriesEntry {
 public:
  const TCentralDirectoryFile& CentralDirectory() const { return central_; }
  // All zero (Signature 0) when no valid local header was found for the entry.
  const TLocalFile& LocalFile() const { return local_; }
  // The stored name, raw bytes.
  const std::string& FileName() const { return central_.Name; }
  bool Encrypted() const { return encrypted_; }
  bool Folder() const { return folder_; }
  // Days since 1899-12-30, time as the fraction; 0 for an impossible stamp.
  double ModifiedDate() const { return modified_; }
  TZipCompressionType CompressionType() const { return compression_; }
  std::uint32_t CompressedSize() const { return central_.CompressedSize; }
  std::uint32_t UncompressedSize() const { return central_.UncompressedSize; }
  std::size_t CentralRecordSize() const { return central_.RecordSize(); }
  bool Selected = false;

  // Appends the entry's uncompressed bytes to stream (Size() grows by
  // UncompressedSize()). Throws EXLSError "Cannot process this file: <name> "
  // for methods other than stored and deflated or an encrypted entry, and
  // EXLSError/EDecompressionError for damaged data; on failure stream keeps
  // its previous contents.
  void ExtractToStream(TZipPartBuffer& stream) const;

 private:
  friend class TQuillZip;
  friend class TQuillZipEntries;
  TQuillZipEntriesEntry(TQuillZip* owner, TCentralDirectoryFile central);

  TQuillZip* owner_;
  TCentralDirectoryFile central_;
  TLocalFile local_;
  std::string key_;  // NormaliseZipName(stored name)
  bool encrypted_;
  bool folder_;
  double modified_;
  TZipCompressionType compression_;
};

// The entries of an archive, in central directory order.
class TQuillZipEntries {
 public:
  explicit TQuillZipEntries(TQuillZip& owner) : owner_(owner) {}
  TQuillZip& Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Throws EListError for an index outside 0..Count()-1.
  const TQuillZipEntriesEntry& Items(int index) const;
  TQuillZipEntriesEntry& Items(int index);
  // Index of the first entry whose name equals name after both are normalised
  // (backslashes, drive and share prefixes, a leading "/", ASCII letter case);
  // -1 when none or when the normalised name is empty.
  int IndexOf(std::string_view name) const;
  bool IsZipFile() const { return is_zip_file_; }
  // Local headers found by the recovery scan (0 when the end record was found).
  int LocalHeadersFound() const { return local_headers_found_; }

 private:
  friend class TQuillZip;
  TQuillZip& owner_;
  std::vector<TQuillZipEntriesEntry> items_;
  bool is_zip_file_ = false;
  int local_headers_found_ = 0;
};

class TQuillZip {
 public:
  using TNotifyEvent = std::function<void(TQuillZip& sender)>;
  using TZipOpenEvent = std::function<void(TQuillZip& sender, int index, int total)>;
  using TDecompressEvent =
      std::function<void(TQuillZip& sender, std::uint64_t position, std::uint64_t total)>;

  static constexpr std::uint64_t kDefaultMaxPartSize = std::uint64_t{1} << 30;
  // The largest expansion deflate can achieve: 258 bytes from one 2-bit code pair.
  static constexpr std::uint64_t kMaxDeflateRatio = 1032;

  TQuillZip();
  ~TQuillZip();
  TQuillZip(const TQuillZip&) = delete;
  TQuillZip& operator=(const TQuillZip&) = delete;

  // Opening closes whatever was open, reads the directory, and fires OnZipChange.
  // The caller's bytes; not copied, they must stay valid while the archive is open.
  void OpenMemory(const std::uint8_t* data, std::size_t size);
  // Reads the whole stream (from its current position) into an owned block.
  void OpenStream(std::istream& stream);
  // Keeps the file open and reads it as it is needed (see the header comment);
  // sets FileName() and ReadOnly(). A missing file fails with
  // "File "<name>" not found!".
  void OpenFile(const std::string& file_name);
  // Empties the entries, releases owned bytes, fires OnZipChange.
  void Close();

  TQuillZipEntries& Entries() { return entries_; }
  const TQuillZipEntries& Entries() const { return entries_; }
  bool IsZipFile() const { return is_zip_file_; }
  // True when a local header was missing or the recovery scan built the entries.
  bool HasBadEntries() const { return has_bad_entries_; }
  const TZipEndRecord& EndRecord() const { return end_record_; }
  std::size_t EndRecordPosition() const { return end_record_position_; }

  // The archive comment split into lines; empty when closed.
  std::vector<std::string> Comment() const;
  // Rewrites the comment of an archive opened with OpenFile (end record, new
  // comment, file truncated after it). Archives held elsewhere cannot be
  // written and throw EXLSError; an unchanged text writes nothing.
  void SetComment(const std::vector<std::string>& lines);
  // "path\name" of every entry (see ZipListingName); rebuilt after open/close.
  const std::vector<std::string>& FileNames();

  // Extraction limits for one entry (see the header comment).
  std::uint64_t MaxPartSize() const { return max_part_size_; }
  void SetMaxPartSize(std::uint64_t bytes) { max_part_size_ = bytes; }
  // Uncompressed size of the entry extracted last (for progress reports).
  std::uint64_t CurrentUncompressedSize() const { return current_size_; }

  // The two halves of extraction, for a caller that inflates an entry itself (on another
  // thread, into its own buffer). LocateEntryData makes every check of ExtractToStream, with
  // its messages, and tells where the data lies. InflateEntryData inflates a deflated entry's
  // data into out (data.Size bytes) in steps of step bytes; after each step it calls
  // after_step (when given) with the bytes produced so far, and stops, answering false, when
  // that answers false. Bytes of out past those delivered may be written ahead of time; only
  // delivered bytes are final. Damaged or short data throws as ExtractToStream does. Neither
  // inflater reads back what an earlier step delivered (each keeps the history that later
  // matches refer to in its own window), so the caller may give up the front of out once
  // after_step has seen it.
  // InflateEntryData reads the archive's bytes and changes nothing (it calls OnDecompressFile
  // when set), so it may run on another thread while the archive stays open and unchanged.
  TZipEntryData LocateEntryData(const TQuillZipEntriesEntry& entry);
  bool InflateEntryData(const TZipEntryData& data, std::uint8_t* out, std::size_t step,
                        const std::function<bool(std::size_t produced)>& after_step);

  // Copies count bytes of an entry's data, from offset within it, to out (offset + count <=
  // data.CompressedSize). From a file this is one pread; a short read throws EXLSError naming
  // the entry, the offset and the file. Thread-safe while the archive stays open.
  void ReadEntryBytes(const TZipEntryData& data, std::size_t offset, std::uint8_t* out,
                      std::size_t count) const;

  // The inflater used by extraction; setting one this build lacks keeps zlib.
  TZipInflater Inflater() const { return inflater_; }
  void SetInflater(TZipInflater inflater) {
    inflater_ = ZipInflaterBuilt(inflater) ? inflater : TZipInflater::Zlib;
  }

  // Entries igzip handed over to zlib (damaged, short, longer than claimed or of another
  // CRC), since the archive was made.
  std::uint64_t ZlibTakeovers() const { return zlib_takeovers_.load(std::memory_order_relaxed); }

  // The archive's size in bytes while open.
  std::size_t ArchiveSize() const { return size_; }
  // True for an archive read from its file as needed (OpenFile).
  bool ReadsFromFile() const { return fd_ >= 0; }
  // The most bytes of an archive file held in memory at one time since it was opened: the
  // image of its directory while opening, what stays of it (end record and comment), and the
  // blocks of the TZipEntryInput objects reading entries. 0 for an archive in memory.
  std::size_t PeakHeldBytes() const { return peak_held_.load(std::memory_order_relaxed); }

  // Component properties. Only FileName/Active/ReadOnly act on reading;
  // the others belong to a writer this library does not have: nothing in the
  // converter sets or reads them, so do not look for their caller.
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& name) { file_name_ = name; }
  bool Active() const { return is_zip_file_; }
  // true opens FileName(), false closes; ignored while FileName() is empty.
  void SetActive(bool active);
  bool ReadOnly() const { return read_only_; }
  TZipSaveMethod SaveMethod = TZipSaveMethod::FastSave;
  bool StoreRelativePath = true;
  bool StoreFolders = true;
  TZipCompressionType CompressionType() const { return compression_type_; }
  void SetCompressionType(TZipCompressionType type) {
    compression_type_ = type == ctUnknown ? ctNormal : type;
  }
  bool UseTempFiles = false;
  TOverwriteAction OverwriteAction = oaSkip;
  std::string ComponentVersion() const { return "2.0"; }
  bool ApplyAtributes = true;

  TDecompressEvent OnDecompressFile;  // while an entry is inflated
  TZipOpenEvent OnZipOpen;            // per central record read and local header checked
  TNotifyEvent OnZipChange;           // after open and close

 private:
  friend class TQuillZipEntriesEntry;
  void OpenData();
  void ReleaseData();
  bool FindEndRecord();
  void ReadCentralDirectory();
  void ReadLocalHeaders();
  void RecoveryScan();
  void Extract(const TQuillZipEntriesEntry& entry, TZipPartBuffer& stream);
  friend class TZipEntryInput;
  // For an archive file: makes [from, to) of the image hold the file's bytes (no-op for an
  // archive in memory). LoadSuffix loads [from, size_): the tail and directory are one range.
  void Load(std::size_t from, std::size_t to);
  void LoadSuffix(std::size_t from);
  // Reads count bytes at offset of the file to out; a short read throws "<what>: ...".
  void ReadAt(std::size_t offset, std::uint8_t* out, std::size_t count, const std::string& what) const;
  void Hold(std::size_t bytes);
  void Unhold(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  bool InflateWithZlib(const TZipEntryData& data, std::uint8_t* out, std::size_t from, std::size_t step,
                       const std::function<bool(std::size_t produced)>& after_step);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> owned_;
  bool from_file_ = false;
  int fd_ = -1;                      // the archive file, while open by OpenFile
  TZipPartBuffer image_;             // sparse image of the file: only loaded ranges hold its bytes
  std::size_t suffix_from_ = 0;      // [suffix_from_, size_) of the image is loaded
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> peak_held_{0};

  TZipEndRecord end_record_;
  std::size_t end_record_position_ = 0;
  std::size_t comment_position_ = 0;
  TQuillZipEntries entries_;
  std::vector<std::string> file_names_;
  bool file_names_dirty_ = true;
  bool is_zip_file_ = false;
  bool has_bad_entries_ = false;
  bool read_only_ = false;
  std::string file_name_;
  TZipCompressionType compression_type_ = ctFast;
  std::uint64_t max_part_size_ = kDefaultMaxPartSize;
  std::uint64_t current_size_ = 0;
  TZipInflater inflater_ = DefaultZipInflater();
  std::atomic<std::uint64_t> zlib_takeovers_{0};  // counted on inflating threads
};

// The compressed bytes of one entry as an inflater takes them, front to back: in place for an
// archive in memory, else read from the archive's file kBlock bytes at a time into a block of
// its own, so that inflating an entry of any size holds at most one block of it. Each reader
// (the worker of a TInflatingPart, the caller's thread) has its own input; pread needs no lock.
class TZipEntryInput {
 public:
  static constexpr std::size_t kBlock = std::size_t{256} << 10;

  TZipEntryInput(TQuillZip& zip, const TZipEntryData& data) : zip_(zip), data_(data) {}
  ~TZipEntryInput();
  TZipEntryInput(const TZipEntryInput&) = delete;
  TZipEntryInput& operator=(const TZipEntryInput&) = delete;

  // count bytes (at most kBlock) from offset within the entry's data; offset + count must not
  // exceed data.CompressedSize. The pointer stays valid until the next call. Throws as
  // TQuillZip::ReadEntryBytes does.
  const std::uint8_t* Bytes(std::size_t offset, std::size_t count);

 private:
  TQuillZip& zip_;
  const TZipEntryData& data_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t block_size_ = 0;  // allocated
  std::size_t block_from_ = 0;  // the entry's bytes [block_from_, block_from_ + block_fill_)
  std::size_t block_fill_ = 0;
};

}  // namespace gridport
