// Reading the sheet substreams of a large workbook on two threads.
//
// After the workbook globals the caller's reader finds where each sheet
// substream begins (FindSheetParts), makes all their sheets ahead in file
// order, and splits the substreams into two runs of about equal bytes. A
// second reader with a record stream of its own (decrypting as the first
// does) reads the later run on another thread while the caller's reader reads
// the earlier one. What both would change in the workbook is kept apart:
// - cell-format uses and shared-string references of the second reader's
//   sheets are counted aside (TSheetReadCounts) and added afterwards;
// - text cells that add shared strings (LABEL, RSTRING) stay with the caller:
//   the run of the second reader starts after the last sheet that has them;
// - the pending ARRAY record, the one state that passes from one substream to
//   the next, is handed over when the second reader first needs it;
// - records that change what every sheet sees (shared strings, formats,
//   names, code page, ...) after the globals keep the whole read sequential.
// The error that ends the read is the first in stream order, with the record
// count and offset a sequential read gives; sheets that a sequential read
// would not have reached are removed again.
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "biff/biff_reader.h"
#include "biff/biff_reader_parallel.h"
#include "biff/sheet_substreams.h"
#include "biff/xls_stream.h"
#include "workbook/workbook.h"

namespace gridport {

namespace {

std::atomic<std::uint64_t> g_parallelSheetBytes{std::uint64_t{4} << 20};
std::atomic<std::uint64_t> g_parallelSheetReads{0};

// The first part the second reader takes: the split with the smallest larger
// half, after the last part that adds shared strings; 0 when there is none.
std::size_t SplitPoint(const std::vector<TSheetPart>& parts, std::uint64_t from) {
  std::size_t first = 1;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].AddsStrings) first = i + 1;
  std::uint64_t total = parts.back().Start + parts.back().Bytes - from;
  std::size_t best = 0;
  std::uint64_t bestLarger = UINT64_MAX;
  for (std::size_t m = first; m < parts.size(); ++m) {
    const std::uint64_t caller = parts[m].Start - from;
    const std::uint64_t larger = std::max(caller, total - caller);
    if (larger < bestLarger) {
      bestLarger = larger;
      best = m;
    }
  }
  return best;
}

}  // namespace

void SetParallelSheetBytes(std::uint64_t bytes) { g_parallelSheetBytes.store(bytes); }
std::uint64_t ParallelSheetBytes() { return g_parallelSheetBytes.load(); }
std::uint64_t ParallelSheetReads() { return g_parallelSheetReads.load(); }

void TBiffReader::InheritPendingArray() {
  std::unique_lock<std::mutex> lock(share_->Mutex);
  share_->Changed.wait(lock, [this] { return share_->CallerDone; });
  pendingArray_ = share_->PendingArray;
  pendingArrayKnown_ = true;
}

