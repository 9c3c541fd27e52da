// What the two readers of a parallel BIFF read share (biff_reader_parallel.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "biff/biff_reader.h"

namespace gridport {

struct TBiffReader::TParallelShare {
  // Where the second reader starts, and how far it has come (published now
  // and then, for the caller's progress).
  std::uint64_t WorkerStart = 0;
  std::atomic<std::uint64_t> WorkerPosition{0};
  // Set when the caller's reader failed: the second reader's work is void.
  std::atomic<bool> Cancel{false};

  std::mutex Mutex;
  std::condition_variable Changed;
  // The caller's reader has ended its range; PendingArray is its pending
  // ARRAY record at that point, which the second reader inherits.
  bool CallerDone = false;
  std::vector<std::uint8_t> PendingArray;
  bool WorkerDone = false;
};

}  // namespace gridport
