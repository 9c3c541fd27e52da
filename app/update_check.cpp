/*
 * Runs the update check as a chain of steps. CheckUpdate reads the settings from the registry and
 * decides whether to ask the server. AskVersion fetches the version, and VersionAnswered compares
 * it with the program's and, when it is newer, fetches the download address that DownloadAnswered
 * records. Each path that reaches the server ends in Finish, which lays out the window, shows it
 * when due and runs the waiting callbacks. A shared TRun in run_ holds the state between steps;
 * the GET callbacks hold it only weakly.
 */
#include "app/update_check.h"

#include <cmath>
#include <limits>
#include <utility>

#include "app/update_server.h"
#include "app/version.h"

namespace gridport {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A text from outside, quoted for a message: at most 64 bytes, every byte
// outside printable ASCII shown as "?", so that a message box never gets
// broken UTF-8 or a page of binary.
std::string Quote(std::string_view text) {
  // A 100-byte text shows its first 64 bytes followed by "...".
  constexpr size_t kShown = 64;
  std::string quoted = "'";
  for (size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    quoted += byte >= 0x20 && byte < 0x7F ? text[i] : '?';
  }
  if (text.size() > kShown) quoted += "...";
  quoted += "'";
  return quoted;
}

std::string TooLong(size_t size) {
  return "The update server's answer is longer than " + std::to_string(kHttpBodyLimit) + " bytes (" +
         std::to_string(size) + ")";
}

}  // namespace

std::optional<std::string> VersionDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    // Dots are dropped wherever they stand: "1.2.10" gives "1210", and "." alone gives an empty
    // string, which is rejected.
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  if (digits.empty()) return std::nullopt;
  return digits;
}

std::optional<bool> IsNewerVersion(std::string_view server, std::string_view program) {
  const std::optional<std::string> a = VersionDigits(server);
  const std::optional<std::string> b = VersionDigits(program);
  if (!a || !b) return std::nullopt;
  // As numbers of any length: without leading zeros, the longer is larger and
  // equal lengths compare digit by digit.
  std::string_view x = *a;
  std::string_view y = *b;
  while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
  while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
  if (x.size() != y.size()) return x.size() > y.size();
  // Equal lengths compare as text: "2.0.1" gives "201" and "1.9.9" gives "199", and "201" > "199",
  // so the server's is newer.
  return x > y;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  // Negative numbers may reach 2147483648, so "-2147483648" parses. Each digit is checked at once,
  // so the int64 never exceeds 21474836489.
  const int64_t limit = negative ? int64_t{std::numeric_limits<int32_t>::max()} + 1 : std::numeric_limits<int32_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::string CleanServerText(std::string_view body) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  return std::string(TrimBlanks(body));
}

// --- The window's handlers ---------------------------------------------------

void TCheckUpdateFrm::OKBtnClick(TRegistry& registry, double now, TUpdateHost& host) const {
  try {
    const std::string_view days = TrimBlanks(MaskEditCheckUpdate);
    // "Yes" needs a ticked box and a non-blank edit. The writes run in order, so an invalid number
    // still leaves CheckUpdate and LastChekUpdate stored and skips only DaysChekUpdate.
    registry.WriteString("CheckUpdate", CheckBoxCheckUpdate && !days.empty() ? "Yes" : "No");
    registry.WriteRaw("LastChekUpdate", DateTimeToRaw(now));
    const std::optional<int32_t> value = ParseInteger(days);
    if (!value) throw std::runtime_error(Quote(days) + " is not a valid integer value");
    registry.WriteString("DaysChekUpdate", std::to_string(*value));
  } catch (const std::exception& error) {
    host.Message(std::string(kMsgSettingsWriteFailed) + error.what());
  }
}

void TCheckUpdateFrm::CheckBoxCheckUpdateClick() { MaskEditCheckUpdate_Enabled = CheckBoxCheckUpdate; }

void TCheckUpdateFrm::MaskEditCheckUpdateClick() { MaskEditCheckUpdate_SelectAll = true; }

void TCheckUpdateFrm::MaskEditCheckUpdateExit() {
  // Two blanks or an empty text become "0"; "5 " stays and parses as 5 once trimmed.
  if (MaskEditCheckUpdate.size() <= 2 && TrimBlanks(MaskEditCheckUpdate).empty()) MaskEditCheckUpdate = "0";
}

std::optional<std::string> TCheckUpdateFrm::DownloadURLLblClick() const {
  if (!IsWebAddress(DownloadURLLbl.Hint)) return std::nullopt;
  return DownloadURLLbl.Hint;
}

