// The update window TCheckUpdateFrm: the widgets of the window model
// (app/update_check.h), bound to it. The model holds every rule and every
// position; ShowForm puts it on the widgets, the handlers feed the widgets'
// events into it. Created hidden with the main window and reused by every
// check.
#pragma once

#include <functional>
#include <string>

#include <QDialog>
#include <QUrl>

#include "app/clock.h"
#include "app/registry.h"
#include "app/update_check.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gridport::gui {

class TCheckUpdateWindow : public QDialog {
 public:
  // Opens an address with the desktop's default handler; tests replace it.
  using TOpenUrl = std::function<bool(const QUrl&)>;

  // Every reference must outlive the window.
  TCheckUpdateWindow(TCheckUpdateFrm& form, TRegistry& registry, TClock& clock, TUpdateHost& host, QWidget* owner);

  // Shows the model: the window's height, every control's place, text,
  // colour, state and visibility.
  void ShowForm();
  void SetOpenUrl(TOpenUrl open_url) { open_url_ = std::move(open_url); }

  // Controls, named as the window declares them.
  QFrame* Bevel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* CheckUpdateLbl = nullptr;
  QLabel* DownloadURLLbl = nullptr;
  QCheckBox* CheckBoxCheckUpdate = nullptr;
  QLineEdit* MaskEditCheckUpdate = nullptr;
  QLabel* LabelChekUpdate = nullptr;
  QPushButton* OKBtn = nullptr;

  // Event handlers: each hands the event to the model, then shows it.
  void OKBtnClick();
  void CheckBoxCheckUpdateClick();
  void MaskEditCheckUpdateClick();
  void MaskEditCheckUpdateExit();
  void DownloadURLLblClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TCheckUpdateFrm& form_;
  TRegistry& registry_;
  TClock& clock_;
  TUpdateHost& host_;
  TOpenUrl open_url_;
};

// What the check needs of the window system: message boxes captioned with
// the application title over the main window, and the update window shown
// modally (ShowUpdateWindow returns when it has closed).
class TUpdateWindowHost : public TUpdateHost {
 public:
  explicit TUpdateWindowHost(QWidget* main_window) : main_window_(main_window) {}
  // The window to show; it must outlive the host's last use.
  void SetWindow(TCheckUpdateWindow* window) { window_ = window; }
  void Message(const std::string& text) override;
  void ShowUpdateWindow(bool raise_main_window) override;

 private:
  QWidget* main_window_;
  TCheckUpdateWindow* window_ = nullptr;
};

}  // namespace gridport::gui
