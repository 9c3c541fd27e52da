// The owned byte buffer that a zip entry is extracted into (the "memory stream"
// of an extracted part).
//
// An extracted part is one block of exactly its size plus kPadding zero
// bytes behind the last byte. The padding lets a scanner over the part run on
// a sentinel (it may read up to kPadding bytes past Size() and will find zeros
// there) instead of testing the end on every byte. The padding is zero after
// every operation of this class; writers through Extend() fill only the bytes
// they were handed.
//
// Blocks of kMapMinSize bytes or more are mapped from the system rather than
// taken from the heap, so that Discard can give pages of a part that is read
// from front to back back to the system while the rest is still being filled.
//
// Position() is a read cursor for consumers that want stream-like use; the
// archive sets it to 0 after it extracted a part. Pointers into the buffer
// stay valid until the next Extend(), Clear() or the buffer's destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace gridport {

// Frees a block of a part buffer of this many bytes by the way it was allocated.
struct TZipBlockFree {
  std::size_t bytes = 0;
  bool mapped = false;
  void operator()(std::uint8_t* block) const;
};

class TZipPartBuffer {
 public:
  // Zero bytes guaranteed past the end of the data.
  static constexpr std::size_t kPadding = 64;
  // Blocks of at least this size are mapped pages.
  static constexpr std::size_t kMapMinSize = std::size_t{1} << 20;

  TZipPartBuffer() = default;
  TZipPartBuffer(TZipPartBuffer&&) noexcept = default;
  TZipPartBuffer& operator=(TZipPartBuffer&&) noexcept = default;

  // Never null: an empty buffer points at kPadding zero bytes.
  const std::uint8_t* Data() const { return data_ ? data_.get() : kEmpty; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(Data()), size_};
  }

  std::size_t Position() const { return position_; }
  // Positions past the end are clamped to Size().
  void SetPosition(std::size_t position) { position_ = position < size_ ? position : size_; }

  // Frees the data; Size() and Position() become 0.
  void Clear();

  // Appends count bytes whose contents the caller writes through the returned
  // pointer (they are uninitialised until then). The first Extend of an empty
  // buffer allocates exactly count + kPadding bytes; a later one moves the data
  // into a new block. The padding behind the new end is zeroed.
  std::uint8_t* Extend(std::size_t count);

  // Drops bytes from the end (count <= Size()), re-zeroing the padding.
  void Shrink(std::size_t count);

  // The bytes in [from, to) are no longer read: the whole pages among them go back to the
  // system (in a mapped block; a heap block keeps them). Their contents are undefined
  // afterwards; under AddressSanitizer the range is poisoned, so a read of it is reported.
  // Bytes past Size() are never discarded. Answers how many bytes went back.
  std::size_t Discard(std::size_t from, std::size_t to);

 private:
  static const std::uint8_t kEmpty[kPadding];
  using TBlockFree = TZipBlockFree;
  using TBlock = std::unique_ptr<std::uint8_t[], TBlockFree>;
  static TBlock Allocate(std::size_t bytes);

  TBlock data_;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

}  // namespace gridport
