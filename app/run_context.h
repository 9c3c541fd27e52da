// What a conversion run works with: its options, the host and the engine.
#pragma once

#include <string>

#include "app/engine.h"
#include "app/host.h"
#include "app/run_options.h"

namespace gridport {

struct TRunContext {
  TRunOptions options;
  THost& host;
  TEngine& engine;

  // Panel 0 of the status bar: the host shows it (and keeps it, if it wants).
  void Status(const std::string& text) { host.Status(text); }
};

}  // namespace gridport
