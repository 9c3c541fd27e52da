// TXLSStream over workbooks built in the test: the choice of stream and
// version, plain BIFF2-4 files, peeking, CONTINUE joining and RC4 decryption
// checked against an encryption written here from the published scheme.
#include "biff/xls_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "biff/md5.h"
#include "biff/rc4.h"
#include "tests/biff/cfb_builder.h"
#include "tests/biff/temp_file.h"
#include "text/in_out_error.h"
#include "workbook/byte_view.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

using test::BuildCfb;
using test::TCfbElement;
using test::TTempFile;

// One record as the tests write it; Serialize derives the length field from the body size.
struct TRecord {
  std::uint16_t Id;
  std::vector<std::uint8_t> Body;
};

// Fills byte i with seed + 3*i modulo 256; for example, Body(4, 1) gives 1, 4, 7, 10. Different
// seeds give different contents, so a record read from the wrong place shows up as a mismatch.
std::vector<std::uint8_t> Body(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> body(size);
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(seed + 3 * i);
  return body;
}

// Lays records end to end, each as a little-endian id, a little-endian body length and then the
// body. For example, {0x0809, 16 bytes} begins 09 08 10 00.
std::vector<std::uint8_t> Serialize(const std::vector<TRecord>& records) {
  std::vector<std::uint8_t> out;
  for (const TRecord& r : records) {
    std::uint16_t length = static_cast<std::uint16_t>(r.Body.size());
    out.insert(out.end(), {std::uint8_t(r.Id), std::uint8_t(r.Id >> 8), std::uint8_t(length), std::uint8_t(length >> 8)});
    out.insert(out.end(), r.Body.begin(), r.Body.end());
  }
  return out;
}

// A BOF record followed by an empty 0x000A record. The tests expect the 16-byte form under
// Workbook to give xvExcel97 and the 8-byte form under Book to give xvExcel50.
const std::vector<std::uint8_t> kBof8 = Serialize({{0x0809, Body(16, 1)}, {0x000A, {}}});
const std::vector<std::uint8_t> kBof5 = Serialize({{0x0809, Body(8, 2)}, {0x000A, {}}});

