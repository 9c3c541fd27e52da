// Reading the sheet substreams of a large workbook on two threads.
//
// At the second BOUNDSHEET, a second thread starts a pass over the record headers
// (FindSheetParts) that finds where the globals end and each sheet substream
// begins, while the caller's reader reads the globals. After the globals,
// once the pass is done and agrees with what it read, the caller's reader,
// at its next record boundary, splits the substreams it has not reached into
// two runs of about equal bytes, makes their sheets ahead in file order, and
// lets a second reader with a record stream of its own (decrypting as the
// first does) read the later run on the second thread; it reads the earlier
// run itself. What both would change in the workbook is kept apart:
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
#include "biff/biff_reader_parallel.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "biff/xls_stream.h"
#include "workbook/workbook.h"

namespace gridport {

namespace {

std::atomic<std::uint64_t> g_parallelSheetBytes{std::uint64_t{4} << 20};
std::atomic<std::uint64_t> g_parallelSheetReads{0};
std::atomic<int> g_parallelSplitSheet{-1};
// Second threads running in the process: workbooks converted at once (the
// command line's jobs) share the processors, one more thread each at most,
// and no more of them than there are processors besides the first.
std::atomic<unsigned> g_secondThreads{0};

// The first part the second reader takes: of the parts from first on, not
// before the position here, after the last part that adds shared strings,
// the one that halves the bytes left best; parts.size() when there is none.
std::size_t SplitPoint(const std::vector<TSheetPart>& parts, std::size_t first, std::uint64_t here) {
  first = std::max<std::size_t>(first, 1);
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].AddsStrings) first = std::max(first, i + 1);
  const std::uint64_t end = parts.back().Start + parts.back().Bytes;
  const int chosen = g_parallelSplitSheet.load();
  if (chosen >= 0 && static_cast<std::size_t>(chosen) >= first && static_cast<std::size_t>(chosen) < parts.size() &&
      parts[static_cast<std::size_t>(chosen)].Start >= here && parts[static_cast<std::size_t>(chosen)].Start < end)
    return static_cast<std::size_t>(chosen);
  std::size_t best = parts.size();
  std::uint64_t bestLarger = UINT64_MAX;
  for (std::size_t m = first; m < parts.size(); ++m) {
    if (parts[m].Start < here || parts[m].Start >= end) continue;
    const std::uint64_t larger = std::max(parts[m].Start - here, end - parts[m].Start);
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
void SetParallelSplitSheet(int index) { g_parallelSplitSheet.store(index); }

void TBiffReader::StartParallelRead() {
  if (version_ < xvExcel50) return;
  // The sheets' bytes are known after the pass; a stream smaller than the
  // threshold cannot hold enough of them.
  const std::uint64_t threshold = ParallelSheetBytes();
  if (threshold == UINT64_MAX || streamSize_ < threshold) return;
  if (threshold > 0) {
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors < 2) return;
    if (g_secondThreads.fetch_add(1) >= processors - 1) {
      g_secondThreads.fetch_sub(1);
      return;
    }
  } else {
    g_secondThreads.fetch_add(1);
  }
  globalsEnd_ = 0;

  auto parallel = std::make_unique<TParallelRead>();
  TParallelRead* p = parallel.get();
  p->Forced = threshold == 0;
  p->SheetsBefore = workbook_.Sheets().Count();
  try {
    TCompoundStream cursor = stream_->RawCursor();
    cursor.Seek(0, 0);
    p->Thread = std::thread([p, cursor = std::move(cursor)]() mutable {
      TSheetParts scan = FindSheetParts(std::move(cursor), &p->Cancel);
      std::unique_lock<std::mutex> lock(p->Mutex);
      p->Scan = std::move(scan);
      p->ScanDone = true;
      p->ScanReady.store(true, std::memory_order_release);
      p->Changed.notify_all();
      p->Changed.wait(lock, [p] { return p->Decision != TParallelRead::TDecision::Undecided; });
      if (p->Decision == TParallelRead::TDecision::Go) {
        lock.unlock();
        TBiffReader& worker = *p->Worker;
        try {
          worker.RunLoop();
        } catch (const std::exception& e) {
          // RunLoop keeps every record's failure; this is a failure around it.
          worker.failure_ = {true, worker.records_, worker.id_, p->WorkerStart, e.what()};
        }
        lock.lock();
      }
      p->WorkerDone = true;
      p->Changed.notify_all();
    });
  } catch (const std::exception&) {
    g_secondThreads.fetch_sub(1);
    return;  // no thread to be had: the caller reads on alone
  }
  parallel_ = std::move(parallel);
  undecided_ = true;
}

void TBiffReader::DecideParallelRead() {
  TParallelRead& p = *parallel_;
  // After the globals. A forced read decides after the first sheet at the
  // latest (and waits for the pass), so that it goes parallel on every run;
  // otherwise the pass is awaited reading.
  if (globalsEnd_ == 0) return;
  if (!p.ScanReady.load(std::memory_order_acquire) && !(p.Forced && sheetIndex_ >= 0 && !inSheetSubstream_))
    return;
  undecided_ = false;
  std::unique_lock<std::mutex> lock(p.Mutex);
  p.Changed.wait(lock, [&p] { return p.ScanDone; });
  p.Decision = TParallelRead::TDecision::NoGo;

  const std::vector<TSheetPart>& parts = p.Scan.Parts;
  const auto here = static_cast<std::uint64_t>(stream_->Position());
  // The sheets this reader has opened since the globals: the pass must have
  // found them before here, and the next one not before.
  const auto opened = static_cast<std::size_t>(sheetIndex_ + 1);
  const std::uint64_t threshold = ParallelSheetBytes();
  if (!p.Scan.Separable || p.Scan.GlobalsEnd != globalsEnd_ || p.Scan.BoundSheets != sheetNames_.size() ||
      parts.size() < 2 || parts.back().Start + parts.back().Bytes - parts.front().Start < threshold ||
      opened > parts.size() ||
      (opened > 0 && parts[opened - 1].Start >= here) || (opened < parts.size() && parts[opened].Start < here)) {
    p.Changed.notify_all();
    return;
  }
  const std::size_t split = SplitPoint(parts, opened, here);
  if (split >= parts.size()) {
    p.Changed.notify_all();
    return;
  }

  // The sheets not yet opened, made in file order as their BOFs would make them.
  TSheets& sheets = workbook_.Sheets();
  const std::size_t count = sheets.Count();
  try {
    p.Made.reserve(parts.size() - opened);
    for (std::size_t i = opened; i < parts.size(); ++i) {
      TSheet& sheet = sheets.AddSheet(parts[i].Kind);
      p.Made.push_back(&sheet);
      const auto bound = static_cast<std::size_t>(parts[i].BoundSheet);
      if (bound < sheetNames_.size()) {
        sheet.SetName(sheetNames_[bound].Name);
        sheet.Hidden = static_cast<THiddenState>(sheetNames_[bound].Hidden);
      }
    }
  } catch (const std::exception&) {
    // Two sheets of one name: the sequential read fails at the second one's BOF.
    p.Made.clear();
    sheets.RemoveSheetsFrom(count);
    p.Changed.notify_all();
    return;
  }
  p.FirstWorkerSheet = split - opened;
  const auto firstWorker = p.Made.begin() + static_cast<std::ptrdiff_t>(p.FirstWorkerSheet);

  auto worker = std::make_unique<TBiffReader>(workbook_);
  worker->worker_ = true;
  worker->share_ = &p;
  worker->stream_ = stream_->OpenReaderAt(parts[split].Start);
  worker->buffer_.assign(buffer_.size(), 0);
  worker->version_ = version_;
  worker->codePage_ = codePage_;
  worker->foreignWriter_ = foreignWriter_;
  worker->sheetNames_ = sheetNames_;
  worker->boundSheet_ = parts[split].BoundSheet - 1;
  worker->sheetIndex_ = static_cast<std::int32_t>(split) - 1;
  worker->store_ = TRecordTarget{*firstWorker};
  worker->prepared_.assign(firstWorker, p.Made.end());
  worker->usePrepared_ = true;
  worker->pendingArrayKnown_ = false;
  for (auto sheet = firstWorker; sheet != p.Made.end(); ++sheet) (*sheet)->DeferUsageCounts(&p.Counts);
  p.Worker = std::move(worker);
  p.WorkerStart = parts[split].Start;
  p.WorkerPosition.store(parts[split].Start);

  p.Worker->nextGiveBack_ = parts[split].Start + kParallelGiveBackBytes;
  nextGiveBack_ = here + kParallelGiveBackBytes;
  prepared_.assign(p.Made.begin(), firstWorker);
  nextPrepared_ = 0;
  usePrepared_ = true;
  stopAt_ = parts[split].Start;
  share_ = &p;
  p.Decision = TParallelRead::TDecision::Go;
  g_parallelSheetReads.fetch_add(1);
  p.Changed.notify_all();
}

void TBiffReader::InheritPendingArray() {
  std::unique_lock<std::mutex> lock(share_->Mutex);
  share_->Changed.wait(lock, [this] { return share_->CallerDone; });
  pendingArray_ = share_->PendingArray;
  pendingArrayKnown_ = true;
}

void TBiffReader::StopParallelThread() {
  TParallelRead& p = *parallel_;
  p.Cancel.store(true);
  {
    std::lock_guard<std::mutex> lock(p.Mutex);
    if (p.Decision == TParallelRead::TDecision::Undecided) p.Decision = TParallelRead::TDecision::NoGo;
    p.CallerDone = true;
  }
  p.Changed.notify_all();
  if (p.Thread.joinable()) p.Thread.join();
  g_secondThreads.fetch_sub(1);
  for (TSheet* sheet : p.Made) sheet->DeferUsageCounts(nullptr);
  share_ = nullptr;
  undecided_ = false;
}

void TBiffReader::FinishParallelRead() {
  std::unique_ptr<TParallelRead> parallel = std::move(parallel_);
  parallel_ = nullptr;
  TParallelRead& p = *parallel;
  undecided_ = false;
  {
    std::unique_lock<std::mutex> lock(p.Mutex);
    if (p.Decision == TParallelRead::TDecision::Undecided) {
      // The read ended before the pass did.
      p.Cancel.store(true);
      p.Decision = TParallelRead::TDecision::NoGo;
    }
    if (failure_.Failed) p.Cancel.store(true);
    p.CallerDone = true;
    p.PendingArray = pendingArray_;
    p.Changed.notify_all();
    // Waiting for the second reader: the caller's thread goes on saying how far the read is.
    while (!p.WorkerDone) {
      p.Changed.wait_for(lock, std::chrono::milliseconds(20));
      if (share_ != nullptr && progress_ && streamSize_ > 0 && !failure_.Failed) {
        lock.unlock();
        ReportProgress();
        lock.lock();
      }
    }
  }
  p.Thread.join();
  g_secondThreads.fetch_sub(1);
  for (TSheet* sheet : p.Made) sheet->DeferUsageCounts(nullptr);
  const bool went = share_ != nullptr;
  share_ = nullptr;
  if (!went) return;
  p.Worker->stream_->Close();

  // The first failure in stream order ends the read; the sheets after it
  // were never made by a sequential read.
  TSheets& sheets = workbook_.Sheets();
  if (failure_.Failed) {
    sheets.RemoveSheetsFrom(p.SheetsBefore + static_cast<std::size_t>(sheetIndex_ + 1));
    return;
  }
  TCellFormats& formats = workbook_.CellFormats();
  for (std::size_t i = 0; i < p.Counts.FormatUsage.size(); ++i)
    if (p.Counts.FormatUsage[i] != 0)
      formats.Item(static_cast<long long>(i))->Usage += static_cast<std::int32_t>(p.Counts.FormatUsage[i]);
  TSST& sst = workbook_.SST();
  for (std::size_t i = 0; i < p.Counts.References.size(); ++i) {
    const std::uint32_t references = p.Counts.ReferencesOf(static_cast<std::uint32_t>(i));
    if (references != 0)
      sst.AddReferences(sst.EntryAt(static_cast<long long>(i)), static_cast<std::int32_t>(references));
  }
  TBiffReader& worker = *p.Worker;
  if (worker.failure_.Failed) {
    failure_ = std::move(worker.failure_);
    failure_.Records += records_;
    sheets.RemoveSheetsFrom(p.SheetsBefore + static_cast<std::size_t>(worker.sheetIndex_ + 1));
  }
}

}  // namespace gridport
