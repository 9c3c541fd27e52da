// TXMLPartFeed: the bytes of a package part that become ready while the part is parsed.
//
// A producer (an inflating worker thread) fills one buffer of the part's final size from the
// front; the parser reads the ready front and waits for more, and tells the feed which front
// bytes it has done with, so that a large part is never held whole. The buffer never moves:
// the views the parser hands out into bytes it has not released stay valid, as with a whole
// buffer.
#pragma once

#include <cstddef>

namespace gridport {

class TXMLPartFeed {
 public:
  virtual ~TXMLPartFeed() = default;
  // The part's first byte and its final size.
  virtual const char* Data() const = 0;
  virtual std::size_t Size() const = 0;
  // Waits until at least want bytes (want <= Size()) are ready and answers how many are, never
  // more than Size(); ready bytes do not change again. When the producer failed before want
  // bytes were ready, throws its error (the one extracting the whole part would have thrown).
  // A producer may hold back while much is ready and not released, but never below want.
  virtual std::size_t WaitReady(std::size_t want) = 0;
  // The bytes before offset below (within the ready ones) are never read again: the feed may
  // give their memory back and make room for more. A lower offset than before changes nothing.
  virtual void Release(std::size_t below) { static_cast<void>(below); }
};

}  // namespace gridport
