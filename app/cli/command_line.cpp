/*
 * Implements the convert subcommand. getopt_long fills a TCliOptions, cross-option rules are
 * checked, and operands and --files-from lines become a list of workbooks, with folders expanded
 * into their workbooks. A TPlan fixes where each CSV goes: standard output, one file, a folder
 * tree, or beside each workbook. Items whose CSV names could meet are grouped, and the groups are
 * handed to worker threads, each with its own engine. One shared TReporter takes every failure and
 * draws the progress line; the exit status is 2 for a usage error, 1 when any workbook failed,
 * otherwise 0.
 */
#include "app/cli/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include "app/builtin_engine.h"
#include "app/conversion_run.h"
#include "app/host.h"
#include "app/paths.h"
#include "app/run_context.h"
#include "app/run_options.h"
#include "app/version.h"
#include "text/ascii_case.h"
#include "text/utf8.h"

namespace gridport {

namespace {

// Printed after every usage error, both those ParseOptions throws and those Convert finds after
// collecting sources.
constexpr const char* kHint = "Try 'gridport convert --help' for more information.";

// A usage error: the message, then the hint; exit status 2.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// 8 GiB: far above the CSV of any real workbook (1,048,576 rows of 16,384
// columns of real data are rare), far below what a stray cell at XFD1048576
// makes of a 5 KB workbook (about 17 GB of separators).
constexpr uint64_t kDefaultMaxOutput = uint64_t{8} << 30;

// What the command line asks for, as parsed.
struct TCliOptions {
  // Workbooks and folders as named, in command-line order; CollectOperand expands folders later.
  std::vector<std::string> operands;
  // One entry per --files-from; "-" may appear at most once, since standard input can be read only
  // once.
  std::vector<std::string> files_from;
  bool recursive = false;
  std::optional<std::string> output;
  // Unset means no --sheets was given; ConvertItem then takes every sheet, or asks when writing to
  // standard output.
  std::optional<TSheetMode> sheets;
  // 0 with sheet_chosen set means the sheet is chosen by sheet_name.
  uint32_t sheet_number = 0;
  std::string sheet_name;
  bool sheet_chosen = false;
  TCsvEncoding encoding = ceUtf8;
  // Unset means a preamble in files and none on standard output, as ConvertItem decides.
  std::optional<bool> bom;
  TCollisionRule collision = crRename;
  bool delete_source = false;
  unsigned jobs = 0;  // 0: the number of processors
  bool list_sheets = false;
  uint64_t max_output = kDefaultMaxOutput;
  TNumberValues cell_values = cvRaw;
  // Starts from a TCsvLayout with minimal quoting switched on; --quote, --separator and
  // --escape-formulas then change it.
  TCsvLayout layout = [] {
    TCsvLayout quoted;
    quoted.quote_minimal = true;
    return quoted;
  }();
  std::string password;
  bool quiet = false;
  bool progress = false;
  bool help = false;
  bool version = false;
};

// One workbook to convert: its path, and the folder (relative to an output
// folder) its CSV goes to when it was found under a folder operand.
struct TWorkItem {
  std::string source;
  // For example "a/b" for a workbook found in SOURCE/a/b with -r; empty for a file operand or a
  // workbook at a folder's top level.
  std::string subfolder;
};

// Codes for options without a short letter start at 256, so getopt_long can return them without
// clashing with any character code.
enum TLongOnly {
  kFilesFrom = 256,
  kSheets,
  kSheet,
  kOnExists,
  kDeleteSource,
  kListSheets,
  kBom,
  kNoBom,
  kVersion,
  kMaxOutput,
  kQuote,
  kSeparator,
  kEscapeFormulas,
  kProgress,
  kPassword,
  kPasswordFile,
  kValues,
};

// The all-null entry ends the table for getopt_long; OptionName skips it by its null name.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"output", required_argument, nullptr, 'o'},
    {"recursive", no_argument, nullptr, 'r'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"sheets", required_argument, nullptr, kSheets},
    {"sheet", required_argument, nullptr, kSheet},
    {"encoding", required_argument, nullptr, 'e'},
    {"bom", no_argument, nullptr, kBom},
    {"no-bom", no_argument, nullptr, kNoBom},
    {"on-exists", required_argument, nullptr, kOnExists},
    {"delete-source", no_argument, nullptr, kDeleteSource},
    {"jobs", required_argument, nullptr, 'j'},
    {"list-sheets", no_argument, nullptr, kListSheets},
    {"max-output", required_argument, nullptr, kMaxOutput},
    {"quote", required_argument, nullptr, kQuote},
    {"separator", required_argument, nullptr, kSeparator},
    {"escape-formulas", no_argument, nullptr, kEscapeFormulas},
    {"quiet", no_argument, nullptr, 'q'},
    {"progress", no_argument, nullptr, kProgress},
    {"password", required_argument, nullptr, kPassword},
    {"password-file", required_argument, nullptr, kPasswordFile},
    {"values", required_argument, nullptr, kValues},
    {nullptr, 0, nullptr, 0},
};

const char* const kHelp =
    "Usage: gridport convert [OPTIONS] SOURCE...\n"
    "Converts Excel workbooks (.xls, .xlsx, .xlsm) to CSV files.\n"
    "A SOURCE folder stands for the workbooks in it (.xls, .xlsx and .xlsm names,\n"
    "hidden files left out).\n"
    "\n"
    "Sources:\n"
    "  -r, --recursive          descend into the subfolders of SOURCE folders (default: no)\n"
    "      --files-from FILE    read more sources from FILE, one per line; - for standard input\n"
    "\n"
    "Output:\n"
    "  -o, --output PATH        a CSV file (one workbook), or a folder (several sources, a\n"
    "                           SOURCE folder, a PATH ending in / or naming a folder);\n"
    "                           - for standard output (one sheet)\n"
    "                           (default: each CSV beside its workbook, BOOK.xls -> BOOK.csv)\n"
    "      --sheets every|first every sheet with data, each in its own file NAME(л.N).csv,\n"
    "                           or only the first one (default: every)\n"
    "      --sheet NAME|N       only the sheet named NAME (letter case aside) or number N\n"
    "                           (1-based), with data or not\n"
    "  -e, --encoding utf-8|windows-1251\n"
    "                           the CSV's encoding (default: utf-8)\n"
    "      --separator C        the field separator, one ASCII character or tab (default: ;)\n"
    "      --quote minimal|none minimal: a field holding the separator, a double quote, CR or\n"
    "                           LF is enclosed in double quotes, its quotes doubled, so that the\n"
    "                           file reads back as the cells; none: fields as they are, as the\n"
    "                           window and AUTO write them (default: minimal)\n"
    "      --escape-formulas    put ' before a text cell beginning with =, +, -, @, tab or CR,\n"
    "                           so that a spreadsheet does not run it as a formula (default: no)\n"
    "      --values raw|displayed\n"
    "                           a number cell as its raw value (46369, 0.125) or as Excel\n"
    "                           displays it (12/13/2026, 12.5%) (default: raw)\n"
    "      --bom, --no-bom      a UTF-8 preamble at the start of the file (default: in UTF-8\n"
    "                           files, not on standard output)\n"
    "      --on-exists rename|replace|fail\n"
    "                           when a CSV file exists: write NAME(1).csv, NAME(2).csv, ...,\n"
    "                           replace it, or fail that workbook (default: rename)\n"
    "      --delete-source      delete each workbook once it converted completely (default: no)\n"
    "      --max-output SIZE    fail a workbook, writing none of it, when a sheet's CSV would\n"
    "                           take more than SIZE bytes (K, M, G, T: powers of 1024; 0: no\n"
    "                           limit) (default: 8G)\n"
    "      --password PW        the password of encrypted workbooks (Excel's default password\n"
    "                           is tried first in any case)\n"
    "      --password-file FILE the password: the first line of FILE; - for standard input\n"
    "                           (other users can see a command line, not the file)\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N             convert N workbooks at once (default: the number of processors)\n"
    "      --list-sheets        print each sheet's number, name, whether it has data and its\n"
    "                           used area; convert nothing\n"
    "  -q, --quiet              no progress line (default: one, when standard error is a\n"
    "                           terminal: workbooks done of all, the current one and its rows)\n"
    "      --progress           the progress line also when standard error is no terminal\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Lines end in CR LF. Each failure is one line on standard error,\n"
    "\"gridport: PATH: message\"; the other workbooks go on. Exit status:\n"
    "0 when every workbook converted, 1 when any failed, 2 for a usage error.\n"
    "A CSV file appears only once it is complete; on standard output, a\n"
    "failure may come after part of the sheet was written.\n"
    "\n"
    "Examples:\n"
    "  gridport convert report.xls         report.csv, or report(л.1).csv ... for several sheets\n"
    "  gridport convert -r -o out/ -e windows-1251 incoming/\n"
    "  find . -name '*.xlsx' -mtime -1 | gridport convert --files-from - --sheets first -o out/\n"
    "  gridport convert --sheet Totals -o - book.xlsx | cut -d';' -f2\n";

std::string VersionText() {
  // The compiler line names GCC only when __clang__ is absent, since Clang also defines __GNUC__.
  std::string text = std::string("gridport ") + kProgramVersion + "\n";
  text += "Readers: the program's own, for .xls (BIFF2-BIFF8) and .xlsx/.xlsm\n";
#if defined(__GNUC__) && !defined(__clang__)
  text += "Built with GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
          std::to_string(__GNUC_PATCHLEVEL__);
#else
  text += "Built with a C++20 compiler";
#endif
#ifdef __GLIBC__
  text += ", GNU C library " + std::to_string(__GLIBC__) + "." + std::to_string(__GLIBC_MINOR__);
#endif
  text += "\n";
  return text;
}

// "--output" for 'o', "--files-from" for a long-only option.
std::string OptionName(int value) {
  // Looks the code up by val, e.g. 'o' gives "--output" and kFilesFrom gives "--files-from"; a
  // code with no entry falls back to "-" and the letter.
  for (const option& item : kLongOptions)
    if (item.name != nullptr && item.val == value) return std::string("--") + item.name;
  return std::string("-") + static_cast<char>(value);
}

// Rejects empty text, a sign or other non-digit, trailing characters, 0 and values above limit.
// For example, "8" passes and "08x" fails; a value too large for unsigned fails through the
// from_chars error.
unsigned ParseCount(std::string_view text, const char* option, unsigned limit) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > limit)
    throw TUsageError(std::string(option) + " takes a number from 1 to " + std::to_string(limit) + ", not '" +
                      std::string(text) + "'");
  return value;
}

