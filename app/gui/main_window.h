// The main window TForm_Main: the widgets of the form model, bound to it.
// Clicks go into the model (app/form_model.h), which holds every rule; the
// window shows the model after each of them. Start runs the conversion on a
// worker thread with a TGuiHost: the window keeps painting, takes no input but
// the run's questions, and refuses to close until the run has ended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QTimer>
#include <QWidget>

#include "app/clock.h"
#include "app/excel/automation.h"
#include "app/form_model.h"
#include "app/registry.h"
#include "app/run_context.h"
#include "app/startup.h"
#include "app/update_check.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace gridport::gui {

class TCheckUpdateWindow;
class TGuiHost;
class TQtHttpClient;
class TRadioGroup;
class TUpdateWindowHost;

// The client width as laid out, and the frame height that the outer heights
// of the layout (305, 515, 540) include: 540 - 512.
inline constexpr int kClientWidth = 495;
inline constexpr int kFrameHeight = kHeightLayout - 512;

// How often the status bar follows a run's progress.
inline constexpr int kStatusIntervalMs = 200;

class TMainWindow : public QWidget {
 public:
  // Runs the dialog a picker request describes, with the name filters to
  // offer; nothing when cancelled. Tests replace it.
  using TPicker = std::function<std::optional<std::string>(const TPickerRequest&, const QStringList& filters)>;

  explicit TMainWindow(TRegistry& registry);
  ~TMainWindow() override;

  // The creation handler: the engine choice, the warning when Excel is
  // missing (unless ShowMessage is "No"), the single-file height.
  void FormCreate(TClassRegistry& classes);
  // A workbook named on the command line, as if chosen in the open dialog.
  void OpenWorkbook(const std::string& path);

  TForm_Main& Form() { return form_; }
  bool Running() const { return running_; }
  void SetPicker(TPicker picker) { picker_ = std::move(picker); }
  // Called on the GUI thread when a run has ended (tests wait for it).
  std::function<void()> on_run_finished;

  // Controls, named as the window declares them.
  TRadioGroup* RGroup_ConvertMode = nullptr;
  QGroupBox* GroupBox_OtersFunctions = nullptr;
  QCheckBox* ChBox_DeletePrimaryFile = nullptr;
  QLabel* Label_FileEncoding = nullptr;
  QComboBox* ComboBox_FileEncoding = nullptr;
  QPushButton* Button_CheckUpdate = nullptr;
  QPushButton* Button_About = nullptr;
  QPushButton* Button_Exit = nullptr;
  QPushButton* Button_Start = nullptr;
  QGroupBox* GrBox_Select = nullptr;
  QLabel* Label_Open = nullptr;
  QLineEdit* Edit_PrimaryFile = nullptr;
  QPushButton* Button_PrimaryFile = nullptr;
  QLabel* Label_Save = nullptr;
  QLineEdit* Edit_FinalFile = nullptr;
  QPushButton* Button_FinalFile = nullptr;
  QCheckBox* CheckBoxConvertOptions = nullptr;
  QGroupBox* GroupBoxConvertOptions = nullptr;
  TRadioGroup* RadioGroupConvertMode = nullptr;
  TRadioGroup* RadioGroupActionWithFile = nullptr;
  QStatusBar* StatusBar = nullptr;
  QLabel* StatusPanel = nullptr;  // panel 0, 400 pixels wide

  // Event handlers.
  void RGroup_ConvertModeClick(int item);
  void Button_PrimaryFileClick();
  void Button_FinalFileClick();
  void CheckBoxConvertOptionsClick();
  void Button_StartClick();
  void Button_ExitClick();
  void Button_AboutClick();
  void Button_CheckUpdateClick();
  void TimerCheckUpdateTimer();

  // The update check. The window program starts the timer as its event loop
  // is about to run; a window made elsewhere (tests) never checks by itself.
  // The check asks the address UpdateBaseUrl() gave when the window was made.
  void StartUpdateTimer();
  TCheckUpdateWindow& CheckUpdateFrm() { return *update_window_; }
  TUpdateCheck& UpdateCheck() { return *update_check_; }
  const QTimer& TimerCheckUpdate() const { return update_timer_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  // Shows the model: texts, states, visibility and the window's height.
  void ShowForm();
  void ShowStatus(const std::string& text);
  std::optional<std::string> RunPicker(const TPickerRequest& request, const QStringList& filters);
  void RunFinished();

  TRegistry& registry_;
  TForm_Main form_;
  TNoAutomation automation_;  // Linux: no automation classes, so FormCreate never chooses Excel
  // The engine FormCreate chose (XLSRW for the built-in reader): kept for the
  // life of the window, cleared after each workbook.
  std::unique_ptr<TEngine> engine_;
  TPicker picker_;

  bool running_ = false;
  std::unique_ptr<TGuiHost> host_;
  std::unique_ptr<TRunContext> context_;
  std::thread worker_;
  QTimer status_timer_;

  // The update check. Each member needs the ones declared before it, so they
  // go in reverse: the timer first, the check before the window it fills and
  // the client whose answers it awaits.
  TSystemClock clock_;
  TCheckUpdateFrm update_form_;
  std::unique_ptr<TQtHttpClient> http_;
  std::unique_ptr<TUpdateWindowHost> update_host_;
  std::unique_ptr<TCheckUpdateWindow> update_window_;
  std::unique_ptr<TUpdateCheck> update_check_;
  TCheckUpdateTimer update_timer_model_;
  bool update_timer_started_ = false;
  QTimer update_timer_;
};

}  // namespace gridport::gui
