// The update check's Qt parts, offscreen and on 127.0.0.1 only: the HTTP
// client against a server inside the test, the update window bound to its
// model, and the main window's button and timer end to end. No test reaches
// the built-in address: GRIDPORT_UPDATE_URL points at a closed local port
// unless a test names its own server.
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
#include "modal_watch.h"
#include "tests/memory_registry.h"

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

class TFixedClock : public TClock {
 public:
  double now = 45000.5;
  double Now() override { return now; }
};

class TRecordingHost : public TUpdateHost {
 public:
  std::vector<std::string> messages;
  void Message(const std::string& text) override { messages.push_back(text); }
  void ShowUpdateWindow(bool) override {}
};

// Answers the modal windows as they come up and records each: message boxes
// are confirmed, the update window is read and then handled by `on_update`
// (OK by default); anything else is closed.
class TModals {
 public:
  struct TSeen {
    QString name;
    QString text;        // a message box's text, the update window's CheckUpdateLbl
    QString link;        // the update window's DownloadURLLbl hint when shown, else empty
    QSize size;          // the update window's client size
    bool main_visible = false;
  };
  std::vector<TSeen> seen;
  std::function<void(TCheckUpdateWindow*)> on_update = [](TCheckUpdateWindow* window) { window->OKBtn->click(); };

  explicit TModals(QWidget* main_window = nullptr)
      : main_window_(main_window), watch_([this](QWidget* modal) { Answer(modal); }) {}