// The first line of `path` ("-": standard input), without its line end.
std::string ReadPasswordFile(const std::string& path) {
  std::string line;
  if (path == "-") {
    std::getline(std::cin, line);
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw TUsageError("--password-file: cannot read '" + path + "'");
    std::getline(file, line);
  }
  // Drops the CR of a CR LF line end so it is not part of the password; only the first line is
  // read.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw TUsageError("--password-file: the first line of '" + path + "' is empty");
  return line;
}

// A size: digits, then K, M, G or T (powers of 1024), optionally followed by
// "iB" or "B".
uint64_t ParseSize(const std::string& text) {
  uint64_t value = 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // For example, "500M" parses 500, finds M at index 1 of KMGT so shift is 20, and returns 500 <<
  // 20. "16GiB" and "16GB" give 16 << 30, and "4096" or "4096b" mean bytes.
  const auto [rest, error] = std::from_chars(begin, end, value);
  std::string unit(rest, end);
  unsigned shift = 0;
  if (!unit.empty()) {
    static const std::string kUnits = "KMGT";
    // Clearing bit 0x20 upper-cases an ASCII letter, so "k" and "K" both mean 1024.
    const size_t at = kUnits.find(static_cast<char>(unit[0] & ~0x20));
    if (at != std::string::npos) {
      shift = 10 * static_cast<unsigned>(at + 1);
      unit.erase(0, 1);
    }
    // After a prefix only "iB" or "B" may follow; a lone "b" is accepted only without a prefix, so
    // "10Kb" is rejected.
    if (unit == "iB" || unit == "B" || (shift == 0 && unit == "b")) unit.clear();
  }
  // Also rejects text with no digits, leftover text, and a value whose shift would lose high bits,
  // tested before shifting; "0" passes and means no limit.
  if (rest == begin || error != std::errc() || !unit.empty() || (shift != 0 && value > (UINT64_MAX >> shift)))
    throw TUsageError("--max-output takes a size such as 500M, 16G or 0, not '" + text + "'");
  return value << shift;
}

