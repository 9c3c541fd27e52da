// A small HTTP server on 127.0.0.1 inside the test process, for the update
// check's tests and screenshots: each path answers as scripted, unknown paths
// with 404, and every request's head is kept. It runs on the event loop of
// the thread that made it, as the client does.
#pragma once

#include <map>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace gridport::gui {

class TLoopbackHttp {
 public:
  struct TAnswer {
    int status = 200;
    QByteArray body;
    bool silent = false;  // accept, read the request, never answer
    QByteArray raw;       // sent as it is instead of a status line, headers and body, then closed
  };
  std::map<QByteArray, TAnswer> answers;  // by request path
  std::vector<QByteArray> heads;          // request line and headers of each request, in order

  TLoopbackHttp() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(&server_);
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { Read(socket); });
      }
    });
  }

  bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
  quint16 Port() const { return server_.serverPort(); }
  QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }
  void Close() { server_.close(); }

  static TAnswer Ok(const QByteArray& body) { return TAnswer{200, body, false, {}}; }

 private:
  void Read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    buffer.clear();
    heads.push_back(head);
    const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray path = request_line.size() >= 2 ? request_line[1] : QByteArray();
    const auto found = answers.find(path);
    const TAnswer answer = found != answers.end() ? found->second : TAnswer{404, "not here", false, {}};
    if (answer.silent) return;
    if (!answer.raw.isEmpty()) {
      socket->write(answer.raw);
    } else {
      const QByteArray reason = answer.status == 200 ? "OK" : answer.status == 404 ? "Not Found" : "Status";
      socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " " + reason + "\r\nContent-Type: text/plain\r\n" +
                    "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                    answer.body);
    }
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace gridport::gui
