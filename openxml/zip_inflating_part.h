// TInflatingPart: a deflated zip entry inflated on a worker thread while its reader takes the
// bytes that are ready, so that parsing a large part overlaps its inflation.
//
// The entry is inflated into one buffer of its final size (the uncompressed size of its
// central record, after every check TQuillZip::LocateEntryData makes), chunk bytes at a time;
// after each chunk the count of ready bytes is published. The buffer never moves. The reader
// releases the front it has done with (Release): those pages go back to the system, and the
// worker holds back while window bytes or more are ready and not released, unless the reader
// waits for bytes beyond them. A part of hundreds of megabytes is so held a window at a time.
// Both inflaters (zlib, igzip) copy what later matches refer to into their own windows between
// calls, and a call reads back only output of its own, so released bytes are never read by the
// worker either. igzip may write up to a quarter MiB past the ready bytes before it publishes
// them; those bytes are the worker's until then.
//
// Errors: the checks fail in the constructor, before any thread starts. An error of the worker
// (damaged deflate data, data that ends short) is kept and raised on the reader's thread by
// WaitReady, once the reader needs bytes that were not delivered, or answered by Finish: the
// message is the one extracting the whole entry gives.
//
// Lifetime: the destructor tells the worker to stop after its current chunk and joins it
// before the buffer is freed, so no thread outlives the part, however the reader ended. The
// archive must stay open and unchanged while the part exists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "openxml/xml_part_feed.h"
#include "openxml/zip_archive.h"
#include "openxml/zip_part_buffer.h"

namespace gridport {

class TInflatingPart final : public TXMLPartFeed {
 public:
  static constexpr std::size_t kDefaultChunk = std::size_t{1} << 20;
  static constexpr std::size_t kDefaultWindow = std::size_t{8} << 20;

  // Whether the entry suits a worker: deflated, at least min_size bytes, and no progress event
  // set on the archive (it would be called from the worker thread). Smaller and stored entries
  // cost less to extract whole.
  static bool Suits(const TQuillZip& zip, const TQuillZipEntriesEntry& entry, std::size_t min_size);

  // Checks the entry and starts the worker. Throws what LocateEntryData throws, and
  // std::system_error when no thread can be started.
  TInflatingPart(TQuillZip& zip, const TQuillZipEntriesEntry& entry, std::size_t chunk = kDefaultChunk,
                 std::size_t window = kDefaultWindow);
  ~TInflatingPart() override;
  TInflatingPart(const TInflatingPart&) = delete;
  TInflatingPart& operator=(const TInflatingPart&) = delete;

  const char* Data() const override { return reinterpret_cast<const char*>(buffer_.Data()); }
  std::size_t Size() const override { return buffer_.Size(); }
  std::size_t WaitReady(std::size_t want) override;
  void Release(std::size_t below) override;

  // Waits until the worker has inflated the whole entry or failed, joins it and answers its
  // error (null when it succeeded or was stopped). The reader must be done with the bytes:
  // the worker releases its output as it goes from here on.
  std::exception_ptr Finish();
  // Tells the worker to stop after its current chunk and joins it.
  void Stop();

  // The most bytes that were ready and not released at one time: about the window and a chunk
  // when the reader released as it went.
  std::size_t PeakHeld() const;

 private:
  void Run(std::size_t chunk);
  // After a chunk: publishes it, then holds back while the window is full. False to stop.
  bool Published(std::size_t produced);

  TQuillZip& zip_;
  TZipEntryData entry_;
  TZipPartBuffer buffer_;
  std::uint8_t* out_ = nullptr;  // buffer_'s bytes, written by the worker only
  std::atomic<std::size_t> ready_{0};
  std::atomic<bool> stop_{false};
  const std::size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t released_ = 0;       // under mutex_: the front the reader is done with
  std::size_t wanted_ = 0;         // under mutex_: the most bytes the reader waited for
  std::size_t peak_held_ = 0;      // under mutex_
  bool draining_ = false;          // under mutex_: Finish runs, nothing is read any more
  bool finished_ = false;          // under mutex_
  std::exception_ptr error_;       // under mutex_ until finished_
  std::thread worker_;             // last: started once everything above exists
};

}  // namespace gridport