TCliOptions ParseOptions(int argc, char** argv) {
  TCliOptions options;
  // argv[0] is "convert" here: getopt_long takes it for the program's name.
  optind = 0;  // a full reset, in case the parser ran before in this process
  // Silences getopt's own messages; every error becomes a TUsageError below instead.
  opterr = 0;
  bool sheets_given = false;
  std::optional<std::string> password_file;
  bool password_given = false;
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' rather than '?', so it gets its
    // own message.
    const int c = getopt_long(argc, argv, ":ho:re:j:q", kLongOptions, nullptr);
    if (c == -1) break;
    // Every case reads its argument through text; options that take none see an empty string.
    const std::string text = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'h':
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      case 'o':
        if (text.empty()) throw TUsageError("--output takes a path, not an empty text");
        options.output = text;
        break;
      case 'r':
        options.recursive = true;
        break;
      case kFilesFrom:
        options.files_from.push_back(text);
        break;
      case kSheets:
        if (text == "every")
          options.sheets = smEverySheet;
        else if (text == "first")
          options.sheets = smFirstSheet;
        else
          throw TUsageError("--sheets takes every or first, not '" + text + "'");
        sheets_given = true;
        break;
      // A later --sheet replaces an earlier one of either kind, since both the number and the name
      // are cleared first.
      case kSheet: {
        if (text.empty()) throw TUsageError("--sheet takes a sheet's name or number, not an empty text");
        options.sheet_chosen = true;
        options.sheet_number = 0;
        options.sheet_name.clear();
        // An all-digit text is always read as a sheet number from 1 to 65535, e.g. "3" picks the
        // third sheet; "0" is a usage error.
        const bool digits = std::all_of(text.begin(), text.end(), [](char d) { return d >= '0' && d <= '9'; });
        if (digits)
          options.sheet_number = ParseCount(text, "--sheet", 65535);
        else
          options.sheet_name = text;
        break;
      }
      case 'e':
      {
        // Encoding names are matched without regard to case, as iconv and
        // the locale names spell them either way.
        const auto is = [&](std::string_view name) { return EqualsIgnoringAsciiCase(text, name); };
        if (is("utf-8") || is("utf8"))
          options.encoding = ceUtf8;
        else if (is("windows-1251") || is("cp1251"))
          options.encoding = ceWindows1251;
        else
          throw TUsageError("--encoding takes utf-8 or windows-1251, not '" + text + "'");
        break;
      }
      case kBom:
        options.bom = true;
        break;
      case kNoBom:
        options.bom = false;
        break;
      case kOnExists:
        if (text == "rename")
          options.collision = crRename;
        else if (text == "replace")
          options.collision = crReplace;
        else if (text == "fail")
          options.collision = crFail;
        else
          throw TUsageError("--on-exists takes rename, replace or fail, not '" + text + "'");
        break;
      case kDeleteSource:
        options.delete_source = true;
        break;
      case 'j':
        options.jobs = ParseCount(text, "--jobs", 1024);
        break;
      case kListSheets:
        options.list_sheets = true;
        break;
      case kQuote:
        if (text == "minimal")
          options.layout.quote_minimal = true;
        else if (text == "none")
          options.layout.quote_minimal = false;
        else
          throw TUsageError("--quote takes minimal or none, not '" + text + "'");
        break;
      case kSeparator: {
        // Not a character of a number's text, a quote or a line end: a
        // separator among them could not be told from the data.
        const char sep = text == "tab" ? '\t' : text.size() == 1 ? text[0] : '\0';
        // For example, ',' and '|' pass, while '.', '7', 'x' and '"' are refused. Bytes from 0x80
        // up are refused, so the separator is one byte in both encodings.
        const bool usable = sep != '\0' && static_cast<unsigned char>(sep) < 0x80 && sep != '"' && sep != '\r' &&
                            sep != '\n' && sep != '.' && sep != '-' && sep != '+' && !(sep >= '0' && sep <= '9') &&
                            !((sep | 0x20) >= 'a' && (sep | 0x20) <= 'z');
        if (!usable)
          throw TUsageError("--separator takes one ASCII character other than a letter, a digit, . - + \" CR LF, "
                            "or tab, not '" + text + "'");
        options.layout.separator = sep;
        break;
      }
      case kEscapeFormulas:
        options.layout.escape_formulas = true;
        break;
      case kValues:
        if (text == "raw")
          options.cell_values = cvRaw;
        else if (text == "displayed")
          options.cell_values = cvDisplayed;
        else
          throw TUsageError("--values takes raw or displayed, not '" + text + "'");
        break;
      case kMaxOutput:
        options.max_output = ParseSize(text);
        break;
      case 'q':
        options.quiet = true;
        break;
      case kProgress:
        options.progress = true;
        break;
      case kPassword:
        if (text.empty()) throw TUsageError("--password takes a password, not an empty text");
        options.password = text;
        password_given = true;
        break;
      case kPasswordFile:
        if (text.empty()) throw TUsageError("--password-file takes a path, not an empty text");
        password_file = text;
        break;
      case ':':
        throw TUsageError("option '" + OptionName(optopt) + "' requires an argument");
      default: {
        // An unknown option; for a short one getopt keeps its letter.
        if (optopt != 0 && optopt < 256) throw TUsageError(std::string("unknown option '-") + char(optopt) + "'");
        // A long option getopt does not know leaves optopt at 0, so its spelling is taken from the
        // argument just consumed.
        throw TUsageError(std::string("unknown option '") + argv[optind - 1] + "'");
      }
    }
  }
  // Whatever getopt_long leaves after the options becomes the operands.
  for (int i = optind; i < argc; ++i) options.operands.emplace_back(argv[i]);
  // Help and version return before the checks below, so they work with any other options and
  // without operands.
  if (options.help || options.version) return options;
  if (options.quiet && options.progress) throw TUsageError("--quiet and --progress exclude each other");
  if (sheets_given && options.sheet_chosen) throw TUsageError("--sheets and --sheet exclude each other");
  if (password_given && password_file) throw TUsageError("--password and --password-file exclude each other");
  if (options.list_sheets && (options.output || options.delete_source))
    throw TUsageError("--list-sheets converts nothing: it takes no --output or --delete-source");
  if (options.operands.empty() && options.files_from.empty()) throw TUsageError("no workbook or folder given");
  if (std::count(options.files_from.begin(), options.files_from.end(), "-") > 1)
    throw TUsageError("--files-from - may be given once");
  // The password file is read only after every check has passed, so a usage error never consumes
  // standard input.
  if (password_file) {
    if (*password_file == "-" && std::count(options.files_from.begin(), options.files_from.end(), "-") > 0)
      throw TUsageError("--password-file - and --files-from - cannot both read standard input");
    options.password = ReadPasswordFile(*password_file);
  }
  return options;
}

