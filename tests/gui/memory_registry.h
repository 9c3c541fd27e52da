// A per-user registry record held in memory, for the windows' tests and the
// screenshots.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/registry.h"

namespace gridport::gui {

// Strings and raw values live in separate maps, so a name written with WriteString is not found by
// ReadRaw. A name that was never written reads as nullopt, and a second write replaces the first.
class TMemoryRegistry : public TRegistry {
 public:
  std::map<std::string, std::string> strings;
  std::map<std::string, TRawValue> raws;
  std::optional<std::string> ReadString(const std::string& name) override {
    const auto found = strings.find(name);
    if (found == strings.end()) return std::nullopt;
    return found->second;
  }
  std::optional<TRawValue> ReadRaw(const std::string& name) override {
    const auto found = raws.find(name);
    if (found == raws.end()) return std::nullopt;
    return found->second;
  }
  void WriteString(const std::string& name, const std::string& value) override { strings[name] = value; }
  void WriteRaw(const std::string& name, const TRawValue& value) override { raws[name] = value; }
};

}  // namespace gridport::gui
