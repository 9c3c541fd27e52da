// The entry of the window module (gridport-window.so), which the program
// loads when it starts the window.
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <type_traits>

#include "app/gui/window_program.h"
#include "app/registry.h"
#include "app/version.h"
#include "app/window_module.h"

extern "C" __attribute__((visibility("default"))) int gridport_run_window(int* argc, char** argv,
                                                                         const char* workbook,
                                                                         const char* version) {
  using namespace gridport;
  static_assert(std::is_same_v<decltype(&gridport_run_window), TWindowEntry>);
  // The program and its module come from one build; a module left behind by
  // another version would read the registry or the settings differently.
  if (version == nullptr || std::strcmp(version, kProgramVersion) != 0) {
    std::cerr << "gridport: the window module is version " << kProgramVersion << ", the program "
              << (version != nullptr ? version : "unknown") << std::endl;
    return 1;
  }
  try {
    TFileRegistry registry(TFileRegistry::DefaultPath());
    std::optional<std::string> path;
    if (workbook != nullptr) path = workbook;
    return gui::RunWindowProgram(*argc, argv, registry, path);
  } catch (const std::exception& error) {
    std::cerr << "gridport: " << error.what() << std::endl;
    return 1;
  }
}
