/*
 * Supplies raw memory: anonymous mappings aligned to huge pages for large sizes, and the heap or
 * plain page mappings otherwise. TChunkRegions keeps a list of regions, each new one at least as
 * large as all earlier ones together (up to kLargestRegion), with next_ and left_ marking the free
 * tail of the newest; Clear releases them together.
 */
#include "workbook/chunk_regions.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace gridport {

// Rounds up to a multiple of kHugePage; the mask requires kHugePage to be a power of two.
std::size_t HugePageSpan(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

// Maps one huge page more than needed and unmaps the ends, since mmap aligns
// to 4 KiB only.
void* MapHugePages(std::size_t size) {
  size = HugePageSpan(size);
  // One page more than needed guarantees that an aligned start with size bytes after it lies
  // inside the mapping, wherever mmap places it.
  const std::size_t span = size + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::size_t head = aligned - start;
  // head + size + tail equals span, so the two unmaps leave exactly the aligned range.
  const std::size_t tail = span - head - size;
  if (head != 0) ::munmap(raw, head);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Advice only: without huge pages the memory works with small ones.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void UnmapHugePages(void* memory, std::size_t size) { ::munmap(memory, HugePageSpan(size)); }

void* AllocateHugeOrHeap(std::size_t size) {
  // The caller must pass the same size to FreeHugeOrHeap, which picks the release by the same
  // threshold.
  return size >= kHugePagesFrom ? MapHugePages(size) : ::operator new(size);
}

void FreeHugeOrHeap(void* memory, std::size_t size) {
  if (size >= kHugePagesFrom)
    UnmapHugePages(memory, size);
  else
    ::operator delete(memory);
}

void* MapPages(std::size_t size) {
  // A zero size is mapped as one byte, because mmap rejects a length of 0.
  void* memory = ::mmap(nullptr, size == 0 ? 1 : size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

void UnmapPages(void* memory, std::size_t size) { ::munmap(memory, size == 0 ? 1 : size); }

void TChunkRegions::NewRegion(std::size_t at_least) {
  std::size_t size = std::max(at_least, std::min(region_bytes_, kLargestRegion));
  // Reserving first means the push_back after the mapping cannot throw and lose the region.
  regions_.reserve(regions_.size() + 1);  // no allocation may fail after the region's
  TRegion region{};
  if (size >= kHugePagesFrom) {
    // Rounded so that UnmapHugePages later releases exactly what was mapped; region_bytes_ grows
    // by the rounded size.
    size = HugePageSpan(size);
    region = {static_cast<unsigned char*>(MapHugePages(size)), size, true};
  } else {
    region = {new unsigned char[size], size, false};
  }
  regions_.push_back(region);
  region_bytes_ += size;
  // Allocation continues in the new region; any space left in the previous one is not used again.
  next_ = region.Base;
  left_ = size;
}

void TChunkRegions::Clear() {
  for (const TRegion& region : regions_) {
    if (region.Mapped)
      UnmapHugePages(region.Base, region.Size);
    else
      delete[] region.Base;
  }
  regions_.clear();
  next_ = nullptr;
  left_ = 0;
  region_bytes_ = 0;
}

}  // namespace gridport