// The workbooks of `folder` as the batch mode enumerates them, and with
// `recursive` those of its subfolders (hidden ones left out), in name order.
void CollectFolder(const std::string& folder, const std::string& subfolder, bool recursive,
                   std::vector<TWorkItem>& items) {
  // The folder's own workbooks come first, in ListBatchWorkbooks' order, then each subfolder's,
  // depth first.
  for (const std::string& name : ListBatchWorkbooks(folder)) items.push_back({JoinPath(folder, name), subfolder});
  if (!recursive) return;
  std::vector<std::string> children;
  std::error_code error;
  // A listing error ends the walk quietly; the folder's workbooks already collected stay.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind_error;
    // Symbolic links to folders are not followed, and hidden names starting with '.' were skipped
    // above.
    if (it->is_directory(kind_error) && !it->is_symlink(kind_error)) children.push_back(name);
  }
  // Sorted so the item order, and with it the collision groups and rename numbers, does not depend
  // on the directory's listing order.
  std::sort(children.begin(), children.end());
  for (const std::string& name : children)
    CollectFolder(JoinPath(folder, name), subfolder.empty() ? name : JoinPath(subfolder, name), recursive, items);
}

// The operand: a folder's workbooks, or the file itself (whether or not it
// exists: a missing file fails as that workbook's conversion).
void CollectOperand(const std::string& operand, bool recursive, std::vector<TWorkItem>& items,
                    bool& saw_folder) {
  if (DirectoryExists(operand)) {
    saw_folder = true;
    CollectFolder(operand, "", recursive, items);
  } else {
    items.push_back({operand, ""});
  }
}

