// The update check's HTTP GET over Qt Network. Asynchronous on the GUI
// thread: Get starts the request and returns; `done` comes later from the
// event loop, once, queued after the reply has finished, so that whatever it
// runs (a message box, the update window) never runs inside Qt Network's own
// signal handling.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "app/http_client.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace gridport::gui {

class TQtHttpClient : public QObject, public THttpClient {
 public:
  explicit TQtHttpClient(QObject* parent = nullptr);
  // Pending requests are dropped: their `done` is not called.
  ~TQtHttpClient() override;
  TQtHttpClient(const TQtHttpClient&) = delete;
  TQtHttpClient& operator=(const TQtHttpClient&) = delete;

  void Get(const std::string& url, THttpDone done) override;

  // The limit for a whole request, connection and body: kHttpRequestTimeoutMs
  // unless a test shortens it. The message stays kHttpTimeoutMessage.
  void SetTimeoutMs(int milliseconds) { timeout_ms_ = milliseconds; }
  int PendingCount() const { return static_cast<int>(pending_.size()); }

 private:
  struct TRequest;
  void Finished(const std::shared_ptr<TRequest>& request);
  void Answer(THttpDone done, THttpResult result);

  QNetworkAccessManager* manager_;
  int timeout_ms_ = kHttpRequestTimeoutMs;
  std::vector<std::shared_ptr<TRequest>> pending_;
};

}  // namespace gridport::gui
