// The update check without a toolkit: the update window TCheckUpdateFrm as
// data, its handlers, the check CheckUpdate(kind) of the main window and the
// timer TimerCheckUpdate as a model. The Qt window binds its widgets to
// TCheckUpdateFrm, the Qt timer to TCheckUpdateTimer, and Qt Network
// implements THttpClient.
//
// The check is a small state machine on the GUI thread: CheckUpdate reads the
// settings and decides whether to go on at once, then each GET continues the
// check from its completion callback, so the event loop keeps running while the
// server answers. Nothing here starts a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "app/http_client.h"
#include "app/registry.h"

namespace gridport {

// Texts of the update window and its messages (UTF-8).
inline constexpr const char* kUpdateCaption = "Проверка обновлений";
inline constexpr const char* kUpdateTextFailed = "Не удалось проверить наличие обновлений";
inline constexpr const char* kUpdateTextAvailable = "Доступна новая версия программы ";
inline constexpr const char* kUpdateTextUpToDate = "Вы используете самую последнюю версию программы ";
inline constexpr const char* kUpdateDownloadCaption = "Перейти на сайт для загрузки";
inline constexpr const char* kMsgSettingsReadFailed = "Не удалось получить парметры проверки обновлений. Ошибка: ";
inline constexpr const char* kMsgCheckFailed = "Не удалось проверить наличие обновлений. Ошибка: ";
inline constexpr const char* kMsgDownloadFailed = "Не удалось получить адрес для загрузки обновлений. Ошибка: ";
inline constexpr const char* kMsgSettingsWriteFailed =
    "Не удалось установить параметры автоматической проверки обновления. Ошибка: ";

inline constexpr const char* kCheckManual = "Manual";
inline constexpr const char* kCheckAuto = "Auto";

// Colours as 0xRRGGBB.
inline constexpr uint32_t kColorBlack = 0x000000;
inline constexpr uint32_t kColorNavy = 0x000080;
inline constexpr uint32_t kColorBlue = 0x0000FF;

// The window's outer height as laid out: client area 272 x 166 with the same
// frame allowance as the main window's layout height.
inline constexpr int kUpdateHeightLayout = 194;

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;   // 0 with AutoSize: as wide as the caption
  int Height = 0;  // 0 with AutoSize: as high as the font
};

struct TUpdateLabel {
  TBounds Bounds;
  std::string Caption = {};
  uint32_t FontColor = kColorBlack;
  bool Bold = false;
  bool Centered = false;
  bool WordWrap = false;
  bool AutoSize = false;
  bool HandCursor = false;
  bool ShowHint = false;
  std::string Hint = {};
  bool Visible = true;
};

class TUpdateHost;

// The update window's controls, named as the window declares them, with the
// values they have as laid out. A check changes them as its outcome says and
// they keep the last outcome until the next check.
class TCheckUpdateFrm {
 public:
  std::string Caption = kUpdateCaption;
  int ClientWidth = 272;
  int ClientHeight = 166;
  int Height = kUpdateHeightLayout;  // outer height; a check sets 180 or 190

  TBounds Bevel1{5, 8, 260, 97};
  TBounds ProgramIcon{10, 16, 64, 64};  // the program icon, stretched
  TUpdateLabel CheckUpdateLbl{.Bounds = {72, 16, 185, 81}, .Caption = kUpdateTextFailed, .FontColor = kColorNavy,
                              .Bold = true, .Centered = true, .WordWrap = true};
  TUpdateLabel DownloadURLLbl{.Bounds = {16, 76, 241, 25}, .Caption = kUpdateDownloadCaption, .FontColor = kColorBlue,
                              .Bold = true, .Centered = true, .HandCursor = true, .ShowHint = true};

  TBounds CheckBoxCheckUpdate_Bounds{8, 110, 185, 17};
  std::string CheckBoxCheckUpdate_Caption = "Проверять обновления каждые ";
  bool CheckBoxCheckUpdate = true;  // ticked

  TBounds MaskEditCheckUpdate_Bounds{204, 112, 18, 22};
  std::string MaskEditCheckUpdate_EditMask = "99";  // two digits, blanks where none was typed
  int MaskEditCheckUpdate_MaxLength = 2;
  std::string MaskEditCheckUpdate = "15";  // the edit's text
  bool MaskEditCheckUpdate_Enabled = true;
  bool MaskEditCheckUpdate_SelectAll = false;  // set by a click: select the whole text

  TUpdateLabel LabelChekUpdate{.Bounds = {230, 112, 0, 0}, .Caption = "дней", .AutoSize = true};

  TBounds OKBtn_Bounds{100, 136, 75, 25};
  std::string OKBtn_Caption = "OK";  // the default button; it closes the window

