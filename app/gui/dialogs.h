// The program's small windows: the sheet-mode question, the warning shown
// when Excel is missing, the About window and the splash. Each is laid out
// at fixed positions in logical pixels, in the window font.
#pragma once

#include <QDialog>
#include <QWidget>

#include <string>

#include "app/registry.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gridport::gui {

class TRadioGroup;

// Where the splash and About windows point to: the project's own page.
inline constexpr const char* kProjectPage = "https://gridport.example.org/";

// Places a child at the given position and size.
void Place(QWidget* widget, int left, int top, int width, int height);
// Places a label at its position with its natural size (an auto-sized label).
void PlaceAutoSize(QLabel* label, int left, int top);

// TFormConvertMode: which sheets of a workbook with two or more significant
// sheets to convert. Whatever item is selected when the dialog closes, by OK
// or by the close box, is the answer.
class TFormConvertMode : public QDialog {
 public:
  explicit TFormConvertMode(QWidget* owner);
  int Answer() const;  // 0 only the first significant sheet, 1 every sheet
  TRadioGroup* RadioGroupConvertMode = nullptr;
  QPushButton* ButtonOK = nullptr;
};

// TFormPassword: the password of an encrypted workbook, asked while a run
// waits. OK gives the typed text (an empty one gives up, as Cancel does);
// Cancel and the close box give up.
class TFormPassword : public QDialog {
 public:
  TFormPassword(QWidget* owner, const std::string& file);
  // Whether OK was pressed, and the password typed (UTF-8).
  bool Ask(std::string& password);
  QLabel* Label_Text = nullptr;
  QLineEdit* Edit_Password = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancel = nullptr;
};

// TMessageDialog: Excel is missing; "Не показывать снова" ticked stores
// ShowMessage "No" on OK.
class TMessageDialog : public QDialog {
 public:
  TMessageDialog(QWidget* owner, TRegistry& registry);
  QCheckBox* CheckBox_DontShow = nullptr;
  QPushButton* OKBtn = nullptr;

 private:
  void OKBtnClick();
  TRegistry& registry_;
};

// TForm_About, opened by the main window's About button.
class TForm_About : public QDialog {
 public:
  explicit TForm_About(QWidget* owner);
  QLabel* Label2 = nullptr;  // the link: its hint holds the page's address
  QPushButton* OKButton = nullptr;
  // Label2Click: the address of the link's hint, handed to the desktop when
  // it is an http or https address. Returns whether it was handed over.
  bool Label2Click();
};

// TForm_Welcome: the splash, borderless, shown during start-up.
class TForm_Welcome : public QWidget {
 public:
  TForm_Welcome();
};

// Centres a window on the screen it will appear on.
void CentreOnScreen(QWidget* window);

}  // namespace gridport::gui
