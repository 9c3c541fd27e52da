// Memory in transparent huge pages, for the large blocks of a workbook model.
//
// A large sheet's cells, cell blocks and shared strings are tens of MiB that
// are written once, front to back. Faulted in one 4 KiB page at a time, they
// made a tenth of the time of converting a 65,000-row sheet; in 2 MiB pages
// the faults are few. Where huge pages are off, the advice changes nothing.
// Pages that are never written cost address space only.
#pragma once

#include <cstddef>
#include <vector>

namespace gridport {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks from one huge page on are mapped in huge pages. A smaller block
// would still take a whole 2 MiB page, which the kernel zeroes in full on
// the first write: with the pools of ten sheets that cost more than the
// faults it saved (xls_multi 1.10 s with a 256 KiB threshold, 0.88 s with
// this one, 0.97 s without huge pages; xls_large alike with either).
inline constexpr std::size_t kHugePagesFrom = kHugePage;

// size rounded up to whole huge pages.
std::size_t HugePageSpan(std::size_t size);
// HugePageSpan(size) bytes on a 2 MiB boundary, zero-filled, advised for huge
// pages; throws std::bad_alloc. Free with UnmapHugePages and the same size.
void* MapHugePages(std::size_t size);
void UnmapHugePages(void* memory, std::size_t size);

// From kHugePagesFrom bytes on MapHugePages, below that operator new; free
// with FreeHugeOrHeap and the same size.
void* AllocateHugeOrHeap(std::size_t size);
void FreeHugeOrHeap(void* memory, std::size_t size);

// size bytes mapped on their own, zero-filled; throws std::bad_alloc. Free
// with UnmapPages and the same size: the memory goes back to the system then,
// where a freed heap block of some MiB may stay with the process.
void* MapPages(std::size_t size);
void UnmapPages(void* memory, std::size_t size);

// Allocator of std::vector over a pair of raw allocation functions.
template <typename T, void* (*Allocate)(std::size_t), void (*Free)(void*, std::size_t)>
struct TRawAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = TRawAllocator<U, Allocate, Free>;
  };
  TRawAllocator() = default;
  template <typename U>
  TRawAllocator(const TRawAllocator<U, Allocate, Free>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { Free(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const TRawAllocator<U, Allocate, Free>&) const {
    return true;
  }
};

// For arrays that may grow large (the hash index's slots): from
// kHugePagesFrom bytes on, in huge pages.
template <typename T>
using THugePageAllocator = TRawAllocator<T, AllocateHugeOrHeap, FreeHugeOrHeap>;

// For arrays that live for a while and are given back to the system whole
// when freed.
template <typename T>
using TMappedAllocator = TRawAllocator<T, MapPages, UnmapPages>;

// Chunks for the cell pools and byte arenas, taken from regions that grow with
// their owner: the first region holds one chunk, every later one is as large
// as all before it together (at most 32 MiB), so a small sheet takes little
// and a large one few regions. Regions from kHugePagesFrom on are whole huge
// pages. Pages are faulted in where they are first written: a region is as
// large as everything before it, so faulting it in ahead would commit up to
// half of it for nothing (ten 60,000-row sheets: 330 MB at peak instead of
// 247 MB, and no faster).
//
// Ownership: everything handed out lives until Clear or destruction; memory
// is not handed back piece by piece. Memory is not zero-filled.
class TChunkRegions {
 public:
  static constexpr std::size_t kLargestRegion = std::size_t{32} << 20;

  TChunkRegions() = default;
  ~TChunkRegions() { Clear(); }
  TChunkRegions(const TChunkRegions&) = delete;
  TChunkRegions& operator=(const TChunkRegions&) = delete;

  // size bytes at a 16-byte boundary. Throws std::bad_alloc when the system
  // has no memory.
  void* Take(std::size_t size) {
    size = (size + 15) & ~std::size_t{15};
    if (size > left_) NewRegion(size);
    void* chunk = next_;
    next_ += size;
    left_ -= size;
    return chunk;
  }
  // Frees every region.
  void Clear();
  // Bytes of all regions (address space, not all of it touched).
  std::size_t RegionBytes() const { return region_bytes_; }

 private:
  void NewRegion(std::size_t at_least);

  struct TRegion {
    unsigned char* Base;
    std::size_t Size;
    bool Mapped;  // from mmap, else from operator new
  };
  std::vector<TRegion> regions_;
  unsigned char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t region_bytes_ = 0;
};

}  // namespace gridport
