#include "app/gui/qt_http_client.h"

#include <algorithm>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace gridport::gui {

namespace {

// How much Qt Network buffers of a body before the client has read it: the
// client reads at every readyRead, so this bounds what an answer can make Qt
// hold beyond kHttpBodyLimit.
constexpr qint64 kReadBufferBytes = 16 * 1024;

std::string TooLong() {
  return "The update server's answer is longer than " + std::to_string(kHttpBodyLimit) + " bytes";
}

}  // namespace

struct TQtHttpClient::TRequest {
  QNetworkReply* reply = nullptr;
  THttpDone done;
  std::string body;
  std::string failure;  // set when the client itself stopped the request: time-out, size
};

TQtHttpClient::TQtHttpClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  // The update server is asked directly, whatever proxy the desktop names.
  manager_->setProxy(QNetworkProxy::NoProxy);
}

TQtHttpClient::~TQtHttpClient() {
  // The manager deletes the replies with itself; an abort now must not reach
  // Finished, so every reply is cut off from this object first.
  for (const std::shared_ptr<TRequest>& request : pending_) {
    QObject::disconnect(request->reply, nullptr, this, nullptr);
    request->reply->abort();
  }
  pending_.clear();
}

void TQtHttpClient::Answer(THttpDone done, THttpResult result) {
  // Queued on this object: dropped when the client goes away first.
  QMetaObject::invokeMethod(
      this, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
      Qt::QueuedConnection);
}

void TQtHttpClient::Get(const std::string& url, THttpDone done) {
  const QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      address.host().isEmpty()) {
    Answer(std::move(done), THttpResult::Error("Not an http or https address"));
    return;
  }

  QNetworkRequest get(address);
  get.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kHttpContentType));
  get.setRawHeader("Accept", QByteArray(kHttpAccept));
  get.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kHttpUserAgent));

  auto pending = std::make_shared<TRequest>();
  pending->done = std::move(done);
  QNetworkReply* reply = manager_->get(get);
  pending->reply = reply;
  reply->setReadBufferSize(kReadBufferBytes);
  pending_.push_back(pending);

  // Each handler holds the request weakly: a request ends when its reply
  // has finished.
  const std::weak_ptr<TRequest> weak = pending;
  // The abort is queued: Qt Network reports an abort from inside its own
  // metaDataChanged as a second error. Until it runs, the handlers ignore
  // what still arrives.
  const auto stop = [weak](const std::string& why) {
    if (const std::shared_ptr<TRequest> request = weak.lock(); request && request->failure.empty()) {
      request->failure = why;
      QMetaObject::invokeMethod(request->reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, stop] {
    // A declared length is a claim, but one past the limit needs no reading.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > static_cast<qlonglong>(kHttpBodyLimit)) stop(TooLong());
  });
  connect(reply, &QNetworkReply::readyRead, this, [weak, stop] {
    const std::shared_ptr<TRequest> request = weak.lock();
    if (!request || !request->failure.empty()) return;
    const QByteArray chunk = request->reply->readAll();
    if (request->body.size() + static_cast<size_t>(chunk.size()) > kHttpBodyLimit) return stop(TooLong());
    request->body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  });
  connect(reply, &QNetworkReply::finished, this, [this, weak] {
    if (const std::shared_ptr<TRequest> request = weak.lock()) Finished(request);
  });
  // One limit for the whole request; Qt's own transfer time-out restarts
  // with every byte, so a server that trickles would never reach it.
  QTimer::singleShot(timeout_ms_, reply, [stop] { stop(kHttpTimeoutMessage); });
}

void TQtHttpClient::Finished(const std::shared_ptr<TRequest>& request) {
  const auto found = std::find(pending_.begin(), pending_.end(), request);
  if (found == pending_.end()) return;  // answered already
  pending_.erase(found);
  QNetworkReply* reply = request->reply;
  reply->deleteLater();

  if (!request->failure.empty()) return Answer(std::move(request->done), THttpResult::Error(request->failure));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = status.isValid() ? status.toInt() : 0;
  if (code != 0 && (code < 200 || code > 299)) {
    // Qt words a status as a transfer error with the address in it; the
    // status line says it plainly.
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    std::string message = "The update server answered ";
    message += std::to_string(code);
    if (!reason.isEmpty()) message.append(" ").append(reason.left(64).toStdString());
    return Answer(std::move(request->done), THttpResult::Error(message));
  }
  if (reply->error() != QNetworkReply::NoError) {
    return Answer(std::move(request->done), THttpResult::Error(reply->errorString().toStdString()));
  }
  const QByteArray rest = reply->readAll();
  if (request->body.size() + static_cast<size_t>(rest.size()) > kHttpBodyLimit)
    return Answer(std::move(request->done), THttpResult::Error(TooLong()));
  request->body.append(rest.constData(), static_cast<size_t>(rest.size()));
  Answer(std::move(request->done), THttpResult::Body(std::move(request->body)));
}

}  // namespace gridport::gui
