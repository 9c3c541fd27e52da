// A scripted stand-in for Excel behind the automation interface: it plays
// Excel over workbooks given as tables of cell texts, writes every call it
// receives as one line of a transcript, and fails or falsifies any chosen
// call. A host that writes the run's own texts into the same transcript
// shows where the status texts, the message and the error report fall
// between the calls.
//
// Transcript lines (paths under the test's folder start with "~"):
//   create Excel.Application          creation of the application object
//   get WorkBooks(1).WorkSheets(2)    a read, with the member path from the
//                                     application object and the arguments
//   set DisplayAlerts := false        a property assignment
//   call WorkBooks.Open("~/a.xls")    a method call
//   release                           the application object's last reference dropped
//   status ... / message ... / error ...   the host's status panel (an empty
//                                     text: "status (cleared)"), message box and error report
// A failing call ends its line with " -> error". A call on the application
// object while other objects of this Excel are still referenced ends with
// " [holding N]": the engine is to hold nothing between calls but the used range.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/excel/automation.h"
#include "app/host.h"
#include "text/utf8.h"

namespace gridport::test {

// A worksheet as Excel shows it: the used range's first cell and its rows of
// cell texts (UTF-8). An empty sheet is a used range of one empty cell at A1.
struct TExcelSheet {
  uint32_t row = 1;
  uint32_t col = 1;
  std::vector<std::vector<std::string>> texts = {{""}};

  uint32_t Rows() const { return static_cast<uint32_t>(texts.size()); }
  uint32_t Cols() const {
    size_t cols = 1;
    for (const auto& line : texts) cols = std::max(cols, line.size());
    return static_cast<uint32_t>(cols);
  }
  // The text of the cell at 1-based (r, c); "" outside the used range.
  std::string Text(uint32_t r, uint32_t c) const {
    if (r < row || c < col || r - row >= texts.size()) return "";
    const auto& line = texts[r - row];
    return c - col < line.size() ? line[c - col] : "";
  }
};

using TExcelBook = std::vector<TExcelSheet>;

// The transcript shared by the scripted Excel and the host.
class TTranscript {
 public:
  explicit TTranscript(std::string root) : root_(std::move(root)) {}
  // `line` with the test's folder written as "~".
  std::string Shown(std::string line) const {
    for (size_t at = 0; !root_.empty() && (at = line.find(root_, at)) != std::string::npos;)
      line.replace(at, root_.size(), "~");
    return line;
  }
  void Add(const std::string& line) { lines.push_back(Shown(line)); }
  std::vector<std::string> lines;

 private:
  std::string root_;
};

// Transcript text of an automation value.
inline std::string ValueText(const TAutoValue& value) {
  switch (value.kind) {
    case akEmpty:
      return "<empty>";
    case akInteger:
      return std::to_string(value.number);
    case akString:
      return "\"" + Utf16ToUtf8(value.text) + "\"";
    case akBoolean:
      return value.number == 0 ? "false" : value.number == -1 ? "true" : "bool(" + std::to_string(value.number) + ")";
    case akObject:
      return "<object>";
  }
  return "?";
}

inline std::string ArgsText(std::span<const TAutoValue> args) {
  if (args.empty()) return "";
  std::string text = "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + ValueText(args[i]);
  return text + ")";
}

class TScriptedExcel : public TAutomation {
 public:
  explicit TScriptedExcel(TTranscript& transcript) : transcript_(transcript) {}

  std::map<std::string, TExcelBook> books;  // by path, as WorkBooks.Open receives it
  // The transcript line (without its " -> error") of the call that fails, once,
  // and the message it fails with.
  std::string fail;
  std::string fail_message = "Excel failed";
  // Results put in place of what Excel would return, by transcript line.
  std::map<std::string, TAutoValue> replies;

  std::shared_ptr<TAutoObject> CreateObject(std::string_view prog_id) override {
    Record("create " + std::string(prog_id), false);
    if (prog_id != "Excel.Application") throw EAutomationError("Invalid class string");
    return std::make_shared<TObject>(*this, kApplication, "");
  }

  // Objects of this Excel referenced now, the application object included.
  int live = 0;

 private:
  enum TObjectKind { kApplication, kWorkBooks, kWorkbook, kSheets, kWorksheet, kUsedRange, kRangePart, kCell };

  // What a range part (UsedRange.Cells, .Rows, .Columns) counts.
  enum TPart { kCells, kRows, kColumns };

