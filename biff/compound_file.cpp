/*
 * Parses an OLE2 compound file, either mapped from disk by TFileBytes or held in memory, and opens
 * the streams under its root as TCompoundStream byte ranges. OpenFile or OpenBytes sets data_ and
 * size_, then Parse reads the header, gathers the FAT's sectors from the header and the DIFAT
 * chain, fills fat_, and calls ReadDirectory, which walks the directory, the mini stream and mini
 * FAT, and the root's child tree into root_entries_. Every chain walk goes through Chain, which
 * records in owners_ or mini_owners_ who holds each sector, so a sector shared by two chains is
 * rejected. OpenStream later turns an entry's chain into one file offset per piece. Every failure
 * throws EXLSError through Fail, and the Open methods then Close the object.
 */
#include "biff/compound_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "text/ascii_case.h"
#include "text/in_out_error.h"
#include "workbook/byte_view.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

// The eight bytes every compound file starts with; HasSignature compares them verbatim.
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Parse rejects a file with more sectors than this, because higher numbers are reserved markers
// such as kEndOfChain and kFreeSector.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
// Same value as kFreeSector, but tested on the directory's sibling and child links, where it means
// no link.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Mini sectors are 64 bytes; Parse rejects a header that gives any other mini sector size.
constexpr unsigned kMiniShift = 6;
// These 109 FAT sector numbers start at header offset 76; 76 + 4 * 109 = 512, so they fill the
// rest of a 512-byte header.
constexpr std::size_t kHeaderDifatEntries = 109;
// A 512-byte sector holds 4 entries and a 4096-byte sector holds 32.
constexpr std::size_t kDirEntrySize = 128;
// More directory entries than any file holds (a directory of 32 GiB); the
// bound keeps an entry's owner code below the walk's tag bits.
constexpr std::uint32_t kMaxEntries = 1u << 28;

// Owners of sectors in the claim maps: the file's own structures, then one
// code per directory entry (the root entry's chain is the mini stream).
constexpr std::uint32_t kOwnerFat = 1, kOwnerDifat = 2, kOwnerDirectory = 3, kOwnerMiniFat = 4;
// Entry i gets owner code 8 + i, so the root (entry 0) gets 8, which is its chain, the mini
// stream. With at most 2^28 entries the highest code stays below kWalkOld (2^30), clear of the tag
// bits.
constexpr std::uint32_t kOwnerEntry = 8;
// Marks on the sectors of the walk in progress: claimed by it (kWalkNew) or
// by an earlier walk of the same owner (kWalkOld). Every walk removes them.
constexpr std::uint32_t kWalkNew = 1u << 31, kWalkOld = 1u << 30, kOwnerBits = kWalkOld - 1;

// Hex(500) gives "0x1F4"; 16 chars hold the longest result, "0xFFFFFFFF", and its terminator.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Keeps printable ASCII and turns any other UTF-16 unit into '?', so a name made of unit 5
// followed by "Data" prints as "?Data".
std::string Utf16ToAsciiForMessage(std::u16string_view name) {
  std::string out;
  for (char16_t c : name) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// Callers rely on this never returning, for example after a bounds check that guards the next
// array access.
[[noreturn]] void Fail(const std::string& message) { throw EXLSError("Compound file: " + message); }

}  // namespace

// ---------------------------------------------------------------- TCompoundStream

TCompoundStream::TCompoundStream(const std::uint8_t* data, std::uint64_t size)
    : file_(data), size_(size) {}

TCompoundStream::TCompoundStream(const std::uint8_t* file, std::vector<std::uint64_t> piece_offsets,
                                 unsigned piece_shift, std::uint64_t size)
    : file_(file), pieces_(std::move(piece_offsets)), shift_(piece_shift), size_(size) {
  // Writers usually store a stream in consecutive sectors: then it is one
  // run of bytes and reads need no piece arithmetic (the caller checked that
  // every byte of the stream lies in the file).
  bool consecutive = !pieces_.empty();
  // With 512-byte pieces at 1024, 1536 and 2048, each offset is the previous one plus 512, so
  // file_ moves to 1024 and the list is dropped. A stream with no pieces also stays a plain run at
  // file.
  for (std::size_t i = 1; consecutive && i < pieces_.size(); ++i)
    consecutive = pieces_[i] == pieces_[i - 1] + (std::uint64_t{1} << shift_);
  if (consecutive) {
    file_ += pieces_[0];
    pieces_.clear();
  }
}

