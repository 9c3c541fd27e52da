/*
 * Opens a zip archive from memory, a stream or a file, lists its entries and extracts an entry's
 * bytes by copying stored data or inflating deflated data. OpenData drives opening: FindEndRecord
 * finds the end record in the tail, ReadCentralDirectory builds one entry per central record and
 * ReadLocalHeaders attaches each entry's local header; without an end record, RecoveryScan
 * rebuilds entries by walking local headers from the start. For a file, data_ points into a
 * reserved image of the whole file in which only ranges read by Load or LoadSuffix hold bytes, and
 * suffix_from_ marks the start of the tail already read; entry data is then read with pread rather
 * than through the image. Hold and the held counters track file bytes and input blocks in memory.
 * Extraction checks the entry in LocateEntryData, then copies stored bytes or inflates with igzip
 * when built and chosen, and zlib takes over where igzip stops short.
 */
#include "openxml/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>

#include "openxml/zip_inflate_stream.h"
#ifdef GRIDPORT_HAVE_IGZIP
#include "openxml/zip_igzip.h"
#endif
#include "openxml/zip_names.h"
#include "workbook/byte_view.h"
#include "workbook/xls_error.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer the image of an opened file stays poisoned until a range is loaded; Load
// unpoisons each range just before filling it.
#define GRIDPORT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// Without the sanitizer the macro evaluates and discards its arguments, so the call sites stay the
// same.
#define GRIDPORT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace gridport {
namespace {

// The tail that holds every end record FindEndRecord can find (its last window reaches 1046 +
// 65535 bytes back from the end) and the zip64 locator in front of it.
constexpr std::size_t kTailBytes = 1046 + 65536 + kZip64EndLocatorSize;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Every entry error starts with the entry's name in quotes, as in `Zip entry "name": what`, and
// never returns.
[[noreturn]] void EntryError(const TCentralDirectoryFile& c, const std::string& what) {
  throw EXLSError("Zip entry " + Quoted(c.Name) + ": " + what);
}

// Reads the whole of a stream from its current position into one block.
std::unique_ptr<std::uint8_t[]> ReadAll(std::istream& stream, std::size_t& size) {
  // tellg answers -1 for a stream that cannot seek; the size comes from seeking to the end and
  // back, so the read starts where the caller left the stream.
  const std::istream::pos_type start = stream.tellg();
  if (start == std::istream::pos_type(-1)) throw EXLSError("Zip archive stream is not seekable");
  stream.seekg(0, std::ios::end);
  const std::istream::pos_type end = stream.tellg();
  stream.seekg(start);
  if (end == std::istream::pos_type(-1) || end < start)
    throw EXLSError("Zip archive stream is not seekable");
  size = static_cast<std::size_t>(end - start);
  // At least one byte is allocated so an empty stream still yields a block; the bytes are left
  // uninitialised because the read fills them.
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(size == 0 ? 1 : size);
  stream.read(reinterpret_cast<char*>(block.get()), static_cast<std::streamsize>(size));
  // A short read, for example 100 of 4096 bytes, throws with both counts instead of opening a
  // truncated archive.
  if (static_cast<std::size_t>(stream.gcount()) != size)
    throw EXLSError("Zip archive stream: read " + std::to_string(stream.gcount()) + " of " +
                    std::to_string(size) + " bytes");
  return block;
}

// Only the two deflate methods carry a level in the flag bits: 2 maps to maximum, 4 to fast, 6 to
// super fast and anything else to normal; any other method gives ctUnknown.
TZipCompressionType CompressionTypeOf(std::uint16_t method, std::uint16_t flags) {
  if (method != kZipMethodDeflated && method != kZipMethodDeflate64) return ctUnknown;
  switch (flags & kZipFlagLevelMask) {
    case 2: return ctMaximum;
    case 4: return ctFast;
    case 6: return ctSuperFast;
    default: return ctNormal;
  }
}

}  // namespace

// ---------------------------------------------------------------- entries

TQuillZipEntriesEntry::TQuillZipEntriesEntry(TQuillZip* owner, TCentralDirectoryFile central)
    : owner_(owner),
      central_(std::move(central)),
      key_(NormaliseZipName(central_.Name)),
      encrypted_((central_.Flags & kZipFlagEncrypted) != 0),
      folder_((central_.ExternalAttributes & kZipAttributeDirectory) != 0),
      modified_(ZipDosDateTimeToDays(central_.DateTime)),
      compression_(CompressionTypeOf(central_.Method, central_.Flags)) {}

// The entry holds no data of its own: the owning archive locates and reads it from its memory or
// file.
void TQuillZipEntriesEntry::ExtractToStream(TZipPartBuffer& stream) const {
  owner_->Extract(*this, stream);
}