  class TObject : public TAutoObject {
   public:
    TObject(TScriptedExcel& excel, TObjectKind kind, std::string path) : excel_(excel), kind_(kind), path_(std::move(path)) {
      ++excel_.live;
    }
    ~TObject() override {
      --excel_.live;
      if (kind_ == kApplication) excel_.transcript_.Add("release");
    }

    void Get(std::string_view name, std::span<const TAutoValue> args, TAutoValue& result) override {
      const std::string member = Member(name, args);
      excel_.Record("get " + member, kind_ == kApplication);
      if (excel_.Reply("get " + member, result)) return;
      excel_.Read(*this, name, args, member, result);
    }
    void Set(std::string_view name, std::span<const TAutoValue> args) override {
      std::string line = "set " + Member(name, args.first(args.empty() ? 0 : args.size() - 1));
      line += " := " + (args.empty() ? std::string("<nothing>") : ValueText(args.back()));
      excel_.Record(line, kind_ == kApplication);
      if (kind_ != kApplication || (name != "Visible" && name != "DisplayAlerts") || args.size() != 1 ||
          args[0].kind != akBoolean)
        throw EAutomationError("Unknown name.");
    }
    void Call(std::string_view name, std::span<const TAutoValue> args, TAutoValue& result) override {
      const std::string member = Member(name, args);
      excel_.Record("call " + member, kind_ == kApplication);
      result.SetEmpty();
      if (kind_ == kApplication && name == "Quit" && args.empty()) return;
      if (kind_ == kWorkBooks && name == "Close" && args.empty()) {
        excel_.open_.clear();
        return;
      }
      if (kind_ == kWorkBooks && name == "Open" && args.size() == 1 && args[0].kind == akString) {
        const std::string path = Utf16ToUtf8(args[0].text);
        const auto found = excel_.books.find(path);
        if (found == excel_.books.end()) throw EAutomationError("'" + path + "' could not be found.");
        excel_.open_.push_back(&found->second);
        return;
      }
      throw EAutomationError("Unknown name.");
    }

    // The member path of `name` on this object, with its arguments.
    std::string Member(std::string_view name, std::span<const TAutoValue> args) const {
      return (path_.empty() ? "" : path_ + ".") + std::string(name) + ArgsText(args);
    }

    TScriptedExcel& excel_;
    TObjectKind kind_;
    std::string path_;
    const TExcelBook* book = nullptr;
    const TExcelSheet* sheet = nullptr;
    TPart part = kCells;
    uint32_t row = 0, col = 0;  // kCell
  };

  // Records a call, and raises when the script has it fail.
  void Record(const std::string& call, bool on_application) {
    std::string line = transcript_.Shown(call);
    const bool failing = !fail.empty() && line == fail;
    // The application object itself is one of the live objects.
    if (on_application && live > 1) line += " [holding " + std::to_string(live - 1) + "]";
    if (failing) {
      fail.clear();
      transcript_.Add(line + " -> error");
      throw EAutomationError(fail_message);
    }
    transcript_.Add(line);
  }

  bool Reply(const std::string& line, TAutoValue& result) {
    const auto found = replies.find(line);
    if (found == replies.end()) return false;
    result = found->second;
    return true;
  }

  std::shared_ptr<TObject> Make(TObjectKind kind, const std::string& path) {
    return std::make_shared<TObject>(*this, kind, path);
  }

  static bool IsInteger(std::span<const TAutoValue> args, size_t count) {
    if (args.size() != count) return false;
    for (const TAutoValue& arg : args)
      if (arg.kind != akInteger) return false;
    return true;
  }