// Each case builds a compound file from the listed root elements. The stream read must be exactly
// the chosen element's bytes, with none of the other element mixed in.
TEST(XLSStream, ChoosesTheWorkbookStreamByName) {
  struct TCase {
    const char* Name;
    std::vector<TCfbElement> Elements;
    TExcelVersion Version;
    std::vector<std::uint8_t> Stream;
  };
  const TCase cases[] = {
      {"Workbook", {{u"Workbook", kBof8, false}}, xvExcel97, kBof8},
      {"Book", {{u"Book", kBof5, false}}, xvExcel50, kBof5},
      {"both: Workbook wins", {{u"Book", kBof5, false}, {u"Workbook", kBof8, false}}, xvExcel97, kBof8},
      {"letter case ignored", {{u"WORKBOOK", kBof8, false}}, xvExcel97, kBof8},
      {"bOOK", {{u"bOOK", kBof5, false}}, xvExcel50, kBof5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh temporary folder, which is removed at the end of its iteration.
    TTempFile file("choice.xls", BuildCfb(c.Elements).Bytes);
    TXLSStream stream;
    EXPECT_EQ(stream.OpenWorkbook(file.Path()), c.Version);
    EXPECT_EQ(stream.StreamSize(), static_cast<std::int32_t>(c.Stream.size()));
    std::vector<std::uint8_t> read(c.Stream.size());
    EXPECT_EQ(stream.Read(read.data(), read.size()), c.Stream.size());
    EXPECT_EQ(read, c.Stream);
  }
}

TEST(XLSStream, CompoundFileWithoutWorkbookIsRejected) {
  // The Workbook entry carries the flag that the macro storages below also carry and has no bytes.
  // Beside another stream, it does not count as the workbook.
  TTempFile file("none.xls", BuildCfb({{u"WordDocument", kBof8, false}, {u"Workbook", {}, true}}).Bytes);
  TXLSStream stream;
  try {
    stream.OpenWorkbook(file.Path());
    FAIL() << "opened";
  } catch (const EXLSError& error) {
    EXPECT_STREQ(error.what(), "The file is not an Excel workbook");
  }
}

// Keeps the name of each storage passed to ReadProject, so the test can see which entries reached
// the macro reader.
class TRecordingVBA : public TXLSVBA {
 public:
  void ReadProject(const TCompoundFile&, const TCompoundEntry& storage) override { Seen.push_back(storage.Name); }
  std::vector<std::u16string> Seen;
};

TEST(XLSStream, KeepsOtherRootElementsAndHandsOverTheMacroStorage) {
  TTempFile file("extras.xls", BuildCfb({{u"Workbook", kBof8, false},
                                         {u"\x05SummaryInformation", Body(200, 1), false},
                                         {u"_VBA_PROJECT_CUR", {}, true},
                                         {u"_vba_project_cur", {}, true},
                                         {u"book", kBof5, false}})
                                   .Bytes);
  TExtraObjects extras;
  TRecordingVBA vba;
  TXLSStream stream(&extras, &vba, true);
  EXPECT_EQ(stream.OpenWorkbook(file.Path()), xvExcel97);
  EXPECT_EQ(vba.Seen, std::vector<std::u16string>{u"_VBA_PROJECT_CUR"});  // exact case only
  // Only the summary stream and the lowercase macro storage remain. The chosen Workbook, the
  // exact-case macro storage and the Book alternative are all left out of the extras.
  ASSERT_EQ(extras.Elements().size(), 2u);
  EXPECT_EQ(extras.Elements()[0].Name, u"\x05SummaryInformation");
  EXPECT_EQ(extras.Elements()[0].Size, 200u);
  EXPECT_EQ(extras.Elements()[1].Name, u"_vba_project_cur");

  // With the third constructor argument false, the macro reader must not be called even though the
  // storage is present.
  TRecordingVBA ignored;
  TXLSStream no_macros(nullptr, &ignored, false);
  no_macros.OpenWorkbook(file.Path());
  EXPECT_TRUE(ignored.Seen.empty());
}

TEST(XLSStream, ReadsACompoundFileFromTheSourceStream) {
  std::vector<std::uint8_t> bytes = BuildCfb({{u"Workbook", kBof8, false}}).Bytes;
  std::stringstream source(std::string(bytes.begin(), bytes.end()));
  // The source starts at offset 100, so the reader cannot rely on the caller's position. After
  // opening, the test expects the source to be back at 0.
  source.seekg(100);
  TXLSStream stream;
  stream.SetSourceStream(&source);
  // Once a source stream is set, the path is not opened at all.
  EXPECT_EQ(stream.OpenWorkbook("/nonexistent/ignored.xls"), xvExcel97);
  EXPECT_EQ(source.tellg(), 0);
  TBiffRecordHeader header;
  // The first header is kBof8's BOF, with its 16-byte body.
  ASSERT_EQ(stream.ReadHeader(header), 4);
  EXPECT_EQ(header.Id, 0x0809);
  EXPECT_EQ(header.Length, 16);
}

// The first two bytes select the version: 0x0009 gives 2.1, 0x0209 gives 3.0 and 0x0409 gives 4.0.
// A 0x0809 BOF gives xvNone without throwing. Position 0 means the BOF is still there to be read
// as the first record.
TEST(XLSStream, PlainFilesTakeTheirVersionFromTheFirstRecord) {
  struct TCase {
    std::vector<std::uint8_t> Bytes;
    TExcelVersion Version;
  };
  const TCase cases[] = {
      {{0x09, 0x00, 0x04, 0x00, 2, 0, 0x10, 0}, xvExcel21},
      {{0x09, 0x02, 0x06, 0x00, 0, 0, 0x10, 0, 0, 0}, xvExcel30},
      {{0x09, 0x04, 0x06, 0x00, 0, 0, 0x10, 0, 0, 0}, xvExcel40},
      {{0x09, 0x08, 0x08, 0x00, 0, 5, 0x10, 0, 0, 0, 0, 0}, xvNone},  // BIFF5/8 BOF outside a compound file
  };
  for (const TCase& c : cases) {
    TTempFile file("plain.xls", c.Bytes);
    TXLSStream stream;
    EXPECT_EQ(stream.OpenWorkbook(file.Path()), c.Version) << c.Bytes.size();
    EXPECT_EQ(stream.StreamSize(), static_cast<std::int32_t>(c.Bytes.size()));
    EXPECT_EQ(stream.Position(), 0);
  }
}

// A plain file whose first bytes are no BOF record header is not read as
// records: text, an EOF first, a BOF id of no BIFF version, a cut header, nothing.
TEST(XLSStream, PlainFileWithoutBofIsNotAWorkbook) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {'N', 'a', 'm', 'e', ';', 'V', 'a', 'l', 'u', 'e', '\r', '\n'},
      {'\t', 'a', '\t', 'b', '\r', '\n'},  // a tab-separated text: 0x09 first, no BOF
      {0x0A, 0x00, 0x00, 0x00},
      {0x09, 0x06, 0x04, 0x00, 0, 0, 0x10, 0},
      {0x09, 0x00},
      {},
  };
  for (const std::vector<std::uint8_t>& bytes : cases) {
    TTempFile file("plain.xls", bytes);
    TXLSStream stream;
    try {
      stream.OpenWorkbook(file.Path());
      ADD_FAILURE() << "opened " << bytes.size() << " bytes";
    } catch (const EXLSError& error) {
      EXPECT_STREQ(error.what(), "The file is not an Excel workbook") << bytes.size() << " bytes";
    }
    // A failed open leaves no version behind.
    EXPECT_EQ(stream.Version(), xvNone);
  }
}

