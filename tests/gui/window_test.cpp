// The windows, offscreen: every control of every window against its
// definition, texts that fit their controls, the mode switch, the pickers
// through the form model's request/result seam, and whole runs from the Start
// button on real workbooks with the questions answered from a timer.
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/builtin_engine.h"
#include "app/gui/dialogs.h"
#include "app/gui/gui_host.h"
#include "app/gui/main_window.h"
#include "app/gui/update_window.h"
#include "app/gui/widgets.h"
#include "app/registry.h"
#include "app/startup.h"
#include "app/update_check.h"
#include "app/update_server.h"
#include "modal_watch.h"
#include "tests/memory_registry.h"

namespace gridport::gui {
namespace {

// Built from the GRIDPORT_SHARED_DIR macro at compile time. SKIP_WITHOUT_CORPUS looks for its
// "files" folder at run time. The runs copy workbooks from "files" and compare against
// "expected/<workbook name>/<n>.csv", where n counts sheets from 1.
const QString kCorpus = QStringLiteral(GRIDPORT_SHARED_DIR "/corpus");

// The runs from the window convert real workbooks of the shared corpus; a
// clone without ../shared skips them and says why.
#define SKIP_WITHOUT_CORPUS()                                                           \
  if (!QFileInfo::exists(kCorpus + "/files"))                                           \
  QSKIP(qPrintable("the shared corpus is not at " + kCorpus + "; these runs need its workbooks"))

// Answers modal windows from a timer as they come up, in order, and records
// each one: its object name and, for a message box, its caption and text.
class TModalScript {
 public:
  // One record per modal, in the order it came up. The caption is the window title. Text is filled
  // only for a QMessageBox, so a dialog such as FormConvertMode is recorded with empty text, as
  // BatchRunFromTheWindow expects ("FormConvertMode: ").
  struct TSeen {
    QString name;
    QString caption;
    QString text;
  };
  // Tests index this directly (seen[0], seen[1], seen.back()) to check both which modals came up
  // and in what order.
  std::vector<TSeen> seen;
  // Consumed front first, one answer per modal. A test pushes them in the order it expects the
  // modals. RunSingle then requires the queue to be empty, so an answer that no modal asked for
  // fails the test.
  std::deque<std::function<void(QWidget*)>> answers;

  // Each modal the watch reports is passed to Answer. The script must exist before the action that
  // raises the first modal; ExcelWarning creates it before FormCreate for that reason.
  TModalScript() : watch_([this](QWidget* modal) { Answer(modal); }) {}

 private:
  // Records the modal first, then hands it to the next scripted answer. With the queue empty it
  // closes the modal, so an extra modal shows up in seen and in the comparisons that follow.
  void Answer(QWidget* modal) {
    // Text stays empty here and is only set for message boxes, so dialogs of other kinds compare
    // as "name: ".
    TSeen entry{modal->objectName(), modal->windowTitle(), QString()};
    if (auto* box = qobject_cast<QMessageBox*>(modal)) entry.text = box->text();
    seen.push_back(entry);
    if (answers.empty()) {
      // Unscripted: close it, so that a wrong turn fails the test instead of hanging it.
      modal->close();
      return;
    }
    // The answer is copied out and popped before it runs. If a modal comes up while it runs, that
    // modal takes the following scripted answer, not this one again.
    const std::function<void(QWidget*)> answer = answers.front();
    answers.pop_front();
    answer(modal);
  }
  test::TModalWatch watch_;
};

// Only reached through Press, which has already checked that the modal is a QMessageBox.
void ClickButton(QWidget* modal, QMessageBox::StandardButton which) {
  qobject_cast<QMessageBox*>(modal)->button(which)->click();
}

// The sheet-mode question answered with `item`, by OK or by the close box.
std::function<void(QWidget*)> AnswerSheetMode(int item, bool by_close_box = false) {
  // The closure captures the item and the close-box choice by value, so it can sit in the answer
  // queue until the question appears. It closes anything that is not a TFormConvertMode, and that
  // modal still stays in the script's record.
  return [item, by_close_box](QWidget* modal) {
    auto* dialog = dynamic_cast<TFormConvertMode*>(modal);
    if (dialog == nullptr) {
      modal->close();  // not the question: the test's record of modals shows it
      return;
    }
    // In this dialog item 0 converts only the first sheet and item 1 converts every sheet, as
    // DialogControls lists them. The close-box row of StartConvertsTwoSheets expects the same two
    // files as OK, so closing keeps the ticked item.
    dialog->RadioGroupConvertMode->Item(item)->click();
    if (by_close_box)
      dialog->close();
    else
      dialog->ButtonOK->click();
  };
}

// Presses a standard button of a message box. Any other kind of modal is closed instead, which
// leaves a visible record of the unexpected window in seen.
std::function<void(QWidget*)> Press(QMessageBox::StandardButton which) {
  return [which](QWidget* modal) {
    if (qobject_cast<QMessageBox*>(modal) == nullptr) {
      modal->close();
      return;
    }
    ClickButton(modal, which);
  };
}

// A missing file gives a marker naming the path rather than an empty array. A comparison then
// fails with the path in the message, instead of two missing files comparing equal as empty.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing " + path.toUtf8() + ">");
  return file.readAll();
}

// QFile::copy does not overwrite an existing target. Tests therefore copy into the folder that
// init() has just emptied. On failure the message names both paths.
void Copy(const QString& from, const QString& to) { QVERIFY2(QFile::copy(from, to), qPrintable(from + " -> " + to)); }

// One control: where it is, what it says, its state. -1 leaves a number
// unchecked (an auto-sized label's size); checked is -1 for controls without.
struct TControl {
  // Looked up with findChild, which searches all descendants. Controls inside group boxes are
  // therefore found, and their geometry is relative to their own parent.
  const char* name;
  // Checked with QObject::inherits against the meta-object class name, so a subclass of the named
  // class passes.
  const char* kind;
  // Each number of -1 is left unchecked. Radio items are given -1 because their place inside the
  // group is not part of the table.
  int left, top, width, height;
  // Compared with TextOf. For a combo box this includes the items and the current index.
  const char* text;
  // Compared with the widget's tool tip. Icon-only buttons carry their name here and have empty
  // text.
  const char* hint;
  bool enabled;
  bool visible;
  // -1 skips the check. 0 means clear and 1 means ticked; a non-negative value on a widget that is
  // not a button fails the test.
  int checked;
};

// The first cast that matches wins. QAbstractButton covers push, check and radio buttons. A combo
// yields its items joined by '|' plus " @" and the current index, e.g. "Windows-1251|UTF-8 @0".
// Any other widget yields an empty text, which CheckTextsFit uses to leave it out of the overlap
// test.
QString TextOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items.join(QLatin1Char('|')) + QStringLiteral(" @") + QString::number(combo->currentIndex());
  }
  return QString();
}

