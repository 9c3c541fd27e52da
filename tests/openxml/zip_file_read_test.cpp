// An archive opened from its file is read as it is needed (pread), not held whole: it must
// show exactly what the same bytes show from memory, hold a bounded amount of the file, read a
// part twice alike, and end a read of a file that shrank after it was opened with a message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "openxml/zip_archive.h"
#include "openxml/zip_inflate_stream.h"
#include "openxml/zip_inflating_part.h"
#include "tests/openxml/zip_builder.h"
#include "tests/openxml/zip_test_util.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ExtractText;
using test::TZipBuilder;

// A file of its own in the temporary folder, removed at the end of the test.
class TTempFile {
 public:
  TTempFile() {
    std::string pattern = (fs::temp_directory_path() / "gridport-zip-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    close(fd);
    path_ = pattern;
  }
  ~TTempFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const std::string& Path() const { return path_; }
  void Write(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("write " + path_);
  }

 private:
  std::string path_;
};

std::string Crc(const std::uint8_t* data, std::size_t size) {
  return std::to_string(crc32(0, data, static_cast<uInt>(size))) + "/" + std::to_string(size);
}

std::string ErrorText(const std::exception& error) {
  const char* kind = dynamic_cast<const EDecompressionError*>(&error) ? "inflate" : "error";
  return std::string(kind) + " [" + error.what() + "]";
}

// Everything a reader sees of an archive: how it opened, its directory, and each entry's bytes
// (CRC and size) or error, extracted whole and, when deflated, through an inflating worker
// that takes small chunks.
std::string Describe(const std::function<void(TQuillZip&)>& open, std::uint64_t max_part) {
  TQuillZip zip;
  zip.SetMaxPartSize(max_part);
  try {
    open(zip);
  } catch (const EXLSError& error) {
    return "open: " + ErrorText(error) + " zip " + std::to_string(zip.IsZipFile());
  }
  std::ostringstream out;
  out << "zip " << zip.IsZipFile() << " bad " << zip.HasBadEntries() << " scanned "
      << zip.Entries().LocalHeadersFound() << " count " << zip.Entries().Count() << " end "
      << zip.EndRecordPosition() << " dir " << zip.EndRecord().CentralDirOffset << "\n";
  for (const std::string& line : zip.Comment()) out << "comment [" << line << "]\n";
  for (int i = 0; i < zip.Entries().Count(); ++i) {
    const TQuillZipEntriesEntry& entry = zip.Entries().Items(i);
    out << entry.FileName() << " method " << entry.CentralDirectory().Method << " sizes "
        << entry.CompressedSize() << "/" << entry.UncompressedSize() << " local "
        << entry.LocalFile().Signature << ": ";
    TZipPartBuffer part;
    try {
      entry.ExtractToStream(part);
      out << Crc(part.Data(), part.Size());
    } catch (const EXLSError& error) {
      out << ErrorText(error);
    }
    if (TInflatingPart::Suits(zip, entry, 1)) {
      out << " | worker: ";
      try {
        TInflatingPart worker(zip, entry, 4096, 16384);
        const std::size_t ready = worker.WaitReady(worker.Size());
        out << Crc(reinterpret_cast<const std::uint8_t*>(worker.Data()), ready);
        if (std::exception_ptr error = worker.Finish()) std::rethrow_exception(error);
      } catch (const EXLSError& error) {
        out << ErrorText(error);
      }
    }
    out << "\n";
  }
  return out.str();
}

// Compares what the bytes give from memory with what they give from a file.
void ExpectFileReadsAsMemory(const std::string& what, const std::string& bytes,
                             std::uint64_t max_part = TQuillZip::kDefaultMaxPartSize) {
  TTempFile file;
  file.Write(bytes);
  const std::string from_memory =
      Describe([&](TQuillZip& zip) { zip.OpenMemory(Bytes(bytes), bytes.size()); }, max_part);
  const std::string from_file = Describe([&](TQuillZip& zip) { zip.OpenFile(file.Path()); }, max_part);
  EXPECT_EQ(from_file, from_memory) << what;
}

// Bytes that deflate cannot shrink (a linear congruential sequence), so that compressed data
// spans several blocks of the file reader.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

const std::string kSheet = [] {
  std::string s = "<?xml version=\"1.0\"?><sheetData>";
  for (int i = 0; i < 500; ++i) s += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * 3) + "</v></c></row>";
  return s + "</sheetData>";
}();