// Standard error, shared by the workers: the failure lines and, when shown,
// one progress line redrawn in place ("\r" and erase to the end of the line).
class TReporter {
 public:
  // total is the count the "done/total" line shows. A reporter built with defaults draws no
  // progress but still records failures.
  explicit TReporter(bool progress = false, size_t total = 0) : progress_(progress), total_(total) {}

  void Failure(const std::string& path, const std::string& message) {
    // CR and LF in the message become spaces, so each failure stays one line.
    std::string line = "gridport: " + path + ": " + message;
    for (char& c : line)
      if (c == '\r' || c == '\n') c = ' ';
    const std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    // Erases a drawn progress line first so the failure line does not continue it; the next
    // Progress call draws it again.
    if (shown_) std::cerr << "\r\x1b[K";
    shown_ = false;
    std::cerr << line << std::endl;
  }
  // Read without the lock; Convert calls it only after every worker has joined.
  bool Failed() const { return failed_; }
  bool ShowsProgress() const { return progress_; }

  // The workbook `path` is at row `row` of `rows`; redrawn at most every 100 ms.
  void Progress(const std::string& path, uint64_t row, uint64_t rows) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(mutex_);
    // The first call always draws. Later calls within 100 ms of the last drawing return before
    // writing anything.
    if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    shown_ = true;
    std::cerr << "\r\x1b[K" << done_ << "/" << total_ << " " << path << ": row " << row << " of " << rows
              << std::flush;
  }
  // Called by the worker for each workbook, whether it converted or failed.
  void WorkbookDone() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
  }
  // The last line: the count of workbooks, then a line end.
  void Finish() {
    if (!progress_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::cerr << "\r\x1b[K" << done_ << "/" << total_ << " workbooks" << std::endl;
  }

 private:
  std::mutex mutex_;
  bool failed_ = false;
  bool progress_;
  size_t total_;
  // done_, shown_ and drawn_ change only under mutex_, since several workers report at once.
  size_t done_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point drawn_;
};