std::size_t TCompoundStream::ReadPieces(void* buffer, std::size_t count) {
  // Read handles in-range reads of a contiguous stream inline; this path covers a read cut short
  // by the end and any read of a stream in pieces. At or past the end it copies nothing.
  if (position_ >= size_) return 0;
  std::uint64_t left = size_ - position_;
  if (count > left) count = static_cast<std::size_t>(left);
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (pieces_.empty()) {
    std::memcpy(out, file_ + position_, count);
    position_ += count;
    return count;
  }
  // With shift 6 the mask is 63. Position 100 lies in piece 1 at offset 36, so the first copy
  // takes at most 28 bytes before the loop moves to piece 2.
  const std::uint64_t mask = (std::uint64_t{1} << shift_) - 1;
  std::size_t done = 0;
  while (done < count) {
    std::uint64_t within = position_ & mask;
    std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>(count - done, (mask + 1) - within));
    std::memcpy(out + done, file_ + pieces_[position_ >> shift_] + within, take);
    done += take;
    position_ += take;
  }
  return count;
}

// With a size of 100, origin 2 and an offset of -150, the target is -50, which is clamped to 0.
std::uint64_t TCompoundStream::Seek(std::int64_t offset, int origin) {
  std::int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<std::int64_t>(position_)
                                                    : static_cast<std::int64_t>(size_);
  std::int64_t target = base + offset;
  if (target < 0) target = 0;
  if (static_cast<std::uint64_t>(target) > size_) target = static_cast<std::int64_t>(size_);
  position_ = static_cast<std::uint64_t>(target);
  return position_;
}

// ---------------------------------------------------------------- TFileBytes

TFileBytes::TFileBytes(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs that other threads exec while the file is open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError::ForFile("Cannot open", path, errno);
  struct stat info {};
  const bool stat_failed = ::fstat(fd, &info) != 0;
  if (stat_failed || !S_ISREG(info.st_mode)) {
    // Only regular files are mapped: a directory or device is no workbook.
    int error = stat_failed ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    throw EInOutError::ForFile("Cannot open", path, error);
  }
  // A zero-length file is not mapped, because mmap rejects a length of zero. It falls to the read
  // path below, and Parse then rejects it for its size.
  size_ = static_cast<std::uint64_t>(info.st_size);
  if (size_ > 0) {
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      map_ = map;
      data_ = static_cast<const std::uint8_t*>(map);
    }
  }
  ::close(fd);
  // The mapping stays valid after the descriptor is closed above, so map_ alone decides which path
  // fills data_.
  if (map_ == nullptr) {
    // Mapping can fail on special file systems; read the file instead.
    std::ifstream in(path, std::ios::binary);
    copy_.resize(static_cast<std::size_t>(size_));
    if (!in.read(reinterpret_cast<char*>(copy_.data()), static_cast<std::streamsize>(size_)))
      throw EInOutError::ForFile("Cannot read", path, errno);
    data_ = copy_.data();
  }
}

void TFileBytes::GiveBackPages() const {
  // A private, read-only mapping has no pages of its own: dropping them loses
  // nothing, the next access maps the page cache's copy again.
  if (map_ != nullptr) (void)::madvise(map_, size_, MADV_DONTNEED);
}

// Only a mapped file needs unmapping; copy_ releases the bytes that were read.
TFileBytes::~TFileBytes() {
  if (map_ != nullptr) ::munmap(map_, size_);
}

// ---------------------------------------------------------------- TCompoundFile

TCompoundFile::TCompoundFile() = default;
TCompoundFile::~TCompoundFile() = default;

// The size test comes first, so fewer than eight bytes are never compared.
bool TCompoundFile::HasSignature(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// Reads only the first eight bytes and returns false for a missing or short file instead of
// throwing.
bool TCompoundFile::IsCompoundFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[8];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  return HasSignature(head, sizeof head);
}

// Resets every field, the claim maps included, so that claims from a previous file cannot fail a
// chain of the next one. shrink_to_fit also frees the held bytes.
void TCompoundFile::Close() {
  file_.reset();
  bytes_.clear();
  bytes_.shrink_to_fit();
  data_ = nullptr;
  size_ = 0;
  fat_.clear();
  mini_fat_.clear();
  mini_stream_sectors_.clear();
  mini_stream_size_ = 0;
  mini_error_.clear();
  root_entries_.clear();
  entry_count_ = 0;
  owners_.clear();
  mini_owners_.clear();
}