  // OKBtnClick: stores the settings in the record; a failure shows
  // kMsgSettingsWriteFailed + the error's text. The window closes afterwards
  // whatever happened.
  void OKBtnClick(TRegistry& registry, double now, TUpdateHost& host) const;
  void CheckBoxCheckUpdateClick();  // after the box's state changed
  void MaskEditCheckUpdateClick();
  // The edit lost focus (or its editing finished): an edit where nothing was
  // typed becomes "0". A masked edit reports that as two blanks; a toolkit's
  // edit that strips the blanks reports it empty, which counts the same.
  void MaskEditCheckUpdateExit();
  // The address to open with the desktop's default handler, when the label's
  // hint holds an http or https address (the check sets no other); the window
  // closes afterwards.
  std::optional<std::string> DownloadURLLblClick() const;
};

// What the check needs from the window system.
class TUpdateHost {
 public:
  virtual ~TUpdateHost() = default;
  // A plain message box captioned with the application title.
  virtual void Message(const std::string& text) = 0;
  // Shows CheckUpdateFrm modally, after making the main window visible and
  // active when `raise_main_window` is set. It may return when the window has
  // closed or at once (a window that shows itself without blocking); either
  // way the check counts as ended when it returns.
  virtual void ShowUpdateWindow(bool raise_main_window) = 0;
};

enum TUpdateOutcome {
  uoNone,        // no check ran to its end yet, or the last one stopped before asking
  uoFailed,      // settings, server or answer failed
  uoAvailable,   // the server's version is newer
  uoUpToDate,
};

// The dotted version text as one digit string: dots removed, then one or more
// decimal digits and nothing else; nothing when the text is not a version.
std::optional<std::string> VersionDigits(std::string_view text);

// Whether `server` names a newer version than `program`, comparing their
// digit strings as decimal numbers of any length; nothing when either is not a
// version.
std::optional<bool> IsNewerVersion(std::string_view server, std::string_view program);

// An integer as the record and the edit hold it: an optional sign and
// decimal digits, fitting 32 bits; no blanks.
std::optional<int32_t> ParseInteger(std::string_view text);

// A text from the server as the check uses it: a leading UTF-8 byte-order mark
// and surrounding blanks and line breaks removed (editors add them to a
// one-line file).
std::string CleanServerText(std::string_view body);

// CheckUpdate(kind) and its state between the two GETs. One check runs at a
// time. Every reference passed in must outlive the object; destroying it
// while a GET is pending drops that GET's answer.
class TUpdateCheck {
 public:
  TUpdateCheck(TRegistry& registry, TClock& clock, THttpClient& http, TUpdateHost& host, TCheckUpdateFrm& form,
               std::string base_url);
  ~TUpdateCheck();
  TUpdateCheck(const TUpdateCheck&) = delete;
  TUpdateCheck& operator=(const TUpdateCheck&) = delete;

  // Starts a check of `kind` ("Manual" or "Auto"; any other kind stops at
  // once). `finished` is called once when the check has ended: at once when it
  // stops before asking the server, else after the last answer has been shown
  // or dropped. While a check runs, an "Auto" request is refused (`finished`
  // is called at once) and a "Manual" one turns the running check into a
  // manual one: its later failures are told and its window is shown. Returns
  // whether a check is now running.
  bool CheckUpdate(std::string_view kind, std::function<void()> finished = {});

  bool Busy() const { return run_ != nullptr; }
  TUpdateOutcome Outcome() const { return outcome_; }

 private:
  struct TRun;
  void AskVersion();
  void VersionAnswered(THttpResult result);
  void DownloadAnswered(THttpResult result);
  void Fail(const char* prefix, const std::string& error);
  void Finish();

  TRegistry& registry_;
  TClock& clock_;
  THttpClient& http_;
  TUpdateHost& host_;
  TCheckUpdateFrm& form_;
  std::string base_url_;
  std::shared_ptr<TRun> run_;  // the running check; GET callbacks hold it weakly
  TUpdateOutcome outcome_ = uoNone;
};

// TimerCheckUpdate of the main window as data: the Qt timer applies Interval
// and Enabled whenever Changed is called.
inline constexpr int kTimerFirstInterval = 1;          // ms after the event loop starts
inline constexpr int kTimerInterval = 12 * 3600 * 1000;  // 43200000 ms

class TCheckUpdateTimer {
 public:
  int Interval = kTimerFirstInterval;
  bool Enabled = true;
  std::function<void()> Changed;

  // TimerCheckUpdateTimer: the next ticks come every 12 hours; in automatic
  // mode nothing else happens; otherwise the timer stays disabled while the
  // automatic check runs.
  // The check must outlive the timer's last tick's check.
  void TimerCheckUpdateTimer(bool automatic, TUpdateCheck& check);
};

}  // namespace gridport