// The command line's host: no window and no question. The sheet-mode
// question comes only for standard output with every sheet chosen, where a
// second sheet has nowhere to go.
class TCommandLineHost : public TSilentHost {
 public:
  TCommandLineHost() = default;
  // Without a reporter, as in ListItem, FollowsCellProgress is false.
  TCommandLineHost(TReporter* reporter, std::string path) : reporter_(reporter), path_(std::move(path)) {}
  // Followed only for the progress line: the export then calls once per cell,
  // and one redraw in 65,536 cells at most asks the clock.
  bool FollowsCellProgress() const override { return reporter_ != nullptr && reporter_->ShowsProgress(); }
  void CellProgress(const TCellProgress& progress) override {
    // Draws only for cells 1, 65,537, 131,073 and so on, and never when the total is 0. With 10
    // columns, cell 65,537 gives row 65,536 / 10 + 1 = 6,554 of total / 10.
    if ((progress.cell & 0xFFFF) != 1 || progress.total == 0) return;
    // A zero column count is taken as 1 so the divisions below stay defined.
    const uint64_t cols = progress.cols != 0 ? progress.cols : 1;
    reporter_->Progress(path_, (progress.cell - 1) / cols + 1, progress.total / cols);
  }

  // The throw fails this workbook with a message that points to --sheet or --sheets first;
  // ConvertItem reports it like any other failure.
  int AskSheetMode() override {
    throw std::runtime_error(
        "the workbook has more than one sheet with data and standard output takes one; choose it with --sheet "
        "or --sheets first");
  }
  // Answers every replace question with false, without a prompt.
  bool AskReplace(const std::string&) override { return false; }

 private:
  TReporter* reporter_ = nullptr;
  std::string path_;
};

// Everything the conversion of the items needs, decided once.
struct TPlan {
  const TCliOptions* options = nullptr;
  std::vector<TWorkItem> items;
  // to_stdout means --output - with exactly one item; output_is_folder means every CSV goes under
  // --output.
  bool to_stdout = false;
  bool output_is_folder = false;
};

// Keeps the path up to where its last component starts, so TargetOf appends a file name directly;
// a bare name gives an empty folder.
std::string FolderOf(const std::string& path) { return path.substr(0, LastComponentStart(path)); }

// Precedence: standard output, then beside the workbook when there is no --output, then --output
// as the one file, then the output folder plus the item's subfolder. For example, with -r -o out/,
// "in/a/book.xls" found under "in" goes to out/a/book.csv.
std::string TargetOf(const TPlan& plan, const TWorkItem& item) {
  const std::string name = TargetNameFromSource(std::string_view(item.source).substr(LastComponentStart(item.source)));
  if (plan.to_stdout) return "-";
  if (!plan.options->output) {
    const std::string folder = FolderOf(item.source);
    return folder.empty() ? name : folder + name;
  }
  if (!plan.output_is_folder) return *plan.options->output;
  const std::string folder =
      item.subfolder.empty() ? *plan.options->output : JoinPath(*plan.options->output, item.subfolder);
  return JoinPath(folder, name);
}

void ConvertItem(const TPlan& plan, const TWorkItem& item, TEngine& engine, TReporter& reporter) {
  const TCliOptions& options = *plan.options;
  TRunOptions run;
  // Each item runs as a single-file conversion, even one found in a folder; the folder walk is
  // already done.
  run.batch = false;
  run.source = item.source;
  run.source_shown = item.source;
  run.target = TargetOf(plan, item);
  // For standard output, --sheets every or no --sheets becomes smAsk: a workbook with one sheet of
  // data still converts, and a second one fails through the host. Only --sheets first picks
  // without asking.
  run.sheet_mode = plan.to_stdout ? (options.sheets == smFirstSheet ? smFirstSheet : smAsk)
                                  : options.sheets.value_or(smEverySheet);
  run.collision = options.collision;
  run.delete_source = options.delete_source;
  run.encoding = options.encoding;
  run.utf8_preamble = options.bom.value_or(!plan.to_stdout);
  run.to_standard_output = plan.to_stdout;
  // A script must never find half a CSV file after a failure.
  run.whole_files = true;
  run.sheet_number = options.sheet_number;
  run.sheet_name = options.sheet_name;
  run.max_output = options.max_output;
  run.layout = options.layout;
  run.cell_values = options.cell_values;
  run.report_done = false;
  run.password = options.password;
  TCommandLineHost host(&reporter, item.source);
  TRunContext context{run, host, engine};
  try {
    // Folders under the output folder are made just before each item, e.g. out/a for
    // out/a/book.csv; a failure here counts as that workbook's failure.
    if (plan.output_is_folder) {
      std::error_code error;
      std::filesystem::create_directories(FolderOf(run.target), error);
      if (error) throw std::runtime_error("cannot create the folder " + FolderOf(run.target) + ": " + error.message());
    }
    RunConversion(context);
  } catch (const std::exception& error) {
    // The count rises before the failure line, so a progress line drawn afterwards already
    // includes this workbook.
    reporter.WorkbookDone();
    reporter.Failure(item.source, error.what());
    return;
  }
  reporter.WorkbookDone();
  // With --delete-source, a workbook still present after a successful run is reported as a
  // failure, and the exit status becomes 1.
  if (options.delete_source && PathExists(item.source))
    reporter.Failure(item.source, "converted, but the workbook could not be deleted");
}

