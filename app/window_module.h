// The window lives in a module of its own (gridport-window.so), loaded only
// when the window is wanted: the converter without a window then never loads
// Qt and its dozens of libraries, which made about 8 ms of every
// `gridport convert` and `gridport AUTO` and 12 MB of their memory.
#pragma once

#include <optional>
#include <string>

namespace gridport {

// The module's file name, and its entry: int (int* argc, char** argv,
// const char* workbook or null, const char* version). The version is the
// caller's kProgramVersion; a module of another version refuses to run.
inline constexpr const char* kWindowModuleFile = "gridport-window.so";
inline constexpr const char* kWindowModuleEntry = "gridport_run_window";
using TWindowEntry = int (*)(int* argc, char** argv, const char* workbook, const char* version);

// Loads the module and runs the window program until the main window closes;
// returns its exit code. The module is looked for beside the executable (a
// build tree), then in the library folder of an installation. When it cannot
// be loaded, prints why on standard error and returns 1.
int RunWindowModule(int& argc, char** argv, const std::optional<std::string>& workbook);

}  // namespace gridport