// An index outside 0..Count()-1 throws EListError rather than reading past the list.
const TQuillZipEntriesEntry& TQuillZipEntries::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return items_[static_cast<std::size_t>(index)];
}

TQuillZipEntriesEntry& TQuillZipEntries::Items(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  return items_[static_cast<std::size_t>(index)];
}

// Names are compared by their normalised keys, so two spellings that NormaliseZipName maps to one
// key find the same entry; a name whose key is empty finds nothing, and with duplicate keys the
// first index wins.
int TQuillZipEntries::IndexOf(std::string_view name) const {
  const std::string key = NormaliseZipName(name);
  if (key.empty()) return -1;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].key_ == key) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------- archive

TQuillZip::TQuillZip() : entries_(*this) {}

TQuillZip::~TQuillZip() {
  // The blocks free themselves; the file of OpenFile is closed here (OnZipChange is not fired
  // from a destructor, so no Close()).
  if (fd_ >= 0) ::close(fd_);
}

// The caller keeps the bytes: only the pointer is kept, so they must stay valid while the archive
// uses them. A size of zero gives no data, and the open then finds no archive.
void TQuillZip::OpenMemory(const std::uint8_t* data, std::size_t size) {
  Close();
  data_ = size == 0 ? nullptr : data;
  size_ = data_ ? size : 0;
  OpenData();
}

// The whole stream is read into owned_, so the stream is no longer needed once this returns.
void TQuillZip::OpenStream(std::istream& stream) {
  Close();
  std::size_t size = 0;
  owned_ = ReadAll(stream, size);
  data_ = owned_.get();
  size_ = size;
  OpenData();
}

void TQuillZip::OpenFile(const std::string& file_name) {
  Close();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file_name, ec))
    throw EXLSError("File \"" + file_name + "\" not found!");
  // Write access is noted before the open; SetComment refuses to write when it is missing.
  const bool read_only = ::access(file_name.c_str(), W_OK) != 0;
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EXLSError("Cannot open file \"" + file_name + "\": " + std::strerror(errno));
  struct stat st {};
  const char* problem = nullptr;
  // fstat checks the opened descriptor itself, since is_regular_file only checked the name before
  // the open.
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode) || st.st_size < 0) {
    problem = "not a regular file";  // replaced between the check above and the open
  }
  if (problem) {
    ::close(fd);
    throw EXLSError("Cannot open file \"" + file_name + "\": " + problem);
  }
  // The descriptor and size are stored before the image is reserved, so a failure below is undone
  // by ReleaseData, which closes the descriptor.
  fd_ = fd;
  size_ = static_cast<std::size_t>(st.st_size);
  file_name_ = file_name;
  from_file_ = true;
  read_only_ = read_only;
  try {
    // Address space for the whole file, none of it committed: only the ranges the directory
    // needs are read into it. Poisoned under AddressSanitizer until loaded, so a read of a
    // range that was not loaded is reported.
    std::uint8_t* image = image_.Extend(size_);
    image_.Discard(0, size_);
    data_ = size_ == 0 ? nullptr : image;
    // suffix_from_ equal to size_ means no tail is loaded yet; LoadSuffix lowers it as ranges are
    // read.
    suffix_from_ = size_;
  } catch (...) {
    ReleaseData();
    throw;
  }
  OpenData();
  // OpenData releases a file that is not an archive and closes fd_, so the trimming below runs
  // only for an archive that stayed open.
  if (fd_ >= 0) {
    // The entries hold copies of their records: keep only the end record and comment.
    // After a recovery scan there is no end record to keep.
    const std::size_t keep = entries_.local_headers_found_ == 0 ? end_record_position_ : size_;
    // The loaded bytes before keep are given back; keep is the end record's position, so the end
    // record and comment stay loaded for SetComment, while after recovery keep is size_ and
    // everything goes. Example: a 10000-byte file with its end record at 9978 and a tail read from
    // 9000 holds 10000 - 9978 = 22 bytes.
    image_.Discard(0, keep);
    held_.store(size_ - std::max(keep, suffix_from_), std::memory_order_relaxed);
  }
}

// pread reads at an explicit offset and moves no file position; partial reads continue from where
// they stopped and EINTR is retried, while a zero return means the file has shrunk since it was
// opened.
void TQuillZip::ReadAt(std::size_t offset, std::uint8_t* out, std::size_t count,
                       const std::string& what) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    throw EXLSError(what + ": read " + std::to_string(done) + " of " + std::to_string(count) +
                    " bytes at offset " + std::to_string(offset) + " of file \"" + file_name_ +
                    "\": " + (got < 0 ? std::strerror(errno) : "the file is shorter than when it was opened"));
  }
}