// data_ points into file_, which must stay alive as long as the object is open. After a failed
// Parse, Close leaves IsOpen false instead of leaving a half-read state.
void TCompoundFile::OpenFile(const std::filesystem::path& path) {
  Close();
  file_ = std::make_unique<TFileBytes>(path);
  data_ = file_->Data();
  size_ = file_->Size();
  try {
    Parse();
  } catch (...) {
    Close();
    throw;
  }
}

// data_ points into bytes_, so bytes_ must not be resized while the object is open.
void TCompoundFile::OpenBytes(std::vector<std::uint8_t> bytes) {
  Close();
  bytes_ = std::move(bytes);
  data_ = bytes_.data();
  size_ = bytes_.size();
  try {
    Parse();
  } catch (...) {
    Close();
    throw;
  }
}

// The header fills sector -1, so sector 0 starts one sector into the file: with 512-byte sectors,
// sector 3 starts at (3 + 1) * 512 = 2048.
std::uint64_t TCompoundFile::SectorOffset(std::uint32_t sector) const {
  return (static_cast<std::uint64_t>(sector) + 1) << sector_shift_;
}

void TCompoundFile::Parse() {
  // The 512-byte header is read before the sector size is known, so every file needs at least that
  // much.
  if (data_ == nullptr || size_ < 512) Fail("the header is truncated (" + std::to_string(size_) + " bytes)");
  if (!HasSignature(data_, 8)) Fail("signature missing");
  // Offset 30 holds the sector shift and offset 32 the mini shift; only 512- or 4096-byte sectors
  // pass.
  sector_shift_ = GetU16(data_ + 30);
  if (sector_shift_ != 9 && sector_shift_ != 12)
    Fail("unsupported sector size 2^" + std::to_string(sector_shift_));
  if (GetU16(data_ + 32) != kMiniShift) Fail("unsupported mini sector size 2^" + std::to_string(GetU16(data_ + 32)));
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift_;
  if (size_ <= sector_size) Fail("no sectors after the header");
  // Counts sectors that begin inside the file and rounds up a partial last one: 1000 bytes after a
  // 512-byte header give (1000 + 511) / 512 = 2 sectors.
  std::uint64_t sectors = (size_ - sector_size + sector_size - 1) / sector_size;
  if (sectors > kMaxRegularSector) Fail("file too large");
  sector_count_ = static_cast<std::uint32_t>(sectors);
  owners_.assign(sector_count_, 0);

  // Header offsets: 44 is the FAT sector count, 56 the mini stream cutoff, 68 the first DIFAT
  // sector. The count check bounds fat_list and fat_ by the file's size.
  const std::uint32_t fat_sectors = GetU32(data_ + 44);
  mini_cutoff_ = GetU32(data_ + 56);
  const std::uint32_t first_difat = GetU32(data_ + 68);
  if (fat_sectors == 0 || fat_sectors > sector_count_)
    Fail("FAT sector count " + std::to_string(fat_sectors) + " does not fit the file's " +
         std::to_string(sector_count_) + " sectors");

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<std::uint32_t> fat_list;
  fat_list.reserve(fat_sectors);
  for (std::size_t i = 0; i < kHeaderDifatEntries && fat_list.size() < fat_sectors; ++i)
    fat_list.push_back(GetU32(data_ + 76 + 4 * i));
  // The last slot of a DIFAT sector links to the next one, so a 512-byte sector lists 127 FAT
  // sectors and a 4096-byte sector lists 1023.
  const std::size_t per_difat = (sector_size / 4) - 1;
  std::uint32_t difat = first_difat;
  while (fat_list.size() < fat_sectors) {
    if (difat == kEndOfChain || difat == kFreeSector)
      Fail("the DIFAT lists " + std::to_string(fat_list.size()) + " FAT sectors, the header " +
           std::to_string(fat_sectors));
    if (difat >= sector_count_) Fail("DIFAT sector " + Hex(difat) + " lies beyond the file");
    // Tested before Claim so that a revisited DIFAT sector is reported as a loop; Claim would
    // report any other owner.
    if (owners_[difat] == kOwnerDifat) Fail("the DIFAT chain loops at sector " + Hex(difat));
    Claim(difat, kOwnerDifat, "DIFAT");
    std::uint64_t offset = SectorOffset(difat);
    // Unlike a FAT sector, a cut-short DIFAT sector is an error, since its next link would be
    // missing.
    if (offset + sector_size > size_) Fail("DIFAT sector " + Hex(difat) + " is truncated");
    const std::uint8_t* p = data_ + offset;
    for (std::size_t i = 0; i < per_difat && fat_list.size() < fat_sectors; ++i)
      fat_list.push_back(GetU32(p + 4 * i));
    difat = GetU32(p + 4 * per_difat);
  }

  const std::size_t per_sector = sector_size / 4;
  // Entries that are never filled in read as free. Two 512-byte FAT sectors give 256 entries.
  fat_.assign(fat_list.size() * per_sector, kFreeSector);
  for (std::size_t i = 0; i < fat_list.size(); ++i) {
    std::uint32_t sector = fat_list[i];
    if (sector >= sector_count_) Fail("FAT sector " + Hex(sector) + " lies beyond the file");
    if (owners_[sector] == kOwnerFat) Fail("FAT sector " + Hex(sector) + " is listed twice");
    Claim(sector, kOwnerFat, "FAT");
    // sector < sector_count_ means the sector begins inside the file, so size_ - offset below
    // cannot wrap.
    std::uint64_t offset = SectorOffset(sector);
    // The file's last sector may be cut short; its missing entries stay free.
    std::uint64_t available = std::min<std::uint64_t>(sector_size, size_ - offset) / 4;
    for (std::size_t k = 0; k < available; ++k) fat_[i * per_sector + k] = GetU32(data_ + offset + 4 * k);
  }

  // Must come after fat_ is filled, because every chain walk in ReadDirectory follows fat_.
  ReadDirectory();
}

