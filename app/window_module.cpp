#include "app/window_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "app/version.h"

// The module's folder relative to the executable's in an installation, from
// CMake's install folders (for example "../lib/gridport").
#ifndef GRIDPORT_WINDOW_MODULE_DIR
#define GRIDPORT_WINDOW_MODULE_DIR "../lib/gridport"
#endif

namespace gridport {

namespace {

// The folder of the running executable, through a symbolic link as well.
std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

int RunWindowModule(int& argc, char** argv, const std::optional<std::string>& workbook) {
  const std::filesystem::path folder = ExecutableFolder();
  // Never a relative path: the module would be looked for in the working folder.
  if (!folder.is_absolute()) {
    std::cerr << "gridport: cannot start the window: the program's own folder is unknown (/proc/self/exe)"
              << std::endl;
    return 1;
  }
  const std::vector<std::filesystem::path> candidates = {
      folder / kWindowModuleFile,
      (folder / GRIDPORT_WINDOW_MODULE_DIR / kWindowModuleFile).lexically_normal(),
  };
  std::string failures;
  const auto add = [&failures](const std::string& failure) {
    failures += (failures.empty() ? "" : "; ") + failure;
  };
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) continue;
    // RTLD_LOCAL: nothing of the module's (its own copy of the converter
    // among it) is seen by the executable or by libraries loaded later.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      add(::dlerror());
      continue;
    }
    const auto entry = reinterpret_cast<TWindowEntry>(::dlsym(module, kWindowModuleEntry));
    if (entry == nullptr) {
      add(candidate.string() + " has no " + kWindowModuleEntry);
      ::dlclose(module);
      continue;
    }
    // The module stays loaded to the end of the process: Qt's exit handlers live in it.
    return entry(&argc, argv, workbook ? workbook->c_str() : nullptr, kProgramVersion);
  }
  if (failures.empty()) {
    add("no " + std::string(kWindowModuleFile) + " in " + candidates[0].parent_path().string() + " or " +
        candidates[1].parent_path().string());
  }
  std::cerr << "gridport: cannot start the window: " << failures << std::endl;
  return 1;
}

}  // namespace gridport