// A missing path raises EInOutError rather than EXLSError, and the message names the file.
TEST(XLSStream, MissingFileFailsWithItsName) {
  TXLSStream stream;
  try {
    stream.OpenWorkbook("/nonexistent/missing.xls");
    FAIL();
  } catch (const EInOutError& error) {
    EXPECT_NE(std::string(error.what()).find("missing.xls"), std::string::npos);
  }
}

TEST(XLSStream, PeekAndSeek) {
  // The layout is the 0x0009 record at 0 to 8, the 0x0201 record at 8 to 18 and the EOF header at
  // 18 to 22, so the stream is 22 bytes long.
  TTempFile file("peek.xls", Serialize({{0x0009, Body(4, 0)}, {0x0201, Body(6, 1)}, {0x000A, {}}}));
  TXLSStream stream;
  ASSERT_EQ(stream.OpenWorkbook(file.Path()), xvExcel21);
  EXPECT_EQ(stream.PeekRecordId(), 0x0009);
  EXPECT_EQ(stream.PeekRecordLength(), 4);
  EXPECT_EQ(stream.Position(), 0);
  // Seek's second argument measures from the start (0), the current position (1) or the end (2),
  // and it returns the new position. Peeking does not move the position.
  EXPECT_EQ(stream.Seek(8, 0), 8);
  EXPECT_EQ(stream.PeekRecordId(), 0x0201);
  EXPECT_EQ(stream.Seek(-4, 2), 18);
  EXPECT_EQ(stream.PeekRecordId(), 0x000A);
  EXPECT_EQ(stream.Seek(2, 1), 20);
  // From 20 only two bytes remain, which is less than a header, so the peek gives 0.
  EXPECT_EQ(stream.PeekRecordId(), 0);  // two bytes left
  EXPECT_EQ(stream.Position(), 22);     // the short read stays consumed
  TBiffRecordHeader header;
  EXPECT_EQ(stream.ReadHeader(header), 0);
}

// A workbook stream read from a compound file held in memory.
struct TOpened {
  // Source is declared before Stream, so the stream that Stream points into outlives it.
  std::stringstream Source;
  TXLSStream Stream;
  explicit TOpened(const std::vector<std::uint8_t>& workbook) {
    std::vector<std::uint8_t> bytes = BuildCfb({{u"Workbook", workbook, false}}).Bytes;
    Source.str(std::string(bytes.begin(), bytes.end()));
    Stream.SetSourceStream(&Source);
    // The empty path is ignored because the source stream is set.
    EXPECT_EQ(Stream.OpenWorkbook(""), xvExcel97);
  }
};