// Every comparison puts the control's name on both sides, so a mismatch report says which control
// and which property differ, e.g. "Button_Start left 403".
void CheckControls(QWidget* window, const std::vector<TControl>& table) {
  for (const TControl& row : table) {
    const QString name = QString::fromUtf8(row.name);
    auto* widget = window->findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QVERIFY2(widget->inherits(row.kind), qPrintable(name + " is a " + widget->metaObject()->className()));
    const QRect g = widget->geometry();
    if (row.left >= 0) QCOMPARE(QString("%1 left %2").arg(name).arg(g.left()), QString("%1 left %2").arg(name).arg(row.left));
    if (row.top >= 0) QCOMPARE(QString("%1 top %2").arg(name).arg(g.top()), QString("%1 top %2").arg(name).arg(row.top));
    if (row.width >= 0) QCOMPARE(QString("%1 width %2").arg(name).arg(g.width()), QString("%1 width %2").arg(name).arg(row.width));
    if (row.height >= 0) QCOMPARE(QString("%1 height %2").arg(name).arg(g.height()), QString("%1 height %2").arg(name).arg(row.height));
    QCOMPARE(name + ": " + TextOf(widget), name + ": " + QString::fromUtf8(row.text));
    QCOMPARE(name + " hint: " + widget->toolTip(), name + " hint: " + QString::fromUtf8(row.hint));
    // Enabled and visible are read relative to the window being checked. The result therefore does
    // not depend on whether that window is shown; most windows here never are.
    QCOMPARE(name + (widget->isEnabledTo(window) ? " enabled" : " disabled"), name + (row.enabled ? " enabled" : " disabled"));
    QCOMPARE(name + (widget->isVisibleTo(window) ? " visible" : " hidden"), name + (row.visible ? " visible" : " hidden"));
    // A stored 0 or 1 is turned into "clear" or "ticked" text so the failure message is readable.
    if (row.checked >= 0) {
      auto* button = qobject_cast<QAbstractButton*>(widget);
      QVERIFY2(button != nullptr, qPrintable(name));
      QCOMPARE(name + (button->isChecked() ? " ticked" : " clear"), name + (row.checked ? " ticked" : " clear"));
    }
  }
}

// Where a widget's text lies: a label's text within its box, or the whole box.
QRect TextRect(QWidget* widget) {
  // The label's text is laid out in its contents rect with the label's own alignment and wrap
  // flags. The result is moved into the parent's coordinates by the label's position and clipped
  // to the label. Two labels whose boxes overlap still pass when their texts do not.
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // An empty label gives a null rect, which intersects nothing.
    if (label->text().isEmpty()) return QRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect text = label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
    return text.translated(label->pos()).intersected(label->geometry());
  }
  // Any widget other than a label is taken as its whole geometry.
  return widget->geometry();
}

// Every caption, item and label of the window shows whole: its text fits its
// control, the control lies inside its parent, and no two texts overlap.
void CheckTextsFit(QWidget* window) {
  // The search is recursive, so every descendant is visited. The overlap test later limits itself
  // to siblings with the same parent.
  const QList<QWidget*> widgets = window->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    // Hidden controls are skipped. The batch options are hidden in single-file mode, so
    // TextsFitEveryWindow checks the main window a second time after switching to batch.
    if (!widget->isVisibleTo(window)) continue;
    // A smaller non-bold font is only logged, never failed. This keeps visible which controls were
    // shrunk to make their text fit.
    if (widget->font().pointSizeF() < WindowFont().pointSizeF() && !widget->font().bold())
      qInfo("%s: %.1f pt to fit", qPrintable(widget->objectName()), widget->font().pointSizeF());
    const QString name = widget->objectName() + " (" + TextOf(widget) + ")";
    const QFontMetrics metrics = widget->fontMetrics();
    // A wrapping label must fit its text into its height at its current width. A non-wrapping
    // label must have its whole size hint inside its box.
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
      if (label->wordWrap()) {
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name + " wraps past its height"));
      } else {
        const QSize needed = label->sizeHint();
        QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(), qPrintable(name + " is cut"));
      }
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
      // For check and radio buttons only the width is checked. The size hint includes the
      // indicator as well as the text.
      QVERIFY2(widget->sizeHint().width() <= widget->width(), qPrintable(name + " is cut"));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // The text advance plus a fixed 8 px must fit the button. A 75 px button passes for a text
      // up to 67 px wide.
      QVERIFY2(metrics.horizontalAdvance(button->text()) + 8 <= button->width(), qPrintable(name + " is cut"));
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      // Same rule for group titles with 16 px added. A 185 px box passes for a title up to 169 px
      // wide.
      QVERIFY2(metrics.horizontalAdvance(box->title()) + 16 <= box->width(), qPrintable(name + " title is cut"));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // Every item is checked, not just the current one, with 28 px added. For the 145 px encoding
      // combo each item may be up to 117 px wide.
      for (int i = 0; i < combo->count(); ++i)
        QVERIFY2(metrics.horizontalAdvance(combo->itemText(i)) + 28 <= combo->width(), qPrintable(name + " item is cut"));
    } else {
      // Edits, frames, the status bar and other widgets are not checked for fit, containment or
      // overlap as the subject.
      continue;
    }
    QWidget* parent = widget->parentWidget();
    // Children of the status bar are exempt from containment, since the bar places its own panels.
    if (parent != nullptr && !qobject_cast<QStatusBar*>(parent))
      QVERIFY2(parent->rect().contains(widget->geometry()), qPrintable(name + " reaches out of its parent"));
    // The style option is built the way the group box would paint itself: the frame, plus the
    // caption when the box has a title. SC_GroupBoxContents then gives the area inside the frame
    // and clear of the caption.
    if (auto* group = qobject_cast<QGroupBox*>(parent)) {
      // A control inside a group box stays off its frame and caption.
      QStyleOptionGroupBox option;
      option.initFrom(group);
      option.text = group->title();
      option.textAlignment = group->alignment();
      option.lineWidth = 1;
      option.subControls = QStyle::SC_GroupBoxFrame | (group->title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
      const QRect inside = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, group);
      QVERIFY2(inside.contains(widget->geometry()), qPrintable(name + " lies on its group's frame"));
    }
    // Only visible siblings that carry text are compared. Each pair is tested twice, once from
    // each side, which does no harm.
    for (QWidget* other : widgets) {
      if (other == widget || other->parentWidget() != parent || !other->isVisibleTo(window) || TextOf(other).isEmpty())
        continue;
      // Panels of the status bar are left out of the overlap test.
      if (qobject_cast<QStatusBar*>(parent)) continue;
      QVERIFY2(!TextRect(widget).intersects(TextRect(other)),
               qPrintable(name + " overlaps " + other->objectName()));
    }
  }
}

// Each test builds its window through NewWindow, which replaces the registry and the window and
// clears both picker queues. init() empties the temporary folder's files before each test.
class WindowTest : public QObject {
  Q_OBJECT

 private:
  // The settings store of the current window. DialogControls also hands it to the warning dialog,
  // whose check box writes ShowMessage.
  std::unique_ptr<test::TMemoryRegistry> registry_;
  std::unique_ptr<TMainWindow> window_;
  // Each picker call in order, with the name filters it offered. Tests read the newest one with
  // back().
  std::vector<std::pair<TPickerRequest, QStringList>> requests_;
  // Scripted picker results, taken front first. nullopt stands for a cancelled dialog; an empty
  // queue also cancels.
  std::deque<std::optional<std::string>> picks_;
  // Removed together with the test object. init() deletes only its files, so the "in" and "out"
  // folders made by BatchRunFromTheWindow remain until then.
  QTemporaryDir folder_;

