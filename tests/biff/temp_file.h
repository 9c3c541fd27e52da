// A file written for one test, in a folder of its own under the system's
// temporary folder; the folder goes when the object does. The folder's name
// carries the process id and a counter, so that test programs running at the
// same time (CTest's parallel jobs, another checkout's run) never share a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace gridport::test {

class TTempFile {
 public:
  TTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt) {
      folder_ = base / ("gridport-biff-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) +
                        "-" + std::to_string(attempt));
      if (std::filesystem::create_directory(folder_)) break;
    }
    path_ = folder_ / name;
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TTempFile() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Removes the file before the folder goes (to see a reader cope with that).
  void Remove() { std::filesystem::remove(path_); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace gridport::test
