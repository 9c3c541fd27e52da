// `gridport convert`: the converter for shell scripts, cron jobs and pipelines.
// GNU-style options over the same run and export as the window and the
// automatic mode; each workbook is converted as a single-file run.
#pragma once

#include <string_view>

namespace gridport {

// True for a first argument the command line answers: "convert", "--help",
// "-h" and "--version".
bool IsCommandLineArgument(std::string_view first);

// Runs the command line of the whole process (argv[1] is one of the arguments
// above). Returns the exit status: 0 when every workbook converted, 1 when
// any failed, 2 for a usage error.
int RunCommandLine(int argc, char** argv);

}  // namespace gridport