std::string TCompoundFile::OwnerName(std::uint32_t owner) const {
  switch (owner) {
    case kOwnerFat: return "the FAT";
    case kOwnerDifat: return "the DIFAT";
    case kOwnerDirectory: return "the directory";
    case kOwnerMiniFat: return "the mini FAT";
    case kOwnerEntry: return "the mini stream";
    default: break;
  }
  // Code 9 is directory index 1. When no root element has that index, for example during
  // ReadDirectory before root_entries_ is filled, the index is printed instead.
  const std::uint32_t index = owner - kOwnerEntry;
  for (const TCompoundEntry& entry : root_entries_)
    if (entry.DirectoryIndex == index) return "stream \"" + Utf16ToAsciiForMessage(entry.Name) + "\"";
  return "directory entry " + std::to_string(index);
}

// Any earlier owner, even the same one, is an error; the DIFAT and FAT loops test their own owner
// first to give a clearer message.
void TCompoundFile::Claim(std::uint32_t sector, std::uint32_t owner, std::string_view what) {
  if (owners_[sector] != 0)
    Fail(std::string(what) + " sector " + Hex(sector) + " belongs to " + OwnerName(owners_[sector]) +
         " as well");
  owners_[sector] = owner;
}

// Used after a failed mini stream setup, where the mini stream's chain may have been claimed
// before the mini FAT failed.
void TCompoundFile::Release(std::vector<std::uint32_t>& owners, std::uint32_t owner) {
  std::replace(owners.begin(), owners.end(), owner, std::uint32_t{0});
}

