#include "openxml/zip_igzip.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <memory>

namespace gridport {
namespace {

// The input is handed over in pieces of this size only for a progress report (as the zlib
// stream does); without one, all of it at once.
constexpr std::size_t kProgressInputPiece = 65536;
// igzip counts in 32 bits.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;
// The least output asked of one call.
constexpr std::size_t kMinCall = std::size_t{256} << 10;

class TIgzipInflater {
 public:
  TIgzipInflater(const TIgzipSource& read, std::size_t most_per_read, std::size_t compressed,
                 const std::function<void(std::uint64_t)>& progress)
      : state_(std::make_unique<inflate_state>()), read_(read), compressed_(compressed), progress_(progress) {
    isal_inflate_init(state_.get());
    // Raw deflate; igzip keeps the CRC-32 of its output (the zip entries' checksum).
    state_->crc_flag = ISAL_GZIP_NO_HDR;
    piece_ = std::min(progress_ ? kProgressInputPiece : kMaxCall, std::max<std::size_t>(most_per_read, 1));
    if (progress_) progress_(0);
  }

  bool Finished() const { return state_->block_state == ISAL_BLOCK_FINISH; }
  std::uint32_t Crc32() const { return state_->crc; }

  // Inflates into [out, out + room); answers the bytes written, or -1 where igzip met damage,
  // ran out of input short of the room, or stopped making progress.
  long Fill(std::uint8_t* out, std::size_t room) {
    std::size_t got = 0;
    while (got < room) {
      if (Finished()) return -1;  // the deflate data ended short of the room
      if (state_->avail_in == 0) Refill();
      const std::size_t ask = std::min(room - got, kMaxCall);
      state_->next_out = out + got;
      state_->avail_out = static_cast<std::uint32_t>(ask);
      const std::uint32_t in_before = state_->avail_in;
      if (isal_inflate(state_.get()) < 0) return -1;
      const std::size_t made = ask - state_->avail_out;
      got += made;
      if (made == 0 && state_->avail_in == in_before && !Finished()) return -1;
    }
    return static_cast<long>(got);
  }

  // Lets igzip reach the end of the deflate data without room for more output: true when the
  // data ends exactly there, false when it holds more, is damaged or ends short.
  bool FinishWithoutRoom(std::uint8_t* end) {
    while (!Finished()) {
      if (state_->avail_in == 0) Refill();
      state_->next_out = end;
      state_->avail_out = 0;
      const std::uint32_t in_before = state_->avail_in;
      if (isal_inflate(state_.get()) < 0) return false;
      if (state_->avail_in == in_before && !Finished()) return false;
    }
    return true;
  }

 private:
  void Refill() {
    if (fed_ >= compressed_) return;
    const std::size_t count = std::min(piece_, compressed_ - fed_);
    // igzip asks for more only once it has taken all it was given, so the piece before this
    // one is no longer read.
    state_->next_in = const_cast<std::uint8_t*>(read_(fed_, count));
    state_->avail_in = static_cast<std::uint32_t>(count);
    fed_ += count;
    if (progress_) progress_(state_->total_out);
  }

  std::unique_ptr<inflate_state> state_;  // about 40 KB of tables and window: not on the stack
  const TIgzipSource& read_;
  std::size_t compressed_;
  std::size_t fed_ = 0;
  std::size_t piece_;
  const std::function<void(std::uint64_t)>& progress_;
};

}  // namespace

TIgzipRun InflateWithIgzip(const TIgzipSource& read, std::size_t most_per_read, std::size_t compressed, std::uint32_t crc32,
                           std::uint8_t* out, std::size_t size, std::size_t step, const std::function<bool(std::size_t produced)>& after_step,
                           const std::function<void(std::uint64_t inflated)>& progress) {
  TIgzipRun run;
  TIgzipInflater inflater(read, most_per_read, compressed, progress);
  if (step == 0) step = size;
  // Each call into igzip costs a copy of its 32 KiB window, so small steps are inflated several
  // at a time (the bytes past the delivered ones are the caller's only once delivered).
  const std::size_t per_call = step * ((kMinCall + step - 1) / step);
  std::size_t filled = 0;
  while (run.delivered < size) {
    const std::size_t room = std::min(per_call, size - filled);
    if (inflater.Fill(out + filled, room) != static_cast<long>(room)) return run;
    filled += room;
    // The last bytes count only when the data ends with them: data that holds more than the
    // entry claims, or is damaged right after, is zlib's to judge. So is output whose CRC-32
    // is not the entry's: igzip builds codes from code length sets that zlib refuses as damage
    // (over-subscribed or incomplete), and decodes on. Holding back the last steps until the
    // checksum agrees keeps the reader from ever finishing on bytes zlib would not give.
    if (filled == size && (!inflater.FinishWithoutRoom(out + size) || inflater.Crc32() != crc32)) return run;
    while (run.delivered < filled) {
      run.delivered += std::min(step, filled - run.delivered);
      if (after_step && !after_step(run.delivered)) {
        run.stopped = true;
        return run;
      }
    }
  }
  run.finished = true;
  return run;
}

}  // namespace gridport