// --- The check ----------------------------------------------------------------

struct TUpdateCheck::TRun {
  bool manual = false;
  bool failed = false;
  bool available = false;
  std::string check_update;  // the CheckUpdate value as step 2 leaves it
  int32_t days = 0;
  std::string server_version;
  std::string download;
  std::vector<std::function<void()>> finished;
};

TUpdateCheck::TUpdateCheck(TRegistry& registry, TClock& clock, THttpClient& http, TUpdateHost& host,
                           TCheckUpdateFrm& form, std::string base_url)
    : registry_(registry), clock_(clock), http_(http), host_(host), form_(form), base_url_(std::move(base_url)) {}

TUpdateCheck::~TUpdateCheck() = default;

bool TUpdateCheck::CheckUpdate(std::string_view kind, std::function<void()> finished) {
  const bool manual = kind == kCheckManual;
  const bool automatic = kind == kCheckAuto;
  // A running check is never restarted. A manual request upgrades it and queues its callback; any
  // other request gets its callback at once.
  if (run_) {
    if (manual) run_->manual = true;
    if (finished) {
      if (manual) run_->finished.push_back(std::move(finished));
      else finished();
    }
    return true;
  }

  auto run = std::make_shared<TRun>();
  run->manual = manual;
  if (finished) run->finished.push_back(std::move(finished));

  // Step 1: the settings; what was not read keeps its empty value.
  double last_check = 0;
  try {
    // A missing CheckUpdate counts as "Yes", and a missing DaysChekUpdate leaves days at 0. Values
    // read before a failure stay, and a failed read does not stop a manual check: VersionAnswered
    // later ends it as failed.
    run->check_update = registry_.ReadString("CheckUpdate").value_or("Yes");
    const std::optional<std::string> days = registry_.ReadString("DaysChekUpdate");
    if (days) {
      const std::optional<int32_t> value = ParseInteger(*days);
      if (!value) throw std::runtime_error(Quote(*days) + " is not a valid integer value");
      run->days = *value;
    }
    const std::optional<TRawValue> raw = registry_.ReadRaw("LastChekUpdate");
    if (!raw) throw ERegistryError("The value 'LastChekUpdate' is missing");
    const double value = RawToDateTime(*raw);
    if (!std::isfinite(value)) throw ERegistryError("The value 'LastChekUpdate' is not a date");
    last_check = value;
  } catch (const std::exception& error) {
    if (manual) host_.Message(std::string(kMsgSettingsReadFailed) + error.what());
    run->failed = true;
  }

  // Step 2: 0 days turns the automatic check off.
  if (run->days == 0 && run->check_update == "Yes") run->check_update = "No";

  // Step 3: whether to go on; stopping shows nothing and leaves the window as
  // it was.
  const bool go_on =
      manual || (automatic && run->check_update == "Yes" && clock_.Now() >= last_check + run->days);
  // The run is never stored, so Busy stays false and the callbacks run before returning.
  if (!go_on) {
    for (auto& done : run->finished) done();
    return false;
  }
  // run_ must be set before AskVersion, since an invalid address reaches VersionAnswered and
  // Finish synchronously. Busy then reports whether the check already ended.
  run_ = std::move(run);
  AskVersion();
  return Busy();
}

void TUpdateCheck::AskVersion() {
  if (!IsWebAddress(base_url_)) {
    VersionAnswered(THttpResult::Error("The update server address " + Quote(base_url_) +
                                       " is not an http or https address"));
    return;
  }
  // After Finish or destruction has released the run, lock fails and the answer is dropped without
  // touching this.
  std::weak_ptr<TRun> alive = run_;
  http_.Get(UpdateResourceUrl(base_url_, kVersionResource), [this, alive](THttpResult result) {
    if (alive.lock()) VersionAnswered(std::move(result));
  });
}

// This needs a running check: run_ must be set.
void TUpdateCheck::Fail(const char* prefix, const std::string& error) {
  if (run_->manual) host_.Message(prefix + error);
  run_->failed = true;
}

