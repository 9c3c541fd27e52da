/*
 * Builds the program's small windows: the sheet-mode question, the password prompt, the
 * missing-Excel warning, the About window and the splash. Each child is created, named and put at
 * a fixed logical-pixel rectangle through Place or PlaceAutoSize. The dialogs get their shared
 * frame from SetUpDialog, wire their buttons to accept or reject, and call FitTexts before some of
 * them centre themselves, so centring sees the final size. Answers are read once exec returns:
 * Answer reads the radio group, Ask runs exec itself, and the warning stores its check box through
 * MessageDialogOK before it accepts. TLinkLabel sends a left click on the About link to
 * Label2Click.
 */
#include "app/gui/dialogs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "app/gui/widgets.h"
#include "app/startup.h"
#include "app/version.h"

namespace gridport::gui {

// A TRadioGroup is sized through its own setBoundsAndItems rather than plain setGeometry; every
// other widget takes the rectangle as given.
void Place(QWidget* widget, int left, int top, int width, int height) {
  if (auto* group = dynamic_cast<TRadioGroup*>(widget))
    group->setBoundsAndItems(left, top, width, height);
  else
    widget->setGeometry(left, top, width, height);
}

void PlaceAutoSize(QLabel* label, int left, int top) {
  // The size comes from the current text and font, so the font must be set before this call, as
  // the bold labels of the About window are; moving afterwards keeps the top-left corner at the
  // given point.
  label->adjustSize();
  label->move(left, top);
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen the window stays wherever it was put.
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The available area leaves out task bars. For an area of 1920 x 1040 at the origin and a 298 x
  // 220 window, the centre (959, 519) minus (149, 110) puts the top-left corner at (810, 409). The
  // window's size must already be final when this runs.
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

namespace {

QLabel* NewLabel(const QString& name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

QLabel* NewPicture(const QString& name, const QString& picture, int width, int height, QWidget* parent) {
  QLabel* label = NewLabel(name, QString(), parent);
  // The logical size and the parent's device pixel ratio both go to Picture, so the parent must
  // exist before the picture is made.
  label->setPixmap(Picture(picture, width, height, parent->devicePixelRatioF()));
  // When the label is larger than the drawing, the drawing keeps to the top-left corner; the
  // splash relies on this for its 71 x 65 box holding a 66 x 53 drawing.
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// A fixed-size dialog of the given client size with the window font.
void SetUpDialog(QDialog* dialog, const QString& name, const QString& caption, int width, int height) {
  dialog->setObjectName(name);
  dialog->setWindowTitle(caption);
  dialog->setWindowIcon(ProgramIcon());
  dialog->setFont(WindowFont());
  // A fixed size also makes the dialog non-resizable, so the hard-coded positions of its children
  // stay valid.
  dialog->setFixedSize(width, height);
  // Only the context-help button is dropped from the title bar; the close box stays.
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

}  // namespace

TFormConvertMode::TFormConvertMode(QWidget* owner) : QDialog(owner) {
  SetUpDialog(this, QStringLiteral("FormConvertMode"), QStringLiteral("Выбор режима конвертации"), 314, 201);
  // The question is a read-only block of five lines in the window's colour.
  QLabel* text = NewLabel(QStringLiteral("Memo"),
                          QStringLiteral("В файле обнаружено более одного значимого (не пустого)\n"
                                         "листа.\n"
                                         "Конвертировать каждый значимый (не пустой) лист в \n"
                                         "отдельный файл или \n"
                                         "конвертировать только первый значимый (не пустой) лист?"),
                          this);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The text can be selected and copied with the mouse but not edited.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Place(text, 0, 0, 314, 73);
  RadioGroupConvertMode = new TRadioGroup(
      QStringLiteral("RadioGroupConvertMode"), QString(),
      {QStringLiteral("Конвертировать только первый значимый лист"), QStringLiteral("Конвертировать каждый лист в отдельный файл")},
      this);
  // Item 0 here means only the first sheet, the reverse of the main window's
  // RadioGroupConvertMode, where item 0 means every sheet; a dialog closed without a change
  // answers "first only".
  RadioGroupConvertMode->SetItemIndex(0);
  Place(RadioGroupConvertMode, 0, 72, 313, 81);
  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  Place(ButtonOK, 127, 168, 75, 25);
  // The close box rejects instead, but Answer ignores the exec result, so either way out yields
  // the selected item.
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  FitTexts(this);
}

// Any index other than 1 maps to 0, so only an explicit second item gives "every sheet".
int TFormConvertMode::Answer() const { return RadioGroupConvertMode->ItemIndex() == 1 ? 1 : 0; }

TFormPassword::TFormPassword(QWidget* owner, const std::string& file) : QDialog(owner) {
  SetUpDialog(this, QStringLiteral("FormPassword"), QLatin1String(kApplicationTitle), 361, 105);
  Label_Text = NewLabel(QStringLiteral("Label_Text"),
                        QStringLiteral("Файл '%1' защищён паролем. Введите пароль:").arg(ToQ(file)), this);
  Label_Text->setWordWrap(true);
  Label_Text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Place(Label_Text, 8, 8, 345, 33);
  Edit_Password = new QLineEdit(this);
  Edit_Password->setObjectName(QStringLiteral("Edit_Password"));
  // Typed characters are masked; the text itself is unchanged.
  Edit_Password->setEchoMode(QLineEdit::Password);
  Place(Edit_Password, 8, 44, 345, 21);
  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  Place(ButtonOK, 197, 74, 75, 25);
  ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  Place(ButtonCancel, 278, 74, 75, 25);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  FitTexts(this);
  // Focus is set last, after the layout, so typing goes straight into the password field once the
  // dialog shows.
  Edit_Password->setFocus();
}

bool TFormPassword::Ask(std::string& password) {
  // Only an accepted dialog writes `password`; after Cancel or the close box it keeps its old
  // content and false is returned.
  if (exec() != QDialog::Accepted) return false;
  // QString::toStdString yields UTF-8, and an empty field still counts as given here.
  password = Edit_Password->text().toStdString();
  return true;
}

TMessageDialog::TMessageDialog(QWidget* owner, TRegistry& registry) : QDialog(owner), registry_(registry) {
  SetUpDialog(this, QStringLiteral("MessageDialog"), QStringLiteral("Внимание!"), 361, 85);
  QLabel* text = NewLabel(QStringLiteral("Label_Text"), ToQ(kExcelMissingText), this);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text->setWordWrap(true);
  Place(text, 8, 8, 345, 33);
  CheckBox_DontShow = new QCheckBox(QStringLiteral("Не показывать снова"), this);
  CheckBox_DontShow->setObjectName(QStringLiteral("CheckBox_DontShow"));
  Place(CheckBox_DontShow, 8, 56, 153, 17);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  Place(OKBtn, 279, 52, 75, 25);
  // OK stores the check box choice before closing; the close box skips this lambda, so nothing is
  // stored that way.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    OKBtnClick();
    accept();
  });
  FitTexts(this);
  CentreOnScreen(this);
}

// The registry and the tick go to MessageDialogOK, which decides what is written.
void TMessageDialog::OKBtnClick() { MessageDialogOK(registry_, CheckBox_DontShow->isChecked()); }

namespace {

// The link label of the About window: a click opens its hint's address.
class TLinkLabel : public QLabel {
 public:
  TLinkLabel(const QString& text, QWidget* parent, TForm_About* about) : QLabel(text, parent), about_(about) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // As with a button, the click counts only when the left button is released inside the label;
    // the base handler still runs afterwards.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) about_->Label2Click();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  // Not owned: the label is a child of the dialog's panel, so it never outlives the dialog it
  // points to.
  TForm_About* about_;
};

}  // namespace

TForm_About::TForm_About(QWidget* owner) : QDialog(owner) {
  SetUpDialog(this, QStringLiteral("Form_About"), QStringLiteral("О программе"), 298, 220);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Place(panel, 8, 8, 281, 169);

  Place(NewPicture(QStringLiteral("ProgramIcon"), QStringLiteral("gridport.svg"), 48, 48, panel), 8, 8, 48, 48);
  QLabel* title = NewLabel(QStringLiteral("ProductName"), QStringLiteral("Программа Gridport"), panel);
  // One bold copy of the window font is shared by the title, the heading and the link.
  QFont bold = WindowFont();
  bold.setBold(true);
  title->setFont(bold);
  PlaceAutoSize(title, 64, 12);
  QLabel* version = NewLabel(QStringLiteral("Version"), QStringLiteral("Версия ") + QLatin1String(kProgramVersion), panel);
  PlaceAutoSize(version, 64, 32);
  QLabel* comments = NewLabel(
      QStringLiteral("Comments"),
      QStringLiteral("Программа для конвертации файлов MS Excel (*.xls, *.xlsx) в  CSV-файлы (*.csv) "), panel);
  comments->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  comments->setWordWrap(true);
  Place(comments, 8, 62, 265, 40);

  Place(NewPicture(QStringLiteral("Picture"), QStringLiteral("convert.svg"), 64, 52, panel), 8, 108, 64, 52);
  QLabel* heading = NewLabel(QStringLiteral("Label1"), QStringLiteral("Разработка:"), panel);
  heading->setFont(bold);
  PlaceAutoSize(heading, 84, 108);
  PlaceAutoSize(NewLabel(QStringLiteral("Label3"), QStringLiteral("проект Gridport, открытый код"), panel), 84, 126);
  Label2 = new TLinkLabel(QStringLiteral("Страница проекта"), panel, this);
  Label2->setObjectName(QStringLiteral("Label2"));
  // The address lives only in the tooltip, and Label2Click reads it back from there, so changing
  // the tooltip changes where the link leads.
  Label2->setToolTip(QLatin1String(kProjectPage));
  Label2->setCursor(Qt::PointingHandCursor);
  Label2->setFont(bold);
  Label2->setStyleSheet(QStringLiteral("color: #0000ff;"));
  PlaceAutoSize(Label2, 84, 144);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  Place(OKButton, 111, 188, 75, 25);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  FitTexts(this);
  CentreOnScreen(this);
}

bool TForm_About::Label2Click() {
  const QString address = Label2->toolTip();
  // Anything that IsWebAddress rejects, including an empty tooltip, returns false without reaching
  // the desktop.
  if (!IsWebAddress(address)) return false;
  return QDesktopServices::openUrl(QUrl(address));
}

// No parent makes the splash a top-level window of its own; the flags give it no title bar or
// border.
TForm_Welcome::TForm_Welcome() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Form_Welcome"));
  setWindowTitle(QLatin1String(kApplicationTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  setFixedSize(351, 149);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  Place(panel, 0, 0, 351, 149);

  Place(NewPicture(QStringLiteral("ProgramIcon"), QStringLiteral("gridport.svg"), 73, 73, panel), 8, 8, 73, 73);
  QLabel* title = NewLabel(QStringLiteral("Label_Title"), QStringLiteral("Программа Gridport"), panel);
  // The base is the widget's own font, set to the window font just above, so the title differs
  // from it only in weight and pixel size.
  QFont title_font = font();
  title_font.setBold(true);
  title_font.setPixelSize(16);
  title->setFont(title_font);
  PlaceAutoSize(title, 80, 8);
  QLabel* version = NewLabel(QStringLiteral("Label_Version"), QStringLiteral("Версия ") + QLatin1String(kProgramVersion), panel);
  QFont version_font = title_font;
  version_font.setPixelSize(15);
  version->setFont(version_font);
  PlaceAutoSize(version, 234, 40);
  // The picture box reaches past the bottom edge as laid out; the drawing sits
  // at its top so that all of it shows.
  Place(NewPicture(QStringLiteral("Picture"), QStringLiteral("convert.svg"), 66, 53, panel), 280, 92, 71, 65);
  // The address is shown as plain text here; unlike the About link it cannot be clicked.
  PlaceAutoSize(NewLabel(QStringLiteral("Label_Author"), QStringLiteral("Разработка: проект Gridport"), panel), 8, 110);
  PlaceAutoSize(NewLabel(QStringLiteral("Label_Address"), QLatin1String(kProjectPage), panel), 8, 128);
  // The splash calls no FitTexts, so it is centred at its fixed 351 x 149 size.
  CentreOnScreen(this);
}

}  // namespace gridport::gui
