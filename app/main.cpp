// The program entry. `gridport AUTO` converts as AutoSettings.ini of the
// working folder says, without a window, and exits 0 only when the conversion
// ran to its end; otherwise it prints one line on standard error saying why.
// `gridport convert ...`, `--help` and `--version` are the command line.
// Without arguments, or with one workbook path (as a desktop's "Open with"
// passes it), the window starts from its own module, so that the converter
// without a window never loads Qt; any other argument prints the usage.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "app/auto_mode.h"
#include "app/builtin_engine.h"
#include "app/cli/command_line.h"
#include "app/form_model.h"
#include "app/registry.h"
#include "app/startup.h"
#include "app/window_module.h"

namespace {

// One line: line breaks inside a message become blanks.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int Fail(const std::string& reason) {
  std::cerr << "gridport: " << OneLine(reason) << std::endl;
  return 1;
}

bool IsFile(const std::string& argument) {
  std::error_code error;
  return std::filesystem::is_regular_file(argument, error);
}

// A workbook as a desktop hands it over: an existing file named .xls, .xlsx
// or .xlsm (any case).
bool IsWorkbookPath(const std::string& argument) {
  if (!IsFile(argument)) return false;
  std::string extension = std::filesystem::path(argument).extension().string();
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == ".xls" || extension == ".xlsx" || extension == ".xlsm";
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gridport;
  bool automatic = false;
  try {
    automatic = IsAutoArgument(argc > 1 ? argv[1] : "");
  } catch (...) {
    automatic = false;
  }

  // `gridport convert`, `--help`, `--version`: the command line, without a window.
  if (!automatic && argc > 1 && IsCommandLineArgument(argv[1])) return RunCommandLine(argc, argv);

  if (!automatic) {
    std::optional<std::string> workbook;
    // A desktop hands over every file of the Excel types through "Open with",
    // templates and add-ins among them: under a display any existing file
    // opens the window, which says what it makes of it, rather than ending
    // with a usage line nobody sees.
    const bool window_file = argc == 2 && (IsWorkbookPath(argv[1]) || (HasDisplay() && IsFile(argv[1])));
    if (argc > 2 || (argc == 2 && !window_file)) {
      std::cerr << "usage: gridport [WORKBOOK.xls|.xlsx|.xlsm] | gridport AUTO | gridport convert --help" << std::endl;
      return 2;
    }
    if (argc == 2) {
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(argv[1], error);
      workbook = error ? std::string(argv[1]) : absolute.lexically_normal().string();
    }
    if (!HasDisplay()) {
      std::cerr << "gridport: no display to open the window on; run \"gridport AUTO\" in a folder holding "
                   "AutoSettings.ini to convert without one"
                << std::endl;
      return 2;
    }
    return RunWindowModule(argc, argv, workbook);
  }

  TFileRegistry registry(TFileRegistry::DefaultPath());
  (void)KeepRegistryRecord(registry, NowAsDateTime());  // automatic mode: no message on a failure

  try {
    TForm_Main form;
    TNoClassRegistry classes;
    FormCreate(form, classes, registry, automatic);  // Linux: always the built-in reader
    TBuiltInEngine engine;
    TSilentHost host;
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    if (error) return Fail("cannot determine the working folder: " + error.message());
    const TAutoOutcome outcome = RunAutomaticMode(form, host, engine, here);
    if (!outcome.completed) return Fail(outcome.reason);
    return 0;
  } catch (const std::exception& error) {
    return Fail(error.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
