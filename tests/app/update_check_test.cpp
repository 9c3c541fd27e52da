/*
 * Tests the update check. The parts covered are version comparison on dot-free digit strings,
 * integer parsing of the day interval, cleaning of server answers, web-address checks and URL
 * building. The whole check then runs against in-memory fakes for the registry, clock, HTTP client
 * and host. A check reads CheckUpdate, DaysChekUpdate and LastChekUpdate and decides whether to
 * ask the server. It requests the version and, for a newer one, the download address, then lays
 * TCheckUpdateFrm out by outcome; only OKBtnClick writes settings. TFakeHttp can hold answers
 * until Deliver, which lets tests see the busy state, a manual press joining a waiting check, and
 * answers arriving after the check is gone. The timer tests cover the main window's 12-hour
 * interval and when that timer is disabled.
 */
#include "app/update_check.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/update_server.h"
#include "app/version.h"
#include "tests/memory_registry.h"

namespace gridport {
namespace {

// Cases subtract whole days from this value to set LastChekUpdate and move the clock by days.
constexpr double kNow = 45000.5;  // noon of a day in 2023
constexpr const char* kBase = "http://127.0.0.1:8080";
// Keys of TFakeHttp::answers; the asked assertions show these are exactly the URLs a check
// requests from kBase.
const std::string kVersionUrl = std::string(kBase) + kVersionResource;
const std::string kDownloadUrl = std::string(kBase) + kDownloadResource;

// The record in memory, with the update check's settings set in one call.
class TFakeRegistry : public test::TMemoryRegistry {
 public:
  // The settings as start-up and the OK button leave them.
  void Settings(std::optional<std::string> check, std::optional<std::string> days, std::optional<double> last) {
    // Clearing first makes each call a full reset. An empty optional leaves that value absent,
    // which the decision table reports as missing or reads as 0.
    strings.clear();
    raws.clear();
    if (check) strings["CheckUpdate"] = *check;
    if (days) strings["DaysChekUpdate"] = *days;
    // Dates are kept as raw bytes, the form the check reads; RawToDateTime reverses DateTimeToRaw.
    if (last) raws["LastChekUpdate"] = DateTimeToRaw(*last);
  }
};

class TFakeClock : public TClock {
 public:
  // Public so a test can move time forward between two checks.
  double now = kNow;
  double Now() override { return now; }
};

// Answers each URL from a table. Synchronous: before Get returns; otherwise
// the answers wait until Deliver, as a network client's would.
class TFakeHttp : public THttpClient {
 public:
  std::map<std::string, THttpResult> answers;  // a URL without an answer: "Host not found"
  // When false, Get only queues the callback, so a test can look at the check while it waits.
  bool synchronous = true;
  // Every requested URL in request order, pending ones included; tests count requests with it.
  std::vector<std::string> asked;
  // Oldest first: Deliver takes from the front, so answers arrive in request order.
  std::deque<std::pair<std::string, THttpDone>> pending;

  void Get(const std::string& url, THttpDone done) override {
    // Recorded before answering, so a synchronous answer that issues the next Get still leaves the
    // URLs in order.
    asked.push_back(url);
    if (synchronous) done(Answer(url));
    else pending.emplace_back(url, std::move(done));
  }
  // Completes the oldest pending request.
  void Deliver() {
    // A failed ASSERT in a void helper ends only this function, so calling Deliver with nothing
    // pending fails the test instead of reading front() of an empty deque.
    ASSERT_FALSE(pending.empty());
    // The request is moved out and popped before done runs, because done may issue the next Get,
    // which appends to pending.
    auto [url, done] = std::move(pending.front());
    pending.pop_front();
    done(Answer(url));
  }

 private:
  THttpResult Answer(const std::string& url) const {
    const auto found = answers.find(url);
    // Returns a copy, so one table entry can answer the same URL any number of times.
    return found != answers.end() ? found->second : THttpResult::Error("Host not found");
  }
};

// Records messages and what the window showed when it was shown.
class TFakeHost : public TUpdateHost {
 public:
  // Keeps a reference to the form, so the host must not outlive it.
  explicit TFakeHost(const TCheckUpdateFrm& form) : form_(form) {}
  std::vector<std::string> events;  // "message: ..." and "show: ..." in order
  int shown = 0;
  int raised = 0;

  void Message(const std::string& text) override { events.push_back("message: " + text); }
  // The caption is captured at the moment of showing, so events record what the user saw and not
  // the form's final state.
  void ShowUpdateWindow(bool raise_main_window) override {
    ++shown;
    // Counts shows that also bring the main window forward; the decision table expects one for
    // every automatic show and none for manual ones.
    if (raise_main_window) ++raised;
    events.push_back("show: " + form_.CheckUpdateLbl.Caption);
  }

 private:
  const TCheckUpdateFrm& form_;
};

// Members are built in declaration order, and host needs form while check needs every fake, so
// this order has to be kept.
struct TFixture {
  TFakeRegistry registry;
  TFakeClock clock;
  TFakeHttp http;
  TCheckUpdateFrm form;
  TFakeHost host{form};
  TUpdateCheck check{registry, clock, http, host, form, kBase};

