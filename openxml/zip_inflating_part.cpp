/*
 * Inflates a zip entry on a worker thread while the reader takes its output as it becomes ready,
 * with one mutex and condition variable coordinating both sides. The worker runs InflateEntryData,
 * whose per-chunk callback Published stores the ready count and may block until the reader
 * releases bytes or asks for more. The reader waits in WaitReady and gives pages back with
 * Release. Finish lets the worker run to the end while discarding its output. Stop makes the
 * callback answer false, and the destructor calls it, so the thread is joined before the buffer
 * goes.
 */
#include "openxml/zip_inflating_part.h"

#include <algorithm>
#include <string>

#include "workbook/xls_error.h"

namespace gridport {

bool TInflatingPart::Suits(const TQuillZip& zip, const TQuillZipEntriesEntry& entry, std::size_t min_size) {
  return entry.CentralDirectory().Method == kZipMethodDeflated && !zip.OnDecompressFile &&
         entry.UncompressedSize() > 0 && entry.UncompressedSize() >= min_size;
}

TInflatingPart::TInflatingPart(TQuillZip& zip, const TQuillZipEntriesEntry& entry, std::size_t chunk,
                               std::size_t window)
    : zip_(zip), entry_(zip.LocateEntryData(entry)), window_(window == 0 ? 1 : window) {
  if (!entry_.Deflated) throw EXLSError("Zip entry \"" + entry.FileName() + "\" is not deflated");
  if (entry_.Size != 0) out_ = buffer_.Extend(entry_.Size);
  worker_ = std::thread(&TInflatingPart::Run, this, chunk);
}

TInflatingPart::~TInflatingPart() { Stop(); }

void TInflatingPart::Run(std::size_t chunk) {
  std::exception_ptr error;
  try {
    // The callback's answer decides whether inflation goes on; any exception is kept for the
    // reader's thread.
    zip_.InflateEntryData(entry_, out_, chunk, [this](std::size_t produced) { return Published(produced); });
  } catch (...) {
    error = std::current_exception();
  }
  {
    // finished_ is set under the lock before the notify, so a WaitReady needing bytes that will
    // never come wakes and sees it.
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    finished_ = true;
  }
  changed_.notify_all();
}

bool TInflatingPart::Published(std::size_t produced) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The release store pairs with the acquire loads in WaitReady and Release, so bytes below
  // produced are visible once the count is seen.
  ready_.store(produced, std::memory_order_release);
  if (draining_) {
    // Nobody reads the bytes any more: only the damage that may lie further on matters.
    buffer_.Discard(released_, produced);
    released_ = produced;
  }
  peak_held_ = std::max(peak_held_, produced - released_);
  changed_.notify_all();
  // With the whole entry ready there is nothing left to hold back for.
  if (produced >= entry_.Size) return !stop_.load(std::memory_order_relaxed);
  // With window_ 8 MiB, released_ 0 and produced 9 MiB, this waits until the reader releases past
  // 1 MiB or wants more than 9 MiB.
  changed_.wait(lock, [&] {
    return produced - released_ < window_ || produced < wanted_ || draining_ || stop_.load(std::memory_order_relaxed);
  });
  return !stop_.load(std::memory_order_relaxed);
}

// Clamping to the ready bytes keeps the worker's unpublished output intact; the discard runs
// outside the lock so the worker is not blocked meanwhile.
void TInflatingPart::Release(std::size_t below) {
  // Only the reader's thread releases, and the worker writes only past the ready bytes: the
  // pages can go back without the lock.
  below = std::min(below, ready_.load(std::memory_order_acquire));
  std::size_t from;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (below <= released_) return;
    from = released_;
  }
  buffer_.Discard(from, below);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = below;
  }
  // Wakes a worker held back by a full window.
  changed_.notify_all();
}

std::size_t TInflatingPart::PeakHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_held_;
}

std::size_t TInflatingPart::WaitReady(std::size_t want) {
  std::size_t ready = ready_.load(std::memory_order_acquire);
  if (ready >= want) return ready;
  std::unique_lock<std::mutex> lock(mutex_);
  // Raising wanted_ lets a worker blocked on a full window go past it, so this wait can end.
  if (want > wanted_) {
    wanted_ = want;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return ready_.load(std::memory_order_relaxed) >= want || finished_; });
  ready = ready_.load(std::memory_order_relaxed);
  if (ready >= want) return ready;
  if (error_) std::rethrow_exception(error_);
  // Without a stored error, the worker ended short of want without throwing, as when it was
  // stopped.
  throw EXLSError("Zip entry \"" + entry_.Central->Name + "\": inflation was stopped after " +
                  std::to_string(ready) + " of " + std::to_string(entry_.Size) + " bytes");
}

std::exception_ptr TInflatingPart::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // From here Published discards each chunk and no longer waits for room.
    draining_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void TInflatingPart::Stop() {
  {
    // Under the lock: a worker about to wait for room sees the flag or is woken.
    std::lock_guard<std::mutex> lock(mutex_);
    // A relaxed store suffices: the lock orders it against the worker's wait predicate.
    stop_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

}  // namespace gridport
