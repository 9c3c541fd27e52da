// Inflation of a zip entry's raw deflate data over ISA-L's igzip (built only where the library
// was found at configure time). About twice as fast as zlib on large worksheet parts.
//
// igzip takes the sound data only: it stops, without a message, at anything it cannot finish
// cleanly, and tells how far it delivered whole steps, so that zlib can take over from there
// and give the bytes and the message the entry has always given. igzip accepts some damage
// zlib refuses (code length sets that are over-subscribed or incomplete), so a run counts as
// finished only when its output has the entry's CRC-32; the last steps are held back until
// then. A wrong CRC on sound data costs a second inflation by zlib, which ignores it as always.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace gridport {

struct TIgzipRun {
  std::size_t delivered = 0;  // bytes handed to after_step: a whole number of steps
  bool finished = false;      // all size bytes delivered and the deflate data ended there
  bool stopped = false;       // after_step answered false
};

// The compressed bytes from offset on, count of them (never more than the most asked for at
// once); the pointer stays valid until the next call. May throw (a file that ends short).
using TIgzipSource = std::function<const std::uint8_t*(std::size_t offset, std::size_t count)>;

// Inflates compressed bytes of raw deflate data, taken from read at most most_per_read at a
// time, whose output should have the CRC-32 crc32, into out (size bytes), calling
// after_step after each step of step bytes as TQuillZip::InflateEntryData does (one call into
// igzip may fill several small steps before they are delivered), and
// progress (when given) at the start and each time 64 KiB more of the source is handed over.
// Never throws for damaged data (only what read throws): a run that is not finished ends at the last step delivered.
// Each call reads back only output of its own, never what an earlier step wrote.
TIgzipRun InflateWithIgzip(const TIgzipSource& read, std::size_t most_per_read, std::size_t compressed, std::uint32_t crc32,
                           std::uint8_t* out, std::size_t size, std::size_t step, const std::function<bool(std::size_t produced)>& after_step,
                           const std::function<void(std::uint64_t inflated)>& progress);

}  // namespace gridport