  // An absent version or download leaves that URL unanswered, and the fake then replies "Host not
  // found". Serve only adds or replaces entries and never removes an earlier one.
  void Serve(std::optional<std::string> version, std::optional<std::string> download = std::nullopt) {
    if (version) http.answers[kVersionUrl] = THttpResult::Body(*version);
    if (download) http.answers[kDownloadUrl] = THttpResult::Body(*download);
  }
};

// The outcome text followed by the program name and the server's version.
const std::string kAvailable133 = std::string(kUpdateTextAvailable) + "Gridport 1.3.3";
const std::string kUpToDate = std::string(kUpdateTextUpToDate) + "Gridport 1.3.2";

// Dots are dropped and the remaining digits compared as numbers, so "1.4" is 14 and older than
// 132. Text with anything but digits and dots, or with no digits at all, gives no answer.
TEST(UpdateVersionTest, ServerVersionAgainstTheProgramsOne) {
  const struct {
    const char* server;
    std::optional<bool> newer;
  } cases[] = {
      {"1.3.2", false},
      {"1.3.3", true},
      {"1.4", false},     // 14 < 132
      {"1.3.10", true},   // 1310 > 132
      {"1..3.3", true},   // dots are removed, however many
      {"0.1.3.3", true},  // 0133 is 133
      {"0000000000000000000000000132", false},
      {"123456789012345678901234567890", true},  // 30 digits: more than 64 bits hold
      {"", std::nullopt},
      {"...", std::nullopt},
      {"abc", std::nullopt},
      {"1.3.3a", std::nullopt},
      {"-1.3.3", std::nullopt},
      {"1.3.3 ", std::nullopt},  // the check trims before it compares
  };
  for (const auto& c : cases) EXPECT_EQ(IsNewerVersion(c.server, kProgramVersion), c.newer) << '"' << c.server << '"';
}

// Expects numeric order at any length: a 1 followed by 29 zeros is above 29 nines, and an extra
// leading zero makes the two equal.
TEST(UpdateVersionTest, LongDigitStringsCompareAsNumbers) {
  const std::string nines(29, '9');
  const std::string power = "1" + std::string(29, '0');
  EXPECT_EQ(IsNewerVersion(power, nines), true);
  EXPECT_EQ(IsNewerVersion(nines, power), false);
  EXPECT_EQ(IsNewerVersion("0" + power, power), false);  // equal, not newer
  EXPECT_EQ(IsNewerVersion(std::string(4000, '9'), "1.3.2"), true);
  // The dot-free digit string that the comparison works on.
  EXPECT_EQ(VersionDigits("1.3.10"), "1310");
}

// The cases accept an optional sign and decimal digits within the 32-bit signed range. Spaces
// anywhere, hexadecimal and overflow give no value.
TEST(UpdateVersionTest, IntegersAsTheRecordAndTheEditHoldThem) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"15", 15},       {"0", 0},          {"05", 5},          {"-3", -3},           {"+7", 7},
      {"2147483647", 2147483647},          {"-2147483648", INT32_MIN},             {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {" 5", std::nullopt},
      {"1 5", std::nullopt}, {"abc", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

// A leading UTF-8 byte order mark and surrounding whitespace, line breaks included, are removed;
// an incomplete mark is kept.
TEST(UpdateServerTest, AnswersLoseTheirByteOrderMarkAndLineBreaks) {
  EXPECT_EQ(CleanServerText("1.3.3"), "1.3.3");
  EXPECT_EQ(CleanServerText("1.3.3\r\n"), "1.3.3");
  EXPECT_EQ(CleanServerText("\xEF\xBB\xBF" "1.3.3\n"), "1.3.3");
  EXPECT_EQ(CleanServerText("  http://x/ \t"), "http://x/");
  EXPECT_EQ(CleanServerText("\xEF\xBB"), "\xEF\xBB");  // half a mark stays (and fails as a version)
  EXPECT_EQ(CleanServerText(""), "");
}

// Only http or https in any letter case, with a non-empty host, are accepted. Whitespace, control
// characters, non-ASCII hosts, other schemes and a bare host name are refused.
TEST(UpdateServerTest, WebAddresses) {
  for (const char* yes : {"http://example.org/", "https://example.org/get?x=1", "HTTP://EXAMPLE.ORG",
                          "http://127.0.0.1:8080", "https://user@host/path"})
    EXPECT_TRUE(IsWebAddress(yes)) << yes;
  for (const char* no : {"", "http://", "https://", "http:///path", "http://:80/", "http://user@/x",
                         "ftp://example.org/", "file:///etc/passwd", "javascript:alert(1)", "example.org",
                         "/bin/sh", "http://exa mple.org", "http://example.org/\n", "http://пример.рф/",
                         "xhttp://example.org"})
    EXPECT_FALSE(IsWebAddress(no)) << no;
}

TEST(UpdateServerTest, BaseAddressAndResources) {
  // The first argument is used when it is neither null nor empty; otherwise the built-in base is
  // used.
  EXPECT_EQ(ChooseUpdateBaseUrl("http://127.0.0.1:9", "https://built.in"), "http://127.0.0.1:9");
  EXPECT_EQ(ChooseUpdateBaseUrl("", "https://built.in"), "https://built.in");
  EXPECT_EQ(ChooseUpdateBaseUrl(nullptr, "https://built.in"), "https://built.in");
  EXPECT_TRUE(IsWebAddress(BuiltInUpdateBaseUrl()));

  // The environment variable wins while it is set and not empty.
  const char* saved = std::getenv("GRIDPORT_UPDATE_URL");
  // The old value is copied before any setenv, since later changes to the environment may
  // overwrite the string getenv pointed to. It is put back at the end so later tests see the
  // environment as it was.
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("GRIDPORT_UPDATE_URL", "http://127.0.0.1:18080", 1);
  EXPECT_EQ(UpdateBaseUrl(), "http://127.0.0.1:18080");
  ::setenv("GRIDPORT_UPDATE_URL", "", 1);
  // An empty variable counts as unset.
  EXPECT_EQ(UpdateBaseUrl(), BuiltInUpdateBaseUrl());
  ::unsetenv("GRIDPORT_UPDATE_URL");
  EXPECT_EQ(UpdateBaseUrl(), BuiltInUpdateBaseUrl());
  // When the variable was unset at the start, the unsetenv above already restored that state.
  if (restore) ::setenv("GRIDPORT_UPDATE_URL", restore->c_str(), 1);
  EXPECT_EQ(UpdateResourceUrl("http://h:1", kVersionResource), "http://h:1/Soft/Update/Gridport/Version.txt");
  EXPECT_EQ(UpdateResourceUrl("http://h/mirror//", kDownloadResource), "http://h/mirror/Soft/Update/Gridport/Download.txt");
}

// The decisions of one check: which requests, which messages, what is shown
// and how the settings controls are left.
TEST(UpdateCheckTest, DecisionTable) {
  // Used as the error text of a failed version request, the way the HTTP client reports a
  // time-out.
  const std::string timeout(kHttpTimeoutMessage);
  const struct {
    const char* name;
    const char* kind;
    std::optional<std::string> check_update, days;
    std::optional<double> days_ago;       // LastChekUpdate
    std::optional<std::string> version;   // Version.txt; nothing: "Host not found"
    std::optional<std::string> download;  // Download.txt
    std::optional<std::string> version_error;
    // How many URLs the check asked: 0 when it did not run, 1 when it stopped after the version, 2
    // when it also asked for the download address.
    size_t requests;
    TUpdateOutcome outcome;
    std::vector<std::string> events;
    // Manual checks set the box and edit from the record: ticked only for exactly "Yes" with
    // readable days above 0. Automatic checks leave the window's initial ticked box and 15.
    bool ticked;
    const char* edit;
  } cases[] = {
      {"manual, newer", "Manual", "Yes", "15", 1, "1.3.3", "https://dl.example/get", {}, 2, uoAvailable,
       {"show: " + kAvailable133}, true, "15"},
      {"manual, same", "Manual", "Yes", "15", 1, "1.3.2", {}, {}, 1, uoUpToDate, {"show: " + kUpToDate}, true, "15"},
      {"manual, 1.4 is 14", "Manual", "Yes", "15", 1, "1.4", {}, {}, 1, uoUpToDate, {"show: " + kUpToDate}, true, "15"},
      {"manual, 1.3.10 is 1310", "Manual", "Yes", "15", 1, "1.3.10", "http://dl/", {}, 2, uoAvailable,
       {"show: " + std::string(kUpdateTextAvailable) + "Gridport 1.3.10"}, true, "15"},
      {"manual, 30 digits", "Manual", "Yes", "15", 1, std::string(30, '7'), "http://dl/", {}, 2, uoAvailable,
       {"show: " + std::string(kUpdateTextAvailable) + "Gridport " + std::string(30, '7')}, true, "15"},
      {"manual, answer with mark and line break", "Manual", "Yes", "15", 1, "\xEF\xBB\xBF" "1.3.3\r\n",
       "http://dl/\r\n", {}, 2, uoAvailable, {"show: " + kAvailable133}, true, "15"},
      {"manual, server unreachable", "Manual", "Yes", "15", 1, {}, {}, {}, 1, uoFailed,
       {std::string("message: ") + kMsgCheckFailed + "Host not found", std::string("show: ") + kUpdateTextFailed},
       true, "15"},
      {"manual, time-out", "Manual", "Yes", "15", 1, {}, {}, timeout, 1, uoFailed,
       {std::string("message: ") + kMsgCheckFailed + timeout, std::string("show: ") + kUpdateTextFailed}, true, "15"},
      {"manual, empty version", "Manual", "Yes", "15", 1, "", {}, {}, 1, uoFailed,
       {std::string("message: ") + kMsgCheckFailed + "'' is not a valid version number",
        std::string("show: ") + kUpdateTextFailed}, true, "15"},
      {"manual, version abc", "Manual", "Yes", "15", 1, "abc", {}, {}, 1, uoFailed,
       {std::string("message: ") + kMsgCheckFailed + "'abc' is not a valid version number",
        std::string("show: ") + kUpdateTextFailed}, true, "15"},
      {"manual, binary version", "Manual", "Yes", "15", 1, std::string("\x01\xFF") + std::string(100, 'x'), {}, {},
       1, uoFailed,
       {std::string("message: ") + kMsgCheckFailed + "'??" + std::string(62, 'x') + "...' is not a valid version number",
        std::string("show: ") + kUpdateTextFailed}, true, "15"},
      {"manual, no download address", "Manual", "Yes", "15", 1, "1.3.3", {}, {}, 2, uoFailed,
       {std::string("message: ") + kMsgDownloadFailed + "Host not found", std::string("show: ") + kUpdateTextFailed},
       true, "15"},
      {"manual, download address not on the web", "Manual", "Yes", "15", 1, "1.3.3", "file:///bin/sh", {}, 2,
       uoFailed,
       {std::string("message: ") + kMsgDownloadFailed +
            "The download address 'file:///bin/sh' is not an http or https address",
        std::string("show: ") + kUpdateTextFailed}, true, "15"},
      {"manual, 0 days: unticked", "Manual", "Yes", "0", 1, "1.3.2", {}, {}, 1, uoUpToDate, {"show: " + kUpToDate},
       false, "0"},
      {"manual, no days stored", "Manual", {}, {}, 1, "1.3.2", {}, {}, 1, uoUpToDate, {"show: " + kUpToDate}, false,
       "0"},
      {"manual, switched off", "Manual", "No", "15", 1, "1.3.2", {}, {}, 1, uoUpToDate, {"show: " + kUpToDate}, false,
       "15"},
      {"manual, days not a number", "Manual", "Yes", "x1", 1, "1.3.3", "http://dl/", {}, 1, uoFailed,
       {std::string("message: ") + kMsgSettingsReadFailed + "'x1' is not a valid integer value",
        std::string("show: ") + kUpdateTextFailed}, false, "0"},
      {"manual, no last check date", "Manual", "Yes", "15", {}, "1.3.3", "http://dl/", {}, 1, uoFailed,
       {std::string("message: ") + kMsgSettingsReadFailed + "The value 'LastChekUpdate' is missing",
        std::string("show: ") + kUpdateTextFailed}, true, "15"},
      {"auto, yesterday with 15 days", "Auto", "Yes", "15", 1, "1.3.3", "http://dl/", {}, 0, uoNone, {}, true, "15"},
      {"auto, 16 days ago, newer", "Auto", "Yes", "15", 16, "1.3.3", "http://dl/", {}, 2, uoAvailable,
       {"show: " + kAvailable133}, true, "15"},
      {"auto, exactly 15 days ago", "Auto", "Yes", "15", 15, "1.3.3", "http://dl/", {}, 2, uoAvailable,
       {"show: " + kAvailable133}, true, "15"},
      {"auto, 16 days ago, same", "Auto", "Yes", "15", 16, "1.3.2", {}, {}, 1, uoUpToDate, {}, true, "15"},
      {"auto, 16 days ago, unreachable", "Auto", "Yes", "15", 16, {}, {}, {}, 1, uoFailed, {}, true, "15"},
      {"auto, 16 days ago, version abc", "Auto", "Yes", "15", 16, "abc", {}, {}, 1, uoFailed, {}, true, "15"},
      {"auto, 16 days ago, no download address", "Auto", "Yes", "15", 16, "1.3.3", {}, {}, 2, uoFailed, {}, true,
       "15"},
      {"auto, 0 days", "Auto", "Yes", "0", 1000, "1.3.3", "http://dl/", {}, 0, uoNone, {}, true, "15"},
      {"auto, switched off", "Auto", "No", "15", 1000, "1.3.3", "http://dl/", {}, 0, uoNone, {}, true, "15"},
      {"auto, Yes compared exactly", "Auto", "yes", "15", 1000, "1.3.3", "http://dl/", {}, 0, uoNone, {}, true, "15"},
      {"auto, never checked: 1899 plus 15 days has passed", "Auto", "Yes", "15", {}, "1.3.3", "http://dl/", {}, 1,
       uoFailed, {}, true, "15"},
      {"unknown kind", "manual", "Yes", "15", 1000, "1.3.3", "http://dl/", {}, 0, uoNone, {}, true, "15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per row, so no row sees another's answers or window state.
    TFixture f;
    // days_ago becomes a date that many days before kNow; an empty one leaves LastChekUpdate
    // absent.
    f.registry.Settings(c.check_update, c.days,
                        c.days_ago ? std::optional<double>(kNow - *c.days_ago) : std::nullopt);
    f.Serve(c.version, c.download);
    // Replaces any served version with a failed request carrying this text.
    if (c.version_error) f.http.answers[kVersionUrl] = THttpResult::Error(*c.version_error);
    int finished = 0;
    // False because the fake answered before CheckUpdate returned, so nothing waits. The callback
    // runs exactly once in every row, including rows where no request is made.
    EXPECT_FALSE(f.check.CheckUpdate(c.kind, [&] { ++finished; }));  // the fake answers at once
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(f.http.asked.size(), c.requests);
    if (!f.http.asked.empty()) {
      EXPECT_EQ(f.http.asked[0], kVersionUrl);
    }
    if (f.http.asked.size() > 1) {
      EXPECT_EQ(f.http.asked[1], kDownloadUrl);
    }
    EXPECT_EQ(f.check.Outcome(), c.outcome);
    EXPECT_EQ(f.host.events, c.events);
    // Every automatic show raises the main window and no manual show does.
    EXPECT_EQ(f.host.raised, std::string(c.kind) == "Auto" ? f.host.shown : 0);
    EXPECT_EQ(f.form.CheckBoxCheckUpdate, c.ticked);
    EXPECT_EQ(f.form.MaskEditCheckUpdate, c.edit);
    // The days edit is enabled exactly when the box is ticked.
    EXPECT_EQ(f.form.MaskEditCheckUpdate_Enabled, c.ticked);
    EXPECT_TRUE(f.registry.written.empty());  // only OK writes
  }
}

TEST(UpdateCheckTest, RegistryFailuresKeepWhatWasNotRead) {
  // CheckUpdate unreadable: it stays empty, so the box is unticked even with
  // 15 days, and the days are not read.
  TFixture f;
  f.registry.Settings("Yes", "15", kNow - 1);
  // Reading CheckUpdate fails with "Access denied", which the expected message quotes.
  f.registry.fail_read = {"CheckUpdate"};
  f.Serve("1.3.2");
  // Called without a completion callback, which this argument allows.
  f.check.CheckUpdate(kCheckManual);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{std::string("message: ") + kMsgSettingsReadFailed + "Access denied",
                                                     std::string("show: ") + kUpdateTextFailed}));
  EXPECT_FALSE(f.form.CheckBoxCheckUpdate);
  EXPECT_EQ(f.form.MaskEditCheckUpdate, "0");

  // The same in the automatic check: silent, and no request since the value
  // is not "Yes".
  TFixture a;
  a.registry.Settings("Yes", "15", kNow - 100);
  a.registry.fail_read = {"CheckUpdate"};
  a.check.CheckUpdate(kCheckAuto);
  EXPECT_TRUE(a.http.asked.empty());
  EXPECT_TRUE(a.host.events.empty());

  // A stored date that is not a number is a failed read, not a check that
  // never comes due.
  TFixture n;
  n.registry.Settings("Yes", "15", std::nullopt);
  n.registry.raws["LastChekUpdate"] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};  // NaN
  n.Serve("1.3.2");
  n.check.CheckUpdate(kCheckManual);
  ASSERT_FALSE(n.host.events.empty());
  EXPECT_EQ(n.host.events[0], std::string("message: ") + kMsgSettingsReadFailed + "The value 'LastChekUpdate' is not a date");
}

// The failed layout is 10 pixels shorter throughout: bevel 85 against 95, OK at 120 against 130,
// height 180 against 190, and the settings row at 100 against 110.
TEST(UpdateCheckTest, OutcomesLayTheWindowOut) {
  const struct {
    const char* version;
    const char* download;
    std::string caption;
    uint32_t color;
    bool link;
    int bevel, ok_top, height, settings_top;
  } cases[] = {
      {"abc", "", kUpdateTextFailed, kColorBlack, false, 85, 120, 180, 100},
      {"1.3.3", "https://dl.example/gridport", kAvailable133, kColorNavy, true, 95, 130, 190, 110},
      {"1.3.2", "", kUpToDate, kColorBlack, false, 95, 130, 190, 110},
  };
  // One window through every outcome and back: each check sets every value
  // its outcome names, whatever the one before left.
  TFixture f;
  f.registry.Settings("Yes", "15", kNow - 1);
  // Two rounds, so each outcome follows each other one, including a failure right after an
  // available update.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.version);
      // Every row passes a download text, so both entries are replaced each round and none is left
      // over from the row before.
      f.Serve(c.version, c.download);
      f.check.CheckUpdate(kCheckManual);
      const TCheckUpdateFrm& w = f.form;
      EXPECT_EQ(w.CheckUpdateLbl.Caption, c.caption);
      EXPECT_EQ(w.CheckUpdateLbl.FontColor, c.color);
      EXPECT_EQ(w.DownloadURLLbl.Visible, c.link);
      if (c.link) {
        EXPECT_EQ(w.DownloadURLLbl.Caption, kUpdateDownloadCaption);
        EXPECT_EQ(w.DownloadURLLbl.Hint, c.download);
        // The click yields the address only because it is a web address; SmallHandlers shows the
        // refused ones.
        EXPECT_EQ(w.DownloadURLLblClick(), c.download);
      }
      EXPECT_EQ(w.Bevel1.Height, c.bevel);
      EXPECT_EQ(w.OKBtn_Bounds.Top, c.ok_top);
      EXPECT_EQ(w.Height, c.height);
      EXPECT_EQ(w.CheckBoxCheckUpdate_Bounds.Top, c.settings_top);
      EXPECT_EQ(w.MaskEditCheckUpdate_Bounds.Top, c.settings_top);
      EXPECT_EQ(w.LabelChekUpdate.Bounds.Top, c.settings_top);
      // What no outcome moves.
      EXPECT_EQ(w.Bevel1.Left, 5);
      EXPECT_EQ(w.Bevel1.Width, 260);
      EXPECT_EQ(w.OKBtn_Bounds.Left, 100);
      EXPECT_EQ(w.MaskEditCheckUpdate_Bounds.Left, 204);
      EXPECT_EQ(w.LabelChekUpdate.Bounds.Left, 230);
    }
  }
}