struct TArchiveCase {
  std::string what;
  std::string bytes;
  std::uint64_t max_part = TQuillZip::kDefaultMaxPartSize;
};

std::string CutBeforeDirectory(std::string bytes) {
  bytes.resize(bytes.find("PK\x01\x02"));
  return bytes;
}

// The damaged and odd archives of the reader's own tests, and large entries whose compressed
// data spans several blocks.
std::vector<TArchiveCase> ArchiveCases() {
  std::vector<TArchiveCase> cases;
  const auto add = [&](std::string what, const std::function<void(TZipBuilder&)>& tweak,
                       std::uint64_t max_part = TQuillZip::kDefaultMaxPartSize) {
    TZipBuilder b;
    tweak(b);
    cases.push_back({std::move(what), b.Build(), max_part});
  };
  add("stored, deflated, folder, comment", [](TZipBuilder& b) {
    b.Add("xl/a.xml", kSheet).flags = 4;
    b.Add("dir/", "", 0).external_attributes = 0x10;
    b.Add("b.txt", "bee", 0);
    b.comment = "line one\r\nline two";
  });
  add("sizes in data descriptors", [](TZipBuilder& b) {
    b.Add("a.xml", kSheet).descriptor = true;
    b.Add("stored.txt", "plain", 0).descriptor = true;
  });
  add("empty entries", [](TZipBuilder& b) {
    b.Add("stored", "", 0);
    b.Add("deflated", "");
  });
  add("encrypted and unknown methods", [](TZipBuilder& b) {
    b.Add("xl/a.xml", "a").flags = 1;
    b.Add("xl/b.xml", "b").method = 12;
    b.Add("xl/c.xml", "c").method = 9;
  });
  add("damaged deflate data", [](TZipBuilder& b) {
    b.Add("xl/sheet.xml", kSheet).data[0] = '\x07';
    b.Add("xl/keep.xml", "keep");
  });
  add("deflate data shorter than its claim", [](TZipBuilder& b) {
    test::TTestEntry& e = b.Add("xl/sheet.xml", kSheet);
    e.data.resize(e.data.size() / 2);
    e.compressed = static_cast<std::uint32_t>(e.data.size());
    b.Add("xl/claims.xml", "short").uncompressed = 50;
  });
  add("wrong CRC and bytes after the deflate data", [](TZipBuilder& b) {
    b.Add("a.xml", kSheet).crc = 0x12345678;
    test::TTestEntry& e = b.Add("b.xml", kSheet);
    e.data += "JUNKJUNK";
    e.compressed += 8;
  });
  const auto claims = [](TZipBuilder& b) {
    b.Add("bomb.xml", std::string(10000, 'a')).uncompressed = 0xF0000000;
    b.Add("big.xml", std::string(10000, 'a'));
    b.Add("stored.bin", "12345", 0).uncompressed = 6;
    b.Add("far.xml", "x").local_offset = 0x7FFFFFF0;
    b.Add("nolocal.xml", "x").local_offset = 2;
    b.Add("past.xml", kSheet).compressed = 0x00FFFFFF;
  };
  add("claims the archive cannot back up", claims);
  add("claims, with a part limit", claims, 9999);
  add("deflate ratio above what deflate can produce", [](TZipBuilder& b) {
    b.Add("bomb.xml", std::string(10000, 'a')).uncompressed = 1000000;
  });
  add("directory outside the archive", [](TZipBuilder& b) {
    b.Add("a", "a");
    b.central_offset = 0x10000000;
  });
  add("more records than the directory holds", [](TZipBuilder& b) {
    b.Add("a", "a");
    b.on_disk = b.total = 40;
  });
  add("second disk", [](TZipBuilder& b) { b.Add("a.xml", "a"); b.disk = 1; b.central_disk = 1; });
  add("entries on other disks", [](TZipBuilder& b) { b.Add("a.xml", "a"); b.total = 5; });
  add("zip64 directory offset", [](TZipBuilder& b) { b.Add("a.xml", "a"); b.central_offset = 0xFFFFFFFF; });
  add("zip64 locator and saturated count", [](TZipBuilder& b) {
    b.Add("a.xml", "a");
    b.on_disk = b.total = 0xFFFF;
    std::string locator;
    test::PutU32(locator, 0x07064B50);
    locator.append(16, '\0');
    b.before_end_record = locator;
  });
  add("zip64 entry sizes", [](TZipBuilder& b) { b.Add("a.xml", "a").uncompressed = 0xFFFFFFFF; });
  add("zip64 entry offset", [](TZipBuilder& b) { b.Add("a.xml", "a").local_offset = 0xFFFFFFFF; });
  add("end record beyond the last window", [](TZipBuilder& b) {
    b.Add("a.xml", kSheet);
    b.after_comment.assign(70000, 'j');
  });
  add("longest comment", [](TZipBuilder& b) {
    b.Add("a.xml", kSheet);
    b.comment.assign(65535, 'c');
  });
  add("two records, one local header", [](TZipBuilder& b) {
    b.Add("first.xml", kSheet);
    b.Add("second.xml", kSheet).local_offset = 0;
  });
  {
    TZipBuilder b;
    b.Add("xl/a.xml", kSheet).flags = 4;
    b.Add("dir/", "", 0);
    b.Add("b.txt", "bee", 0);
    cases.push_back({"recovery scan", CutBeforeDirectory(b.Build())});
  }
  {
    TZipBuilder b;
    b.Add("a.xml", kSheet).descriptor = true;
    b.Add("b.txt", "PK\x07\x08 lookalike inside stored data", 0).descriptor = true;
    b.Add("c.xml", "<c/>");
    cases.push_back({"recovery scan over descriptors", CutBeforeDirectory(b.Build())});
  }
  {
    TZipBuilder b;
    b.Add("first.txt", "one", 0);
    b.Add("second.xml", kSheet).descriptor = true;
    std::string cut = b.Build();
    cut.resize(cut.find("PK\x07\x08"));
    cases.push_back({"recovery scan, descriptor lost", cut});
  }
  cases.push_back({"21 bytes", std::string(21, 'P')});
  cases.push_back({"empty file", ""});
  cases.push_back({"end record only", TZipBuilder().Build()});
  cases.push_back({"text", "this is a CSV file;1;2\r\nand not an archive, though it mentions PK\r\n"});

  // Compressed data over several blocks of the file reader, whole, damaged at its end, cut.
  const std::string noise = Noise(3 * TZipEntryInput::kBlock + 1000, 7);
  add("large entries", [&](TZipBuilder& b) {
    b.Add("noise.bin", noise);
    b.Add("stored.bin", noise, 0);
    b.Add("rows.xml", kSheet);
  });
  add("large entry damaged after its blocks", [&](TZipBuilder& b) {
    test::TTestEntry& e = b.Add("noise.bin", noise + "tail");
    e.data = test::RawDeflateThenDamage(noise);
    e.compressed = static_cast<std::uint32_t>(e.data.size());
  });
  add("large entry ending short of its claim", [&](TZipBuilder& b) {
    test::TTestEntry& e = b.Add("noise.bin", noise);
    e.uncompressed += 5000;
  });
  {
    TZipBuilder b;
    b.Add("noise.bin", noise);
    b.Add("rows.xml", kSheet);
    const std::string whole = b.Build();
    cases.push_back({"large entry, recovery scan", CutBeforeDirectory(whole)});
    cases.push_back({"large entry cut inside its data", whole.substr(0, 2 * TZipEntryInput::kBlock)});
  }
  return cases;
}