std::vector<std::uint32_t> TCompoundFile::Chain(bool mini, std::uint32_t start, std::uint64_t max_sectors,
                                                std::uint32_t owner, std::string_view what) const {
  // The method is const, yet it records claims through the mutable owner maps.
  const std::vector<std::uint32_t>& next = mini ? mini_fat_ : fat_;
  std::vector<std::uint32_t>& owners = mini ? mini_owners_ : owners_;
  const char* unit = mini ? "mini sector" : "sector";
  std::vector<std::uint32_t> chain;
  // The reservation is bounded by the map's size, so a huge max_sectors from a broken entry cannot
  // allocate beyond the file.
  chain.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(max_sectors, owners.size())));
  // On the way out the walk's marks become owner's claims, or, when the walk
  // failed, go back to what they were before it.
  struct TSettle {
    std::vector<std::uint32_t>& Owners;
    const std::vector<std::uint32_t>& Chain;
    std::uint32_t Owner;
    bool Done = false;
    // Runs on a normal return and when Fail throws. After success every walked sector becomes a
    // plain claim of Owner; after a failure, sectors tagged kWalkOld go back to Owner and sectors
    // tagged kWalkNew go back to 0.
    ~TSettle() {
      for (std::uint32_t sector : Chain)
        Owners[sector] = Done || (Owners[sector] & kWalkOld) != 0 ? Owner : 0;
    }
  } settle{owners, chain, owner};

  std::uint32_t sector = start;
  // A max_sectors of 0 follows the chain to kEndOfChain.
  while (max_sectors == 0 || chain.size() < max_sectors) {
    if (sector == kEndOfChain) break;
    // Both bounds are needed: fat_ can hold more entries than the file has sectors, and mini_fat_
    // more than the mini stream has mini sectors.
    if (sector >= owners.size() || sector >= next.size())
      Fail(std::string(what) + " chain points at " + unit + " " + Hex(sector) + " outside " +
           (mini ? std::string("the mini stream")
                 : "the file's " + std::to_string(sector_count_) + " sectors"));
    const std::uint32_t claim = owners[sector];
    // An untagged claim by the same owner comes from an earlier opening of the same stream. A
    // tagged one was passed in this walk, so the chain loops: in 5 -> 7 -> 5, the second 5 reads
    // owner | kWalkNew.
    if ((claim & kOwnerBits) == owner) {
      if (claim != owner) Fail(std::string(what) + " chain loops at " + unit + " " + Hex(sector));
      owners[sector] = owner | kWalkOld;  // opened before: the same stream again
    } else if (claim == 0) {
      owners[sector] = owner | kWalkNew;
    } else {
      Fail(std::string(unit) + " " + Hex(sector) + " belongs to both " + OwnerName(claim) + " and " +
           OwnerName(owner));
    }
    chain.push_back(sector);
    sector = next[sector];
  }
  // The chain reached kEndOfChain before the count the stream's size requires.
  if (max_sectors != 0 && chain.size() < max_sectors)
    Fail(std::string(what) + " chain ends after " + std::to_string(chain.size()) + " " + unit + "s, " +
         std::to_string(max_sectors) + " needed");
  settle.Done = true;
  return chain;
}