// The window as constructed, before any check: failure text in navy, the box ticked with 15 days,
// and at most two characters in the edit. Checks set the caption colour themselves, for example
// black on failure.
TEST(UpdateCheckTest, WindowAsLaidOut) {
  const TCheckUpdateFrm w;
  EXPECT_EQ(w.Caption, "Проверка обновлений");
  EXPECT_EQ(w.ClientWidth, 272);
  EXPECT_EQ(w.ClientHeight, 166);
  EXPECT_EQ(w.CheckUpdateLbl.Caption, "Не удалось проверить наличие обновлений");
  EXPECT_EQ(w.CheckUpdateLbl.FontColor, kColorNavy);
  EXPECT_TRUE(w.CheckUpdateLbl.Bold && w.CheckUpdateLbl.Centered && w.CheckUpdateLbl.WordWrap);
  EXPECT_EQ(w.DownloadURLLbl.Caption, "Перейти на сайт для загрузки");
  EXPECT_EQ(w.DownloadURLLbl.FontColor, kColorBlue);
  EXPECT_TRUE(w.DownloadURLLbl.HandCursor && w.DownloadURLLbl.ShowHint && w.DownloadURLLbl.Bold);
  EXPECT_EQ(w.CheckBoxCheckUpdate_Caption, "Проверять обновления каждые ");
  EXPECT_TRUE(w.CheckBoxCheckUpdate);
  EXPECT_EQ(w.MaskEditCheckUpdate, "15");
  EXPECT_EQ(w.MaskEditCheckUpdate_MaxLength, 2);
  EXPECT_EQ(w.LabelChekUpdate.Caption, "дней");
  EXPECT_EQ(w.OKBtn_Caption, "OK");
  // The edit starts 2 pixels below the box, and a check moves both to the same row.
  EXPECT_EQ(w.MaskEditCheckUpdate_Bounds.Top, 112);
  EXPECT_EQ(w.CheckBoxCheckUpdate_Bounds.Top, 110);
}

