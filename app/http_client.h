// The HTTP GET the update check needs, as an interface: the window implements
// it over its toolkit's network module, tests with scripted answers.
//
// Threads and timing: Get starts a request and returns; `done` is called
// exactly once, on the thread that called Get (the GUI thread), either later
// from that thread's event loop or before Get returns (a client that knows
// the answer at once, such as a test fake). A client never blocks its caller
// while it waits for the network, and it gives up after
// kHttpRequestTimeoutMs for the whole request (connection and body), answering
// with kHttpTimeoutMessage.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace gridport {

struct THttpResult {
  bool ok = false;
  std::string body;   // ok: the response body, its bytes as received (8-bit text)
  std::string error;  // not ok: why, as the client words it

  static THttpResult Body(std::string bytes) { return {true, std::move(bytes), {}}; }
  static THttpResult Error(std::string message) { return {false, {}, std::move(message)}; }
};

using THttpDone = std::function<void(THttpResult)>;

class THttpClient {
 public:
  virtual ~THttpClient() = default;
  // GET of an absolute http or https address. Not ok when the connection
  // fails, the status is not a success (2xx), the time-out passes, or the body
  // grows past kHttpBodyLimit (the client stops reading then).
  virtual void Get(const std::string& url, THttpDone done) = 0;
};

// A server that accepts the connection and never answers must not hold the
// check for ever.
inline constexpr int kHttpRequestTimeoutMs = 10000;
inline constexpr const char* kHttpTimeoutMessage = "The update server did not answer within 10 seconds";

// The two resources hold a version number and an address: anything near this
// size is not one of them, and no answer may make the client allocate more.
inline constexpr size_t kHttpBodyLimit = 64 * 1024;

// Request settings of the update client, sent as they are.
inline constexpr const char* kHttpContentType = "text/html";
inline constexpr const char* kHttpAccept = "text/html, */*";
inline constexpr const char* kHttpUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

}  // namespace gridport