// The peak is raised by compare and exchange: on failure peak is reloaded, and the loop ends once
// the stored peak is at least now.
void TQuillZip::Hold(std::size_t bytes) {
  const std::size_t now = held_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t peak = peak_held_.load(std::memory_order_relaxed);
  while (now > peak && !peak_held_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// A memory archive has nothing to load. The range is clipped to the file and to suffix_from_, as
// the tail from there on is loaded already: Load(100, 200) with suffix_from_ at 150 reads only
// 100..150.
void TQuillZip::Load(std::size_t from, std::size_t to) {
  if (fd_ < 0) return;
  to = std::min({to, size_, suffix_from_});
  if (from >= to) return;
  std::uint8_t* at = const_cast<std::uint8_t*>(data_) + from;
  GRIDPORT_UNPOISON(at, to - from);
  ReadAt(from, at, to - from, "Zip archive");
  Hold(to - from);
}

// Each call reads only from from up to the current mark and lowers the mark, so successive calls
// with falling offsets read every byte once; an offset at or above the mark does nothing.
void TQuillZip::LoadSuffix(std::size_t from) {
  if (fd_ < 0 || from >= suffix_from_) return;
  Load(from, suffix_from_);
  suffix_from_ = from;
}

// offset is within the entry's compressed data: a memory archive copies it directly, a file
// archive reads it at the data's file offset.
void TQuillZip::ReadEntryBytes(const TZipEntryData& data, std::size_t offset, std::uint8_t* out,
                               std::size_t count) const {
  if (count == 0) return;
  if (data.Source) {
    std::memcpy(out, data.Source + offset, count);
    return;
  }
  ReadAt(data.Offset + offset, out, count, "Zip entry " + Quoted(data.Central->Name));
}

// Gives back the count added by Hold when the block was made.
TZipEntryInput::~TZipEntryInput() {
  if (block_) zip_.Unhold(block_size_);
}

// A memory archive answers a pointer into its data. A file archive answers from its block when the
// whole range lies in it, else refills the block starting at offset.
const std::uint8_t* TZipEntryInput::Bytes(std::size_t offset, std::size_t count) {
  if (data_.Source) return data_.Source + offset;
  if (offset >= block_from_ && offset + count <= block_from_ + block_fill_)
    return block_.get() + (offset - block_from_);
  if (!block_) {
    // The block is at most kBlock and no larger than the compressed data, with at least one byte,
    // so a small entry gets a small block.
    block_size_ = std::min(kBlock, std::max<std::size_t>(data_.CompressedSize, 1));
    block_ = std::make_unique_for_overwrite<std::uint8_t[]>(block_size_);
    zip_.Hold(block_size_);
  }
  if (count > block_size_) throw std::logic_error("TZipEntryInput: a read larger than its block");
  // The fill stops at the end of the compressed data: with 100 compressed bytes and a request at
  // offset 60, 40 bytes are read.
  const std::size_t fill = std::min(block_size_, data_.CompressedSize - offset);
  block_fill_ = 0;  // a failed read leaves nothing that looks loaded
  zip_.ReadEntryBytes(data_, offset, block_.get(), fill);
  block_from_ = offset;
  block_fill_ = fill;
  return block_.get();
}

// Only an archive opened from a file can be reopened by name; ReleaseData keeps file_name_, so
// activating again reopens the same file.
void TQuillZip::SetActive(bool active) {
  if (file_name_.empty()) return;
  if (active) {
    OpenFile(file_name_);
  } else {
    Close();
  }
}

// Resets everything an open sets except the name, the peak and the listing flag, and fires no
// event, so the open paths can call it on failure.
void TQuillZip::ReleaseData() {
  entries_.items_.clear();
  entries_.is_zip_file_ = false;
  entries_.local_headers_found_ = 0;
  owned_.reset();
  image_.Clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  suffix_from_ = 0;
  held_.store(0, std::memory_order_relaxed);
  data_ = nullptr;
  size_ = 0;
  from_file_ = false;
  is_zip_file_ = false;
  has_bad_entries_ = false;
  read_only_ = false;
  end_record_ = TZipEndRecord();
  end_record_position_ = 0;
  comment_position_ = 0;
}

// The peak is reset only here, so after a failed open it still shows what that open held.
void TQuillZip::Close() {
  ReleaseData();
  peak_held_.store(0, std::memory_order_relaxed);
  file_names_dirty_ = true;
  if (OnZipChange) OnZipChange(*this);
}

// An exception releases everything and is rethrown without firing OnZipChange; data that is no
// archive is released too, but the event still fires.
void TQuillZip::OpenData() {
  try {
    if (FindEndRecord()) {
      ReadCentralDirectory();
      ReadLocalHeaders();
      is_zip_file_ = true;
    } else {
      RecoveryScan();
      // A recovered archive counts as one only when the scan found at least one local header, and
      // it is always flagged as having bad entries.
      is_zip_file_ = entries_.local_headers_found_ > 0;
      has_bad_entries_ = is_zip_file_;
    }
  } catch (...) {
    ReleaseData();
    file_names_dirty_ = true;
    throw;
  }
  entries_.is_zip_file_ = is_zip_file_;
  if (!is_zip_file_) ReleaseData();
  file_names_dirty_ = true;
  if (OnZipChange) OnZipChange(*this);
}

// An archive of 21 bytes or fewer cannot hold the 22-byte end record. Windows are scanned in
// order, and one that starts before the archive ends the search: for 300 bytes, the first window
// runs from 278 down to 23, the second from 22 down to 0, and the third is never tried.
bool TQuillZip::FindEndRecord() {
  if (size_ <= 21) return false;
  // Windows searched backwards, each given as (distance of its first position
  // from the end, length). A record without a comment is met at the first
  // position; the last window reaches the longest possible comment (65535).
  // Windows are clipped at the start of the archive, so a small archive with a
  // comment is still recognised by its end record.
  struct TWindow {
    std::size_t from_end;
    std::size_t length;
  };
  static constexpr TWindow kWindows[] = {{22, 256}, {278, 1024}, {1046, 65536}};
  // The tail that the windows can reach is read in once before the search.
  LoadSuffix(size_ > kTailBytes ? size_ - kTailBytes : 0);
  for (const TWindow& w : kWindows) {
    if (w.from_end > size_) break;
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(size_ - w.from_end);
    const std::ptrdiff_t stop = std::max<std::ptrdiff_t>(start - static_cast<std::ptrdiff_t>(w.length) + 1, 0);
    std::ptrdiff_t pos = start;
    while (pos >= stop) {
      const std::uint8_t* p = data_ + pos;
      if (p[0] != 'P') {
        pos -= 1;
      } else if (GetU32(p) == kZipEndOfCentralDirSignature) {
        // The first signature met going backwards is taken; the comment begins right after the
        // fixed record.
        end_record_ = ReadZipEndRecord(p, size_ - static_cast<std::size_t>(pos));
        end_record_position_ = static_cast<std::size_t>(pos);
        comment_position_ = end_record_position_ + kZipEndRecordSize;
        return true;
      } else {
        // "K", 5 and 6 cannot be "P": no signature starts at the next three positions back.
        pos -= 4;
      }
    }
  }
  return false;
}

void TQuillZip::ReadCentralDirectory() {
  const TZipEndRecord& e = end_record_;
  // The bytes in front of the end record are loaded so that a zip64 locator there can be
  // recognised.
  LoadSuffix(end_record_position_ >= kZip64EndLocatorSize ? end_record_position_ - kZip64EndLocatorSize : 0);
  const bool zip64_locator =
      end_record_position_ >= kZip64EndLocatorSize &&
      GetU32(data_ + end_record_position_ - kZip64EndLocatorSize) == kZip64EndLocatorSignature;
  // All-ones sizes or offsets mark zip64 values, which are refused rather than read as 32-bit
  // ones.
  if (e.CentralDirOffset == 0xFFFFFFFF || e.CentralDirSize == 0xFFFFFFFF ||
      (zip64_locator && (e.EntriesOnDisk == 0xFFFF || e.EntriesTotal == 0xFFFF)))
    throw EXLSError("Zip64 archives are not supported");
  if (e.DiskNumber != 0 || e.CentralDirDisk != 0 || e.EntriesOnDisk != e.EntriesTotal)
    throw EXLSError("Multi-disk zip archives are not supported (disk " +
                    std::to_string(e.DiskNumber) + ", central directory on disk " +
                    std::to_string(e.CentralDirDisk) + ")");
  // The directory must start before the end record; the unsigned room below relies on this check.
  if (e.CentralDirOffset > end_record_position_)
    throw EXLSError("Zip central directory offset " + std::to_string(e.CentralDirOffset) +
                    " lies outside the archive (end record at " +
                    std::to_string(end_record_position_) + ")");
  LoadSuffix(e.CentralDirOffset);
  const int count = e.EntriesOnDisk;
  // Every record needs 46 bytes: the count cannot exceed what lies before the end record.
  const std::size_t room = end_record_position_ - e.CentralDirOffset;
  // The reserve is capped by what fits before the end record: a claim of 65535 entries with 460
  // bytes of room reserves 10.
  entries_.items_.reserve(std::min<std::size_t>(count, room / kZipCentralFileFixedSize));
  std::size_t pos = e.CentralDirOffset;
  for (int i = 0; i < count; ++i) {
    TCentralDirectoryFile c;
    try {
      // A record cut off by the end of the archive is reported with its index and offset.
      c = ReadCentralDirectoryFile(data_ + pos, size_ - pos);
    } catch (const EXLSError& error) {
      throw EXLSError("Zip central directory record " + std::to_string(i) + " of " +
                      std::to_string(count) + " at offset " + std::to_string(pos) +
                      " runs past the end of the archive: " + error.what());
    }
    if (c.Signature != kZipCentralFileSignature)
      throw EXLSError("Zip central directory record " + std::to_string(i) + " of " +
                      std::to_string(count) + " at offset " + std::to_string(pos) +
                      " has no signature");
    if (c.CompressedSize == 0xFFFFFFFF || c.UncompressedSize == 0xFFFFFFFF ||
        c.LocalHeaderOffset == 0xFFFFFFFF)
      throw EXLSError("Zip64 archives are not supported (entry " + Quoted(c.Name) + ")");
    // Records follow one another: the next one begins after this record's fixed part, name, extra
    // field and comment as RecordSize counts them.
    pos += c.RecordSize();
    entries_.items_.push_back(TQuillZipEntriesEntry(this, std::move(c)));
    if (OnZipOpen) OnZipOpen(*this, i, count);
  }
}

void TQuillZip::ReadLocalHeaders() {
  const int count = entries_.Count();
  for (int i = 0; i < count; ++i) {
    // Progress is reported once per entry, before its header is read.
    if (OnZipOpen) OnZipOpen(*this, i, count);
    TQuillZipEntriesEntry& entry = entries_.items_[static_cast<std::size_t>(i)];
    const std::size_t offset = entry.central_.LocalHeaderOffset;
    // A header that is missing, damaged or outside the archive stays all zero;
    // extracting such an entry fails with a message saying which.
    bool valid = false;
    // The fixed part of the header is loaded first; the name and extra lengths stored at its
    // offsets 26 and 28 then say how much more to load, clipped at the end of the archive.
    if (offset <= size_ && size_ - offset >= 4) {
      // The fixed part first: the lengths in it say how much more the header holds.
      const std::size_t fixed = std::min(kZipLocalFileFixedSize, size_ - offset);
      Load(offset, offset + fixed);
      if (fixed == kZipLocalFileFixedSize)
        Load(offset + fixed, offset + std::min(size_ - offset, fixed + GetU16(data_ + offset + 26) +
                                                                   std::size_t{GetU16(data_ + offset + 28)}));
    }
    if (offset <= size_ && size_ - offset >= 4 && GetU32(data_ + offset) == kZipLocalFileSignature) {
      try {
        entry.local_ = ReadLocalFile(data_ + offset, size_ - offset);
        valid = true;
      } catch (const EXLSError&) {
      }
    }
    // A bad header leaves the local record empty and the open still succeeds; only extracting that
    // entry fails, when LocateEntryData finds no signature.
    if (!valid) {
      entry.local_ = TLocalFile();
      has_bad_entries_ = true;
    }
  }
}

void TQuillZip::RecoveryScan() {
  // Damaged archives only: the scan walks the file from its start and may search the data for
  // descriptors, so an archive file is read whole for it.
  LoadSuffix(0);
  // Headers are taken one after another from offset 0, and the scan ends at the first position
  // without a local signature or with an unreadable header.
  std::size_t pos = 0;
  std::size_t directory_size = 0;
  int found = 0;
  while (size_ - pos >= 4 && GetU32(data_ + pos) == kZipLocalFileSignature) {
    TLocalFile local;
    try {
      local = ReadLocalFile(data_ + pos, size_ - pos);
    } catch (const EXLSError&) {
      break;
    }
    const std::size_t data_start = pos + local.HeaderSize();
    std::size_t next;
    if (local.Flags & kZipFlagDataDescriptor) {
      // The sizes follow the data in a descriptor: look for a descriptor
      // signature whose compressed size equals the bytes in front of it.
      // Without one the end of the data is unknown and the scan stops here.
      std::size_t at = data_start;
      bool descriptor = false;
      while (size_ - at >= kZipDataDescriptorSize) {
        // memchr finds the next 'P' among the positions where a whole descriptor still fits.
        const void* hit = std::memchr(data_ + at, 'P', size_ - at - kZipDataDescriptorSize + 1);
        if (!hit) break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data_);
        // A descriptor counts only when its compressed size equals the bytes before it: data
        // starting at 60 with a descriptor at 1060 must claim 1000 bytes, so a chance signature
        // inside the data is passed over.
        if (GetU32(data_ + at) == kZipDataDescriptorSignature &&
            GetU32(data_ + at + 8) == at - data_start) {
          local.Crc32 = GetU32(data_ + at + 4);
          local.CompressedSize = GetU32(data_ + at + 8);
          local.UncompressedSize = GetU32(data_ + at + 12);
          descriptor = true;
          break;
        }
        ++at;
      }
      // Without a descriptor the entry is not added and the scan ends.
      if (!descriptor) break;
      next = at + kZipDataDescriptorSize;
    } else {
      next = data_start + local.CompressedSize;
    }
    // The central record is built from the local header, with the directory attribute chosen by a
    // trailing slash in the name.
    TCentralDirectoryFile c;
    c.Signature = kZipCentralFileSignature;
    c.VersionMadeBy = 20;
    c.VersionNeeded = local.VersionNeeded;
    c.Flags = local.Flags;
    c.Method = local.Method;
    c.DateTime = local.DateTime;
    c.Crc32 = local.Crc32;
    c.CompressedSize = local.CompressedSize;
    c.UncompressedSize = local.UncompressedSize;
    c.NameLength = local.NameLength;
    c.ExtraLength = local.ExtraLength;
    c.InternalAttributes = local.VersionNeeded;
    c.ExternalAttributes =
        !local.Name.empty() && local.Name.back() == '/' ? kZipAttributeDirectory : kZipAttributeArchive;
    c.LocalHeaderOffset = static_cast<std::uint32_t>(pos);
    c.Name = local.Name;
    c.Extra = local.Extra;
    directory_size += c.RecordSize();
    TQuillZipEntriesEntry entry(this, std::move(c));
    // The local header is already known here, so the entry needs no ReadLocalHeaders pass.
    entry.local_ = std::move(local);
    entries_.items_.push_back(std::move(entry));
    ++found;
    // The entry whose data runs past the end is still kept, but nothing after it is looked for; an
    // offset beyond 32 bits also ends the scan.
    if (next > size_ || pos > 0xFFFFFFFF) break;  // data runs past the end: nothing follows
    pos = next;
  }
  entries_.local_headers_found_ = found;
  // The end record is made up from the scan, with counts clipped to 16 bits and sizes to 32 bits;
  // its position and comment position stay 0, so Comment answers nothing and SetComment refuses.
  end_record_ = TZipEndRecord();
  end_record_.Signature = kZipEndOfCentralDirSignature;
  end_record_.EntriesOnDisk = static_cast<std::uint16_t>(std::min(found, 0xFFFF));
  end_record_.EntriesTotal = end_record_.EntriesOnDisk;
  end_record_.CentralDirSize = static_cast<std::uint32_t>(std::min<std::size_t>(directory_size, 0xFFFFFFFF));
  end_record_.CentralDirOffset = static_cast<std::uint32_t>(std::min<std::size_t>(pos, 0xFFFFFFFF));
  end_record_position_ = 0;
  comment_position_ = 0;
}

TZipEntryData TQuillZip::LocateEntryData(const TQuillZipEntriesEntry& entry) {
  const TCentralDirectoryFile& c = entry.central_;
  // Only stored and deflated entries without encryption are extracted, so a Deflate64 entry,
  // though listed with a level, is refused here.
  if ((c.Method != kZipMethodStored && c.Method != kZipMethodDeflated) || entry.encrypted_)
    throw EXLSError("Cannot process this file: " + c.Name + " ");
  const std::size_t offset = c.LocalHeaderOffset;
  // An entry whose local header was rejected at open is reported as outside the archive or as
  // lacking a valid header.
  if (entry.local_.Signature != kZipLocalFileSignature) {
    if (offset >= size_ || size_ - offset < kZipLocalFileFixedSize)
      EntryError(c, "local header offset " + std::to_string(offset) +
                        " lies outside the archive (" + std::to_string(size_) + " bytes)");
    EntryError(c, "no valid local header at offset " + std::to_string(offset));
  }
  const std::size_t data_start = offset + entry.local_.HeaderSize();  // within size_: checked at open
  if (c.CompressedSize > size_ - data_start)
    EntryError(c, std::to_string(c.CompressedSize) + " compressed bytes at offset " +
                      std::to_string(data_start) + " run past the end of the archive (" +
                      std::to_string(size_) + " bytes)");
  current_size_ = c.UncompressedSize;
  // current_size_ holds the claimed size even when the limit check below throws.
  if (c.UncompressedSize > max_part_size_)
    EntryError(c, "uncompressed size " + std::to_string(c.UncompressedSize) +
                      " is above the limit of " + std::to_string(max_part_size_) +
                      " bytes for one part");
  if (c.Method == kZipMethodStored) {
    if (c.UncompressedSize > c.CompressedSize)
      EntryError(c, "stored entry claims " + std::to_string(c.UncompressedSize) +
                        " bytes but holds " + std::to_string(c.CompressedSize));
  } else if (c.UncompressedSize > kMaxDeflateRatio * c.CompressedSize) {
    EntryError(c, "claims " + std::to_string(c.UncompressedSize) + " bytes from " +
                      std::to_string(c.CompressedSize) +
                      " compressed bytes, more than deflate can produce");
  }
  TZipEntryData data;
  data.Central = &c;
  // No source pointer for a file archive: its bytes are read with pread at Offset instead of
  // through the image.
  data.Source = fd_ >= 0 ? nullptr : data_ + data_start;
  data.Offset = data_start;
  data.CompressedSize = c.CompressedSize;
  data.Size = c.UncompressedSize;
  data.Deflated = c.Method == kZipMethodDeflated;
  return data;
}

// igzip counts only when compiled in with GRIDPORT_HAVE_IGZIP; zlib is always built.
bool ZipInflaterBuilt(TZipInflater inflater) {
#ifdef GRIDPORT_HAVE_IGZIP
  if (inflater == TZipInflater::Igzip) return true;
#endif
  return inflater == TZipInflater::Zlib;
}

TZipInflater DefaultZipInflater() {
  return ZipInflaterBuilt(TZipInflater::Igzip) ? TZipInflater::Igzip : TZipInflater::Zlib;
}

// An empty entry succeeds without reading. A step of 0 means one step over the whole size.
// after_step may answer false to stop early, and this then answers false.
bool TQuillZip::InflateEntryData(const TZipEntryData& data, std::uint8_t* out, std::size_t step,
                                 const std::function<bool(std::size_t produced)>& after_step) {
  const std::size_t size = data.Size;
  if (size == 0) return true;
  if (step == 0) step = size;
  std::size_t from = 0;
#ifdef GRIDPORT_HAVE_IGZIP
  if (inflater_ == TZipInflater::Igzip) {
    std::function<void(std::uint64_t)> progress;
    if (OnDecompressFile) progress = [this, size](std::uint64_t inflated) { OnDecompressFile(*this, inflated, size); };
    TZipEntryInput input(*this, data);
    const TIgzipRun run = InflateWithIgzip(
        [&input](std::size_t offset, std::size_t count) { return input.Bytes(offset, count); },
        TZipEntryInput::kBlock, data.CompressedSize, data.Central->Crc32, out, size, step, after_step, progress);
    if (run.stopped) return false;
    // Otherwise zlib continues from the bytes igzip delivered, and the takeover is counted.
    if (run.finished) return true;
    // igzip stopped short of a clean end: zlib goes on from the last step delivered and meets
    // the damage, the early end or the surplus as it always has.
    from = run.delivered;
    zlib_takeovers_.fetch_add(1, std::memory_order_relaxed);
  }
#endif
  return InflateWithZlib(data, out, from, step, after_step);
}

bool TQuillZip::InflateWithZlib(const TZipEntryData& data, std::uint8_t* out, std::size_t from, std::size_t step,
                                const std::function<bool(std::size_t produced)>& after_step) {
  const std::size_t size = data.Size;
  // The raw deflate data is given a two-byte zlib header, its second byte taken from the zip
  // flags, so that the zlib stream accepts it.
  const std::uint8_t header[2] = {0x78, ZlibHeaderFlagForZipFlags(data.Central->Flags)};
  TZipEntryInput input(*this, data);
  TZipInflateStream inflater(
      header, sizeof header,
      [&input](std::size_t offset, std::size_t count) { return input.Bytes(offset, count); },
      data.CompressedSize, true);
  // Taking over from another inflater: the bytes before from are in out already (and may have
  // been given up by the reader), so they are inflated again into a scratch buffer only.
  if (from > 0) inflater.Seek(static_cast<std::int64_t>(from), TZipInflateStream::TSeekOrigin::Current);
  if (OnDecompressFile) {
    inflater.OnProgress = [this, size](std::uint64_t inflated) {
      OnDecompressFile(*this, inflated, size);
    };
  }
  // zlib resumes where the previous step left off, so the bytes and any error are those of
  // one call over the whole size.
  std::size_t produced = static_cast<std::size_t>(inflater.Position());
  // After the seek, a position short of from means the data ended inside bytes igzip had already
  // delivered.
  if (produced < from)  // zlib ends before bytes another inflater delivered: never write below from
    EntryError(*data.Central, "deflated data ends after " + std::to_string(produced) + " of " +
                                  std::to_string(size) + " bytes");
  // Each step inflates up to step bytes and passes the running total to after_step: size 10000
  // with step 4096 reports 4096, 8192 and 10000. A short read ends the loop, and the check after
  // it throws.
  while (produced < size) {
    const std::size_t want = std::min(step, size - produced);
    const std::size_t got = inflater.Read(out + produced, want);
    produced += got;
    if (after_step && !after_step(produced)) return false;
    if (got < want) break;
  }
  if (produced != size)
    EntryError(*data.Central, "deflated data ends after " + std::to_string(produced) + " of " +
                                  std::to_string(size) + " bytes");
  return true;
}

void TQuillZip::Extract(const TQuillZipEntriesEntry& entry, TZipPartBuffer& stream) {
  const TZipEntryData data = LocateEntryData(entry);
  const std::size_t size = data.Size;
  // An empty entry adds nothing to the stream.
  if (size == 0) return;
  std::uint8_t* out = stream.Extend(size);
  try {
    if (data.Deflated) {
      InflateEntryData(data, out, size, nullptr);
    } else {
      ReadEntryBytes(data, 0, out, size);
    }
  } catch (...) {
    // Any failure shrinks the stream back, so no partly filled part stays in it.
    stream.Shrink(size);
    throw;
  }
}

// ---------------------------------------------------------------- comment and names

std::vector<std::string> TQuillZip::Comment() const {
  std::vector<std::string> lines;
  // Nothing is answered for a non-archive, an empty comment or a comment position beyond the data.
  if (!is_zip_file_ || end_record_.CommentLength == 0 || comment_position_ >= size_) return lines;
  // A comment length beyond the archive's end gives what is there.
  const std::size_t length = std::min<std::size_t>(end_record_.CommentLength, size_ - comment_position_);
  const char* p = reinterpret_cast<const char*>(data_ + comment_position_);
  std::string line;
  for (std::size_t i = 0; i < length; ++i) {
    // CR, LF and CRLF each end a line: "a\r\nb\n" gives "a" and "b", "a\n\nb" gives "a", "" and
    // "b", and a final break adds no empty line.
    if (p[i] == '\r' || p[i] == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (p[i] == '\r' && i + 1 < length && p[i + 1] == '\n') ++i;
    } else {
      line += p[i];
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void TQuillZip::SetComment(const std::vector<std::string>& lines) {
  std::string text;
  // Both texts end every line with CRLF, so an unchanged comment writes nothing, even in an
  // archive that cannot be written.
  for (const std::string& line : lines) text += line + "\r\n";
  std::string current;
  for (const std::string& line : Comment()) current += line + "\r\n";
  if (text == current) return;
  if (!is_zip_file_ || !from_file_ || read_only_ || end_record_.Signature == 0 ||
      comment_position_ == 0)
    throw EXLSError("Cannot write the comment: the archive is not an open, writable archive file");
  if (text.size() > 0xFFFF) throw EXLSError("Zip comment is longer than 65535 bytes");
  std::uint8_t record[kZipEndRecordSize];
  // The end record is still loaded, since OpenFile kept it; its last two bytes are the comment
  // length, stored low byte first.
  std::memcpy(record, data_ + end_record_position_, kZipEndRecordSize);
  record[20] = static_cast<std::uint8_t>(text.size() & 0xFF);
  record[21] = static_cast<std::uint8_t>(text.size() >> 8);
  {
    // The stream closes at the end of this block, before the file is resized.
    std::fstream file(file_name_, std::ios::binary | std::ios::in | std::ios::out);
    if (!file) throw EXLSError("Cannot open file \"" + file_name_ + "\" for writing");
    file.seekp(static_cast<std::streamoff>(end_record_position_));
    file.write(reinterpret_cast<const char*>(record), kZipEndRecordSize);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) throw EXLSError("Cannot write file \"" + file_name_ + "\"");
  }
  std::error_code ec;
  // Truncating right after the new comment drops whatever remained of a longer old one.
  std::filesystem::resize_file(file_name_, comment_position_ + text.size(), ec);
  if (ec) throw EXLSError("Cannot truncate file \"" + file_name_ + "\": " + ec.message());
  // Reopening reads the new end record and comment, and fires OnZipChange.
  OpenFile(file_name_);
}

const std::vector<std::string>& TQuillZip::FileNames() {
  // The listing is rebuilt only after an open or close has marked it dirty, in entry order with
  // ZipListingName's form of each name.
  if (file_names_dirty_) {
    file_names_.clear();
    file_names_.reserve(entries_.items_.size());
    for (const TQuillZipEntriesEntry& entry : entries_.items_)
      file_names_.push_back(ZipListingName(entry.central_.Name));
    file_names_dirty_ = false;
  }
  return file_names_;
}

}  // namespace gridport