TEST(UpdateCheckTest, AnswersArriveLater) {
  TFixture f;
  f.http.synchronous = false;
  f.registry.Settings("Yes", "15", kNow - 16);
  f.Serve("1.3.3", "http://dl/");
  int finished = 0;
  EXPECT_TRUE(f.check.CheckUpdate(kCheckAuto, [&] { ++finished; }));
  EXPECT_TRUE(f.check.Busy());
  // The refused check below also leaves the window untouched.
  EXPECT_EQ(f.form.CheckUpdateLbl.Caption, kUpdateTextFailed);  // untouched while waiting
  // A second automatic check is refused and ends at once; it asks nothing.
  int refused = 0;
  f.check.CheckUpdate(kCheckAuto, [&] { ++refused; });
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(f.http.asked.size(), 1u);
  // The first answer is a newer version, so the check asks for the download address before it
  // finishes.
  f.http.Deliver();
  EXPECT_EQ(f.http.asked.size(), 2u);
  // Nothing is finished or shown until the second answer arrives.
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(f.host.shown, 0);
  f.http.Deliver();
  EXPECT_FALSE(f.check.Busy());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(f.host.raised, 1);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"show: " + kAvailable133}));
}

// A manual press while an automatic request waits joins it: no new request, both callbacks run
// once, and the result is shown as a manual one with its message and without raising the main
// window.
TEST(UpdateCheckTest, ManualPressWhileTheAutomaticCheckWaitsMakesItManual) {
  TFixture f;
  f.http.synchronous = false;
  f.registry.Settings("Yes", "15", kNow - 16);
  int timer = 0;
  int button = 0;
  f.check.CheckUpdate(kCheckAuto, [&] { ++timer; });
  // True because the joined request is still pending.
  EXPECT_TRUE(f.check.CheckUpdate(kCheckManual, [&] { ++button; }));
  EXPECT_EQ(f.http.asked.size(), 1u);  // no second request
  f.http.Deliver();                    // "Host not found"
  EXPECT_EQ(f.host.events, (std::vector<std::string>{std::string("message: ") + kMsgCheckFailed + "Host not found",
                                                     std::string("show: ") + kUpdateTextFailed}));
  EXPECT_EQ(f.host.raised, 0);
  EXPECT_EQ(timer, 1);
  EXPECT_EQ(button, 1);
}

