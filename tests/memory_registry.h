// The per-user registry record held in memory, for the tests of start-up,
// the update check and the windows. Reads or writes fail with
// ERegistryError ("Access denied") for the names listed, or for every name
// once `broken` is set; `written` keeps the names written, in order.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/registry.h"

namespace gridport::test {

class TMemoryRegistry : public TRegistry {
 public:
  std::map<std::string, std::string> strings;
  std::map<std::string, TRawValue> raws;
  std::set<std::string> fail_read;
  std::set<std::string> fail_write;
  bool broken = false;
  std::vector<std::string> written;

  std::optional<std::string> ReadString(const std::string& name) override { return Read(strings, name); }
  std::optional<TRawValue> ReadRaw(const std::string& name) override { return Read(raws, name); }
  void WriteString(const std::string& name, const std::string& value) override { Write(strings, name, value); }
  void WriteRaw(const std::string& name, const TRawValue& value) override { Write(raws, name, value); }

 private:
  template <typename Value>
  std::optional<Value> Read(const std::map<std::string, Value>& values, const std::string& name) const {
    if (broken || fail_read.count(name) != 0) throw ERegistryError("Access denied");
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  template <typename Value>
  void Write(std::map<std::string, Value>& values, const std::string& name, const Value& value) {
    if (broken || fail_write.count(name) != 0) throw ERegistryError("Access denied");
    written.push_back(name);
    values[name] = value;
  }
};

}  // namespace gridport::test