TEST(ZipFileRead, ShowsWhatTheSameBytesShowFromMemory) {
  for (const TArchiveCase& c : ArchiveCases()) ExpectFileReadsAsMemory(c.what, c.bytes, c.max_part);

  for (const auto& item : fs::directory_iterator(fs::path(GRIDPORT_TEST_DATA) / "openxml" / "zip")) {
    std::ifstream in(item.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectFileReadsAsMemory(item.path().filename().string(), bytes);
  }
}

// Every cut and every damaged byte of a small archive: the directory, the local headers and
// the data are each read from their own ranges of the file, and every one of those ranges must
// show the bytes the whole archive holds.
TEST(ZipFileRead, EveryCutAndDamagedByteShowsWhatMemoryShows) {
  TZipBuilder b;
  b.Add("xl/a.xml", "<row><c>1</c><c>2</c></row><row><c>3</c></row>");
  b.Add("b.txt", "bee", 0);
  b.Add("c.xml", "<c/>").descriptor = true;
  b.comment = "note";
  const std::string bytes = b.Build();
  for (std::size_t size = 0; size < bytes.size(); ++size)
    ExpectFileReadsAsMemory("cut at " + std::to_string(size), bytes.substr(0, size));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    ExpectFileReadsAsMemory("byte " + std::to_string(at) + " damaged", damaged);
  }
}