bool TBiffReader::ReadSheetsInParallel() {
  if (version_ < xvExcel50 || sheetNames_.size() < 2) return false;
  const std::uint64_t threshold = ParallelSheetBytes();
  const auto here = static_cast<std::uint64_t>(stream_->Position());
  const std::uint64_t left = streamSize_ > here ? streamSize_ - here : 0;
  if (threshold == UINT64_MAX || left < threshold) return false;
  if (threshold > 0 && std::thread::hardware_concurrency() < 2) return false;

  const TSheetParts found = FindSheetParts(stream_->RawCursor(), sheetNames_.size());
  if (!found.Separable || found.Parts.size() < 2) return false;
  const std::vector<TSheetPart>& parts = found.Parts;
  const std::size_t split = SplitPoint(parts, here);
  if (split == 0) return false;

  // The sheets, made in file order as their BOFs would make them.
  TSheets& sheets = workbook_.Sheets();
  const std::size_t before = sheets.Count();
  std::vector<TSheet*> made;
  made.reserve(parts.size());
  try {
    for (const TSheetPart& part : parts) {
      TSheet& sheet = sheets.AddSheet(part.Kind);
      made.push_back(&sheet);
      if (static_cast<std::size_t>(part.BoundSheet) < sheetNames_.size()) {
        sheet.SetName(sheetNames_[static_cast<std::size_t>(part.BoundSheet)].Name);
        sheet.Hidden = static_cast<THiddenState>(sheetNames_[static_cast<std::size_t>(part.BoundSheet)].Hidden);
      }
    }
  } catch (const std::exception&) {
    // Two sheets of one name: the sequential read fails at the second one's BOF.
    sheets.RemoveSheetsFrom(before);
    return false;
  }

  TParallelShare share;
  share.WorkerStart = parts[split].Start;
  share.WorkerPosition.store(parts[split].Start);
  TSheetReadCounts counts;

  TBiffReader worker(workbook_);
  worker.worker_ = true;
  worker.share_ = &share;
  worker.stream_ = stream_->OpenReaderAt(parts[split].Start);
  worker.buffer_.assign(buffer_.size(), 0);
  worker.version_ = version_;
  worker.codePage_ = codePage_;
  worker.foreignWriter_ = foreignWriter_;
  worker.sheetNames_ = sheetNames_;
  worker.boundSheet_ = parts[split].BoundSheet - 1;
  worker.sheetIndex_ = sheetIndex_ + static_cast<std::int32_t>(split);
  worker.store_ = TRecordTarget{made[split]};
  worker.prepared_.assign(made.begin() + static_cast<std::ptrdiff_t>(split), made.end());
  worker.usePrepared_ = true;
  worker.pendingArrayKnown_ = false;
  for (std::size_t i = split; i < made.size(); ++i) made[i]->DeferUsageCounts(&counts);

  prepared_.assign(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(split));
  nextPrepared_ = 0;
  usePrepared_ = true;
  stopAt_ = parts[split].Start;
  share_ = &share;

  std::thread thread;
  try {
    thread = std::thread([&worker, &share] {
      try {
        worker.RunLoop();
      } catch (const std::exception& e) {
        // RunLoop keeps every record's failure; this is a failure around it.
        worker.failure_ = {true, worker.records_, worker.id_, share.WorkerStart, e.what()};
      }
      {
        std::lock_guard<std::mutex> lock(share.Mutex);
        share.WorkerDone = true;
      }
      share.Changed.notify_all();
    });
  } catch (const std::exception&) {
    // No thread to be had: the caller reads on alone, from where it stands.
    for (TSheet* sheet : made) sheet->DeferUsageCounts(nullptr);
    sheets.RemoveSheetsFrom(before);
    prepared_.clear();
    usePrepared_ = false;
    stopAt_ = UINT64_MAX;
    share_ = nullptr;
    return false;
  }

  g_parallelSheetReads.fetch_add(1);

  // The caller's run; whatever happens, the second reader learns that it has
  // ended, and the caller waits for the second reader before going on.
  try {
    RunLoop();
  } catch (const std::exception& e) {
    failure_ = {true, records_, id_, static_cast<std::uint64_t>(stream_->Position()), e.what()};
  }
  if (failure_.Failed) share.Cancel.store(true);
  {
    std::lock_guard<std::mutex> lock(share.Mutex);
    share.CallerDone = true;
    share.PendingArray = pendingArray_;
  }
  share.Changed.notify_all();
  {
    std::unique_lock<std::mutex> lock(share.Mutex);
    while (!share.WorkerDone) {
      share.Changed.wait_for(lock, std::chrono::milliseconds(20));
      if (progress_ && streamSize_ > 0 && !failure_.Failed) {
        lock.unlock();
        ReportProgress();
        lock.lock();
      }
    }
  }
  thread.join();
  share_ = nullptr;
  worker.share_ = nullptr;
  worker.stream_->Close();
  for (TSheet* sheet : made) sheet->DeferUsageCounts(nullptr);

  // The first failure in stream order ends the read; the sheets after it
  // were never made by a sequential read.
  if (failure_.Failed) {
    sheets.RemoveSheetsFrom(before + static_cast<std::size_t>(sheetIndex_ + 1));
    return true;
  }
  TCellFormats& formats = workbook_.CellFormats();
  for (std::size_t i = 0; i < counts.FormatUsage.size(); ++i)
    if (counts.FormatUsage[i] != 0) formats.Item(static_cast<long long>(i))->Usage += static_cast<std::int32_t>(counts.FormatUsage[i]);
  TSST& sst = workbook_.SST();
  for (std::size_t i = 0; i < counts.References.size(); ++i)
    if (counts.References[i] != 0) sst.AddReferences(sst.EntryAt(static_cast<long long>(i)), static_cast<std::int32_t>(counts.References[i]));
  if (worker.failure_.Failed) {
    failure_ = std::move(worker.failure_);
    failure_.Records += records_;
    sheets.RemoveSheetsFrom(before + static_cast<std::size_t>(worker.sheetIndex_ + 1));
  }
  return true;
}

}  // namespace gridport