// The chain is 0x00EB, then 0x003C, then 0x0866. The joined read skips every header in between and
// drops the first 14 bytes of the 0x0866 body.
TEST(XLSStream, JoinsContinueRecords) {
  // Every record of a chain but the last is full; the length fields are not consulted.
  const std::vector<std::uint8_t> first = Body(8224, 1), second = Body(8224, 2), third = Body(50, 3);
  std::vector<std::uint8_t> picture = Body(14, 9);
  picture.insert(picture.end(), third.begin(), third.end());
  TOpened opened(Serialize({{0x00EB, first}, {0x003C, second}, {0x0866, picture}, {0x0042, Body(2, 4)}}));
  TXLSStream& stream = opened.Stream;
  TBiffRecordHeader header;
  ASSERT_EQ(stream.ReadHeader(header), 4);
  stream.BeginContinueJoin();
  // This is 16498 bytes: two full bodies and the 50 bytes after the picture prefix.
  std::vector<std::uint8_t> joined(8224 + 8224 + 50);
  ASSERT_EQ(stream.Read(joined.data(), joined.size()), joined.size());
  std::vector<std::uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), third.begin(), third.end());  // HFPicture's 14 leading bytes dropped
  EXPECT_EQ(joined, expected);
  // After the join ends, the next header read is the record that follows the chain.
  stream.EndContinueJoin();
  ASSERT_EQ(stream.ReadHeader(header), 4);
  EXPECT_EQ(header.Id, 0x0042);
}

// A read that ends exactly at the end of a full body must not consume the following header early.
// A later read then crosses into the CONTINUE body.
TEST(XLSStream, ExactlyOneFullRecordLeavesTheNextHeaderForTheNextRead) {
  const std::vector<std::uint8_t> first = Body(8224, 1), second = Body(100, 2);
  TOpened opened(Serialize({{0x00EB, first}, {0x003C, second}}));
  TXLSStream& stream = opened.Stream;
  TBiffRecordHeader header;
  stream.ReadHeader(header);
  stream.BeginContinueJoin();
  std::vector<std::uint8_t> data(8224);
  ASSERT_EQ(stream.Read(data.data(), data.size()), 8224u);
  EXPECT_EQ(data, first);
  EXPECT_EQ(stream.Position(), 4 + 8224);  // the CONTINUE header is not touched yet
  std::vector<std::uint8_t> more(60);
  ASSERT_EQ(stream.Read(more.data(), more.size()), 60u);
  EXPECT_TRUE(std::equal(more.begin(), more.end(), second.begin()));
}

TEST(XLSStream, JoinWithoutContinuationFails) {
  // The 0x0042 record after the full body is not a continuation. Asking for 8300 bytes, more than
  // the 8224 available, must therefore fail.
  TOpened opened(Serialize({{0x00EB, Body(8224, 1)}, {0x0042, Body(100, 2)}}));
  TBiffRecordHeader header;
  opened.Stream.ReadHeader(header);
  opened.Stream.BeginContinueJoin();
  std::vector<std::uint8_t> data(8300);
  try {
    opened.Stream.Read(data.data(), data.size());
    FAIL();
  } catch (const EXLSError& error) {
    EXPECT_STREQ(error.what(), "CONTINUE record is missing");
  }
}

// ------------------------------------------------------------------ RC4

// The encrypting side of the scheme, written from its description: password
// digest, salted digest, one RC4 key per 1024-byte block of the stream.
struct TEncryptor {
  // The first 5 bytes of the salted digest, which are the source of every block key.
  std::uint8_t Base[5];
  // The FILEPASS body that the reader gets: 6 fixed bytes, the 16-byte salt and the 32 encrypted
  // verifier bytes, 54 bytes in all.
  std::vector<std::uint8_t> Filepass;

