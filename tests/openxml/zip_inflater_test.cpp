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
  // An entry written by a fuzzer: a dynamic block whose distance code lengths are
  // over-subscribed. zlib refuses it ("invalid distances set"); igzip decodes it into bytes.
  const std::string bad_distances(
      "\x8d\xcf\x41\x0e\x82\x30\x10\x05\xd0\x13\x78\x87\x66\xf6\x52\x70\x61\x8c\xa1\xb0\x31\x26\x6c\x0d"
      "\x1e\xa0\xb6\x43\x21\x40\xa7\x69\xab\xc2\xed\xed\x52\x8d\x0b\x97\x93\xf9\xf3\x7e\x79\xac\x97\xa6"
      "\x62\x0f\xf4\x61\x20\x2b\xa0\xc8\x72\x60\x68\x15\xe9\xc1\x1a\x01\xd7\xf6\xbc\x3d\x00\x0b\x51\x5a"
      "\x2d\x27\xb2\x28\x60\xc5\x00\x75\xb5\x29\x2f\x38\xc9\x98\x6e\x42\x3f\xb8\xc0\x12\x62\x83\x80\x3e"
      "\x46\x77\xe4\x3c\xa8\x1e\x67\x19\x32\x72\x68\xd3\xa6\x23\x3f\xcb\x98\x46\x6f\xb8\x93\x6a\x94\x06"
      "\xf9\x2e\xcf\xf7\xdc\xbf\x1b\x50\x7d\x98\xac\xd1\x02\x7c\xa3\x0b\x60\xed\xea\xf0\x1f\x9b\xba\x6e"
      "\x50\x78\x22\x75\x9f\xd1\xc6\x1f\x15\x5f\x89\x24\x4b\x6f\x30\x0a\x58\x26\xfe\x24\x3f\xde\x88\xc6"
      "\x2c\xa1\xc0\xab\x92\x7f\x3c\x58\xbd\x00",
      178);
  struct TCase {
    const char* what;
    std::string data;        // raw deflate data of the entry
    std::size_t claimed;     // uncompressed size the entry claims
    std::string expected;    // the error every inflater gives; empty when none
    std::string content = "";  // what a sound entry holds: its CRC-32 is the entry's
    bool igzip_alone = false;  // igzip finishes it without zlib: sound, ending at the claim, its CRC
  };
  const std::vector<TCase> cases = {
      {"sound", deflated, sheet.size(), "", sheet, true},
      {"stored blocks", test::RawDeflate(sheet, 0), sheet.size(), "", sheet, true},
      {"sound, with a wrong CRC", deflated, sheet.size(), "", "not the sheet"},
      {"over-subscribed distance codes", bad_distances, 296, "ZLib decompress error"},
      {"a reserved block type first", "\x07garbage", 100, "ZLib decompress error"},
      {"damaged after half", test::RawDeflateThenDamage(half), sheet.size(), "ZLib decompress error"},
      {"stored block lengths that disagree", std::string("\x01\x05\x00\x00\x00", 5) + "abcde", 5,
       "ZLib decompress error"},
      {"a distance before the start", FixedBlockWithMatch(3), 5, "ZLib decompress error"},
      {"a distance code deflate does not have", FixedBlockWithMatch(30), 5, "ZLib decompress error"},
      {"a match inside the data", FixedBlockWithMatch(1), 5, "", "ababa", true},
      {"cut off mid-stream", deflated.substr(0, deflated.size() / 2), sheet.size(),
       "Zip entry \"cut off mid-stream\": deflated data ends after "},
      {"ends short of its claim", deflated, sheet.size() + 100,
       "Zip entry \"ends short of its claim\": deflated data ends after " + std::to_string(sheet.size()) + " of " +
           std::to_string(sheet.size() + 100) + " bytes"},
      {"claims less than the data holds", deflated, sheet.size() - 5000, "", sheet.substr(0, sheet.size() - 5000)},
      {"claims less, damaged past the claim", test::RawDeflateThenDamage(half), half.size() - 70000, "",
       half.substr(0, half.size() - 70000)},
      {"bytes after the deflate data", deflated + "JUNKJUNK", sheet.size(), "", sheet, true},
  };
  TZipBuilder b;
  for (const TCase& c : cases) {
    test::TTestEntry& e = b.Add(c.what, "");
    e.data = c.data;
    e.compressed = static_cast<std::uint32_t>(c.data.size());
    e.uncompressed = static_cast<std::uint32_t>(c.claimed);
    e.crc = test::Crc32(c.content);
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
        const std::uint64_t takeovers = zip.ZlibTakeovers();
        EXPECT_EQ(Inflate(zip, static_cast<int>(i), step), reference) << Name(inflater);
        // igzip finishes what is sound, ends at the claim and has its CRC on its own; zlib
        // judges everything else.
        if (inflater == TZipInflater::Igzip) {
          EXPECT_EQ(zip.ZlibTakeovers() - takeovers, cases[i].igzip_alone ? 0u : 1u);
        }
      }
    }
  }
  // The sound entries hold the sheet.
  zip.SetInflater(DefaultZipInflater());
  EXPECT_EQ(test::ExtractText(zip, 0), sheet);
  EXPECT_EQ(test::ExtractText(zip, 2), sheet) << "the CRC is not checked";
  EXPECT_EQ(test::ExtractText(zip, 12), sheet.substr(0, sheet.size() - 5000));
  EXPECT_EQ(test::ExtractText(zip, 9), "ababa");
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
#ifdef GRIDPORT_EXPECT_IGZIP
  EXPECT_TRUE(ZipInflaterBuilt(TZipInflater::Igzip)) << "found at configure time, but not built in";
#endif
  TQuillZip zip;
  EXPECT_EQ(zip.Inflater(), DefaultZipInflater());
  zip.SetInflater(TZipInflater::Igzip);
  EXPECT_EQ(zip.Inflater(), ZipInflaterBuilt(TZipInflater::Igzip) ? TZipInflater::Igzip : TZipInflater::Zlib);
}

}  // namespace
}  // namespace gridport