TEST(ZipFileRead, APartReadTwiceOrThroughTwoRecordsIsTheSame) {
  const std::string noise = Noise(2 * TZipEntryInput::kBlock + 333, 3);
  TZipBuilder b;
  b.Add("xl/worksheets/sheet1.xml", noise);
  b.Add("xl/worksheets/alias.xml", noise).local_offset = 0;  // damaged zip: one data, two records
  b.Add("stored.bin", kSheet, 0);
  TTempFile file;
  file.Write(b.Build());
  TQuillZip zip;
  zip.OpenFile(file.Path());
  ASSERT_TRUE(zip.ReadsFromFile());
  EXPECT_EQ(ExtractText(zip, 0), noise);
  EXPECT_EQ(ExtractText(zip, 0), noise) << "read again from the file";
  EXPECT_EQ(ExtractText(zip, 2), kSheet);
  EXPECT_EQ(ExtractText(zip, 2), kSheet);
  // The worker reads its blocks while this thread reads the same data through the other record.
  TInflatingPart worker(zip, zip.Entries().Items(0), 4096, 8192);
  EXPECT_EQ(ExtractText(zip, 1), noise);
  ASSERT_EQ(worker.WaitReady(noise.size()), noise.size());
  EXPECT_EQ(std::string(worker.Data(), worker.Size()), noise);
  EXPECT_EQ(worker.Finish(), nullptr);
}

// The file's bytes held at once: the tail and directory while opening, then a block per entry
// being read, however large the entries and the archive.
TEST(ZipFileRead, HoldsBlocksOfTheFileNotTheFile) {
  const std::string noise = Noise(12 * TZipEntryInput::kBlock, 11);
  TZipBuilder b;
  b.Add("xl/sharedStrings.xml", kSheet);
  b.Add("xl/worksheets/sheet1.xml", noise);
  b.Add("xl/media/image1.bin", noise, 0);
  b.comment = "kept";
  TTempFile file;
  file.Write(b.Build());
  TQuillZip zip;
  zip.OpenFile(file.Path());
  ASSERT_GT(zip.ArchiveSize(), 24 * TZipEntryInput::kBlock);
  constexpr std::size_t kTail = 1046 + 65536 + 20;  // the end-record search and a zip64 locator
  EXPECT_GT(zip.PeakHeldBytes(), 0u);
  EXPECT_LE(zip.PeakHeldBytes(), kTail + 4096) << "opening reads the tail and the local headers";
  EXPECT_EQ(zip.Comment(), std::vector<std::string>{"kept"}) << "the end record and comment stay";

  EXPECT_EQ(ExtractText(zip, 1), noise);
  EXPECT_EQ(ExtractText(zip, 2), noise);
  EXPECT_LE(zip.PeakHeldBytes(), TZipEntryInput::kBlock + 4096);
  {
    // Two readers at once hold a block each.
    TInflatingPart worker(zip, zip.Entries().Items(1), 4096, 8192);
    EXPECT_EQ(ExtractText(zip, 1), noise);
    ASSERT_EQ(worker.WaitReady(noise.size()), noise.size());
    EXPECT_EQ(worker.Finish(), nullptr);
  }
  EXPECT_LE(zip.PeakHeldBytes(), 2 * TZipEntryInput::kBlock + 4096);

  // A damaged archive is read whole for the recovery scan, and given back after it.
  TTempFile damaged;
  damaged.Write(CutBeforeDirectory(b.Build()));
  TQuillZip scanned;
  scanned.OpenFile(damaged.Path());
  ASSERT_TRUE(scanned.HasBadEntries());
  EXPECT_EQ(scanned.PeakHeldBytes(), scanned.ArchiveSize());
  EXPECT_EQ(ExtractText(scanned, 1), noise);

  TQuillZip memory;
  const std::string bytes = b.Build();
  memory.OpenMemory(Bytes(bytes), bytes.size());
  EXPECT_EQ(ExtractText(memory, 1), noise);
  EXPECT_EQ(memory.PeakHeldBytes(), 0u) << "the caller's bytes are not the archive's to count";
}

