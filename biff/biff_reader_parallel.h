// A read of a BIFF workbook's sheets on two threads (biff_reader_parallel.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "biff/biff_reader.h"
#include "biff/sheet_substreams.h"
#include "workbook/sheets.h"

namespace gridport {

// How often each reader of a parallel read gives the file's pages back.
inline constexpr std::uint64_t kParallelGiveBackBytes = std::uint64_t{4} << 20;

struct TBiffReader::TParallelRead {
  enum class TDecision { Undecided, Go, NoGo };

  // Between the threads, under Mutex (ScanReady, Cancel and WorkerPosition
  // also without it).
  std::mutex Mutex;
  std::condition_variable Changed;
  // The second thread's pass over the headers, and whether it is done.
  TSheetParts Scan;
  bool ScanDone = false;
  std::atomic<bool> ScanReady{false};
  // The caller's decision; with Go, the second reader is set up to start.
  TDecision Decision = TDecision::Undecided;
  // The caller's reader has ended its range; PendingArray is its pending
  // ARRAY record at that point, which the second reader inherits.
  bool CallerDone = false;
  std::vector<std::uint8_t> PendingArray;
  bool WorkerDone = false;
  // The second reader's work is void (the caller failed), or not wanted.
  std::atomic<bool> Cancel{false};
  // Where the second reader starts, and how far it has come (published now
  // and then, for the caller's progress).
  std::uint64_t WorkerStart = 0;
  std::atomic<std::uint64_t> WorkerPosition{0};

  // The caller's.
  bool Forced = false;                  // decide after the first sheet, waiting for the pass
  std::size_t SheetsBefore = 0;         // sheets of the workbook at the globals' EOF
  std::vector<TSheet*> Made;            // sheets made ahead
  std::size_t FirstWorkerSheet = 0;     // in Made
  TSheetReadCounts Counts;              // the second reader's, kept aside
  std::unique_ptr<TBiffReader> Worker;
  std::thread Thread;
};

}  // namespace gridport
