// Every inflater this build has gives the bytes, the steps and the messages zlib gives, on
// sound and on damaged data, and none reads back output an earlier step wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "openxml/zip_archive.h"
#include "tests/openxml/zip_builder.h"
#include "tests/openxml/zip_test_util.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

using test::Bytes;
using test::TZipBuilder;

std::vector<TZipInflater> BuiltInflaters() {
  std::vector<TZipInflater> built;
  for (TZipInflater inflater : {TZipInflater::Zlib, TZipInflater::Igzip})
    if (ZipInflaterBuilt(inflater)) built.push_back(inflater);
  return built;
}

const char* Name(TZipInflater inflater) { return inflater == TZipInflater::Zlib ? "zlib" : "igzip"; }

// Deflate bits, least significant first; Huffman codes are given most significant bit first.
class TBitWriter {
 public:
  void Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::string Done() const { return bytes_; }

 private:
  void Bit(unsigned bit) {
    if (used_ == 0) bytes_ += '\0';
    bytes_.back() = static_cast<char>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

// A final block of fixed codes: "ab", then a match of 3 at the given distance, then the end.
std::string FixedBlockWithMatch(unsigned distance_code) {
  TBitWriter w;
  w.Bits(1, 1);  // final
  w.Bits(1, 2);  // fixed codes
  w.Code(0x30 + 'a', 8);
  w.Code(0x30 + 'b', 8);
  w.Code(1, 7);  // length code 257: 3 bytes
  w.Code(distance_code, 5);
  w.Code(0, 7);  // end of block
  return w.Done();
}

// What one inflation shows its caller: the steps delivered, the bytes, the message.
struct TOutcome {
  std::vector<std::size_t> steps;
  std::string bytes;  // the delivered bytes
  std::string error;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Inflate(TQuillZip& zip, int index, std::size_t step) {
  TOutcome o;
  const TZipEntryData data = zip.LocateEntryData(zip.Entries().Items(index));
  std::vector<std::uint8_t> out(data.Size + 1);
  try {
    zip.InflateEntryData(data, out.data(), step, [&](std::size_t produced) {
      o.steps.push_back(produced);
      return true;
    });
  } catch (const EXLSError& error) {
    o.error = error.what();
  }
  const std::size_t delivered = o.steps.empty() ? 0 : o.steps.back();
  o.bytes.assign(reinterpret_cast<const char*>(out.data()), delivered);
  return o;
}

std::string Rows(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i)
    s += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>" +
         std::to_string(i * 7919 % 10007) + "</v></c></row>";
  return s;
}

TEST(ZipInflaters, GiveZlibsBytesStepsAndMessagesOnSoundAndDamagedData) {
  const std::string sheet = Rows(40000);  // about 2 MB: several steps and igzip calls
  const std::string half = sheet.substr(0, sheet.size() / 2);
  const std::string deflated = test::RawDeflate(sheet);
  struct TCase {
    const char* what;
    std::string data;        // raw deflate data of the entry
    std::size_t claimed;     // uncompressed size the entry claims
    std::string expected;    // the error every inflater gives; empty when none
  };
  const std::vector<TCase> cases = {
      {"sound", deflated, sheet.size(), ""},
      {"stored blocks", test::RawDeflate(sheet, 0), sheet.size(), ""},
      {"a reserved block type first", "\x07garbage", 100, "ZLib decompress error"},
      {"damaged after half", test::RawDeflateThenDamage(half), sheet.size(), "ZLib decompress error"},
      {"stored block lengths that disagree", std::string("\x01\x05\x00\x00\x00", 5) + "abcde", 5,
       "ZLib decompress error"},
      {"a distance before the start", FixedBlockWithMatch(3), 5, "ZLib decompress error"},
      {"a distance code deflate does not have", FixedBlockWithMatch(30), 5, "ZLib decompress error"},
      {"a match inside the data", FixedBlockWithMatch(1), 5, ""},
      {"cut off mid-stream", deflated.substr(0, deflated.size() / 2), sheet.size(),
       "Zip entry \"cut off mid-stream\": deflated data ends after "},
      {"ends short of its claim", deflated, sheet.size() + 100,
       "Zip entry \"ends short of its claim\": deflated data ends after " + std::to_string(sheet.size()) + " of " +
           std::to_string(sheet.size() + 100) + " bytes"},
      {"claims less than the data holds", deflated, sheet.size() - 5000, ""},
      {"claims less, damaged past the claim", test::RawDeflateThenDamage(half), half.size() - 70000, ""},
      {"bytes after the deflate data", deflated + "JUNKJUNK", sheet.size(), ""},
  };
  TZipBuilder b;
  for (const TCase& c : cases) {
    test::TTestEntry& e = b.Add(c.what, "");
    e.data = c.data;
    e.compressed = static_cast<std::uint32_t>(c.data.size());
    e.uncompressed = static_cast<std::uint32_t>(c.claimed);
    e.crc = 0x12345678;  // never checked
  }
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t step : {std::size_t{0}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(cases[i].what) + ", step " + std::to_string(step));
      zip.SetInflater(TZipInflater::Zlib);
      const TOutcome reference = Inflate(zip, static_cast<int>(i), step);
      EXPECT_EQ(reference.error.substr(0, cases[i].expected.size()), cases[i].expected);
      if (cases[i].expected.empty()) {
        EXPECT_EQ(reference.error, "");
        EXPECT_EQ(reference.bytes.size(), cases[i].claimed);
      }
      for (TZipInflater inflater : BuiltInflaters()) {
        zip.SetInflater(inflater);
        EXPECT_EQ(Inflate(zip, static_cast<int>(i), step), reference) << Name(inflater);
      }
    }
  }
  // The sound entries hold the sheet.
  zip.SetInflater(DefaultZipInflater());
  EXPECT_EQ(test::ExtractText(zip, 0), sheet);
  EXPECT_EQ(test::ExtractText(zip, 10), sheet.substr(0, sheet.size() - 5000));
  EXPECT_EQ(test::ExtractText(zip, 7), "ababa");
}