 private:
  void Answer(QWidget* modal) {
    TSeen entry{modal->objectName(), {}, {}, modal->size(), main_window_ != nullptr && main_window_->isVisible()};
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      entry.text = box->windowTitle() + ": " + box->text();
      seen.push_back(entry);
      box->button(QMessageBox::Ok)->click();
    } else if (auto* window = dynamic_cast<TCheckUpdateWindow*>(modal)) {
      entry.text = window->CheckUpdateLbl->text();
      if (window->DownloadURLLbl->isVisibleTo(window)) entry.link = window->DownloadURLLbl->toolTip();
      seen.push_back(entry);
      on_update(window);
      // The window is reused: closed, it may come up for the next check.
      if (!window->isVisible()) test::TModalWatch::HandAgainWhenShown(window);
    } else {
      seen.push_back(entry);
      modal->close();
    }
  }
  QWidget* main_window_;
  test::TModalWatch watch_;
};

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

  // The request as sent: the path and the three headers. (Qt asks a
  // loopback address without a proxy whatever the client says, so the
  // client's "no proxy" cannot be seen from here.)
  void HttpClientRequest() {
    TLoopbackHttp server;
    QVERIFY(server.Listen());
    server.answers[kVersionPath] = TLoopbackHttp::Ok("1.3.3");
    TQtHttpClient client;
    const std::optional<THttpResult> answer = Fetch(client, server.Base() + kVersionPath);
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

  // --- The update window -------------------------------------------------------

  void UpdateWindowAsLaidOut() {
    TCheckUpdateFrm form;
    test::TMemoryRegistry registry;
    TFixedClock clock;
    TRecordingHost host;
    TCheckUpdateWindow window(form, registry, clock, host, nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("Проверка обновлений"));
    QCOMPARE(window.size(), QSize(272, 166));
    QCOMPARE(window.minimumSize(), window.maximumSize());  // fixed size
    struct TRow {
      QWidget* widget;
      QRect bounds;  // an empty size: as the text needs
      QString text;
    };
    const TRow rows[] = {
        {window.Bevel1, QRect(5, 8, 260, 97), QString()},
        {window.ProgramIcon, QRect(10, 16, 64, 64), QString()},
        {window.CheckUpdateLbl, QRect(72, 16, 185, 81), QStringLiteral("Не удалось проверить наличие обновлений")},
        {window.DownloadURLLbl, QRect(16, 76, 241, 25), QStringLiteral("Перейти на сайт для загрузки")},
        {window.CheckBoxCheckUpdate, QRect(8, 110, 185, 17), QStringLiteral("Проверять обновления каждые ")},
        {window.MaskEditCheckUpdate, QRect(204, 112, 18, 22), QStringLiteral("15")},
        {window.LabelChekUpdate, QRect(230, 112, 0, 0), QStringLiteral("дней")},
        {window.OKBtn, QRect(100, 136, 75, 25), QStringLiteral("OK")},
    };
    for (const TRow& row : rows) {
      const QString name = row.widget->objectName();
      const QRect at = row.widget->geometry();
      if (row.bounds.width() == 0)
        QCOMPARE(name + ": " + QString::number(at.left()) + "," + QString::number(at.top()),
                 name + ": " + QString::number(row.bounds.left()) + "," + QString::number(row.bounds.top()));
      else
        QCOMPARE(name + ": " + QVariant(at).toString(), name + ": " + QVariant(row.bounds).toString());
      QString text;
      if (auto* label = qobject_cast<QLabel*>(row.widget)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(row.widget)) text = button->text();
      if (auto* edit = qobject_cast<QLineEdit*>(row.widget)) text = edit->text();
      QCOMPARE(name + ": " + text, name + ": " + row.text);
    }
    QCOMPARE(window.CheckUpdateLbl->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
    QVERIFY(window.CheckUpdateLbl->font().bold());
    QVERIFY(window.CheckUpdateLbl->wordWrap());
    QVERIFY(window.CheckUpdateLbl->alignment() & Qt::AlignHCenter);
    QCOMPARE(window.DownloadURLLbl->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFF));
    QVERIFY(window.DownloadURLLbl->font().bold());
    QCOMPARE(window.DownloadURLLbl->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!window.LabelChekUpdate->font().bold());
    QVERIFY(window.CheckBoxCheckUpdate->isChecked());
    QVERIFY(window.MaskEditCheckUpdate->isEnabled());
    QVERIFY(window.OKBtn->isDefault());
    QVERIFY(!window.isVisible());
  }

  // The edit takes two digits or nothing, through the keyboard.
  void UpdateWindowEditTakesTwoDigits() {
    TCheckUpdateFrm form;
    test::TMemoryRegistry registry;
    TFixedClock clock;
    TRecordingHost host;
    TCheckUpdateWindow window(form, registry, clock, host, nullptr);
    QLineEdit* edit = window.MaskEditCheckUpdate;
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("a7-93"));
    QCOMPARE(edit->text(), QStringLiteral("79"));
    QCOMPARE(form.MaskEditCheckUpdate, std::string("79"));
  }

  // The handlers, from the widgets' events to the record: rows of what the
  // user does before OK and what OK writes.
  void UpdateWindowOk_data() {
    QTest::addColumn<bool>("untick");
    QTest::addColumn<QString>("keys");  // typed over the whole text; "" clears it
    QTest::addColumn<QString>("edit_after");
    QTest::addColumn<QString>("check_update");
    QTest::addColumn<QString>("days");
    QTest::newRow("as shown") << false << QStringLiteral("<none>") << QStringLiteral("15") << "Yes" << "15";
    QTest::newRow("one digit") << false << QStringLiteral("3") << QStringLiteral("3") << "Yes" << "3";
    QTest::newRow("cleared: 0 days") << false << QString() << QStringLiteral("0") << "Yes" << "0";
    QTest::newRow("unticked, 7 days") << true << QStringLiteral("7") << QStringLiteral("7") << "No" << "7";
  }
  void UpdateWindowOk() {
    QFETCH(bool, untick);
    QFETCH(QString, keys);
    QFETCH(QString, edit_after);
    QFETCH(QString, check_update);
    QFETCH(QString, days);
    TCheckUpdateFrm form;
    test::TMemoryRegistry registry;
    TFixedClock clock;
    TRecordingHost host;
    TCheckUpdateWindow window(form, registry, clock, host, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit* edit = window.MaskEditCheckUpdate;
    if (keys != QStringLiteral("<none>")) {
      // A click selects the whole text, so typing replaces it.
      QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(2, edit->height() / 2));
      QTRY_COMPARE(edit->selectedText(), QStringLiteral("15"));
      if (keys.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
      else
        QTest::keyClicks(edit, keys);
      QTest::keyClick(edit, Qt::Key_Tab);  // leaving the edit ends the editing
    }
    QCOMPARE(edit->text(), edit_after);
    if (untick) {
      QTest::mouseClick(window.CheckBoxCheckUpdate, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
      QVERIFY(!edit->isEnabled());
    }
    window.OKBtn->click();
    QVERIFY(!window.isVisible());
    QVERIFY(host.messages.empty());
    QCOMPARE(ToQ(registry.strings["CheckUpdate"]), check_update);
    QCOMPARE(ToQ(registry.strings["DaysChekUpdate"]), days);
    QVERIFY(registry.raws.count("LastChekUpdate") == 1);
    QCOMPARE(RawToDateTime(registry.raws["LastChekUpdate"]), clock.now);
  }

  void UpdateWindowCheckBoxGreysTheEdit() {
    TCheckUpdateFrm form;
    test::TMemoryRegistry registry;
    TFixedClock clock;
    TRecordingHost host;
    TCheckUpdateWindow window(form, registry, clock, host, nullptr);
    window.CheckBoxCheckUpdate->click();
    QVERIFY(!window.MaskEditCheckUpdate->isEnabled());
    QVERIFY(!form.MaskEditCheckUpdate_Enabled);
    window.CheckBoxCheckUpdate->click();
    QVERIFY(window.MaskEditCheckUpdate->isEnabled());
  }

  // The link opens a web address only, and closes the window either way.
  void UpdateWindowLink_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << "https://example.org/get?x=1" << "https://example.org/get?x=1";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("program") << "/usr/bin/xterm" << "";
  }
  void UpdateWindowLink() {
    QFETCH(QString, hint);
    QFETCH(QString, opened);
    TCheckUpdateFrm form;
    form.DownloadURLLbl.Hint = hint.toStdString();
    test::TMemoryRegistry registry;
    TFixedClock clock;
    TRecordingHost host;
    TCheckUpdateWindow window(form, registry, clock, host, nullptr);
    QStringList asked;
    window.SetOpenUrl([&](const QUrl& address) {
      asked << address.toString();
      return true;
    });
    window.ShowForm();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.DownloadURLLbl->toolTip(), hint);
    QTest::mouseClick(window.DownloadURLLbl, Qt::LeftButton, Qt::NoModifier, window.DownloadURLLbl->rect().center());
    QCOMPARE(asked, opened.isEmpty() ? QStringList() : QStringList({opened}));
    QVERIFY(!window.isVisible());
    QVERIFY(registry.strings.empty());  // the link writes nothing
  }

  // --- The main window, end to end over a loopback server ------------------------

  void ButtonCheckUpdate_data() {
    QTest::addColumn<QByteArray>("version");  // empty: Version.txt answers 404
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("requests");
    QTest::newRow("update available")
        << QByteArray("1.3.3")
        << QStringList({"CheckUpdateFrm: Доступна новая версия программы Gridport 1.3.3 [<base>/get]"}) << QSize(272, 162)
        << 2;
    QTest::newRow("up to date")
        << QByteArray("1.3.2\r\n")
        << QStringList({"CheckUpdateFrm: Вы используете самую последнюю версию программы Gridport 1.3.2 []"})
        << QSize(272, 162) << 1;
    QTest::newRow("server answers 404")
        << QByteArray()
        << QStringList({"Message: Gridport: Не удалось проверить наличие обновлений. Ошибка: The update server answered 404 Not Found",
                        "CheckUpdateFrm: Не удалось проверить наличие обновлений []"})
        << QSize(272, 152) << 1;
  }
  void ButtonCheckUpdate() {
    QFETCH(QByteArray, version);
    QFETCH(QStringList, seen);
    QFETCH(QSize, size);
    QFETCH(int, requests);
    TLoopbackHttp server;
    QVERIFY(server.Listen());
    if (!version.isEmpty()) server.answers[kVersionPath] = TLoopbackHttp::Ok(version);
    server.answers[kDownloadPath] = TLoopbackHttp::Ok(server.Base().toLatin1() + "/get\n");
    qputenv("GRIDPORT_UPDATE_URL", server.Base().toLatin1());

    test::TMemoryRegistry registry;
    registry.strings["ShowMessage"] = "No";  // CheckUpdate absent: "Yes"
    registry.strings["DaysChekUpdate"] = "15";
    registry.raws["LastChekUpdate"] = DateTimeToRaw(NowAsDateTime() - 3);
    TMainWindow window(registry);
    TNoClassRegistry classes;
    window.FormCreate(classes);
    TModals modals;
    window.Button_CheckUpdate->click();
    // The check waits for the server on the event loop, not inside the click.
    QVERIFY(window.UpdateCheck().Busy());
    QVERIFY(modals.seen.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!window.UpdateCheck().Busy(), 10000);

    QStringList shown;
    for (const TModals::TSeen& modal : modals.seen)
      shown << modal.name + ": " + modal.text + (modal.name == "CheckUpdateFrm" ? " [" + modal.link + "]" : QString());
    QCOMPARE(shown.join('\n'), seen.join('\n').replace("<base>", server.Base()));
    QCOMPARE(modals.seen.back().size, size);
    QCOMPARE(server.heads.size(), size_t(requests));
    QVERIFY(server.heads[0].startsWith("GET " + kVersionPath + " "));
    if (requests == 2) QVERIFY(server.heads[1].startsWith("GET " + kDownloadPath + " "));
    // OK wrote the settings as the window showed them, and now as the time.
    QCOMPARE(registry.strings["CheckUpdate"], std::string("Yes"));
    QCOMPARE(registry.strings["DaysChekUpdate"], std::string("15"));
    const double written = RawToDateTime(registry.raws["LastChekUpdate"]);
    QVERIFY2(std::abs(written - NowAsDateTime()) < 1.0 / 24 / 60, qPrintable(QString::number(written, 'f', 6)));
  }

  // The timer: nothing before the window program starts it; then a first
  // tick at once and every 12 hours after. An automatic check that finds an
  // update raises the main window and shows the update window; one whose
  // days have not passed asks nothing.
  void TimerCheckUpdate_data() {
    QTest::addColumn<double>("days_ago");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("16 of 15 days passed") << 16.0 << 2
                                          << QStringList({"CheckUpdateFrm: Доступна новая версия программы Gridport 1.3.3"});
    QTest::newRow("yesterday") << 1.0 << 0 << QStringList();
  }
  void TimerCheckUpdate() {
    QFETCH(double, days_ago);
    QFETCH(int, requests);
    QFETCH(QStringList, seen);
    TLoopbackHttp server;
    QVERIFY(server.Listen());
    server.answers[kVersionPath] = TLoopbackHttp::Ok("1.3.3");
    server.answers[kDownloadPath] = TLoopbackHttp::Ok(server.Base().toLatin1() + "/get");
    qputenv("GRIDPORT_UPDATE_URL", server.Base().toLatin1());
    test::TMemoryRegistry registry;
    registry.strings["ShowMessage"] = "No";
    registry.strings["DaysChekUpdate"] = "15";
    registry.raws["LastChekUpdate"] = DateTimeToRaw(NowAsDateTime() - days_ago);
    TMainWindow window(registry);
    TNoClassRegistry classes;
    window.FormCreate(classes);
    TModals modals(&window);
    QTest::qWait(100);
    QVERIFY(!window.TimerCheckUpdate().isActive());
    QCOMPARE(server.heads.size(), size_t(0));

    window.StartUpdateTimer();
    QVERIFY(window.TimerCheckUpdate().isActive());
    QCOMPARE(window.TimerCheckUpdate().interval(), 1);
    QTRY_COMPARE(window.TimerCheckUpdate().interval(), 43200000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.UpdateCheck().Busy(), 10000);
    QTest::qWait(100);
    QCOMPARE(server.heads.size(), size_t(requests));
    QStringList shown;
    for (const TModals::TSeen& modal : modals.seen) {
      shown << modal.name + ": " + modal.text;
      QVERIFY(modal.main_visible);  // raised before the update window
    }
    QCOMPARE(shown, seen);
    // After the check the timer runs on, every 12 hours.
    QVERIFY(window.TimerCheckUpdate().isActive());
    QCOMPARE(window.TimerCheckUpdate().interval(), 43200000);
    if (requests > 0) QVERIFY(registry.strings.count("CheckUpdate") == 1);  // OK pressed
  }
};

}  // namespace
}  // namespace gridport::gui

QTEST_MAIN(gridport::gui::UpdateTest)
#include "update_test.moc"
