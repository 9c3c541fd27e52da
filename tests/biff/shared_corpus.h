// The shared corpus beside the project (../shared/corpus), which a clone of the
// repository alone does not have: tests that walk it skip when it is absent.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace gridport::test {

// $GRIDPORT_SHARED_DIR/corpus when that variable is set, else the corpus beside the project.
inline std::filesystem::path SharedCorpus() {
  const char* env = std::getenv("GRIDPORT_SHARED_DIR");
  return std::filesystem::path(env != nullptr ? env : GRIDPORT_SHARED_DIR) / "corpus";
}

// True when the corpus is there: its index and its files folder.
inline bool HasSharedCorpus(const std::filesystem::path& corpus) {
  return std::filesystem::is_regular_file(corpus / "corpus.tsv") && std::filesystem::is_directory(corpus / "files");
}

}  // namespace gridport::test

// Skips the running test, with the reason, when the shared corpus is absent.
#define GRIDPORT_REQUIRE_SHARED_CORPUS(corpus)                                                          \
  if (!::gridport::test::HasSharedCorpus(corpus))                                                       \
  GTEST_SKIP() << "no shared corpus at " << (corpus).string()                                           \
               << " (a clone without ../shared; set GRIDPORT_SHARED_DIR to the folder that holds corpus/)"
