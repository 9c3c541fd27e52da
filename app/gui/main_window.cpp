/*
 * Binds the Qt main window to the TForm_Main model. BuildControls creates the widgets once; each
 * control's signal either writes a model field directly or calls a handler that lets the model
 * decide, and the handler then calls ShowForm, which copies every model field back onto the
 * widgets and resizes the window. The pickers take their request from the model, run a file dialog
 * or the injected picker_, and hand the result back. Start runs the conversion on a worker thread
 * with a fresh TGuiHost and TRunContext: a timer flushes the host's status, an application-wide
 * event filter blocks input to the window, and RunFinished, queued back to the GUI thread, joins
 * the worker and tears the run down. The window also owns the update check and its timer.
 */
#include "app/gui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "app/conversion_run.h"
#include "app/excel/excel_engine.h"
#include "app/gui/dialogs.h"
#include "app/gui/gui_host.h"
#include "app/gui/qt_http_client.h"
#include "app/gui/update_window.h"
#include "app/gui/widgets.h"
#include "app/update_server.h"
#include "app/version.h"

namespace gridport::gui {

namespace {

QPushButton* NewButton(const QString& name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

QLabel* NewLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

// Read-only, so a path reaches these fields only through the pickers and the model.
QLineEdit* NewReadOnlyEdit(const QString& name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  return edit;
}

QGroupBox* NewGroupBox(const QString& name, const QString& caption, QWidget* parent) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  return box;
}

// Mouse, wheel, key, shortcut and touch events count as input; paint, hover and focus events are
// not listed, so the window still repaints and shows status changes during a run.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

TMainWindow::TMainWindow(TRegistry& registry)
    : QWidget(nullptr), registry_(registry), engine_(MakeEngine(ekBuiltIn, automation_)) {
  setObjectName(QStringLiteral("Form_Main"));
  setWindowTitle(QLatin1String(kApplicationTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  // The widgets must exist before ShowForm, which dereferences every widget pointer.
  BuildControls();
  status_timer_.setInterval(kStatusIntervalMs);
  connect(&status_timer_, &QTimer::timeout, this, [this] {
    // Flush runs only while a run's host exists; between runs the tick does nothing.
    if (host_) host_->Flush();
  });
  ShowForm();

  http_ = std::make_unique<TQtHttpClient>();
  update_host_ = std::make_unique<TUpdateWindowHost>(this);
  update_window_ = std::make_unique<TCheckUpdateWindow>(update_form_, registry_, clock_, *update_host_, this);
  // The host and the update window point at each other, so the window is linked back only after
  // both exist; the update check is built last because it uses that host.
  update_host_->SetWindow(update_window_.get());
  update_check_ = std::make_unique<TUpdateCheck>(registry_, clock_, *http_, *update_host_, update_form_, UpdateBaseUrl());
  // Mirrors the timer model onto the QTimer: disabling stops it at once, while enabling starts it
  // only after StartUpdateTimer has run, so no tick can come earlier.
  update_timer_model_.Changed = [this] {
    update_timer_.setInterval(update_timer_model_.Interval);
    if (!update_timer_model_.Enabled)
      update_timer_.stop();
    else if (update_timer_started_ && !update_timer_.isActive())
      update_timer_.start();
  };
  update_timer_.setObjectName(QStringLiteral("TimerCheckUpdate"));
  connect(&update_timer_, &QTimer::timeout, this, [this] { TimerCheckUpdateTimer(); });
}

TMainWindow::~TMainWindow() {
  // The window closes only after a run has ended; a worker still running here
  // is the program ending under it: its questions get their defaults, and it
  // is waited for.
  if (host_) host_->Abandon();
  if (worker_.joinable()) worker_.join();
  qApp->removeEventFilter(this);
}

void TMainWindow::BuildControls() {
  RGroup_ConvertMode = new TRadioGroup(QStringLiteral("RGroup_ConvertMode"), QStringLiteral("Режим работы"),
                                       {QStringLiteral("Конвертация одного файла"), QStringLiteral("Пакетная конвертация")},
                                       this);
  Place(RGroup_ConvertMode, 0, 0, 185, 89);
  RGroup_ConvertMode->on_click = [this](int item) { RGroup_ConvertModeClick(item); };

  GroupBox_OtersFunctions = NewGroupBox(QStringLiteral("GroupBox_OtersFunctions"), QStringLiteral("Дополнительные функции"), this);
  Place(GroupBox_OtersFunctions, 200, 0, 177, 89);
  ChBox_DeletePrimaryFile = new QCheckBox(QStringLiteral("Удалять исходный файл"), GroupBox_OtersFunctions);
  ChBox_DeletePrimaryFile->setObjectName(QStringLiteral("ChBox_DeletePrimaryFile"));
  Place(ChBox_DeletePrimaryFile, 14, 17, 153, 17);
  // The tick goes straight into the model without ShowForm, since no other control depends on it.
  connect(ChBox_DeletePrimaryFile, &QCheckBox::toggled, this, [this](bool ticked) { form_.ChBox_DeletePrimaryFile = ticked; });
  Label_FileEncoding = NewLabel(QStringLiteral("Label_FileEncoding"), GroupBox_OtersFunctions);
  Label_FileEncoding->setText(QStringLiteral("Кодировка конечного файла:"));
  PlaceAutoSize(Label_FileEncoding, 13, 43);
  ComboBox_FileEncoding = new QComboBox(GroupBox_OtersFunctions);
  ComboBox_FileEncoding->setObjectName(QStringLiteral("ComboBox_FileEncoding"));
  ComboBox_FileEncoding->addItems({QStringLiteral("Windows-1251"), QStringLiteral("UTF-8")});
  ComboBox_FileEncoding->setEditable(false);
  // Click focus keeps the combo box out of the tab order but lets a mouse click focus it.
  ComboBox_FileEncoding->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  Place(ComboBox_FileEncoding, 15, 60, 145, 21);
  connect(ComboBox_FileEncoding, &QComboBox::currentIndexChanged, this,
          [this](int item) { form_.ComboBox_FileEncoding = item; });

  // The two picture buttons sit side by side against the right edge: as laid
  // out, About (473 + 27) would reach 5 pixels past the 495-pixel client area
  // and overlap the update button by one, so both keep their order and size
  // and end flush with the edge.
  Button_CheckUpdate = NewButton(QStringLiteral("Button_CheckUpdate"), QString(), this);
  Button_CheckUpdate->setIcon(UpdatePicture());
  Button_CheckUpdate->setIconSize(QSize(16, 16));
  Button_CheckUpdate->setToolTip(QStringLiteral("Проверка обновлений"));
  // With a client width of 495, the update button spans 441 to 468 and About spans 468 to 495.
  Place(Button_CheckUpdate, kClientWidth - 2 * 27, 0, 27, 25);
  connect(Button_CheckUpdate, &QPushButton::clicked, this, [this] { Button_CheckUpdateClick(); });
  Button_About = NewButton(QStringLiteral("Button_About"), QString(), this);
  Button_About->setIcon(HelpPicture());
  Button_About->setIconSize(QSize(16, 16));
  Button_About->setToolTip(QStringLiteral("О программе"));
  Place(Button_About, kClientWidth - 27, 0, 27, 25);
  connect(Button_About, &QPushButton::clicked, this, [this] { Button_AboutClick(); });
  Button_Exit = NewButton(QStringLiteral("Button_Exit"), QStringLiteral("Выход"), this);
  Place(Button_Exit, 403, 32, 75, 25);
  connect(Button_Exit, &QPushButton::clicked, this, [this] { Button_ExitClick(); });
  Button_Start = NewButton(QStringLiteral("Button_Start"), QStringLiteral("Старт"), this);
  Place(Button_Start, 403, 72, 75, 25);
  connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });

  GrBox_Select = NewGroupBox(QStringLiteral("GrBox_Select"), QString(), this);
  Place(GrBox_Select, 8, 104, 473, 137);
  // The label gets no position here; ShowForm places it after setting its text, because the text
  // changes with the mode.
  Label_Open = NewLabel(QStringLiteral("Label_Open"), GrBox_Select);
  Edit_PrimaryFile = NewReadOnlyEdit(QStringLiteral("Edit_PrimaryFile"), GrBox_Select);
  Place(Edit_PrimaryFile, 16, 40, 401, 21);
  Button_PrimaryFile = NewButton(QStringLiteral("Button_PrimaryFile"), QStringLiteral("..."), GrBox_Select);
  Place(Button_PrimaryFile, 424, 40, 33, 25);
  connect(Button_PrimaryFile, &QPushButton::clicked, this, [this] { Button_PrimaryFileClick(); });
  Label_Save = NewLabel(QStringLiteral("Label_Save"), GrBox_Select);
  Edit_FinalFile = NewReadOnlyEdit(QStringLiteral("Edit_FinalFile"), GrBox_Select);
  Place(Edit_FinalFile, 16, 96, 401, 21);
  Button_FinalFile = NewButton(QStringLiteral("Button_FinalFile"), QStringLiteral("..."), GrBox_Select);
  Place(Button_FinalFile, 424, 96, 33, 25);
  connect(Button_FinalFile, &QPushButton::clicked, this, [this] { Button_FinalFileClick(); });

  CheckBoxConvertOptions = new QCheckBox(QStringLiteral("Использовать следующие настройки для конвертации файлов:"), this);
  CheckBoxConvertOptions->setObjectName(QStringLiteral("CheckBoxConvertOptions"));
  Place(CheckBoxConvertOptions, 16, 256, 385, 17);
  // clicked fires only on a user click, not on the setChecked in ShowForm, so showing the model
  // never re-enters this handler.
  connect(CheckBoxConvertOptions, &QCheckBox::clicked, this, [this] { CheckBoxConvertOptionsClick(); });
  GroupBoxConvertOptions = NewGroupBox(QStringLiteral("GroupBoxConvertOptions"), QStringLiteral("Настройки конвертации"), this);
  Place(GroupBoxConvertOptions, 8, 280, 473, 169);
  RadioGroupConvertMode = new TRadioGroup(
      QStringLiteral("RadioGroupConvertMode"), QStringLiteral("Режим конвертации"),
      {QStringLiteral("Конвертация каждого значимого (не пустого) листа в отдельный файл"),
       QStringLiteral("Конвертация только первого значимого (не пустого) листа")},
      GroupBoxConvertOptions);
  Place(RadioGroupConvertMode, 8, 24, 457, 57);
  // The sheet mode and the collision rule go straight into the model and are read only when a run
  // starts.
  RadioGroupConvertMode->on_click = [this](int item) { form_.RadioGroupConvertMode = item; };
  RadioGroupActionWithFile = new TRadioGroup(
      QStringLiteral("RadioGroupActionWithFile"), QStringLiteral("При совпадении пути и имени файла"),
      {QStringLiteral("Переименовывать конечный файл"), QStringLiteral("Заменять существующий файл")}, GroupBoxConvertOptions);
  Place(RadioGroupActionWithFile, 8, 96, 457, 57);
  RadioGroupActionWithFile->on_click = [this](int item) { form_.RadioGroupActionWithFile = item; };

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusPanel = NewLabel(QStringLiteral("StatusBar_Panel0"), StatusBar);
  // The fixed width is what ShowStatus elides the text to.
  StatusPanel->setFixedWidth(400);
  StatusBar->addWidget(StatusPanel);
}

// Copies every model field onto its widget, whichever field a handler changed, so the model is the
// one source of the window's state.
void TMainWindow::ShowForm() {
  RGroup_ConvertMode->SetItemIndex(form_.RGroup_ConvertMode);
  ChBox_DeletePrimaryFile->setChecked(form_.ChBox_DeletePrimaryFile);
  ComboBox_FileEncoding->setCurrentIndex(form_.ComboBox_FileEncoding);
  GrBox_Select->setTitle(ToQ(form_.GrBox_Select));
  Label_Open->setText(ToQ(form_.Label_Open));
  // The label is re-sized after its text is set, since a mode switch changes the text.
  PlaceAutoSize(Label_Open, 16, 24);
  Label_Save->setText(ToQ(form_.Label_Save));
  PlaceAutoSize(Label_Save, 16, 80);
  Edit_PrimaryFile->setText(PathToQ(form_.Edit_PrimaryFile));
  Edit_FinalFile->setText(PathToQ(form_.Edit_FinalFile));
  Button_Start->setEnabled(form_.Button_Start_Enabled);
  Button_FinalFile->setEnabled(form_.Button_FinalFile_Enabled);
  CheckBoxConvertOptions->setChecked(form_.CheckBoxConvertOptions);
  CheckBoxConvertOptions->setVisible(form_.CheckBoxConvertOptions_Visible);
  GroupBoxConvertOptions->setVisible(form_.GroupBoxConvertOptions_Visible);
  GroupBoxConvertOptions->setEnabled(form_.GroupBoxConvertOptions_Enabled);
  RadioGroupConvertMode->SetItemIndex(form_.RadioGroupConvertMode);
  RadioGroupConvertMode->setEnabled(form_.RadioGroupConvertMode_Enabled);
  RadioGroupActionWithFile->SetItemIndex(form_.RadioGroupActionWithFile);
  RadioGroupActionWithFile->setEnabled(form_.RadioGroupActionWithFile_Enabled);
  // The model's height is the outer height; the frame is the window system's.
  const int client_height = form_.Height - kFrameHeight;
  setFixedSize(kClientWidth, client_height);
  // The status bar fills the bottom 19 pixels of the client area, so it moves whenever the model's
  // height changes.
  StatusBar->setGeometry(0, client_height - 19, kClientWidth, 19);
  // Runs last, after every text has been set.
  FitTexts(this);
}

void TMainWindow::ShowStatus(const std::string& text) {
  form_.StatusText = text;
  const QString full = ToQ(text);
  // A long path does not fit the 400-pixel panel: its start gives way, so
  // the moving part (the sheet and cell numbers) stays in sight.
  StatusPanel->setText(StatusPanel->fontMetrics().elidedText(full, Qt::ElideLeft, StatusPanel->width() - 4));
  // The tooltip keeps the whole text, path included.
  StatusPanel->setToolTip(full);
}

void TMainWindow::FormCreate(TClassRegistry& classes) {
  // Fills the model from the registry and chooses the engine; the engine is replaced before any
  // run can start.
  const TEngineChoice choice = gridport::FormCreate(form_, classes, registry_, false);
  engine_ = MakeEngine(choice.engine, automation_);
  // The warning runs modally before the first ShowForm shows what the model now holds.
  if (choice.show_warning) {
    TMessageDialog warning(this, registry_);
    warning.exec();
  }
  ShowForm();
}

void TMainWindow::OpenWorkbook(const std::string& path) {
  // Ignored in batch mode; in single-file mode it acts as if the path came from the open picker.
  if (form_.RGroup_ConvertMode != 0) return;
  form_.PrimaryChosen(path);
  ShowForm();
}

void TMainWindow::RGroup_ConvertModeClick(int item) {
  form_.SelectConvertMode(item);
  ShowForm();
}

std::optional<std::string> TMainWindow::RunPicker(const TPickerRequest& request, const QStringList& filters) {
  // When picker_ is set it answers in place of any dialog, with the same request and filters.
  if (picker_) return picker_(request, filters);
  QString chosen;
  if (request.kind == TPickerRequest::pkFolder) {
    // A folder request with no remembered folder opens in the home folder.
    const QString start = request.initial.empty() ? QDir::homePath() : PathToQ(request.initial);
    chosen = QFileDialog::getExistingDirectory(this, ToQ(request.title), start, QFileDialog::ShowDirsOnly);
  } else {
    QFileDialog dialog(this);
    const bool open = request.kind == TPickerRequest::pkOpenFile;
    dialog.setObjectName(open ? QStringLiteral("OpenDialog") : QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    // A save name typed without an extension gets .csv, so "out" becomes "out.csv".
    if (!open) dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (!request.initial.empty()) dialog.selectFile(PathToQ(request.initial));
    // A file counts only when the dialog was accepted and something was selected.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  }
  // An empty result, whether from a cancelled folder picker or file dialog, becomes nullopt, which
  // the model takes as cancel.
  if (chosen.isEmpty()) return std::nullopt;
  return PathFromQ(chosen);
}

void TMainWindow::Button_PrimaryFileClick() {
  const TPickerRequest request = form_.Button_PrimaryFileClick();
  QStringList filters;
  // Besides the workbook filter, any file: the reader knows a workbook by its
  // content, whatever its name ends in.
  if (request.kind == TPickerRequest::pkOpenFile)
    filters << QtNameFilter(form_.OpenDialog_Filter) << QStringLiteral("Все файлы (*)");
  form_.PrimaryChosen(RunPicker(request, filters));
  ShowForm();
}

void TMainWindow::Button_FinalFileClick() {
  const TPickerRequest request = form_.Button_FinalFileClick();
  QStringList filters;
  // Only the save picker gets a filter; the folder picker needs none.
  if (request.kind == TPickerRequest::pkSaveFile) filters << QtNameFilter(kFilterCsv);
  form_.FinalChosen(RunPicker(request, filters));
  ShowForm();
}

void TMainWindow::CheckBoxConvertOptionsClick() {
  // The widget has already changed, so its state is what goes into the model.
  form_.SetConvertOptions(CheckBoxConvertOptions->isChecked());
  ShowForm();
}

void TMainWindow::Button_StartClick() {
  // A second press while a run is going, or a press while the model disables Start, is ignored.
  if (running_ || !form_.Button_Start_Enabled) return;
  running_ = true;
  // The filter is installed on the application, since input can go to any child widget of the
  // window.
  qApp->installEventFilter(this);
  host_ = std::make_unique<TGuiHost>(this, [this](const std::string& text) { ShowStatus(text); });
  // The options are taken from the model once, at start; the event filter keeps them from being
  // edited during the run.
  context_ = std::make_unique<TRunContext>(TRunContext{form_.RunOptions(false), *host_, *engine_});
  status_timer_.start();
  worker_ = std::thread([this] {
    try {
      gridport::Button_StartClick(*context_);
    } catch (...) {
      // A failure the run does not report itself (its error report failing).
    }
    // RunFinished is queued to the GUI thread whether the run returned or threw, so teardown never
    // runs on the worker.
    QMetaObject::invokeMethod(this, [this] { RunFinished(); }, Qt::QueuedConnection);
  });
}

void TMainWindow::RunFinished() {
  // The worker has already posted its last call, so the join returns promptly.
  worker_.join();
  status_timer_.stop();
  // The final Flush comes after the timer has stopped, so the run's last text still shows.
  host_->Flush();  // the run's last text
  // The context is reset before the host because it holds a reference to the host.
  context_.reset();
  host_.reset();
  qApp->removeEventFilter(this);
  // running_ is cleared only after teardown, so closing and a new Start stay refused until then.
  running_ = false;
  if (on_run_finished) on_run_finished();
}

// While a run is going, closeEvent refuses this request.
void TMainWindow::Button_ExitClick() { close(); }

void TMainWindow::Button_AboutClick() {
  TForm_About about(this);
  about.exec();
}

void TMainWindow::Button_CheckUpdateClick() { update_check_->CheckUpdate(kCheckManual); }

void TMainWindow::StartUpdateTimer() {
  // The flag is set first so that Changed will start the timer if the model has it enabled.
  update_timer_started_ = true;
  update_timer_model_.Changed();
}

// The window program never runs in automatic mode: `gridport AUTO` converts
// without a window, so the tick always checks.
void TMainWindow::TimerCheckUpdateTimer() { update_timer_model_.TimerCheckUpdateTimer(false, *update_check_); }

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The window stays open during a run, so the destructor normally finds no worker running.
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // During a run the window takes no input; its questions are windows of
  // their own and take theirs.
  if (running_ && IsInput(event->type()) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this)
    return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace gridport::gui