// The streamed read gives back the pages of what the parser has passed while the inflater
// goes on: an inflater must take the history its matches refer to from its own window.
TEST(ZipInflaters, NeverReadBackWhatAnEarlierStepWrote) {
  // Matches at distances up to 32 KiB that cross every step boundary.
  std::string text;
  std::string block;
  for (int i = 0; block.size() < 30000; ++i) block += std::to_string(i * 2654435761u % 1000003) + ",";
  for (int round = 0; text.size() < 3000000; ++round) text += block + std::to_string(round) + ";";
  TZipBuilder b;
  b.Add("long.xml", text);
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  const TZipEntryData data = zip.LocateEntryData(zip.Entries().Items(0));
  for (TZipInflater inflater : BuiltInflaters()) {
    zip.SetInflater(inflater);
    for (std::size_t step : {std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(Name(inflater)) + ", step " + std::to_string(step));
      std::vector<std::uint8_t> out(data.Size);
      std::string seen;
      std::size_t taken = 0;
      ASSERT_TRUE(zip.InflateEntryData(data, out.data(), step, [&](std::size_t produced) {
        seen.append(reinterpret_cast<const char*>(out.data()) + taken, produced - taken);
        // What the reader is done with is gone: overwrite it.
        std::memset(out.data() + taken, '#', produced - taken);
        taken = produced;
        return true;
      }));
      EXPECT_EQ(seen.size(), text.size());
      EXPECT_TRUE(seen == text);
    }
  }
}

TEST(ZipInflaters, StopWhenTheCallerSaysSoAndReportProgress) {
  const std::string sheet = Rows(40000);
  TZipBuilder b;
  b.Add("sheet.xml", sheet);
  const std::string bytes = b.Build();
  TQuillZip zip;
  zip.OpenMemory(Bytes(bytes), bytes.size());
  const TZipEntryData data = zip.LocateEntryData(zip.Entries().Items(0));
  for (TZipInflater inflater : BuiltInflaters()) {
    SCOPED_TRACE(Name(inflater));
    zip.SetInflater(inflater);
    std::vector<std::uint8_t> out(data.Size);
    std::vector<std::size_t> steps;
    EXPECT_FALSE(zip.InflateEntryData(data, out.data(), 4096, [&](std::size_t produced) {
      steps.push_back(produced);
      return steps.size() < 3;
    }));
    EXPECT_EQ(steps, (std::vector<std::size_t>{4096, 8192, 12288}));
    // One report at the start and one per 64 KiB of deflate data handed over, as zlib gives.
    std::vector<std::uint64_t> positions;
    zip.OnDecompressFile = [&](TQuillZip&, std::uint64_t position, std::uint64_t total) {
      EXPECT_EQ(total, sheet.size());
      positions.push_back(position);
    };
    EXPECT_EQ(test::ExtractText(zip, 0), sheet);
    zip.OnDecompressFile = nullptr;
    EXPECT_EQ(positions.size(), 1 + (data.CompressedSize + 65535) / 65536);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  }
}

TEST(ZipInflaters, TheFastestBuiltIsTheDefault) {
  EXPECT_TRUE(ZipInflaterBuilt(TZipInflater::Zlib));
  TQuillZip zip;
  EXPECT_EQ(zip.Inflater(), DefaultZipInflater());
  zip.SetInflater(TZipInflater::Igzip);
  EXPECT_EQ(zip.Inflater(), ZipInflaterBuilt(TZipInflater::Igzip) ? TZipInflater::Igzip : TZipInflater::Zlib);
}

}  // namespace
}  // namespace gridport