void TCompoundFile::ReadDirectory() {
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift_;
  // The directory starts at the sector given at header offset 48 and has no preset length.
  std::vector<std::uint32_t> dir_chain = Chain(false, GetU32(data_ + 48), 0, kOwnerDirectory, "directory");
  if (dir_chain.empty()) Fail("the directory is empty");
  // The directory in one buffer: bytes cut off by the end of the file read as
  // zero, which is an unused entry.
  std::vector<std::uint8_t> dir(dir_chain.size() * sector_size, 0);
  // Each directory sector begins inside the file, so available is at least 1 and at most one
  // sector.
  for (std::size_t i = 0; i < dir_chain.size(); ++i) {
    std::uint64_t offset = SectorOffset(dir_chain[i]);
    std::uint64_t available = std::min<std::uint64_t>(sector_size, size_ - offset);
    std::memcpy(dir.data() + i * sector_size, data_ + offset, static_cast<std::size_t>(available));
  }
  // This bound keeps 8 + index below the walk's tag bits for every entry.
  if (dir.size() / kDirEntrySize > kMaxEntries) Fail("the directory holds more than 2^28 entries");
  const std::uint32_t entry_count = static_cast<std::uint32_t>(dir.size() / kDirEntrySize);
  entry_count_ = entry_count;
  const bool version3 = sector_shift_ == 9;

  // Entry layout: name in UTF-16 at 0, name length in bytes at 64 (capped at 64, so at most 32
  // units), type at 66, start sector at 116, size at 120. An unused entry (type 0) reached through
  // the tree is rejected here.
  auto parse = [&](std::uint32_t index) {
    const std::uint8_t* p = dir.data() + std::size_t{index} * kDirEntrySize;
    TCompoundEntry entry;
    std::uint8_t type = p[66];
    if (type != 1 && type != 2 && type != 5)
      Fail("directory entry " + std::to_string(index) + " has type " + std::to_string(type));
    entry.Type = static_cast<TCompoundEntryType>(type);
    std::size_t name_bytes = std::min<std::size_t>(GetU16(p + 64), 64);
    // Reads whole UTF-16 units only, so an odd length drops its last byte; a NUL ends the name
    // early.
    for (std::size_t k = 0; k + 1 < name_bytes; k += 2) {
      char16_t c = GetU16(p + k);
      if (c == 0) break;
      entry.Name.push_back(c);
    }
    entry.StartSector = GetU32(p + 116);
    entry.Size = GetU64(p + 120);
    // Version 3 files may leave garbage in the size's high half.
    if (version3) entry.Size &= 0xFFFFFFFFu;
    entry.DirectoryIndex = index;
    return entry;
  };

  TCompoundEntry root = parse(0);
  if (root.Type != TCompoundEntryType::Root) Fail("the first directory entry is not the root");

  // The mini stream lives in the root entry's chain; the mini FAT has its own.
  // A broken mini stream only matters to the streams stored in it, so its
  // failure is kept and raised when such a stream is opened.
  mini_stream_size_ = root.Size;
  // The mini stream's size sets how many sectors its chain must have: 3000 bytes in 512-byte
  // sectors need 6.
  if (mini_stream_size_ > 0) {
    try {
      std::uint64_t needed = (mini_stream_size_ + sector_size - 1) >> sector_shift_;
      if (needed > sector_count_) Fail("the mini stream is larger than the file");
      mini_stream_sectors_ = Chain(false, root.StartSector, needed, kOwnerEntry, "mini stream");
      // The mini FAT starts at the sector given at header offset 60 and is followed to its end.
      std::vector<std::uint32_t> mini_fat_chain = Chain(false, GetU32(data_ + 60), 0, kOwnerMiniFat, "mini FAT");
      const std::size_t per_sector = sector_size / 4;
      mini_fat_.assign(mini_fat_chain.size() * per_sector, kFreeSector);
      for (std::size_t i = 0; i < mini_fat_chain.size(); ++i) {
        std::uint64_t offset = SectorOffset(mini_fat_chain[i]);
        std::uint64_t available = std::min<std::uint64_t>(sector_size, size_ - offset) / 4;
        for (std::size_t k = 0; k < available; ++k)
          mini_fat_[i * per_sector + k] = GetU32(data_ + offset + 4 * k);
      }
      // One claim per 64-byte mini sector: 3000 bytes give 47.
      mini_owners_.assign(static_cast<std::size_t>((mini_stream_size_ + 63) >> kMiniShift), 0);
    } catch (const EXLSError& error) {
      // Only streams below the cutoff need the mini stream, so the failure is kept for OpenStream,
      // and the sectors already claimed by the mini stream and the mini FAT are freed again.
      mini_error_ = error.what();
      mini_stream_sectors_.clear();
      mini_fat_.clear();
      Release(owners_, kOwnerEntry);
      Release(owners_, kOwnerMiniFat);
    }
  }

  // The root's children form a red-black tree; an in-order walk with an
  // explicit stack lists them in directory order. Every index is checked and
  // each entry may be visited once, so a cyclic tree cannot loop.
  std::vector<bool> visited(entry_count);
  // The root counts as visited, so a link back to it fails like any other repeated link.
  visited[0] = true;
  std::vector<std::uint32_t> stack;
  // Returns false only for kNoStream. Any other link must name an entry that exists and has not
  // been reached before.
  auto check = [&](std::uint32_t from, std::uint32_t to) {
    if (to == kNoStream) return false;
    if (to >= entry_count)
      Fail("directory entry " + std::to_string(from) + " links to entry " + std::to_string(to) +
           " beyond the directory's " + std::to_string(entry_count) + " entries");
    if (visited[to]) Fail("the directory tree links entry " + std::to_string(to) + " twice");
    visited[to] = true;
    return true;
  };
  // Offset 68 is an entry's left link, 72 its right link and 76 its child link.
  auto descend_left = [&](std::uint32_t from, std::uint32_t node) {
    while (check(from, node)) {
      stack.push_back(node);
      from = node;
      node = GetU32(dir.data() + std::size_t{node} * kDirEntrySize + 68);
    }
  };
  // The walk starts at the root's child link. The child links of other entries are never read, so
  // elements inside storages are not listed.
  descend_left(0, GetU32(dir.data() + 76));
  // Each popped node is listed after its left subtree and before its right subtree, which
  // descend_left pushes next.
  while (!stack.empty()) {
    std::uint32_t node = stack.back();
    stack.pop_back();
    TCompoundEntry entry = parse(node);
    if (entry.Type == TCompoundEntryType::Root)
      Fail("directory entry " + std::to_string(node) + " is a second root");
    if (entry.Type == TCompoundEntryType::Storage) entry.Size = 0;
    root_entries_.push_back(std::move(entry));
    descend_left(node, GetU32(dir.data() + std::size_t{node} * kDirEntrySize + 72));
  }
}