  // Excel's answer to a read of `name` on `from`.
  void Read(TObject& from, std::string_view name, std::span<const TAutoValue> args, const std::string& member,
            TAutoValue& result) {
    switch (from.kind_) {
      case kApplication:
        if (name == "WorkBooks" && args.empty()) return result.SetObject(Make(kWorkBooks, member));
        if (name == "WorkBooks" && IsInteger(args, 1)) {
          const int32_t index = args[0].number;
          if (index < 1 || static_cast<size_t>(index) > open_.size()) throw EAutomationError("Invalid index.");
          auto workbook = Make(kWorkbook, member);
          workbook->book = open_[index - 1];
          return result.SetObject(workbook);
        }
        if (name == "Sheets" && args.empty()) {
          // The sheets of the active workbook: the one opened last.
          if (open_.empty()) throw EAutomationError("Object required.");
          auto sheets = Make(kSheets, member);
          sheets->book = open_.back();
          return result.SetObject(sheets);
        }
        break;
      case kSheets:
        if (name == "Count" && args.empty()) return result.SetInteger(static_cast<int32_t>(from.book->size()));
        break;
      case kWorkbook:
        if (name == "WorkSheets" && IsInteger(args, 1)) {
          const int32_t index = args[0].number;
          if (index < 1 || static_cast<size_t>(index) > from.book->size()) throw EAutomationError("Invalid index.");
          auto sheet = Make(kWorksheet, member);
          sheet->sheet = &(*from.book)[index - 1];
          return result.SetObject(sheet);
        }
        break;
      case kWorksheet:
        if (name == "UsedRange" && args.empty()) {
          auto range = Make(kUsedRange, member);
          range->sheet = from.sheet;
          return result.SetObject(range);
        }
        if (name == "Cells" && IsInteger(args, 2)) {
          if (args[0].number < 1 || args[1].number < 1) throw EAutomationError("Invalid index.");
          auto cell = Make(kCell, member);
          cell->sheet = from.sheet;
          cell->row = static_cast<uint32_t>(args[0].number);
          cell->col = static_cast<uint32_t>(args[1].number);
          return result.SetObject(cell);
        }
        break;
      case kUsedRange: {
        const TExcelSheet& sheet = *from.sheet;
        if (!args.empty()) break;
        if (name == "Cells" || name == "Rows" || name == "Columns") {
          auto part = Make(kRangePart, member);
          part->sheet = from.sheet;
          part->part = name == "Cells" ? kCells : name == "Rows" ? kRows : kColumns;
          return result.SetObject(part);
        }
        if (name == "Row") return result.SetInteger(static_cast<int32_t>(sheet.row));
        if (name == "Column") return result.SetInteger(static_cast<int32_t>(sheet.col));
        if (name == "Text") {
          // Excel gives no text (Null) for a range whose cells differ.
          if (sheet.Rows() * sheet.Cols() == 1) return result.SetString(Utf8ToUtf16(sheet.Text(sheet.row, sheet.col)));
          return result.SetEmpty();
        }
        break;
      }
      case kRangePart:
        if (name == "Count" && args.empty()) {
          const TExcelSheet& sheet = *from.sheet;
          const uint32_t count = from.part == kCells  ? sheet.Rows() * sheet.Cols()
                                 : from.part == kRows ? sheet.Rows()
                                                      : sheet.Cols();
          return result.SetInteger(static_cast<int32_t>(count));
        }
        break;
      case kCell:
        if (name == "Text" && args.empty()) return result.SetString(Utf8ToUtf16(from.sheet->Text(from.row, from.col)));
        break;
      case kWorkBooks:
        break;
    }
    throw EAutomationError("Unknown name.");
  }

  TTranscript& transcript_;
  std::vector<const TExcelBook*> open_;  // WorkBooks(1), WorkBooks(2), ...
};

// A host that writes the run's own status texts, its message and its error
// report into the transcript. The export's texts (" Обработка. Лист ") are
// left out: the export has its own tests, and here they would only repeat
// around each sheet.
class TTranscriptHost : public THost {
 public:
  explicit TTranscriptHost(TTranscript& transcript) : transcript_(transcript) {}
  std::vector<int> sheet_mode_answers;  // item per question, in order

  void Status(const std::string& text) override {
    if (text.find(" Обработка. Лист ") != std::string::npos) return;
    transcript_.Add(text.empty() ? "status (cleared)" : "status " + text);
  }
  void CellProgress(const TCellProgress&) override {}
  bool FollowsCellProgress() const override { return false; }
  int AskSheetMode() override {
    transcript_.Add("question sheet mode");
    if (asked_ >= sheet_mode_answers.size()) return 0;
    return sheet_mode_answers[asked_++];
  }
  bool AskReplace(const std::string& question) override {
    transcript_.Add("question " + question);
    return true;
  }
  void Message(const std::string& text) override { transcript_.Add("message " + text); }
  void ReportError(const std::string& text) override { transcript_.Add("error " + text); }

 private:
  TTranscript& transcript_;
  size_t asked_ = 0;
};

}  // namespace gridport::test