TEST(ZipFileRead, AFileThatShrinksAfterOpeningEndsTheReadWithAMessage) {
  const std::string noise = Noise(3 * TZipEntryInput::kBlock, 5);
  TZipBuilder b;
  b.Add("stored.bin", kSheet, 0);
  b.Add("noise.bin", noise);
  const std::string bytes = b.Build();
  const std::size_t stored_data = 30 + std::string("stored.bin").size();
  const std::size_t noise_data = stored_data + kSheet.size() + 30 + std::string("noise.bin").size();
  ASSERT_EQ(bytes.compare(noise_data - 9, 9, "noise.bin"), 0);
  TTempFile file;
  file.Write(bytes);
  TQuillZip zip;
  zip.OpenFile(file.Path());
  TInflatingPart worker(zip, zip.Entries().Items(1), 4096, 8192);

  const std::size_t cut = stored_data + 100;  // inside the stored entry: the deflated one is gone
  fs::resize_file(file.Path(), cut);
  TZipPartBuffer part;
  EXPECT_ZIP_ERROR(zip.Entries().Items(0).ExtractToStream(part), EXLSError,
                   "Zip entry \"stored.bin\": read 100 of " + std::to_string(kSheet.size()) + " bytes at offset " +
                       std::to_string(stored_data) + " of file \"" + file.Path() +
                       "\": the file is shorter than when it was opened");
  EXPECT_EQ(part.Size(), 0u) << "a failed extraction leaves the stream as it was";
  const std::string deflated_message = "Zip entry \"noise.bin\": read 0 of ";
  try {
    zip.Entries().Items(1).ExtractToStream(part);
    ADD_FAILURE() << "a vanished entry must not extract";
  } catch (const EXLSError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(deflated_message, 0), 0u) << error.what();
  }
  // The worker may have read its first block before the cut; what it did not read fails alike.
  try {
    worker.WaitReady(noise.size());
    ADD_FAILURE() << "the worker must not deliver bytes the file no longer has";
  } catch (const EXLSError& error) {
    EXPECT_NE(std::string(error.what()).find("the file is shorter than when it was opened"), std::string::npos)
        << error.what();
  }

  // Replacing the file by another leaves the open archive reading the one it opened.
  TTempFile other;
  other.Write(bytes);
  TQuillZip kept;
  kept.OpenFile(other.Path());
  TTempFile replacement;
  replacement.Write(std::string(bytes.size(), 'x'));
  fs::rename(replacement.Path(), other.Path());
  EXPECT_EQ(ExtractText(kept, 0), kSheet);
  EXPECT_EQ(ExtractText(kept, 1), noise);
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A converter reads one workbook after another: an archive must close its file however it ends
// (destroyed while open, closed, reopened, a failed open, a file that is no archive).
TEST(ZipFileRead, ClosesItsFileHoweverItEnds) {
  TZipBuilder b;
  b.Add("a.xml", kSheet);
  TTempFile archive, text, damaged;
  archive.Write(b.Build());
  text.Write("not an archive");
  TZipBuilder outside;
  outside.Add("a", "a");
  outside.central_offset = 0x10000000;
  damaged.Write(outside.Build());
  const std::size_t before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) {
    {
      TQuillZip destroyed;
      destroyed.OpenFile(archive.Path());
      EXPECT_EQ(ExtractText(destroyed, 0), kSheet);
    }
    TQuillZip zip;
    zip.OpenFile(archive.Path());
    zip.OpenFile(archive.Path());
    zip.Close();
    zip.OpenFile(text.Path());
    EXPECT_FALSE(zip.IsZipFile());
    EXPECT_THROW(zip.OpenFile(damaged.Path()), EXLSError);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace gridport
