// The interactive start-up: application title, splash, registry record,
// main window with its creation handler, event loop.
#pragma once

#include <optional>
#include <string>

#include "app/registry.h"

namespace gridport::gui {

// How long the splash stays up.
inline constexpr int kSplashMs = 1500;

// Runs the window program until the main window closes; returns the exit
// code. `workbook`, when given, is picked as if chosen in the open dialog.
int RunWindowProgram(int& argc, char** argv, TRegistry& registry, const std::optional<std::string>& workbook);

}  // namespace gridport::gui