// The check is destroyed while its request waits; the late answer must reach neither the host nor
// the callback.
TEST(UpdateCheckTest, AnAnswerAfterTheCheckIsGoneIsDropped) {
  TFakeRegistry registry;
  registry.Settings("Yes", "15", kNow - 1);
  TFakeClock clock;
  TFakeHttp http;
  http.synchronous = false;
  TCheckUpdateFrm form;
  TFakeHost host(form);
  int finished = 0;
  {
    TUpdateCheck check(registry, clock, http, host, form, kBase);
    check.CheckUpdate(kCheckManual, [&] { ++finished; });
  }
  http.Deliver();
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(finished, 0);
}

TEST(UpdateCheckTest, ABaseAddressOffTheWebAsksNothing) {
  // Each base, the empty one and one without a scheme included, fails before any request, and the
  // message quotes the base as given.
  for (const char* base : {"ftp://mirror.example", "", "127.0.0.1:8080"}) {
    SCOPED_TRACE(base);
    TFakeRegistry registry;
    registry.Settings("Yes", "15", kNow - 1);
    TFakeClock clock;
    TFakeHttp http;
    TCheckUpdateFrm form;
    TFakeHost host(form);
    TUpdateCheck check(registry, clock, http, host, form, base);
    check.CheckUpdate(kCheckManual);
    EXPECT_TRUE(http.asked.empty());
    // The message, then the failed window.
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0], std::string("message: ") + kMsgCheckFailed + "The update server address '" + base +
                                  "' is not an http or https address");
  }
}

