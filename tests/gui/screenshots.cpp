// Draws every window of the program into PNG files for a person to look at:
// the main window in both modes, the sheet-mode and replace questions, the
// "Готово!" message, the error report, About, the splash, the Excel warning
// and the update window in its three outcomes. The questions come up through
// the window's own host, as in a run; the update checks ask a server on
// 127.0.0.1 inside this program.
// Usage: gui_screenshots OUTDIR SUFFIX (scripts/screenshots.sh runs it).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/gui/dialogs.h"
#include "app/gui/gui_host.h"
#include "app/gui/main_window.h"
#include "app/gui/widgets.h"
#include "app/startup.h"
#include "app/update_server.h"
#include "loopback_http.h"
#include "tests/memory_registry.h"

namespace {

using namespace gridport;
using namespace gridport::gui;

QString out_dir;
QString suffix;
int failures = 0;

void Save(QWidget* window, const QString& name) {
  QApplication::processEvents();
  const QString path = out_dir + "/" + name + "_" + suffix + ".png";
  if (!window->grab().save(path)) {
    qWarning("cannot write %s", qPrintable(path));
    ++failures;
  } else {
    qInfo("%s", qPrintable(path));
  }
}

void Show(QWidget* window) {
  window->show();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// Grabs the next modal window as it comes up, then closes it.
void GrabNextModal(const QString& name) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, name] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    Save(modal, name);
    modal->close();
  });
  timer->start(20);
}

// Grabs the next modal windows as they come up, one picture each, in order,
// closing each after its picture.
void GrabModals(const QStringList& names) {
  auto* timer = new QTimer;
  auto left = std::make_shared<QStringList>(names);
  QObject::connect(timer, &QTimer::timeout, [timer, left] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->property("grabbed").toBool()) return;
    modal->setProperty("grabbed", true);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    Save(modal, left->takeFirst());
    if (left->isEmpty()) {
      timer->stop();
      timer->deleteLater();
    }
    modal->close();
    modal->setProperty("grabbed", false);  // the update window comes up again
  });
  timer->start(20);
}

// A manual check from the main window's button, waited for.
void CheckUpdate(TMainWindow& window, const QStringList& pictures) {
  GrabModals(pictures);
  window.Button_CheckUpdate->click();
  QElapsedTimer clock;
  clock.start();
  while ((window.UpdateCheck().Busy()) && clock.elapsed() < 15000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  if (window.UpdateCheck().Busy()) {
    qWarning("the update check did not end");
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  UseWindowStyle();
  if (argc != 3) {
    qWarning("usage: gui_screenshots OUTDIR SUFFIX");
    return 2;
  }
  out_dir = QString::fromLocal8Bit(argv[1]);
  {
    const QFontInfo font(WindowFont());
    qInfo("window font: %s %.1f pt, %d px", qPrintable(font.family()), font.pointSizeF(), font.pixelSize());
  }
  suffix = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out_dir);

  // The update server, here; the main window takes its address when made.
  TLoopbackHttp server;
  if (!server.Listen()) {
    qWarning("cannot listen on 127.0.0.1");
    return 1;
  }
  qputenv("GRIDPORT_UPDATE_URL", server.Base().toLatin1());

  test::TMemoryRegistry registry;
  registry.strings["DaysChekUpdate"] = "15";
  registry.raws["LastChekUpdate"] = DateTimeToRaw(NowAsDateTime());
  TMainWindow window(registry);
  TNoClassRegistry classes;
  GrabNextModal("warning");
  window.FormCreate(classes);  // ShowMessage is empty: the warning comes up
  window.SetPicker([](const TPickerRequest& request, const QStringList&) -> std::optional<std::string> {
    if (request.kind == TPickerRequest::pkFolder) return std::string("/home/user/Документы/Отчёты за 2025 год");
    return std::string("/home/user/Документы/Отчёты/Квартальный отчёт.xlsx");
  });
  Show(&window);
  window.Button_PrimaryFile->click();
  TGuiHost host(&window, [&](const std::string& text) { window.StatusPanel->setText(ToQ(text)); });
  host.Status("Подсчет количества используемых листов: 2");
  host.Flush();
  Save(&window, "main_single");

  GrabNextModal("sheet_mode_question");
  host.AskSheetMode();
  GrabNextModal("replace_question");
  host.AskReplace("Файл '/home/user/Документы/Отчёты/Квартальный отчёт.csv' уже существует! Заменить его?");
  GrabNextModal("password_question");
  std::string password;
  host.AskPassword("/home/user/Документы/Отчёты/Квартальный отчёт.xlsx", password);
  GrabNextModal("done_message");
  host.Message("Готово!");
  GrabNextModal("error_report");
  host.ReportError("Error on reading record # 12, 00FC Offs: 00000A3C\rSST: string count beyond the record");

  window.RGroup_ConvertMode->Item(1)->click();
  window.Button_PrimaryFile->click();
  Show(&window);
  Save(&window, "main_batch");

  TForm_About about(&window);
  Show(&about);
  Save(&about, "about");
  about.close();

  TForm_Welcome splash;
  Show(&splash);
  Save(&splash, "splash");
  splash.close();

  // The update window: an update available, up to date, and a server that
  // answers 404 (its message first).
  server.answers[kVersionResource] = TLoopbackHttp::Ok("1.3.3");
  server.answers[kDownloadResource] = TLoopbackHttp::Ok("https://gridport.example.org/download");
  CheckUpdate(window, {"update_available"});
  server.answers[kVersionResource] = TLoopbackHttp::Ok("1.3.2");
  CheckUpdate(window, {"update_up_to_date"});
  server.answers.erase(kVersionResource);
  CheckUpdate(window, {"update_failed_message", "update_failed"});
  return failures == 0 ? 0 : 1;
}
