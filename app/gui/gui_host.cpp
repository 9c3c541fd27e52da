#include "app/gui/gui_host.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include "app/gui/dialogs.h"
#include "app/gui/widgets.h"
#include "app/version.h"

namespace gridport::gui {

TGuiHost::TGuiHost(QWidget* window, std::function<void(const std::string&)> show_status)
    : window_(window), show_status_(std::move(show_status)) {}

void TGuiHost::Status(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = text;
  cell_is_latest_ = false;
  changed_ = true;
}

void TGuiHost::CellProgress(const TCellProgress& progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The file name is shared with the export; it changes once per sheet, so
  // most calls copy only the numbers.
  if (cell_.file != progress.file) cell_.file = progress.file;
  cell_.sheet = progress.sheet;
  cell_.cell = progress.cell;
  cell_.total = progress.total;
  cell_is_latest_ = true;
  changed_ = true;
}

void TGuiHost::Flush() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!changed_) return;
    changed_ = false;
    if (cell_is_latest_)
      shown_ = FormatCellProgress(cell_);
    else
      shown_ = status_;
  }
  show_status_(shown_);
}

void TGuiHost::OnGuiThread(const std::function<void()>& work) {
  if (QThread::currentThread() == window_->thread()) {
    work();
    return;
  }
  // Not a blocking queued call: the window's destructor could then never
  // join a worker waiting in one. `done` outlives this call in the queued
  // functor; `work` is touched only while the worker still waits for it.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (abandoned_) return;
  }
  QMetaObject::invokeMethod(
      window_,
      [this, &work, done] {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (abandoned_) return;
        }
        work();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          *done = true;
        }
        gui_done_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mutex_);
  gui_done_.wait(lock, [&] { return *done || abandoned_; });
}

void TGuiHost::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
  }
  gui_done_.notify_all();
}

int TGuiHost::AskSheetMode() {
  int answer = 0;
  OnGuiThread([&] {
    Flush();  // the status that led to the question is on screen while it is asked
    TFormConvertMode dialog(window_);
    dialog.exec();
    answer = dialog.Answer();
  });
  return answer;
}

bool TGuiHost::AskReplace(const std::string& question) {
  bool replace = true;
  OnGuiThread([&] {
    Flush();
    QMessageBox box(QMessageBox::NoIcon, QLatin1String(kApplicationTitle), ToQ(question),
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setObjectName(QStringLiteral("ReplaceQuestion"));
    box.setFont(WindowFont());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    // Only No keeps the file: any other way out of the box replaces it.
    replace = box.exec() != QMessageBox::No;
  });
  return replace;
}

bool TGuiHost::AskPassword(const std::string& file, std::string& password) {
  bool given = false;
  OnGuiThread([&] {
    Flush();
    TFormPassword dialog(window_, file);
    given = dialog.Ask(password);
  });
  return given;
}

void TGuiHost::Message(const std::string& text) { ShowMessageBox(QMessageBox::NoIcon, "Message", text); }

void TGuiHost::ReportError(const std::string& text) { ShowMessageBox(QMessageBox::Critical, "ErrorReport", text); }

void TGuiHost::ShowMessageBox(QMessageBox::Icon icon, const char* name, const std::string& text) {
  OnGuiThread([&] {
    Flush();
    QMessageBox box(icon, QLatin1String(kApplicationTitle), ToQ(text), QMessageBox::Ok, window_);
    box.setObjectName(QLatin1String(name));
    box.setFont(WindowFont());
    box.exec();
  });
}

}  // namespace gridport::gui