  // A main window after its creation handler, with ShowMessage "No" (no
  // warning) and the pickers answered from picks_.
  TMainWindow& NewWindow() {
    // ShowMessage "No" keeps FormCreate from raising the Excel warning. ExcelWarning shows that
    // the warning appears when this setting is absent.
    registry_ = std::make_unique<test::TMemoryRegistry>();
    registry_->strings["ShowMessage"] = "No";
    window_ = std::make_unique<TMainWindow>(*registry_);
    TNoClassRegistry classes;
    window_->FormCreate(classes);
    // Both queues are cleared so nothing left over from an earlier window answers or is counted
    // here.
    requests_.clear();
    picks_.clear();
    // The picker reads picks_ at call time, so a test may fill the queue after NewWindow and
    // before each click.
    window_->SetPicker([this](const TPickerRequest& request, const QStringList& filters) -> std::optional<std::string> {
      requests_.emplace_back(request, filters);
      if (picks_.empty()) return std::nullopt;
      const std::optional<std::string> pick = picks_.front();
      picks_.pop_front();
      return pick;
    });
    return *window_;
  }

  // A file or folder name inside the temporary folder.
  QString Path(const QString& name) const { return folder_.filePath(name); }

  // Picks `source` in single-file mode (and `target` as the CSV file) and
  // presses Start; returns when the run has ended.
  void RunSingle(const QString& source, const QString& target, int encoding, TModalScript& script) {
    // The two picks are used in order: the first by the open picker of Button_PrimaryFile, the
    // second by the save picker of Button_FinalFile. Encoding 0 is Windows-1251 and 1 is UTF-8,
    // the combo's item order.
    TMainWindow& window = *window_;
    picks_ = {PathFromQ(source), PathFromQ(target)};
    window.Button_PrimaryFile->click();
    window.Button_FinalFile->click();
    window.ComboBox_FileEncoding->setCurrentIndex(encoding);
    window.Button_Start->click();
    // Running is already true right after the click, so the run does not finish inside it.
    // QTRY_VERIFY_WITH_TIMEOUT then turns the event loop for up to 120 s, which lets the script
    // answer each modal.
    QVERIFY(window.Running());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 120000);
    QVERIFY2(script.answers.empty(), "a scripted answer was not asked for");
  }

 private slots:
  void initTestCase() {
    // Every test writes its files into this folder, so nothing can run without it.
    QVERIFY(folder_.isValid());
    // The windows made here never reach an update server: a check would ask
    // a port on this machine where nothing listens.
    qputenv("GRIDPORT_UPDATE_URL", "http://127.0.0.1:9");
    // Applied before any window is built, so the geometry and fit checks see the same style and
    // font in every test.
    UseWindowStyle();
    // The actual font is logged so that a fit or geometry failure can be read against the font
    // that was really used.
    const QFontInfo font(WindowFont());
    qInfo("window font: %s %.1f pt, %d px", qPrintable(font.family()), font.pointSizeF(), font.pixelSize());
  }

  void init() {
    // Only files are removed; QDir::Files leaves subfolders in place.
    for (const QString& name : QDir(folder_.path()).entryList(QDir::Files)) QFile::remove(Path(name));
  }

  void MainWindowControls() {
    TMainWindow& window = NewWindow();
    QCOMPARE(window.windowTitle(), QStringLiteral("Gridport"));
    // Single-file height. ModeSwitchAndHeights checks the window returns to it after batch mode.
    QCOMPARE(window.size(), QSize(495, 305 - 28));
    // Batch options are listed as hidden yet enabled in single-file mode. The status bar's top of
    // 277 - 19 = 258 places its 19 px at the bottom of the 277 px window.
    CheckControls(&window, {
        {"RGroup_ConvertMode", "QGroupBox", 0, 0, 185, 89, "Режим работы", "", true, true, -1},
        {"RGroup_ConvertMode_Item0", "QRadioButton", -1, -1, -1, -1, "Конвертация одного файла", "", true, true, 1},
        {"RGroup_ConvertMode_Item1", "QRadioButton", -1, -1, -1, -1, "Пакетная конвертация", "", true, true, 0},
        {"GroupBox_OtersFunctions", "QGroupBox", 200, 0, 177, 89, "Дополнительные функции", "", true, true, -1},
        {"ChBox_DeletePrimaryFile", "QCheckBox", 14, 17, 153, 17, "Удалять исходный файл", "", true, true, 0},
        {"Label_FileEncoding", "QLabel", 13, 43, -1, -1, "Кодировка конечного файла:", "", true, true, -1},
        {"ComboBox_FileEncoding", "QComboBox", 15, 60, 145, 21, "Windows-1251|UTF-8 @0", "", true, true, -1},
        {"Button_CheckUpdate", "QPushButton", 441, 0, 27, 25, "", "Проверка обновлений", true, true, -1},
        {"Button_About", "QPushButton", 468, 0, 27, 25, "", "О программе", true, true, -1},
        {"Button_Exit", "QPushButton", 403, 32, 75, 25, "Выход", "", true, true, -1},
        {"Button_Start", "QPushButton", 403, 72, 75, 25, "Старт", "", false, true, -1},
        {"GrBox_Select", "QGroupBox", 8, 104, 473, 137, "Выбор файла", "", true, true, -1},
        {"Label_Open", "QLabel", 16, 24, -1, -1, "Excel файл:", "", true, true, -1},
        {"Edit_PrimaryFile", "QLineEdit", 16, 40, 401, 21, "", "", true, true, -1},
        {"Button_PrimaryFile", "QPushButton", 424, 40, 33, 25, "...", "", true, true, -1},
        {"Label_Save", "QLabel", 16, 80, -1, -1, "CSV файл:", "", true, true, -1},
        {"Edit_FinalFile", "QLineEdit", 16, 96, 401, 21, "", "", true, true, -1},
        {"Button_FinalFile", "QPushButton", 424, 96, 33, 25, "...", "", false, true, -1},
        {"CheckBoxConvertOptions", "QCheckBox", 16, 256, 385, 17, "Использовать следующие настройки для конвертации файлов:", "", true, false, 1},
        {"GroupBoxConvertOptions", "QGroupBox", 8, 280, 473, 169, "Настройки конвертации", "", true, false, -1},
        {"RadioGroupConvertMode", "QGroupBox", 8, 24, 457, 57, "Режим конвертации", "", true, false, -1},
        {"RadioGroupConvertMode_Item0", "QRadioButton", -1, -1, -1, -1, "Конвертация каждого значимого (не пустого) листа в отдельный файл", "", true, false, 1},
        {"RadioGroupConvertMode_Item1", "QRadioButton", -1, -1, -1, -1, "Конвертация только первого значимого (не пустого) листа", "", true, false, 0},
        {"RadioGroupActionWithFile", "QGroupBox", 8, 96, 457, 57, "При совпадении пути и имени файла", "", true, false, -1},
        {"RadioGroupActionWithFile_Item0", "QRadioButton", -1, -1, -1, -1, "Переименовывать конечный файл", "", true, false, 1},
        {"RadioGroupActionWithFile_Item1", "QRadioButton", -1, -1, -1, -1, "Заменять существующий файл", "", true, false, 0},
        {"StatusBar", "QStatusBar", 0, 277 - 19, 495, 19, "", "", true, true, -1},
        {"StatusBar_Panel0", "QLabel", -1, -1, 400, -1, "", "", true, true, -1},
    });
    // Both paths are read-only, so they change only through the pickers or OpenWorkbook.
    QVERIFY(window.Edit_PrimaryFile->isReadOnly());
    QVERIFY(window.Edit_FinalFile->isReadOnly());
    QVERIFY(!window.ComboBox_FileEncoding->isEditable());
    // The encoding combo is outside the Tab focus chain.
    QVERIFY(!(window.ComboBox_FileEncoding->focusPolicy() & Qt::TabFocus));
    // These two buttons have no text, so the icon is their only face; the name is in the hint.
    QVERIFY(!window.Button_CheckUpdate->icon().isNull());
    QVERIFY(!window.Button_About->icon().isNull());
  }

  void DialogControls() {
    TMainWindow& window = NewWindow();
    // Parented to the main window and never shown; only its layout and texts are checked.
    TFormConvertMode question(&window);
    QCOMPARE(question.windowTitle(), QStringLiteral("Выбор режима конвертации"));
    QCOMPARE(question.size(), QSize(314, 201));
    CheckControls(&question, {
        {"Memo", "QLabel", 0, 0, 314, 73,
         "В файле обнаружено более одного значимого (не пустого)\nлиста.\nКонвертировать каждый значимый (не пустой) лист в \n"
         "отдельный файл или \nконвертировать только первый значимый (не пустой) лист?", "", true, true, -1},
        {"RadioGroupConvertMode", "QGroupBox", 0, 72, 313, 81, "", "", true, true, -1},
        {"RadioGroupConvertMode_Item0", "QRadioButton", -1, -1, -1, -1, "Конвертировать только первый значимый лист", "", true, true, 1},
        {"RadioGroupConvertMode_Item1", "QRadioButton", -1, -1, -1, -1, "Конвертировать каждый лист в отдельный файл", "", true, true, 0},
        {"ButtonOK", "QPushButton", 127, 168, 75, 25, "OK", "", true, true, -1},
    });
    QVERIFY(question.ButtonOK->isDefault());

    // Given the registry because its "Не показывать снова" box writes ShowMessage, as ExcelWarning
    // checks.
    TMessageDialog warning(&window, *registry_);
    QCOMPARE(warning.windowTitle(), QStringLiteral("Внимание!"));
    QCOMPARE(warning.size(), QSize(361, 85));
    CheckControls(&warning, {
        {"Label_Text", "QLabel", 8, 8, 345, 33,
         "На компьютере не обнаружена установленная MS Excel. Программа сможет работать только с файлами Excel "
         "97-2003 (*.xls)", "", true, true, -1},
        {"CheckBox_DontShow", "QCheckBox", 8, 56, 153, 17, "Не показывать снова", "", true, true, 0},
        {"OKBtn", "QPushButton", 279, 52, 75, 25, "OK", "", true, true, -1},
    });
    QVERIFY(warning.OKBtn->isDefault());

    TForm_About about(&window);
    QCOMPARE(about.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(about.size(), QSize(298, 220));
    // Label2 carries the project page as its hint. LinkAddresses checks which addresses a click
    // may hand on.
    CheckControls(&about, {
        {"Panel1", "QFrame", 8, 8, 281, 169, "", "", true, true, -1},
        {"ProductName", "QLabel", -1, -1, -1, -1, "Программа Gridport", "", true, true, -1},
        {"Version", "QLabel", -1, -1, -1, -1, "Версия 1.3.2", "", true, true, -1},
        {"Comments", "QLabel", -1, -1, -1, -1, "Программа для конвертации файлов MS Excel (*.xls, *.xlsx) в  CSV-файлы (*.csv) ", "", true, true, -1},
        {"Label2", "QLabel", -1, -1, -1, -1, "Страница проекта", kProjectPage, true, true, -1},
        {"OKButton", "QPushButton", 111, 188, 75, 25, "OK", "", true, true, -1},
    });
    QCOMPARE(about.Label2->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(about.Label2->font().bold());

    // Built without a parent. Its flags are checked for the missing frame.
    TForm_Welcome splash;
    QCOMPARE(splash.size(), QSize(351, 149));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    CheckControls(&splash, {
        {"ProgramIcon", "QLabel", 8, 8, 73, 73, "", "", true, true, -1},
        {"Label_Title", "QLabel", 80, 8, -1, -1, "Программа Gridport", "", true, true, -1},
        {"Label_Version", "QLabel", 234, 40, -1, -1, "Версия 1.3.2", "", true, true, -1},
        {"Picture", "QLabel", 280, 92, 71, 65, "", "", true, true, -1},
    });
    // The title and version use fixed pixel sizes rather than the window font's point size.
    QCOMPARE(splash.findChild<QLabel*>("Label_Title")->font().pixelSize(), 16);
    QCOMPARE(splash.findChild<QLabel*>("Label_Version")->font().pixelSize(), 15);
  }

  void TextsFitEveryWindow() {
    TMainWindow& window = NewWindow();
    CheckTextsFit(&window);
    // The batch item reveals the options boxes, so they are checked only in this second pass.
    window.RGroup_ConvertMode->Item(1)->click();  // batch: the options show
    CheckTextsFit(&window);
    TFormConvertMode question(&window);
    CheckTextsFit(&question);
    TMessageDialog warning(&window, *registry_);
    CheckTextsFit(&warning);
    TForm_About about(&window);
    CheckTextsFit(&about);
    TForm_Welcome splash;
    CheckTextsFit(&splash);
  }

  // The update window in the layout of each outcome, as a manual check
  // leaves it.
  void UpdateWindowTextsFit() {
    // Answers inside Get, before it returns. Each CheckUpdate therefore ends before the next line
    // runs. An address absent from the map is refused.
    class TAnswers : public THttpClient {
     public:
      std::map<std::string, THttpResult> answers;
      void Get(const std::string& url, THttpDone done) override {
        const auto found = answers.find(url);
        done(found != answers.end() ? found->second : THttpResult::Error("Connection refused"));
      }
    };
    // Lays the update window out with ShowForm and checks it without showing it. It also records
    // the label text of each outcome in order.
    class TFitHost : public TUpdateHost {
     public:
      TCheckUpdateWindow* window = nullptr;
      QStringList shown;
      void Message(const std::string&) override {}
      void ShowUpdateWindow(bool) override {
        window->ShowForm();
        shown << window->CheckUpdateLbl->text();
        CheckTextsFit(window);
      }
    };
    // No connection is made, because TAnswers only looks the address up. The keys below are built
    // with UpdateResourceUrl from the same base, so they match the addresses the check asks for.
    const std::string base = "http://127.0.0.1:9";
    test::TMemoryRegistry registry;
    registry.strings["DaysChekUpdate"] = "15";
    registry.raws["LastChekUpdate"] = DateTimeToRaw(NowAsDateTime());
    TSystemClock clock;
    TAnswers http;
    TFitHost host;
    TCheckUpdateFrm form;
    TCheckUpdateWindow window(form, registry, clock, host, nullptr);
    host.window = &window;
    TUpdateCheck check(registry, clock, http, host, form, base);
    // The map is still empty, so the version request fails and the window takes its failure
    // layout.
    check.CheckUpdate(kCheckManual);  // nothing answers
    // The same version as the About window shows (1.3.2), so this check finds nothing newer.
    http.answers[UpdateResourceUrl(base, kVersionResource)] = THttpResult::Body("1.3.2");
    check.CheckUpdate(kCheckManual);
    // A long version number gives the widest "new version" text. It also needs the download
    // address for that outcome.
    http.answers[UpdateResourceUrl(base, kVersionResource)] = THttpResult::Body("12.34.567");
    http.answers[UpdateResourceUrl(base, kDownloadResource)] = THttpResult::Body("https://gridport.example.org/get");
    check.CheckUpdate(kCheckManual);
    QCOMPARE(host.shown, QStringList({QStringLiteral("Не удалось проверить наличие обновлений"),
                                      QStringLiteral("Вы используете самую последнюю версию программы Gridport 1.3.2"),
                                      QStringLiteral("Доступна новая версия программы Gridport 12.34.567")}));
  }

  void ModeSwitchAndHeights() {
    TMainWindow& window = NewWindow();
    // One pick, used by the source button; the target is proposed from it.
    picks_ = {std::string("/data/book.xls")};
    window.Button_PrimaryFile->click();
    QVERIFY(window.Button_Start->isEnabled());

    // Switching to batch clears the picked source and disables Start and the target button, so a
    // file picked in one mode never carries into the other.
    window.RGroup_ConvertMode->Item(1)->click();
    // Batch height, checked again after switching back below.
    QCOMPARE(window.height(), 515 - 28);
    QCOMPARE(window.Label_Open->text(), QStringLiteral("Каталог для открытия Excel файлов:"));
    QCOMPARE(window.Label_Save->text(), QStringLiteral("Каталог для сохранения CSV файлов"));
    QCOMPARE(window.GrBox_Select->title(), QStringLiteral("Выбора каталога"));
    QVERIFY(window.CheckBoxConvertOptions->isVisibleTo(&window));
    QVERIFY(window.GroupBoxConvertOptions->isVisibleTo(&window));
    QVERIFY(window.Edit_PrimaryFile->text().isEmpty());
    QVERIFY(!window.Button_Start->isEnabled());
    QVERIFY(!window.Button_FinalFile->isEnabled());
    // The options box and the status bar fit the batch height.
    QVERIFY(window.GroupBoxConvertOptions->geometry().bottom() < window.StatusBar->geometry().top());

    // Returning to single-file mode restores the single-file height and texts and hides the
    // options.
    window.RGroup_ConvertMode->Item(0)->click();
    QCOMPARE(window.height(), 305 - 28);
    QCOMPARE(window.Label_Open->text(), QStringLiteral("Excel файл:"));
    QVERIFY(!window.GroupBoxConvertOptions->isVisibleTo(&window));
    QVERIFY(window.GrBox_Select->geometry().bottom() < window.StatusBar->geometry().top());
  }

  void CheckBoxConvertOptionsGreysTheOptions() {
    TMainWindow& window = NewWindow();
    window.RGroup_ConvertMode->Item(1)->click();
    // The box starts ticked, so this click clears it.
    window.CheckBoxConvertOptions->click();
    QVERIFY(!window.GroupBoxConvertOptions->isEnabled());
    QVERIFY(!window.RadioGroupConvertMode->isEnabled());
    QVERIFY(!window.RadioGroupActionWithFile->isEnabled());
    // The form model follows the widget: the box's value reads false after the click.
    QVERIFY(!window.Form().CheckBoxConvertOptions);
    window.CheckBoxConvertOptions->click();
    QVERIFY(window.RadioGroupConvertMode->isEnabled());
    QVERIFY(window.RadioGroupActionWithFile->isEnabled());
  }

  void SingleFilePickers() {
    TMainWindow& window = NewWindow();
    // A cancelled pick leaves the source empty, so Start stays disabled.
    picks_ = {std::nullopt};  // cancelled: nothing changes
    window.Button_PrimaryFile->click();
    QVERIFY(window.Edit_PrimaryFile->text().isEmpty());
    QVERIFY(!window.Button_Start->isEnabled());

    // The target is proposed in the same folder with the extension swapped, e.g. /data/Отчёт.xls
    // gives /data/Отчёт.csv. The Cyrillic name must survive the round trip.
    picks_ = {std::string("/data/Отчёт.xls")};
    window.Button_PrimaryFile->click();
    QCOMPARE(requests_.back().first.kind, TPickerRequest::pkOpenFile);
    // Without Excel the open filter is the 97-2003 one, then any file.
    QCOMPARE(requests_.back().second,
             QStringList({QStringLiteral("Файл Excel 97-2003 (*.xls) (*.xls)"), QStringLiteral("Все файлы (*)")}));
    QCOMPARE(window.Edit_PrimaryFile->text(), QStringLiteral("/data/Отчёт.xls"));
    QCOMPARE(window.Edit_FinalFile->text(), QStringLiteral("/data/Отчёт.csv"));
    QVERIFY(window.Button_Start->isEnabled());
    QVERIFY(window.Button_FinalFile->isEnabled());

    // The save picker starts on the proposed target, and its result replaces the proposal.
    picks_ = {std::string("/out/other.csv")};
    window.Button_FinalFile->click();
    QCOMPARE(requests_.back().first.kind, TPickerRequest::pkSaveFile);
    QCOMPARE(requests_.back().first.initial, std::string("/data/Отчёт.csv"));  // opens on the proposal
    QCOMPARE(requests_.back().second, QStringList({QStringLiteral("Файл CSV (*.csv) (*.csv)")}));
    QCOMPARE(window.Edit_FinalFile->text(), QStringLiteral("/out/other.csv"));
    // Choosing a different target leaves the source in the run options unchanged.
    QCOMPARE(window.Form().RunOptions(false).source, std::string("/data/Отчёт.xls"));
  }

  // `gridport FILE`: the workbook is picked as if chosen in the open dialog.
  void WorkbookFromTheCommandLine() {
    // Takes the same path as a pick, with no picker request. An .xlsx is accepted here even though
    // the open filter without Excel lists only .xls.
    TMainWindow& window = NewWindow();
    window.OpenWorkbook("/data/Book.xlsx");
    QCOMPARE(window.Edit_PrimaryFile->text(), QStringLiteral("/data/Book.xlsx"));
    QCOMPARE(window.Edit_FinalFile->text(), QStringLiteral("/data/Book.csv"));
    QVERIFY(window.Button_Start->isEnabled());
    QVERIFY(window.Button_FinalFile->isEnabled());
    QCOMPARE(window.Form().RunOptions(false).source, std::string("/data/Book.xlsx"));
    QVERIFY(requests_.empty());  // no dialog was run
  }

  void BatchPickers() {
    TMainWindow& window = NewWindow();
    window.RGroup_ConvertMode->Item(1)->click();
    // Four picks for four clicks. The last one, nullopt, is the cancelled target pick.
    picks_ = {std::string("/in"), std::string("/out"), std::string("/in2"), std::nullopt};
    window.Button_PrimaryFile->click();
    QCOMPARE(requests_.back().first.kind, TPickerRequest::pkFolder);
    QCOMPARE(requests_.back().first.title, std::string("Выбор каталога для окрытия Excel файлов"));
    // Picking a source folder also sets the target to that same folder.
    QCOMPARE(window.Edit_PrimaryFile->text(), QStringLiteral("/in"));
    QCOMPARE(window.Edit_FinalFile->text(), QStringLiteral("/in"));
    window.Button_FinalFile->click();
    QCOMPARE(requests_.back().first.title, std::string("Выбор каталога для сохранения CSV файлов"));
    QCOMPARE(requests_.back().first.initial, std::string("/in"));
    QCOMPARE(window.Edit_FinalFile->text(), QStringLiteral("/out"));
    // This pick of /in2 starts at the remembered source /in, and it sets the target to /in2 as
    // well.
    window.Button_PrimaryFile->click();
    QCOMPARE(requests_.back().first.initial, std::string("/in"));  // the remembered source folder
    window.Button_FinalFile->click();  // cancelled
    QCOMPARE(requests_.back().first.initial, std::string("/in2"));  // the last source, not the last target
    QCOMPARE(window.Edit_FinalFile->text(), QStringLiteral("/in2"));
  }

  // Each filter keeps its description and gets a Qt pattern list appended in parentheses. For
  // example "Файл Excel (*.xls, *.xlsx)" gains " (*.xls *.xlsx)", with commas turned into spaces.
  void NameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("any Excel") << QString::fromUtf8(kFilterAnyExcel) << QStringLiteral("Файл Excel (*.xls, *.xlsx) (*.xls *.xlsx)");
    QTest::newRow("97-2003") << QString::fromUtf8(kFilterExcel97) << QStringLiteral("Файл Excel 97-2003 (*.xls) (*.xls)");
    QTest::newRow("csv") << QString::fromUtf8(kFilterCsv) << QStringLiteral("Файл CSV (*.csv) (*.csv)");
  }
  void NameFilters() {
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(QtNameFilter(filter.toStdString()), expected);
  }

  // Only http and https addresses with a host are handed on, whatever the case of the scheme. File
  // paths, other schemes and an empty text are refused.
  void LinkAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("handed_over");
    QTest::newRow("project page") << QString::fromUtf8(kProjectPage) << true;
    QTest::newRow("http") << QStringLiteral("http://example.org/a?b=c") << true;
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://example.org/") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("program") << QStringLiteral("/usr/bin/xterm") << false;
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("mail") << QStringLiteral("mailto:a@example.org") << false;
    QTest::newRow("no host") << QStringLiteral("https://") << false;
    QTest::newRow("empty") << QString() << false;
  }
  void LinkAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, handed_over);
    QCOMPARE(IsWebAddress(address), handed_over);
    // Only refused addresses are passed to Label2Click, so the test never opens anything. Its
    // false result confirms the click handed nothing over.
    if (!handed_over) {
      TForm_About about(nullptr);
      about.Label2->setToolTip(address);
      QVERIFY(!about.Label2Click());
    }
  }

  // The warning of a missing Excel, and its check box writing ShowMessage.
  void ExcelWarning_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("after");
    // An empty stored value means the key is absent. Ticking writes "No"; leaving the box clear
    // writes nothing, so the key stays absent.
    QTest::newRow("first start, ticked") << QString() << true << true << QStringLiteral("No");
    QTest::newRow("first start, not ticked") << QString() << false << true << QStringLiteral("<absent>");
    // Any stored text other than "No" still shows the warning.
    QTest::newRow("other text, ticked") << QStringLiteral("Yes") << true << true << QStringLiteral("No");
    QTest::newRow("No: not shown") << QStringLiteral("No") << false << false << QStringLiteral("No");
  }
  void ExcelWarning() {
    QFETCH(QString, stored);
    QFETCH(bool, tick);
    QFETCH(bool, shown);
    QFETCH(QString, after);
    test::TMemoryRegistry registry;
    if (!stored.isEmpty()) registry.strings["ShowMessage"] = stored.toStdString();
    TMainWindow window(registry);
    // Created after the window but before FormCreate, because FormCreate is what raises the
    // warning.
    TModalScript script;
    script.answers.push_back([tick](QWidget* modal) {
      auto* warning = static_cast<TMessageDialog*>(modal);
      if (tick) warning->CheckBox_DontShow->click();
      warning->OKBtn->click();
    });
    TNoClassRegistry classes;
    window.FormCreate(classes);
    QCOMPARE(script.seen.size(), size_t(shown ? 1 : 0));
    if (shown) QCOMPARE(script.seen[0].name, QStringLiteral("MessageDialog"));
    const std::optional<std::string> value = registry.ReadString("ShowMessage");
    QCOMPARE(value ? QString::fromStdString(*value) : QStringLiteral("<absent>"), after);
    // The warning leaves the window at its single-file height.
    QCOMPARE(window.height(), 305 - 28);
    // With no Excel found, the open filter is the 97-2003 one.
    QCOMPARE(window.Form().OpenDialog_Filter, std::string(kFilterExcel97));
  }

  // Start on a real two-sheet workbook: the sheet-mode question, "Готово!",
  // and the CSV files, in both encodings and both answers.
  void StartConvertsTwoSheets_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("by_close_box");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QStringList>("files");
    // With UTF-8 and every sheet, each sheet gets its own file named with its number. Answering
    // "first only" writes a single out.csv.
    QTest::newRow("every sheet, UTF-8") << 1 << false << 1 << QStringList({"out(л.1).csv", "out(л.2).csv"});
    QTest::newRow("first only, Windows-1251") << 0 << false << 0 << QStringList({"out.csv"});
    QTest::newRow("every sheet, close box") << 1 << true << 1 << QStringList({"out(л.1).csv", "out(л.2).csv"});
  }
  void StartConvertsTwoSheets() {
    SKIP_WITHOUT_CORPUS();
    QFETCH(int, answer);
    QFETCH(bool, by_close_box);
    QFETCH(int, encoding);
    QFETCH(QStringList, files);
    // The expected CSVs for this workbook: 1.csv, 2.csv and so on, one per sheet.
    const QString expected = kCorpus + "/expected/excelize_SharedStrings.xlsx/";
    Copy(kCorpus + "/files/excelize_SharedStrings.xlsx", Path("book.xlsx"));
    TMainWindow& window = NewWindow();
    TModalScript script;
    QString status_at_question;
    int mode_during_run = -1;
    // The window is captured by reference and the row's choices by value. The answer runs while
    // Start's run is waiting for the question.
    script.answers.push_back([&, answer, by_close_box](QWidget* modal) {
      // The status panel already shows why the question was asked.
      status_at_question = window.StatusPanel->text();
      // While the question is up the main window stays open and takes no
      // input: a click sent straight to the batch item (past the question's
      // modality) changes nothing.
      window.close();
      // The events carry both local and global positions. sendEvent delivers them to the radio
      // button directly rather than through the window system's routing.
      QRadioButton* batch = window.RGroup_ConvertMode->Item(1);
      const QPointF centre = QPointF(batch->rect().center());
      QMouseEvent press(QEvent::MouseButtonPress, centre, batch->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, centre, batch->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(batch, &press);
      QApplication::sendEvent(batch, &release);
      // Read from the form model. 0 is single-file mode, so the click must have left it unchanged.
      mode_during_run = window.Form().RGroup_ConvertMode;
      AnswerSheetMode(answer, by_close_box)(modal);
    });
    script.answers.push_back(Press(QMessageBox::Ok));
    window.show();
    RunSingle(Path("book.xlsx"), Path("out.csv"), encoding, script);
    // The close() sent during the question did not close the window.
    QVERIFY(window.isVisible());
    QCOMPARE(mode_during_run, 0);
    // After the run the window takes input again.
    window.RGroup_ConvertMode->Item(1)->click();
    QCOMPARE(window.Form().RGroup_ConvertMode, 1);
    QCOMPARE(status_at_question, QStringLiteral("В документе больше одного используемого листа!"));
    QCOMPARE(script.seen.size(), size_t(2));
    QCOMPARE(script.seen[0].name, QStringLiteral("FormConvertMode"));
    QCOMPARE(script.seen[1].name, QStringLiteral("Message"));
    QCOMPARE(script.seen[1].caption, QStringLiteral("Gridport"));
    QCOMPARE(script.seen[1].text, QStringLiteral("Готово!"));
    // The status panel is cleared once the run ends.
    QCOMPARE(window.StatusPanel->text(), QString());
    // Sorted by name, so out(л.1).csv comes before out(л.2).csv and files[i] pairs with expected
    // sheet i+1.
    QStringList written = QDir(folder_.path()).entryList({"*.csv"}, QDir::Files, QDir::Name);
    QCOMPARE(written, files);
    for (int i = 0; i < files.size(); ++i) {
      QByteArray want = ReadAll(expected + QString::number(i + 1) + ".csv");
      // After removing the three-byte mark, a Windows-1251 output can only equal the UTF-8
      // expectation where the sheet's text has the same bytes in both encodings.
      if (encoding == 0) want.remove(0, 3);  // the expected files are UTF-8 with a byte-order mark
      QCOMPARE(ReadAll(Path(files[i])), want);
    }
  }

  // An existing target in single-file mode: the replace question, Yes and No.
  void ReplaceQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("written");
    // Yes overwrites out.csv in place. No writes out(1).csv and leaves the old out.csv as it was.
    QTest::newRow("Yes replaces") << true << QStringList({"out.csv"}) << QStringLiteral("out.csv");
    QTest::newRow("No renames") << false << QStringList({"out(1).csv", "out.csv"}) << QStringLiteral("out(1).csv");
  }
  void ReplaceQuestion() {
    SKIP_WITHOUT_CORPUS();
    QFETCH(bool, yes);
    QFETCH(QStringList, files);
    QFETCH(QString, written);
    Copy(kCorpus + "/files/calamine_date_1904.xlsx", Path("book.xlsx"));
    {
      // The existing target that triggers the question. Its known content proves it survives a No.
      QFile old(Path("out.csv"));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old\r\n");
    }
    NewWindow();
    TModalScript script;
    // The replace question comes first, then "Готово!".
    script.answers.push_back(Press(yes ? QMessageBox::Yes : QMessageBox::No));
    script.answers.push_back(Press(QMessageBox::Ok));
    RunSingle(Path("book.xlsx"), Path("out.csv"), 1, script);
    QCOMPARE(script.seen.size(), size_t(2));
    QCOMPARE(script.seen[0].name, QStringLiteral("ReplaceQuestion"));
    QCOMPARE(script.seen[0].caption, QStringLiteral("Gridport"));
    // The question quotes the full target path.
    QCOMPARE(script.seen[0].text, "Файл '" + Path("out.csv") + "' уже существует! Заменить его?");
    QCOMPARE(script.seen[1].text, QStringLiteral("Готово!"));
    QCOMPARE(QDir(folder_.path()).entryList({"*.csv"}, QDir::Files, QDir::Name), files);
    QCOMPARE(ReadAll(Path(written)), ReadAll(kCorpus + "/expected/calamine_date_1904.xlsx/1.csv"));
    if (!yes) QCOMPARE(ReadAll(Path("out.csv")), QByteArray("old\r\n"));
  }

  // An encrypted workbook (officecrypto-tool's Agile AES-256, password "pw")
  // asks for its password while the run waits: a wrong one asks again, three
  // times at most; the right one converts as the unencrypted workbook does;
  // Cancel ends the workbook through the run's error report.
  void PasswordQuestion_data() {
    QTest::addColumn<QStringList>("typed");  // one per question; "<cancel>" presses Cancel
    QTest::addColumn<QString>("error");      // empty: the workbook converts
    QTest::newRow("wrong, then right") << QStringList({"PW", "pw"}) << QString();
    // Cancel gives up on the workbook, and the run reports it as missing the password.
    QTest::newRow("cancel") << QStringList({"<cancel>"}) << QStringLiteral("Password is missing.");
    // After the third wrong password no further question comes. The error names the encryption
    // scheme.
    QTest::newRow("wrong three times") << QStringList({"a", "b", "c"})
                                       << QStringLiteral("Invalid password (Agile encryption, AES-256, SHA-512)");
  }
  void PasswordQuestion() {
    QFETCH(QStringList, typed);
    QFETCH(QString, error);
    // Test data rather than the shared corpus, so this test does not skip.
    Copy(QStringLiteral(GRIDPORT_TEST_DATA "/openxml/encrypted/plain.xlsx"), Path("plain.xlsx"));
    Copy(QStringLiteral(GRIDPORT_TEST_DATA "/openxml/encrypted/agile_aes256_sha512.xlsx"), Path("book.xlsx"));
    NewWindow();
    {
      // A reference run in the same window: its CSV is what the encrypted workbook must give with
      // the right password.
      TModalScript plain;
      plain.answers.push_back(Press(QMessageBox::Ok));
      RunSingle(Path("plain.xlsx"), Path("plain.csv"), 1, plain);
    }
    TModalScript script;
    QStringList questions;
    for (const QString& text : typed) {
      // Each answer keeps its own typed text and appends the question's wording to the shared
      // list.
      script.answers.push_back([text, &questions](QWidget* modal) {
        auto* dialog = dynamic_cast<TFormPassword*>(modal);
        if (dialog == nullptr) {
          modal->close();
          return;
        }
        questions << dialog->Label_Text->text();
        // A failed check here returns only from this answer, but the failure is still recorded for
        // the test.
        QCOMPARE(dialog->Edit_Password->echoMode(), QLineEdit::Password);
        if (text == "<cancel>") {
          dialog->ButtonCancel->click();
        } else {
          QTest::keyClicks(dialog->Edit_Password, text);
          dialog->ButtonOK->click();
        }
      });
    }
    script.answers.push_back(Press(QMessageBox::Ok));                   // "Готово!"
    // The error report comes after "Готово!", in the same order FailingWorkbookIsReported checks.
    if (!error.isEmpty()) script.answers.push_back(Press(QMessageBox::Ok));  // the error report
    RunSingle(Path("book.xlsx"), Path("out.csv"), 1, script);
    QCOMPARE(questions.size(), typed.size());
    for (const QString& question : questions)
      QCOMPARE(question, "Файл '" + Path("book.xlsx") + "' защищён паролем. Введите пароль:");
    // Questions, plus "Готово!", plus the error report when there is one. For "wrong three times"
    // that is 3 + 2 = 5 modals.
    QCOMPARE(script.seen.size(), size_t(typed.size() + (error.isEmpty() ? 1 : 2)));
    QCOMPARE(script.seen[0].name, QStringLiteral("FormPassword"));
    QCOMPARE(script.seen[0].caption, QStringLiteral("Gridport"));
    if (error.isEmpty()) {
      QCOMPARE(ReadAll(Path("out.csv")), ReadAll(Path("plain.csv")));
    } else {
      QCOMPARE(script.seen.back().name, QStringLiteral("ErrorReport"));
      QCOMPARE(script.seen.back().text, error);
      // A failed workbook leaves no target file behind.
      QVERIFY(!QFile::exists(Path("out.csv")));
    }
  }

  void FailingWorkbookIsReported() {
    // A file with an .xlsx name that is not a zip package.
    const QString source = QStringLiteral(GRIDPORT_TEST_DATA "/openxml/pkg_not_a_zip.xlsx");
    std::string error;
    try {
      // The expected message comes from opening the file with the built-in engine directly, so it
      // is not written into the test by hand.
      TBuiltInEngine engine;
      engine.OpenWorkbook(PathFromQ(source));
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    // Makes sure the file really fails, so the comparison below does not pass on two empty texts.
    QVERIFY(!error.empty());
    TMainWindow& window = NewWindow();
    TModalScript script;
    script.answers.push_back(Press(QMessageBox::Ok));  // "Готово!": the clean-up runs first
    script.answers.push_back(Press(QMessageBox::Ok));  // then the error report
    RunSingle(source, Path("out.csv"), 0, script);
    QCOMPARE(script.seen.size(), size_t(2));
    QCOMPARE(script.seen[0].text, QStringLiteral("Готово!"));
    QCOMPARE(script.seen[1].name, QStringLiteral("ErrorReport"));
    QCOMPARE(script.seen[1].caption, QStringLiteral("Gridport"));
    QCOMPARE(script.seen[1].text, ToQ(error));
    QVERIFY(!QFile::exists(Path("out.csv")));
    // The window takes input again: a second run may start.
    QVERIFY(window.Button_Start->isEnabled());
  }

  void BatchRunFromTheWindow() {
    SKIP_WITHOUT_CORPUS();
    // Subfolders survive init(), so mkpath succeeds whether or not they already exist.
    QVERIFY(QDir(folder_.path()).mkpath("in"));
    QVERIFY(QDir(folder_.path()).mkpath("out"));
    // The built-in reader's batch takes .xls files only (it leaves .xlsx out).
    Copy(kCorpus + "/files/lotest_field-cell-format.xls", Path("in/two.xls"));
    Copy(kCorpus + "/files/calamine_biff5_write.xls", Path("in/one.xls"));
    Copy(kCorpus + "/files/calamine_date_1904.xlsx", Path("in/skipped.xlsx"));
    TMainWindow& window = NewWindow();
    window.RGroup_ConvertMode->Item(1)->click();
    // Clearing the box means no fixed sheet mode, so the question is asked.
    window.CheckBoxConvertOptions->click();  // not ticked: the question for each workbook of two sheets
    picks_ = {PathFromQ(Path("in")), PathFromQ(Path("out"))};
    window.Button_PrimaryFile->click();
    window.Button_FinalFile->click();
    TModalScript script;
    // Only two.xls has more than one sheet, so exactly one question comes. It gives two(л.1).csv
    // and two(л.2).csv; one.xls gives one.csv, and skipped.xlsx gives nothing.
    script.answers.push_back(AnswerSheetMode(1));
    script.answers.push_back(Press(QMessageBox::Ok));
    window.Button_Start->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 120000);
    QStringList seen;
    for (const auto& modal : script.seen) seen << modal.name + ": " + modal.text;
    QCOMPARE(seen, QStringList({"FormConvertMode: ", "Message: Готово!"}));
    QCOMPARE(script.seen[1].text, QStringLiteral("Готово!"));
    QCOMPARE(QDir(Path("out")).entryList(QDir::Files, QDir::Name),
             QStringList({"one.csv", "two(л.1).csv", "two(л.2).csv"}));
    // Windows-1251, the default: the expected files without their byte-order mark.
    const QString expected = kCorpus + "/expected/";
    // mid(3) drops the expected file's byte-order mark. The default encoding writes none.
    QCOMPARE(ReadAll(Path("out/one.csv")), ReadAll(expected + "calamine_biff5_write.xls/1.csv").mid(3));
    QCOMPARE(ReadAll(Path("out/two(л.2).csv")), ReadAll(expected + "lotest_field-cell-format.xls/2.csv").mid(3));
  }

  // The host hands the run's texts over at the window's pace: only the latest
  // is shown, whichever kind came last.
  void HostShowsTheLatestText() {
    QWidget owner;
    std::vector<std::string> shown;
    // Texts reach the window through the callback, and only when Flush runs on the GUI thread.
    TGuiHost host(&owner, [&](const std::string& text) { shown.push_back(text); });
    const auto file = std::make_shared<const std::string>("/tmp/a.csv");
    // 100000 progress updates come from another thread with no flush in between. Only the newest
    // survives to the first Flush, which shows "/tmp/a.csv Обработка. Лист 2. Ячейка
    // 100000/100000", built from the file, sheet 2, cell and total.
    std::thread worker([&] {
      host.Status("Конвертация файла");
      for (uint64_t cell = 1; cell <= 100000; ++cell) host.CellProgress(TCellProgress{file, 2, cell, 100000});
    });
    worker.join();
    host.Flush();
    host.Flush();  // nothing new: nothing shown
    // Status, progress, then status again: the last status wins over the progress sent before it.
    host.Status("");
    host.CellProgress(TCellProgress{file, 3, 1, 1});
    host.Status("Закрытие исходного файла");
    host.Flush();
    QCOMPARE(shown, (std::vector<std::string>{"/tmp/a.csv Обработка. Лист 2. Ячейка 100000/100000",
                                               "Закрытие исходного файла"}));
  }

  // The program ending while a run waits for the GUI thread: Abandon lets the
  // worker's waiting call return with nothing shown, so it can be joined
  // (the window's destructor does this). Both orders, the worker posting
  // before or after the abandon, must end.
  void AbandonedHostReleasesItsWorker() {
    // Round 0 waits until the worker is about to post before abandoning. Round 1 abandons at once,
    // so the worker may post after the abandon.
    for (int round = 0; round < 2; ++round) {
      auto owner = std::make_unique<QWidget>();
      TGuiHost host(owner.get(), [](const std::string&) {});
      std::promise<void> posting;
      std::thread worker([&] {
        // Signalled just before the first post, so round 0's abandon lands after the worker has
        // started.
        posting.set_value();
        host.Message("Готово!");  // nobody answers: this thread's event loop does not run
        host.ReportError("later");
      });
      if (round == 0) posting.get_future().wait();
      host.Abandon();
      worker.join();
      owner.reset();  // drops the call still queued for the widget, unrun
    }
    // Neither round leaves a modal window up.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // The longest pause of the event loop during a run of a large workbook
  // (GRIDPORT_PAUSE_WORKBOOK names it; skipped without).
  void EventLoopPausesDuringALongRun() {
    const QByteArray workbook = qgetenv("GRIDPORT_PAUSE_WORKBOOK");
    if (workbook.isEmpty()) QSKIP("set GRIDPORT_PAUSE_WORKBOOK to a large workbook to measure");
    TMainWindow& window = NewWindow();
    TModalScript script;
    script.answers.push_back(AnswerSheetMode(1));
    script.answers.push_back(Press(QMessageBox::Ok));
    window.show();
    picks_ = {workbook.toStdString(), PathFromQ(Path("large.csv"))};
    window.Button_PrimaryFile->click();
    window.Button_FinalFile->click();
    window.ComboBox_FileEncoding->setCurrentIndex(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int status_changes = 0;
    QString previous;
    // A 10 ms timer. The gap between two ticks measures how long the event loop went without
    // running, and the longest gap is kept.
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      // The first gap is counted from the clock's start, when last is 0.
      longest = std::max(longest, now - last);
      last = now;
      if (window.StatusPanel->text() != previous) {
        previous = window.StatusPanel->text();
        ++status_changes;
        // Each new status text is logged with its time, giving a view of how often the panel
        // changes.
        qInfo("%6lld ms  %s", now, qPrintable(window.Form().StatusText.empty() ? QStringLiteral("(empty)") : ToQ(window.Form().StatusText)));
      }
    });
    clock.start();
    tick.start();
    window.Button_Start->click();
    // Allows up to ten minutes for the large workbook.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 600000);
    const qint64 total = clock.elapsed();
    QFileInfo written(Path("large.csv"));
    qInfo("large.csv: %lld bytes; modal windows: %d", written.size(), int(script.seen.size()));
    qInfo("run %lld ms, longest event-loop pause %lld ms, %d status texts shown (%.1f a second)", total, longest,
          status_changes, status_changes * 1000.0 / std::max<qint64>(total, 1));
    // The event loop may never pause for 250 ms or more during the run.
    QVERIFY(longest < 250);
  }
};

}  // namespace
}  // namespace gridport::gui

// Creates the application object and runs every private slot as a test. The moc include is needed
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(gridport::gui::WindowTest)
#include "window_test.moc"
