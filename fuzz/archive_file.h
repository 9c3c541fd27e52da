// The fuzz input as a file, for the targets that compare reading an archive from its file
// (pread as it is needed) with reading the same bytes from memory. One memory-backed file per
// process, rewritten for each input; its /proc name opens it like any file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace gridport::fuzz {

inline const std::string& InputAsFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("gridport-fuzz-input", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) __builtin_trap();
    done += static_cast<std::size_t>(wrote);
  }
  return path;
}

}  // namespace gridport::fuzz
