#include "openxml/zip_part_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GRIDPORT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define GRIDPORT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define GRIDPORT_POISON(p, n) ((void)(p), (void)(n))
#define GRIDPORT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace gridport {

const std::uint8_t TZipPartBuffer::kEmpty[TZipPartBuffer::kPadding] = {};

namespace {
std::size_t PageSize() {
  static const std::size_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
  }();
  return size;
}
}  // namespace

void TZipBlockFree::operator()(std::uint8_t* block) const {
  GRIDPORT_UNPOISON(block, bytes);  // discarded ranges are poisoned; the memory is reused
  if (mapped) {
    munmap(block, bytes);
  } else {
    delete[] block;
  }
}

TZipPartBuffer::TBlock TZipPartBuffer::Allocate(std::size_t bytes) {
  if (bytes < kMapMinSize) {
    // Not value-initialised: the bytes are written once, by the caller; zero-filling a part
    // first would touch it twice.
    return TBlock(new std::uint8_t[bytes], TBlockFree{bytes, false});
  }
  // Pages are committed as they are written: a part that ends short of its claimed size, or is
  // released as it is read, never holds the rest.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return TBlock(static_cast<std::uint8_t*>(block), TBlockFree{bytes, true});
}

void TZipPartBuffer::Clear() {
  data_.reset();
  size_ = 0;
  position_ = 0;
}

std::uint8_t* TZipPartBuffer::Extend(std::size_t count) {
  if (count > SIZE_MAX - kPadding - size_) throw std::bad_alloc();
  std::size_t new_size = size_ + count;
  TBlock block = Allocate(new_size + kPadding);
  if (size_ != 0) std::memcpy(block.get(), data_.get(), size_);
  std::memset(block.get() + new_size, 0, kPadding);
  data_ = std::move(block);
  std::uint8_t* tail = data_.get() + size_;
  size_ = new_size;
  return tail;
}

void TZipPartBuffer::Shrink(std::size_t count) {
  if (count > size_) count = size_;
  size_ -= count;
  if (data_) std::memset(data_.get() + size_, 0, kPadding);
  if (position_ > size_) position_ = size_;
}

std::size_t TZipPartBuffer::Discard(std::size_t from, std::size_t to) {
  if (to > size_) to = size_;
  if (!data_ || from >= to) return 0;
  GRIDPORT_POISON(data_.get() + from, to - from);
  if (!data_.get_deleter().mapped) return 0;
  // Only whole pages: the page around either end may still hold bytes that are read.
  const std::size_t page = PageSize();
  const auto base = reinterpret_cast<std::uintptr_t>(data_.get());
  const std::uintptr_t first = (base + from + page - 1) / page * page;
  const std::uintptr_t last = (base + to) / page * page;
  if (first >= last) return 0;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  return last - first;
}

}  // namespace gridport