// Returns the first match in tree order, so of two names that differ only in letter case the later
// one is never found.
const TCompoundEntry* TCompoundFile::FindRootEntry(std::u16string_view name) const {
  for (const TCompoundEntry& entry : root_entries_)
    if (EqualsIgnoringAsciiCase(entry.Name, name)) return &entry;
  return nullptr;
}

TCompoundStream TCompoundFile::OpenStream(const TCompoundEntry& entry) const {
  const std::string name = Utf16ToAsciiForMessage(entry.Name);
  if (entry.Type != TCompoundEntryType::Stream) Fail("\"" + name + "\" is not a stream");
  // Rejects an entry that does not belong to this directory, and the root, whose owner code is the
  // mini stream's.
  if (entry.DirectoryIndex == 0 || entry.DirectoryIndex >= entry_count_)
    Fail("\"" + name + "\" is no directory entry of this file");
  const std::uint32_t owner = kOwnerEntry + entry.DirectoryIndex;
  std::uint64_t size = entry.Size;
  // An empty stream walks no chain, so its start sector is never checked.
  if (size == 0) return TCompoundStream(data_, 0);
  // With a cutoff of 4096, a 4095-byte stream lives in the mini stream and a 4096-byte one in
  // regular sectors.
  const bool in_mini_stream = size < mini_cutoff_;
  const unsigned shift = in_mini_stream ? kMiniShift : sector_shift_;
  const std::uint64_t piece = std::uint64_t{1} << shift;
  // The number of pieces, rounded up: a 100-byte stream in 64-byte mini sectors needs 2.
  const std::uint64_t count = (size + piece - 1) >> shift;
  std::vector<std::uint64_t> offsets;
  if (in_mini_stream) {
    // Raises the failure recorded by ReadDirectory.
    if (!mini_error_.empty()) throw EXLSError(mini_error_);
    if (size > mini_stream_size_) Fail("stream \"" + name + "\" is larger than the mini stream");
    std::vector<std::uint32_t> chain = Chain(true, entry.StartSector, count, owner, "mini stream");
    offsets.reserve(chain.size());
    const std::uint64_t mask = (std::uint64_t{1} << sector_shift_) - 1;
    for (std::uint32_t mini : chain) {
      // Mini sector 10 lies at byte 640 of the mini stream; with 512-byte sectors that is mini
      // stream sector 1 at offset 128.
      std::uint64_t position = std::uint64_t{mini} << kMiniShift;
      std::size_t big = static_cast<std::size_t>(position >> sector_shift_);
      if (big >= mini_stream_sectors_.size()) Fail("stream \"" + name + "\" lies outside the mini stream");
      offsets.push_back(SectorOffset(mini_stream_sectors_[big]) + (position & mask));
    }
  } else {
    // Checked before the walk, so a huge size fails here without walking or allocating.
    if (count > sector_count_) Fail("stream \"" + name + "\" is larger than the file");
    std::vector<std::uint32_t> chain = Chain(false, entry.StartSector, count, owner, "stream \"" + name + "\"");
    offsets.reserve(chain.size());
    for (std::uint32_t sector : chain) offsets.push_back(SectorOffset(sector));
  }
  // Every byte of the stream must lie in the file. A file whose last sector is
  // cut short (some writers omit its unused tail) ends the stream there.
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    // Only the last piece may be partial: for a size of 1000 in 512-byte pieces, piece 1 needs 488
    // bytes.
    std::uint64_t needed = std::min(piece, size - i * piece);
    std::uint64_t available = offsets[i] < size_ ? size_ - offsets[i] : 0;
    if (available < needed) {
      // An earlier short piece is an error. A short last piece shrinks the stream: if it starts
      // 300 bytes before the end of the file, a 1000-byte stream in 512-byte pieces ends at 812
      // bytes.
      if (i + 1 != offsets.size()) Fail("stream \"" + name + "\" runs past the end of the file");
      size = i * piece + available;
    }
  }
  // The constructor merges the pieces into one run when they are consecutive.
  return TCompoundStream(data_, std::move(offsets), shift, size);
}

}  // namespace gridport