TEST(UpdateCheckTest, AnswersPastTheSizeLimitFail) {
  TFixture f;
  f.registry.Settings("Yes", "15", kNow - 1);
  f.Serve("1.3.3", "http://dl/" + std::string(kHttpBodyLimit, 'a'));
  f.check.CheckUpdate(kCheckManual);
  ASSERT_EQ(f.host.events.size(), 2u);
  EXPECT_EQ(f.host.events[0], std::string("message: ") + kMsgDownloadFailed +
                                  "The update server's answer is longer than 65536 bytes (65546)");
  EXPECT_EQ(f.check.Outcome(), uoFailed);
}

// OKBtnClick: what reaches the record for each state of the box and the edit.
TEST(UpdateWindowTest, OKStoresTheSettings) {
  const struct {
    bool ticked;
    const char* edit;
    bool exit_first;  // the edit lost focus before OK
    const char* check_update;
    std::optional<std::string> days;  // nothing: not written
    const char* message;              // after the prefix; empty: none
  } cases[] = {
      {true, "15", false, "Yes", "15", ""},
      {false, "15", false, "No", "15", ""},
      {true, " 7", false, "Yes", "7", ""},
      {true, "05", false, "Yes", "5", ""},
      {true, "0", false, "Yes", "0", ""},
      {true, "  ", true, "Yes", "0", ""},  // cleared: the edit's exit made it "0"
      {true, "", true, "Yes", "0", ""},
      {true, "  ", false, "No", std::nullopt, "'' is not a valid integer value"},
      {true, "ab", false, "Yes", std::nullopt, "'ab' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.edit + "'");
    TFakeRegistry registry;
    // Stored days start at 30, so a row that writes no days can be seen keeping them.
    registry.Settings("Yes", "30", kNow - 100);
    TCheckUpdateFrm form;
    TFakeHost host(form);
    form.CheckBoxCheckUpdate = c.ticked;
    // The handler is called after setting the box, as a real click would, so the edit's enabled
    // state follows the box.
    form.CheckBoxCheckUpdateClick();
    form.MaskEditCheckUpdate = c.edit;
    // Exit turns a blank edit into "0" before OK reads it. Without it, "  " fails to parse, and
    // that row stores "No" and no days.
    if (c.exit_first) form.MaskEditCheckUpdateExit();
    form.OKBtnClick(registry, kNow, host);
    EXPECT_EQ(registry.strings["CheckUpdate"], c.check_update);
    // The check time is written in every row, even when the days fail to parse.
    EXPECT_EQ(RawToDateTime(registry.raws["LastChekUpdate"]), kNow);
    // A row that writes no days keeps the 30 stored above.
    EXPECT_EQ(registry.strings["DaysChekUpdate"], c.days.value_or("30"));
    const std::vector<std::string> expected =
        std::string(c.message).empty()
            ? std::vector<std::string>{}
            : std::vector<std::string>{std::string("message: ") + kMsgSettingsWriteFailed + c.message};
    EXPECT_EQ(host.events, expected);
  }
}

TEST(UpdateWindowTest, OKWithAnUnwritableRecordSaysSoAndWritesNothing) {
  TFakeRegistry registry;
  // A failing first write makes OK stop before writing anything, and the message carries the
  // registry's error text.
  registry.fail_write = {"CheckUpdate"};
  TCheckUpdateFrm form;
  TFakeHost host(form);
  form.OKBtnClick(registry, kNow, host);
  EXPECT_TRUE(registry.written.empty());
  EXPECT_EQ(host.events, std::vector<std::string>{std::string("message: ") + kMsgSettingsWriteFailed + "Access denied"});
}

// OK's values drive the next automatic check. With 20 days stored at kNow, a check 19.9 days later
// asks nothing, and one exactly 20 days later asks both URLs.
TEST(UpdateWindowTest, WhatOKStoresIsWhatTheNextCheckReads) {
  TFixture f;
  f.registry.Settings("Yes", "15", kNow - 100);
  f.Serve("1.3.3", "http://dl/");
  // 100 days have passed and 1.3.3 is newer, so the window is shown once.
  f.check.CheckUpdate(kCheckAuto);
  ASSERT_EQ(f.host.shown, 1);
  f.form.MaskEditCheckUpdate = "20";
  f.form.OKBtnClick(f.registry, kNow, f.host);
  f.http.asked.clear();
  f.clock.now = kNow + 19.9;
  f.check.CheckUpdate(kCheckAuto);
  EXPECT_TRUE(f.http.asked.empty());
  f.clock.now = kNow + 20;
  f.check.CheckUpdate(kCheckAuto);
  // Two requests, because the served version is newer and the download address is fetched too.
  EXPECT_EQ(f.http.asked.size(), 2u);

  // Cleared days and OK: the automatic check is off from then on.
  f.form.MaskEditCheckUpdate = "  ";
  // The blank edit becomes "0", and OK then stores 0 days.
  f.form.MaskEditCheckUpdateExit();
  f.form.OKBtnClick(f.registry, kNow, f.host);
  f.http.asked.clear();
  f.clock.now = kNow + 10000;
  f.check.CheckUpdate(kCheckAuto);
  EXPECT_TRUE(f.http.asked.empty());
  // A manual check loads the stored 0 days, so the box ends unticked and the edit shows 0.
  f.check.CheckUpdate(kCheckManual);
  EXPECT_FALSE(f.form.CheckBoxCheckUpdate);
  EXPECT_EQ(f.form.MaskEditCheckUpdate, "0");
}

TEST(UpdateWindowTest, SmallHandlers) {
  TCheckUpdateFrm form;
  form.CheckBoxCheckUpdate = false;
  form.CheckBoxCheckUpdateClick();
  EXPECT_FALSE(form.MaskEditCheckUpdate_Enabled);
  form.CheckBoxCheckUpdate = true;
  form.CheckBoxCheckUpdateClick();
  EXPECT_TRUE(form.MaskEditCheckUpdate_Enabled);

  // Clicking the edit asks for all of its text to be selected.
  form.MaskEditCheckUpdateClick();
  EXPECT_TRUE(form.MaskEditCheckUpdate_SelectAll);

  const struct {
    const char* before;
    const char* after;
  } exits[] = {{"  ", "0"}, {"", "0"}, {" ", "0"}, {"1 ", "1 "}, {" 7", " 7"}, {"07", "07"}, {"   ", "   "}};
  for (const auto& e : exits) {
    form.MaskEditCheckUpdate = e.before;
    form.MaskEditCheckUpdateExit();
    EXPECT_EQ(form.MaskEditCheckUpdate, e.after) << '"' << e.before << '"';
  }

  // Anything but an http or https address gives nothing to open.
  for (const char* hint : {"file:///etc/passwd", "javascript:alert(1)", "", "mailto:x@y"}) {
    form.DownloadURLLbl.Hint = hint;
    EXPECT_EQ(form.DownloadURLLblClick(), std::nullopt) << hint;
  }
  form.DownloadURLLbl.Hint = "https://dl.example/p?a=1";
  EXPECT_EQ(form.DownloadURLLblClick(), "https://dl.example/p?a=1");
}

TEST(UpdateTimerTest, TicksOfTheMainWindowsTimer) {
  // Automatic mode: 12 hours from now on, and nothing else.
  {
    TFixture f;
    f.registry.Settings("Yes", "15", kNow - 100);
    // The first tick comes after 1 millisecond; the tick then sets 43200000 ms, which is 12 h ×
    // 3600 s × 1000.
    TCheckUpdateTimer timer;
    EXPECT_EQ(timer.Interval, 1);
    int changes = 0;
    timer.Changed = [&] { ++changes; };
    // 100 days have passed, yet the automatic-mode tick makes no request and writes nothing.
    timer.TimerCheckUpdateTimer(true, f.check);
    EXPECT_EQ(timer.Interval, 43200000);
    EXPECT_TRUE(timer.Enabled);
    // Changed has to fire so the owner applies the new interval.
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(f.http.asked.empty());
    EXPECT_TRUE(f.registry.written.empty());
  }
  // Interactive: disabled while the check waits for the server, enabled again
  // when it ends, also when the version text is not a number.
  for (const char* version : {"1.3.3", "abc"}) {
    SCOPED_TRACE(version);
    TFixture f;
    f.http.synchronous = false;
    f.registry.Settings("Yes", "15", kNow - 100);
    f.Serve(version, "http://dl/");
    TCheckUpdateTimer timer;
    std::vector<bool> applied;
    // Records the enabled state each time the timer reports a change.
    timer.Changed = [&] { applied.push_back(timer.Enabled); };
    timer.TimerCheckUpdateTimer(false, f.check);
    EXPECT_EQ(timer.Interval, 43200000);
    EXPECT_FALSE(timer.Enabled);
    while (!f.http.pending.empty()) f.http.Deliver();
    EXPECT_TRUE(timer.Enabled);
    // Exactly one disable and one enable reach the owner, in that order.
    EXPECT_EQ(applied, (std::vector<bool>{false, true}));
  }
  // Interactive with the interval not passed: enabled again at once.
  {
    TFixture f;
    f.registry.Settings("Yes", "15", kNow - 1);
    TCheckUpdateTimer timer;
    // Only one day has passed, so there is no request and the timer is enabled again within the
    // same tick.
    timer.TimerCheckUpdateTimer(false, f.check);
    EXPECT_TRUE(timer.Enabled);
    EXPECT_TRUE(f.http.asked.empty());
  }
}

}  // namespace
}  // namespace gridport
