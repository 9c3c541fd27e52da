// The update check's Qt parts, offscreen and on 127.0.0.1 only: the HTTP
// client against a server inside the test. No test reaches the built-in
// address: GRIDPORT_UPDATE_URL points at a closed local port unless a test
// names its own server.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/gui/main_window.h"
#include "app/gui/qt_http_client.h"
#include "app/gui/update_window.h"
#include "app/gui/widgets.h"
#include "app/registry.h"
#include "app/startup.h"
#include "app/update_check.h"
#include "app/update_server.h"
#include "loopback_http.h"
#include "memory_registry.h"

namespace gridport::gui {
namespace {

const QByteArray kVersionPath = kVersionResource;
const QByteArray kDownloadPath = kDownloadResource;

// A port on 127.0.0.1 that refuses: a server listened on it and closed.
quint16 ClosedPort() {
  TLoopbackHttp server;
  if (!server.Listen()) return 1;
  const quint16 port = server.Port();
  server.Close();
  return port;
}

// One GET through the client, waited for on the event loop; nothing when no
// answer came within `wait_ms`.
std::optional<THttpResult> Fetch(TQtHttpClient& client, const QString& url, int wait_ms = 10000) {
  std::optional<THttpResult> answer;
  int calls = 0;
  client.Get(url.toStdString(), [&](THttpResult result) {
    ++calls;
    answer = std::move(result);
  });
  if (calls != 0) {
    qWarning("the answer came before Get returned");
    return THttpResult::Error("<answered inside Get>");
  }
  QElapsedTimer clock;
  clock.start();
  while (!answer && clock.elapsed() < wait_ms) QTest::qWait(5);
  QTest::qWait(20);  // a second call would come now
  if (calls > 1) return THttpResult::Error("<answered " + std::to_string(calls) + " times>");
  return answer;
}

QString Describe(const std::optional<THttpResult>& answer) {
  if (!answer) return QStringLiteral("<no answer>");
  if (!answer->ok) return QStringLiteral("error: ") + ToQ(answer->error);
  return QStringLiteral("body of %1 bytes: ").arg(answer->body.size()) +
         QString::fromLatin1(QByteArray::fromStdString(answer->body.substr(0, 40)).toHex(' '));
}

QString Header(const QByteArray& head, const QByteArray& name) {
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
      return QString::fromLatin1(line.mid(colon + 1).trimmed());
  }
  return QStringLiteral("<absent>");
}

class UpdateTest : public QObject {
  Q_OBJECT

 private:
  QByteArray closed_address_;

 private slots:
  void initTestCase() {
    UseWindowStyle();
    closed_address_ = "http://127.0.0.1:" + QByteArray::number(ClosedPort());
    qputenv("GRIDPORT_UPDATE_URL", closed_address_);
  }

  void init() { qputenv("GRIDPORT_UPDATE_URL", closed_address_); }

  // --- The HTTP client ---------------------------------------------------------