// Column letters of 1-based column n: A, Z, AA, XFD.
std::string ColumnLetters(uint32_t n) {
  // Bijective base 26, where the decrement maps A..Z to 0..25 at each place. For example, 27 gives
  // 'A' and then 1 gives 'A', making "AA"; 28 gives "AB"; 0 gives an empty text.
  std::string letters;
  while (n > 0) {
    --n;
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return letters;
}

// --list-sheets: one line per sheet, "N<TAB>name<TAB>data|empty<TAB>A1:C3".
// Several workbooks: each under a line with its path and a colon.
void ListItem(const TWorkItem& item, bool with_heading, const std::string& password, TEngine& engine,
              TReporter& reporter) {
  // A default host and default options: listing needs no target, and the context is only passed to
  // CloseWorkbook and EndRun.
  TCommandLineHost host;
  TRunOptions run;
  TRunContext context{run, host, engine};
  // The listing is built in text and printed only when the whole workbook succeeded, so a failure
  // never leaves half a listing on standard output.
  std::string text;
  try {
    // Without a host, the built-in engine installs no password prompt.
    engine.UsePassword(password, nullptr);
    engine.BeginRun(rkSingle);
    engine.OpenWorkbook(item.source);
    if (with_heading) text += item.source + ":\n";
    const uint32_t sheets = engine.SheetCount();
    for (uint32_t n = 1; n <= sheets; ++n) {
      // IsSheetSignificant must come before ExportSize, because it computes the used area that
      // ExportSize reads.
      const bool significant = engine.IsSheetSignificant(n);
      const TSheetSize size = engine.ExportSize(n);
      text += std::to_string(n) + "\t" + Utf16ToUtf8(engine.SheetName(n)) + "\t" + (significant ? "data" : "empty") +
              "\t" + (size.rows == 0 || size.cols == 0
                          ? std::string("-")
                          : "A1:" + ColumnLetters(size.cols) + std::to_string(size.rows)) +
              "\n";
    }
    engine.CloseWorkbook(rkSingle, context);
    engine.EndRun(rkSingle, context);
  } catch (const std::exception& error) {
    // Closes the workbook and ends the run even after a failure, so the shared engine holds no
    // workbook when the next item is listed.
    try {
      engine.CloseWorkbook(rkSingle, context);
      engine.EndRun(rkSingle, context);
    } catch (...) {
      // The first failure is the one reported.
    }
    reporter.Failure(item.source, error.what());
    return;
  }
  std::cout << text << std::flush;
}

// Items whose CSV names could meet (the same folder and base, as BOOK.xls and
// BOOK.xlsx, or BOOK(1).xls and the rename of BOOK.csv) go to one worker in
// their order, so that renaming numbers them as one after the other would.
std::vector<std::vector<size_t>> CollisionGroups(const TPlan& plan) {
  // Stripping works on the key only. For example, a key "out/book(1)(2)" loses both groups and
  // becomes "out/book".
  std::vector<std::vector<size_t>> groups;
  std::map<std::string, size_t> by_key;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    std::string key = CsvBaseName(TargetOf(plan, plan.items[i]));
    // Trailing "(...)" groups: rename candidates and every-sheet names.
    while (!key.empty() && key.back() == ')') {
      const size_t open = key.rfind('(');
      // No '(' in the last component ends stripping, so parentheses in folder names are kept.
      if (open == std::string::npos || open < LastComponentStart(key)) break;
      key.erase(open);
    }
    // Groups keep the order of their first item, and items within a group keep plan order.
    const auto [it, added] = by_key.try_emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

void ConvertAll(const TPlan& plan, unsigned jobs, TReporter& reporter) {
  const std::vector<std::vector<size_t>> groups = CollisionGroups(plan);
  // Workers take whole groups through the atomic counter, so two items of one group never run at
  // once and each group keeps its order.
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // Each worker owns its engine, since an engine keeps the open workbook and password between
    // calls.
    TBuiltInEngine engine;
    for (size_t g = next++; g < groups.size(); g = next++)
      for (size_t i : groups[g]) ConvertItem(plan, plan.items[i], engine, reporter);
  };
  // No more threads than groups. A single worker runs on the calling thread without starting a
  // thread.
  const size_t count = std::min<size_t>(jobs, groups.size());
  if (count <= 1) {
    worker();
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (size_t t = 0; t < count; ++t) threads.emplace_back(worker);
  for (std::thread& thread : threads) thread.join();
}

int Convert(int argc, char** argv) {
  TCliOptions options;
  try {
    // Only TUsageError is caught here; any other exception from parsing reaches RunCommandLine and
    // gives status 1.
    options = ParseOptions(argc, argv);
  } catch (const TUsageError& error) {
    std::cerr << "gridport: " << error.what() << "\n" << kHint << std::endl;
    return 2;
  }
  if (options.help) {
    std::cout << kHelp << std::flush;
    return 0;
  }
  if (options.version) {
    std::cout << VersionText() << std::flush;
    return 0;
  }
  TPlan plan;
  plan.options = &options;
  bool saw_folder = false;
  // Failures reading --files-from lists go to early, because the real reporter needs the item
  // count, known only after every list is read; both reporters decide the exit status.
  TReporter early;  // the lists of sources are read before the count is known
  for (const std::string& operand : options.operands)
    CollectOperand(operand, options.recursive, plan.items, saw_folder);
  for (const std::string& list : options.files_from) {
    std::ifstream file;
    // "-" reads the list from standard input, which ParseOptions allows once.
    std::istream* in = &std::cin;
    if (list != "-") {
      file.open(list);
      if (!file) {
        early.Failure(list, "cannot read the list of sources");
        continue;
      }
      in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines are skipped and a trailing CR is dropped, so lists with CR LF line ends work;
      // a line may name a folder as well as a workbook.
      if (!line.empty()) CollectOperand(line, options.recursive, plan.items, saw_folder);
    }
    // A read error after some lines keeps the items already read and still reports the list.
    if (in->bad()) early.Failure(list, "cannot read the list of sources");
  }
  // Progress shows with --progress, or by default when standard error is a terminal; --list-sheets
  // never draws it.
  const bool progress =
      options.progress || (!options.quiet && !options.list_sheets && ::isatty(STDERR_FILENO) == 1);
  TReporter reporter(progress && !options.list_sheets, plan.items.size());

  if (options.list_sheets) {
    TBuiltInEngine engine;
    for (const TWorkItem& item : plan.items) ListItem(item, plan.items.size() > 1, options.password, engine, reporter);
    return reporter.Failed() || early.Failed() ? 1 : 0;
  }

  if (options.output && *options.output == "-") {
    // Counted after folders are expanded, so a folder operand holding one workbook is accepted and
    // one holding two is not.
    if (plan.items.size() != 1) {
      std::cerr << "gridport: --output - takes one workbook, and " << plan.items.size() << " were given\n"
                << kHint << std::endl;
      return 2;
    }
    plan.to_stdout = true;
  } else if (options.output) {
    const std::string& output = *options.output;
    // output is not empty here, since ParseOptions refuses an empty --output. "-o out/" or an
    // existing folder is a folder, and so is any path used with several operands, any --files-from
    // or a folder operand; "-o book.csv" with one workbook operand is one file.
    plan.output_is_folder = output.back() == '/' || DirectoryExists(output) || options.operands.size() > 1 ||
                            !options.files_from.empty() || saw_folder;
    if (plan.output_is_folder && FileExists(output)) {
      std::cerr << "gridport: --output " << output << " is a file, and the sources need a folder\n"
                << kHint << std::endl;
      return 2;
    }
  }

  // hardware_concurrency returns 0 when the count is unknown, hence the floor of 1.
  const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  ConvertAll(plan, jobs, reporter);
  reporter.Finish();
  return reporter.Failed() || early.Failed() ? 1 : 0;
}

}  // namespace

bool IsCommandLineArgument(std::string_view first) {
  // These are the first arguments that RunCommandLine handles itself or passes on as the convert
  // subcommand.
  return first == "convert" || first == "--help" || first == "-h" || first == "--version";
}

int RunCommandLine(int argc, char** argv) {
  // Without an argument there is no subcommand: status 2, nothing printed.
  if (argc < 2) return 2;
  const std::string_view first = argv[1];
  try {
    if (first == "--version") {
      if (argc > 2) {
        std::cerr << "gridport: --version takes no other arguments\n" << kHint << std::endl;
        return 2;
      }
      std::cout << VersionText() << std::flush;
      return 0;
    }
    if (first == "--help" || first == "-h") {
      std::cout << kHelp << std::flush;
      return 0;
    }
    // Drops the program's name so "convert" sits where getopt_long expects one; any first argument
    // other than --version, --help or -h is passed on the same way.
    return Convert(argc - 1, argv + 1);
  } catch (const std::exception& error) {
    std::cerr << "gridport: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace gridport