void TUpdateCheck::VersionAnswered(THttpResult result) {
  // Step 4.
  if (!result.ok) Fail(kMsgCheckFailed, result.error);
  else if (result.body.size() > kHttpBodyLimit) Fail(kMsgCheckFailed, TooLong(result.body.size()));
  // This also ends checks whose settings read failed in step 1.
  if (run_->failed) return Finish();

  // Step 5. A version text that is not a number fails the check here (the
  // check goes on running on later ticks) instead of escaping as an error.
  run_->server_version = CleanServerText(result.body);
  const std::optional<bool> newer = IsNewerVersion(run_->server_version, kProgramVersion);
  if (!newer) {
    Fail(kMsgCheckFailed, Quote(run_->server_version) + " is not a valid version number");
    return Finish();
  }
  // A version that is not newer ends the check as up to date, with no second GET.
  if (!*newer) return Finish();

  std::weak_ptr<TRun> alive = run_;
  http_.Get(UpdateResourceUrl(base_url_, kDownloadResource), [this, alive](THttpResult answer) {
    if (alive.lock()) DownloadAnswered(std::move(answer));
  });
}

void TUpdateCheck::DownloadAnswered(THttpResult result) {
  if (!result.ok) {
    Fail(kMsgDownloadFailed, result.error);
  } else if (result.body.size() > kHttpBodyLimit) {
    Fail(kMsgDownloadFailed, TooLong(result.body.size()));
  } else {
    // The address comes from the server and is handed to the desktop's
    // default handler: only a web address is taken.
    std::string address = CleanServerText(result.body);
    if (!IsWebAddress(address)) {
      Fail(kMsgDownloadFailed, "The download address " + Quote(address) + " is not an http or https address");
    } else {
      run_->available = true;
      run_->download = std::move(address);
    }
  }
  Finish();
}

void TUpdateCheck::Finish() {
  TRun& run = *run_;
  TCheckUpdateFrm& form = form_;

  // Step 6: the outcome's texts and layout.
  int bevel_height = 95;
  int ok_top = 130;
  int height = 190;
  int settings_top = 110;
  form.DownloadURLLbl.Visible = false;
  if (run.failed) {
    outcome_ = uoFailed;
    form.CheckUpdateLbl.Caption = kUpdateTextFailed;
    form.CheckUpdateLbl.FontColor = kColorBlack;
    bevel_height = 85;
    ok_top = 120;
    height = 180;
    settings_top = 100;
  } else if (run.available) {
    outcome_ = uoAvailable;
    form.CheckUpdateLbl.Caption = std::string(kUpdateTextAvailable) + kApplicationTitle + " " + run.server_version;
    form.CheckUpdateLbl.FontColor = kColorNavy;
    form.DownloadURLLbl.Visible = true;
    form.DownloadURLLbl.Caption = kUpdateDownloadCaption;
    form.DownloadURLLbl.Hint = run.download;
  } else {
    outcome_ = uoUpToDate;
    form.CheckUpdateLbl.Caption = std::string(kUpdateTextUpToDate) + kApplicationTitle + " " + kProgramVersion;
    form.CheckUpdateLbl.FontColor = kColorBlack;
  }
  form.Bevel1.Height = bevel_height;
  form.OKBtn_Bounds.Top = ok_top;
  form.Height = height;
  form.CheckBoxCheckUpdate_Bounds.Top = settings_top;
  form.MaskEditCheckUpdate_Bounds.Top = settings_top;
  form.LabelChekUpdate.Bounds.Top = settings_top;

  // Step 7: the settings as the check read them.
  form.CheckBoxCheckUpdate = run.check_update == "Yes";
  form.MaskEditCheckUpdate = std::to_string(run.days);
  form.MaskEditCheckUpdate_Enabled = form.CheckBoxCheckUpdate;

  // Step 8. The check stays busy while the window is up, so that no second
  // check rewrites the window under the user.
  if (run.manual) host_.ShowUpdateWindow(false);
  else if (!run.failed && run.available) host_.ShowUpdateWindow(true);

  // The callbacks are moved out and run_ is cleared before they run, so one of them may start a
  // new check and Busy is false inside them.
  std::vector<std::function<void()>> finished = std::move(run_->finished);
  run_.reset();
  for (auto& done : finished) done();
}

// --- The timer ------------------------------------------------------------------

void TCheckUpdateTimer::TimerCheckUpdateTimer(bool automatic, TUpdateCheck& check) {
  // Every tick replaces the 1 ms first interval with 12 hours.
  Interval = kTimerInterval;
  if (automatic) {
    if (Changed) Changed();
    return;
  }
  // The timer stays off until the check's callback. A refused or stopped check calls it at once,
  // so the timer comes back on the same tick.
  Enabled = false;
  if (Changed) Changed();
  check.CheckUpdate(kCheckAuto, [this] {
    Enabled = true;
    if (Changed) Changed();
  });
}

}  // namespace gridport