  void HttpClientAnswers_data() {
    QTest::addColumn<QByteArray>("body");  // a 200 answer with this body
    QTest::addColumn<QByteArray>("raw");   // or this answer as it is
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("expected");
    const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    QTest::newRow("200 with a body") << QByteArray("1.3.3") << QByteArray() << false
                                     << "body of 5 bytes: 31 2e 33 2e 33";
    // Notepad's byte-order mark and line break arrive as sent; the check
    // cleans them.
    QTest::newRow("byte-order mark and line break") << QByteArray("\xEF\xBB\xBF" "1.3.3\r\n") << QByteArray() << false
                                                    << "body of 10 bytes: ef bb bf 31 2e 33 2e 33 0d 0a";
    QTest::newRow("empty 200") << QByteArray() << (head) << false << "body of 0 bytes: ";
    QTest::newRow("404") << QByteArray() << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!") << false
                         << "error: The update server answered 404 Not Found";
    QTest::newRow("500") << QByteArray() << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
                         << false << "error: The update server answered 500 Internal Server Error";
    QTest::newRow("connection refused") << QByteArray() << QByteArray() << true << "error: Connection refused";
    QTest::newRow("body of the limit, no length") << QByteArray() << head + QByteArray(kHttpBodyLimit, '7') << false
                                                  << "body of 65536 bytes: " + QString(QByteArray(40, '7').toHex(' '));
    QTest::newRow("body past the limit, no length")
        << QByteArray() << head + QByteArray(kHttpBodyLimit + 1, '7') << false
        << "error: The update server's answer is longer than 65536 bytes";
    // Stopped on the header: read on, the early close would say otherwise.
    QTest::newRow("declared length past the limit")
        << QByteArray() << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n1.3.3") << false
        << "error: The update server's answer is longer than 65536 bytes";
  }
  void HttpClientAnswers() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, raw);
    QFETCH(bool, refused);
    QFETCH(QString, expected);
    TLoopbackHttp server;
    QVERIFY(server.Listen());
    server.answers[kVersionPath] = TLoopbackHttp::TAnswer{200, body, false, raw};
    const QString base = server.Base();
    if (refused) server.Close();
    TQtHttpClient client;
    const std::optional<THttpResult> answer = Fetch(client, base + kVersionPath);
    QCOMPARE(Describe(answer), expected);
    QCOMPARE(client.PendingCount(), 0);
  }

  void HttpClientRefusesOtherAddresses() {
    TQtHttpClient client;
    for (const char* address : {"ftp://127.0.0.1/Version.txt", "file:///etc/hostname", "http://", "not an address"})
      QCOMPARE(Describe(Fetch(client, QString::fromLatin1(address))), QStringLiteral("error: Not an http or https address"));
  }

  // A server that takes the connection and never answers: the client gives
  // up after its time-out (shortened here) with the check's message.
  void HttpClientTimesOut() {
    TLoopbackHttp server;
    QVERIFY(server.Listen());
    server.answers[kVersionPath].silent = true;
    TQtHttpClient client;
    client.SetTimeoutMs(300);
    QElapsedTimer clock;
    clock.start();
    const std::optional<THttpResult> answer = Fetch(client, server.Base() + kVersionPath);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(Describe(answer), QStringLiteral("error: ") + kHttpTimeoutMessage);
    QCOMPARE(server.heads.size(), size_t(1));  // it did connect and ask
    QVERIFY2(elapsed >= 290 && elapsed < 5000, qPrintable(QString::number(elapsed) + " ms"));
  }

  // The request as sent: the path, the three headers, and no proxy even when
  // the application names one (a proxy at a closed port would refuse).
  void HttpClientRequest() {
    TLoopbackHttp server;
    QVERIFY(server.Listen());
    server.answers[kVersionPath] = TLoopbackHttp::Ok("1.3.3");
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), ClosedPort()));
    TQtHttpClient client;
    const std::optional<THttpResult> answer = Fetch(client, server.Base() + kVersionPath);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QCOMPARE(Describe(answer), QStringLiteral("body of 5 bytes: 31 2e 33 2e 33"));
    QCOMPARE(server.heads.size(), size_t(1));
    const QByteArray& head = server.heads[0];
    QCOMPARE(head.left(head.indexOf("\r\n")), "GET " + kVersionPath + " HTTP/1.1");
    QCOMPARE(Header(head, "Content-Type"), QStringLiteral("text/html"));
    QCOMPARE(Header(head, "Accept"), QStringLiteral("text/html, */*"));
    QCOMPARE(Header(head, "User-Agent"), QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
  }

  // A client destroyed with a request pending drops it: its callback never
  // runs (it would reach a check that is gone).
  void HttpClientDestroyedWhileWaiting() {
    TLoopbackHttp server;
    QVERIFY(server.Listen());
    server.answers[kVersionPath].silent = true;
    int calls = 0;
    {
      TQtHttpClient client;
      client.SetTimeoutMs(100);
      client.Get((server.Base() + kVersionPath).toStdString(), [&](THttpResult) { ++calls; });
      QTRY_COMPARE(server.heads.size(), size_t(1));
      QCOMPARE(client.PendingCount(), 1);
    }
    QTest::qWait(300);  // past the time-out
    QCOMPARE(calls, 0);
  }
};

}  // namespace
}  // namespace gridport::gui

QTEST_MAIN(gridport::gui::UpdateTest)
#include "update_test.moc"