  // The password is cut to 31 UTF-16 units and written little-endian before hashing. The mix
  // repeats 5 digest bytes plus the 16-byte salt 16 times, giving 336 bytes.
  TEncryptor(std::u16string password, std::uint8_t salt_seed) {
    std::vector<std::uint8_t> text;
    for (char16_t c : password.substr(0, 31)) text.insert(text.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
    TMD5Digest h0 = TMD5::Digest(text.data(), text.size());
    std::vector<std::uint8_t> salt = Body(16, salt_seed), mix;
    for (int i = 0; i < 16; ++i) {
      mix.insert(mix.end(), h0.begin(), h0.begin() + 5);
      mix.insert(mix.end(), salt.begin(), salt.end());
    }
    TMD5Digest h1 = TMD5::Digest(mix.data(), mix.size());
    std::copy(h1.begin(), h1.begin() + 5, Base);
    // The verifier and its MD5 are encrypted with block 0's keystream. The reader can only
    // reproduce them with the right password.
    std::vector<std::uint8_t> verifier = Body(16, 77);
    TMD5Digest hash = TMD5::Digest(verifier.data(), 16);
    std::vector<std::uint8_t> secret = verifier;
    secret.insert(secret.end(), hash.begin(), hash.end());
    std::vector<std::uint8_t> keystream = Keystream(0);
    for (int i = 0; i < 32; ++i) secret[i] ^= keystream[i];
    Filepass = {1, 0, 1, 0, 1, 0};
    Filepass.insert(Filepass.end(), salt.begin(), salt.end());
    Filepass.insert(Filepass.end(), secret.begin(), secret.end());
  }

  // The key is the MD5 of Base followed by the little-endian block number, so block 1's message
  // ends 01 00 00 00. Running RC4 over zeros yields the raw keystream.
  std::vector<std::uint8_t> Keystream(std::uint32_t block) const {
    std::uint8_t message[9] = {Base[0], Base[1], Base[2], Base[3], Base[4], std::uint8_t(block),
                               std::uint8_t(block >> 8), std::uint8_t(block >> 16), std::uint8_t(block >> 24)};
    TMD5Digest key = TMD5::Digest(message, 9);
    TRC4 rc4;
    rc4.SetKey(key.data(), 16);
    std::vector<std::uint8_t> bytes(1024, 0);
    rc4.Process(bytes.data(), bytes.size());
    return bytes;
  }

  // Encrypts the bodies of the records after FILEPASS, except BOF bodies.
  std::vector<std::uint8_t> Encrypt(const std::vector<TRecord>& records) const {
    // Bodies are XORed in place using keystream indexed by absolute stream offset. For example,
    // byte 1030 uses block 1, byte 6. Headers stay plain but still use up keystream positions. The
    // FILEPASS body itself is not encrypted, because the flag is set only after it.
    std::vector<std::uint8_t> stream = Serialize(records);
    std::size_t offset = 0;
    bool after_filepass = false;
    std::vector<std::vector<std::uint8_t>> blocks;
    // Blocks are made lazily and in order, then cached for later bytes.
    auto keystream = [&](std::size_t at) {
      while (blocks.size() <= at / 1024) blocks.push_back(Keystream(static_cast<std::uint32_t>(blocks.size())));
      return blocks[at / 1024][at % 1024];
    };
    for (const TRecord& r : records) {
      offset += 4;
      // The low byte 0x09 matches every BOF id, so no BOF body is ever encrypted.
      if (after_filepass && (r.Id & 0xFF) != 0x09)
        for (std::size_t i = 0; i < r.Body.size(); ++i)
          stream[offset + i] ^= keystream(offset + i);
      if (r.Id == 0x002F) after_filepass = true;
      offset += r.Body.size();
    }
    return stream;
  }
};

// Globals BOF, FILEPASS, then records laid so that a body crosses the
// 1024-byte boundary, a header straddles the boundary at 2048, a sheet BOF
// body crosses 3072, and one long body crosses several blocks.
std::vector<TRecord> EncryptedWorkbook(const std::vector<std::uint8_t>& filepass) {
  std::vector<TRecord> records = {{0x0809, Body(16, 1)}, {0x002F, filepass}};
  // With the 54-byte FILEPASS, the first free offset is 78, so the 0x0042 body is 1022 bytes long
  // and spans 82 to 1104.
  std::size_t offset = 4 + 16 + 4 + filepass.size();
  auto add = [&](std::uint16_t id, std::size_t length) {
    records.push_back({id, Body(length, static_cast<std::uint8_t>(records.size()))});
    offset += 4 + length;
  };
  add(0x0042, 1100 - offset);        // body across 1024
  // This body is 938 bytes, from 1108 to 2046, so the next header occupies 2046 to 2050.
  add(0x00FC, 2046 - offset - 4);    // next header starts at 2046, across 2048
  add(0x0031, 1000);                 // ends at 3050
  add(0x0809, 30);                   // sheet BOF body across 3072, never encrypted
  // This body spans 3088 to 8088, touching blocks 3 to 7.
  add(0x0204, 5000);                 // several blocks
  add(0x000A, 0);
  return records;
}

TEST(XLSStream, DecryptsAcrossBlockBoundaries) {
  struct TCase {
    const char* Name;
    std::u16string WriterPassword, ReaderPassword;
    bool Accepted;
  };
  // Exactly 31 characters; the writer cuts anything longer.
  const std::u16string p31 = u"abcdefghijklmnopqrstuvwxyz01234";
  const TCase cases[] = {
      {"default password", u"VelvetSweatshop", u"VelvetSweatshop", true},
      {"15 characters", u"fifteen-chars!!", u"fifteen-chars!!", true},
      {"31 characters", p31, p31, true},
      {"a 32nd character is ignored", p31, p31 + u"X", true},
      {"Cyrillic", u"пароль", u"пароль", true},
      {"wrong password", u"secret", u"Secret", false},
      {"31 characters are not 30", p31, p31.substr(0, 30), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEncryptor encryptor(c.WriterPassword, 5);
    std::vector<TRecord> records = EncryptedWorkbook(encryptor.Filepass);
    TOpened opened(encryptor.Encrypt(records));
    TXLSStream& stream = opened.Stream;
    // 8224 bytes is more than the largest body here, which is 5000.
    std::vector<std::uint8_t> body(8224);
    TBiffRecordHeader header;
    for (std::size_t r = 0; r < records.size(); ++r) {
      SCOPED_TRACE(r);
      ASSERT_EQ(stream.ReadHeader(header), 4);
      ASSERT_EQ(header.Id, records[r].Id);
      ASSERT_EQ(header.Length, records[r].Body.size());
      std::size_t length = header.Length;
      // BOF bodies are read with ReadUnencrypted, matching the encryptor, which left them plain.
      if ((header.Id & 0xFF) == 0x09) {
        ASSERT_EQ(stream.ReadUnencrypted(body.data(), length), length);
      } else {
        // In two reads, the second one starting mid-record.
        std::size_t half = length / 3;
        ASSERT_EQ(stream.Read(body.data(), half), half);
        ASSERT_EQ(stream.Read(body.data() + half, length - half), length - half);
      }
      // The FILEPASS body was read before decryption started, so it arrives plain. A rejected
      // password leaves the stream unencrypted, and the test stops at that point.
      if (header.Id == 0x002F) {
        ASSERT_EQ(stream.StartDecryption(body.data(), length, c.ReaderPassword), c.Accepted);
        if (!c.Accepted) {
          EXPECT_FALSE(stream.Encrypted());
          break;
        }
        continue;
      }
      EXPECT_TRUE(std::equal(records[r].Body.begin(), records[r].Body.end(), body.begin()));
    }
  }
}

// A 20-byte FILEPASS body, shorter than the 54 bytes the encryptor writes.
TEST(XLSStream, ShortFilepassIsRejected) {
  TXLSStream stream;
  std::uint8_t body[20] = {1, 0, 1, 0, 1, 0};
  EXPECT_THROW(stream.StartDecryption(body, sizeof body, u"x"), EXLSError);
}

TEST(XLSStream, ReadFlaggedString) {
  // The body holds two strings. The first has flag 1 and the 16-bit units 0x0441 and 0x0042. The
  // second has flag 0 and the bytes C0 E9 41.
  TOpened opened(Serialize({{0x0001, {1, 0x41, 0x04, 0x42, 0x00, 0, 0xC0, 0xE9, 0x41}}}));
  TXLSStream& stream = opened.Stream;
  // This skips the 4-byte header to reach the body.
  stream.Seek(4, 0);
  std::size_t consumed = 0;
  EXPECT_EQ(stream.ReadFlaggedString(2, consumed), u"\u0441B");
  // The count is 1 flag byte plus 2 characters of 2 bytes each.
  EXPECT_EQ(consumed, 5u);
  EXPECT_EQ(stream.ReadFlaggedString(3, consumed), u"\u0410\u0439A");  // Windows-1251
  // The count is 1 flag byte plus 3 one-byte characters, decoded as Windows-1251.
  EXPECT_EQ(consumed, 4u);
}

}  // namespace
}  // namespace gridport
