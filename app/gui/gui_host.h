// The window's host of a conversion run. The run works on a worker thread
// and calls the host there; the host keeps the last status text or cell
// progress under a lock, and the window shows it at its own pace (Flush, from
// a timer on the GUI thread), so a run that reports every cell neither floods
// the event loop nor waits for a repaint. The questions and messages are
// handed to the GUI thread and block the run until they are answered.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QMessageBox>

#include "app/host.h"

class QWidget;

namespace gridport::gui {

class TGuiHost : public THost {
 public:
  // `window` owns the questions and lives on the GUI thread; `show_status`
  // writes panel 0 of the status bar.
  TGuiHost(QWidget* window, std::function<void(const std::string&)> show_status);

  void Status(const std::string& text) override;
  void CellProgress(const TCellProgress& progress) override;
  int AskSheetMode() override;
  bool AskReplace(const std::string& question) override;
  // TFormPassword with the workbook's path.
  bool AsksPasswords() const override { return true; }
  bool AskPassword(const std::string& file, std::string& password) override;
  void Message(const std::string& text) override;
  void ReportError(const std::string& text) override;

  // GUI thread: shows the latest status when it changed since the last call.
  void Flush();
  // GUI thread, when the window goes away under a running conversion (the
  // program ending): a question or message waiting for the GUI thread
  // returns at once with its default, and later ones are not shown, so the
  // worker can finish and be joined.
  void Abandon();

 private:
  // A message box named `name` (the tests find it by that name) with an OK button.
  void ShowMessageBox(QMessageBox::Icon icon, const char* name, const std::string& text);
  // Runs `work` on the GUI thread and waits for it (at once when already
  // there); after Abandon it returns without running it.
  void OnGuiThread(const std::function<void()>& work);

  QWidget* window_;
  std::function<void(const std::string&)> show_status_;
  std::mutex mutex_;
  std::condition_variable gui_done_;  // a call handed to the GUI thread ended
  bool abandoned_ = false;
  bool changed_ = false;         // something arrived since the last Flush
  bool cell_is_latest_ = false;  // the cell progress came after the last status text
  std::string status_;
  TCellProgress cell_;
  std::string shown_;            // GUI thread only: the text formatted by Flush
};

}  // namespace gridport::gui
