/*
 * The update-check dialog and the host that opens it and shows its messages. The dialog's widgets
 * mirror a TCheckUpdateFrm model: each user action copies the widget values into the model, calls
 * the model's matching handler, and then ShowForm redraws every widget from the model. The
 * constructor builds the controls and shows the model once. Clicks on the download label and on
 * the interval edit arrive through eventFilter. TUpdateWindowHost runs the dialog modally,
 * optionally raising the main window first.
 */
#include "app/gui/update_window.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>

#include "app/gui/dialogs.h"
#include "app/gui/main_window.h"
#include "app/gui/widgets.h"
#include "app/version.h"

namespace gridport::gui {

namespace {

QLabel* NewLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

// Unpacks a model box into Place's left, top, width, height order.
void PlaceBounds(QWidget* widget, const TBounds& bounds) {
  Place(widget, bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

// A label of the model: text, colour, weight, alignment, hint, cursor,
// visibility, and its box (or its natural size when auto-sized).
void ShowLabel(QLabel* label, const TUpdateLabel& model) {
  label->setText(ToQ(model.Caption));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(model.FontColor));
  label->setPalette(palette);
  QFont font = label->font();
  font.setBold(model.Bold);
  label->setFont(font);
  label->setAlignment((model.Centered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
  label->setWordWrap(model.WordWrap);
  // With ShowHint off, the empty tooltip also clears any hint an earlier ShowForm set.
  label->setToolTip(model.ShowHint ? ToQ(model.Hint) : QString());
  if (model.HandCursor)
    label->setCursor(Qt::PointingHandCursor);
  else
    label->unsetCursor();
  // An auto-sized label keeps only the model's left and top; its width and height come from its
  // text.
  if (model.AutoSize)
    PlaceAutoSize(label, model.Bounds.Left, model.Bounds.Top);
  else
    PlaceBounds(label, model.Bounds);
  label->setVisible(model.Visible);
}

}  // namespace

TCheckUpdateWindow::TCheckUpdateWindow(TCheckUpdateFrm& form, TRegistry& registry, TClock& clock, TUpdateHost& host,
                                       QWidget* owner)
    : QDialog(owner), form_(form), registry_(registry), clock_(clock), host_(host) {
  setObjectName(QStringLiteral("CheckUpdateFrm"));
  setWindowIcon(gui::ProgramIcon());
  setFont(WindowFont());
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // The download label opens its address through this function rather than calling
  // QDesktopServices directly.
  open_url_ = [](const QUrl& address) { return QDesktopServices::openUrl(address); };

  // The bevel first, so that the picture and the labels lie over it.
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  ProgramIcon = NewLabel(QStringLiteral("ProgramIcon"), this);
  ProgramIcon->setPixmap(Picture(QStringLiteral("gridport.svg"), form_.ProgramIcon.Width, form_.ProgramIcon.Height,
                                 devicePixelRatioF()));
  CheckUpdateLbl = NewLabel(QStringLiteral("CheckUpdateLbl"), this);
  DownloadURLLbl = NewLabel(QStringLiteral("DownloadURLLbl"), this);
  // QLabel has no click signal, so the label's clicks are caught by eventFilter.
  DownloadURLLbl->installEventFilter(this);

  CheckBoxCheckUpdate = new QCheckBox(this);
  CheckBoxCheckUpdate->setObjectName(QStringLiteral("CheckBoxCheckUpdate"));
  // clicked: the user's change only, not ShowForm's.
  connect(CheckBoxCheckUpdate, &QCheckBox::clicked, this, [this] { CheckBoxCheckUpdateClick(); });

  MaskEditCheckUpdate = new QLineEdit(this);
  MaskEditCheckUpdate->setObjectName(QStringLiteral("MaskEditCheckUpdate"));
  MaskEditCheckUpdate->installEventFilter(this);
  // Two digits in 18 pixels: the frame and the usual text margins would
  // leave no room for the second one.
  MaskEditCheckUpdate->setTextMargins(0, 0, 0, 0);
  MaskEditCheckUpdate->setAlignment(Qt::AlignLeft);
  // textEdited fires only for the user's typing, not for ShowForm's setText, so redrawing never
  // writes the model back into itself.
  connect(MaskEditCheckUpdate, &QLineEdit::textEdited, this,
          [this](const QString& text) { form_.MaskEditCheckUpdate = FromQ(text); });
  // editingFinished comes on Return or on losing focus, and runs the exit handler, which may
  // rewrite the text.
  connect(MaskEditCheckUpdate, &QLineEdit::editingFinished, this, [this] { MaskEditCheckUpdateExit(); });

  LabelChekUpdate = NewLabel(QStringLiteral("LabelChekUpdate"), this);

  OKBtn = new QPushButton(this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });

  // Every control must exist by now, because ShowForm touches all of them.
  ShowForm();
  CentreOnScreen(this);
}

void TCheckUpdateWindow::ShowForm() {
  setWindowTitle(ToQ(form_.Caption));
  // The model's height is the outer height; the frame is the window system's.
  setFixedSize(form_.ClientWidth, form_.Height - kFrameHeight);

  PlaceBounds(Bevel1, form_.Bevel1);
  PlaceBounds(ProgramIcon, form_.ProgramIcon);
  ShowLabel(CheckUpdateLbl, form_.CheckUpdateLbl);
  ShowLabel(DownloadURLLbl, form_.DownloadURLLbl);

  CheckBoxCheckUpdate->setText(ToQ(form_.CheckBoxCheckUpdate_Caption));
  CheckBoxCheckUpdate->setChecked(form_.CheckBoxCheckUpdate);
  PlaceBounds(CheckBoxCheckUpdate, form_.CheckBoxCheckUpdate_Bounds);

  // The edit mask's "9" is a digit or nothing, Qt's "0"; Qt's "9" would
  // demand a digit and refuse an edit holding one. Unfilled places read back
  // as nothing, which the exit handler takes as two blanks.
  QString mask;
  // Each '9' becomes '0' and each '0' becomes '9'; other characters pass unchanged, so a mask of
  // "99" becomes "00".
  for (const char c : form_.MaskEditCheckUpdate_EditMask) mask += c == '9' ? QLatin1Char('0') : c == '0' ? QLatin1Char('9') : QLatin1Char(c);
  MaskEditCheckUpdate->setInputMask(mask);
  MaskEditCheckUpdate->setMaxLength(form_.MaskEditCheckUpdate_MaxLength);
  MaskEditCheckUpdate->setText(ToQ(form_.MaskEditCheckUpdate));
  MaskEditCheckUpdate->setEnabled(form_.MaskEditCheckUpdate_Enabled);
  PlaceBounds(MaskEditCheckUpdate, form_.MaskEditCheckUpdate_Bounds);
  // SelectAll is a one-shot request: it is cleared once applied, so later redraws do not reselect
  // text while the user types.
  if (form_.MaskEditCheckUpdate_SelectAll) {
    MaskEditCheckUpdate->selectAll();
    form_.MaskEditCheckUpdate_SelectAll = false;
  }

  ShowLabel(LabelChekUpdate, form_.LabelChekUpdate);

  OKBtn->setText(ToQ(form_.OKBtn_Caption));
  PlaceBounds(OKBtn, form_.OKBtn_Bounds);
  // FitTexts runs last, after every caption has been set.
  FitTexts(this);
}

void TCheckUpdateWindow::OKBtnClick() {
  // Both controls are read again so the model acts on what is shown right now; the model handler
  // runs before accept, so its work is done before the dialog closes.
  form_.MaskEditCheckUpdate = FromQ(MaskEditCheckUpdate->text());
  form_.CheckBoxCheckUpdate = CheckBoxCheckUpdate->isChecked();
  form_.OKBtnClick(registry_, clock_.Now(), host_);
  accept();
}

// The edit is copied too, since the model's handler may enable the edit or change its text.
void TCheckUpdateWindow::CheckBoxCheckUpdateClick() {
  form_.CheckBoxCheckUpdate = CheckBoxCheckUpdate->isChecked();
  form_.MaskEditCheckUpdate = FromQ(MaskEditCheckUpdate->text());
  form_.CheckBoxCheckUpdateClick();
  ShowForm();
}

// Reached only through the queued call from eventFilter, after the edit has placed its cursor.
void TCheckUpdateWindow::MaskEditCheckUpdateClick() {
  form_.MaskEditCheckUpdate = FromQ(MaskEditCheckUpdate->text());
  form_.MaskEditCheckUpdateClick();
  ShowForm();
}

void TCheckUpdateWindow::MaskEditCheckUpdateExit() {
  form_.MaskEditCheckUpdate = FromQ(MaskEditCheckUpdate->text());
  form_.MaskEditCheckUpdateExit();
  ShowForm();
}

void TCheckUpdateWindow::DownloadURLLblClick() {
  // The address is opened only when the model returns one; the dialog closes in either case.
  if (const std::optional<std::string> address = form_.DownloadURLLblClick()) open_url_(QUrl(ToQ(*address)));
  close();
}

bool TCheckUpdateWindow::eventFilter(QObject* watched, QEvent* event) {
  // A click is a left button released over the control it was pressed on.
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // A release outside the control's own rectangle does not count as a click, for example after
    // pressing and then dragging off it.
    if (widget != nullptr && mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
      // The edit's release is not consumed, so the edit still handles it normally.
      if (watched == MaskEditCheckUpdate && MaskEditCheckUpdate->isEnabled()) {
        // After the edit has placed its cursor, so that the selection stays.
        QMetaObject::invokeMethod(this, [this] { MaskEditCheckUpdateClick(); }, Qt::QueuedConnection);
      } else if (watched == DownloadURLLbl) {
        DownloadURLLblClick();
        // The label's release is consumed once it has been handled as a click.
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TUpdateWindowHost::Message(const std::string& text) {
  // A modal box parented to the main window, titled kApplicationTitle; exec returns when it is
  // dismissed.
  QMessageBox box(QMessageBox::NoIcon, QLatin1String(kApplicationTitle), ToQ(text), QMessageBox::Ok, main_window_);
  box.setObjectName(QStringLiteral("Message"));
  box.setFont(WindowFont());
  box.exec();
}

void TUpdateWindowHost::ShowUpdateWindow(bool raise_main_window) {
  // With no dialog set, nothing is shown.
  if (window_ == nullptr) return;
  if (raise_main_window && main_window_ != nullptr) {
    // showNormal restores a minimized window; show alone would leave it minimized.
    if (main_window_->isMinimized())
      main_window_->showNormal();
    else
      main_window_->show();
    main_window_->raise();
    main_window_->activateWindow();
  }
  // The dialog is redrawn from the model before it opens, so it shows the model's current state;
  // exec blocks until the dialog closes.
  window_->ShowForm();
  CentreOnScreen(window_);
  window_->exec();
}

}  // namespace gridport::gui
