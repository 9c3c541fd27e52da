#include "app/gui/window_program.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include "app/gui/dialogs.h"
#include "app/gui/main_window.h"
#include "app/gui/widgets.h"
#include "app/startup.h"
#include "app/version.h"

namespace gridport::gui {

int RunWindowProgram(int& argc, char** argv, TRegistry& registry, const std::optional<std::string>& workbook) {
  QApplication application(argc, argv);
  UseWindowStyle();
  QApplication::setApplicationName(QLatin1String(kApplicationTitle));
  QApplication::setWindowIcon(ProgramIcon());
  // The desktop entry's name: Wayland shells match the window to the entry
  // (and so to its icon and name in the dock) by this id alone.
  QGuiApplication::setDesktopFileName(QLatin1String(kApplicationId));

  auto splash = std::make_unique<TForm_Welcome>();
  if (const std::optional<std::string> failure = KeepRegistryRecord(registry, NowAsDateTime())) {
    QMessageBox box(QMessageBox::NoIcon, QLatin1String(kApplicationTitle), ToQ(*failure), QMessageBox::Ok);
    box.setFont(WindowFont());
    box.exec();
  }
  splash->show();
  splash->raise();
  QApplication::processEvents();
  // The splash stays up while the event loop keeps it painted.
  QEventLoop pause;
  QTimer::singleShot(kSplashMs, &pause, &QEventLoop::quit);
  pause.exec();
  splash->hide();
  splash.reset();

  TMainWindow window(registry);
  TNoClassRegistry classes;
  window.FormCreate(classes);
  if (workbook) window.OpenWorkbook(*workbook);
  CentreOnScreen(&window);
  window.show();
  window.StartUpdateTimer();  // first tick once the event loop runs
  application.exec();
  return 0;
}

}  // namespace gridport::gui
