// Encrypted BIFF workbooks end to end: each of Excel's three schemes, written
// by a test-side encryptor from MS-OFFCRYPTO's description, read with the
// right password, Excel's default one, a wrong one and through OnPassword;
// every decrypted workbook is compared cell by cell with the same workbook
// unencrypted. The XOR scheme's password hashes are checked against the
// values Excel itself stored in real workbooks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "biff/filepass.h"
#include "biff/md5.h"
#include "biff/office_crypto.h"
#include "biff/rc4.h"
#include "tests/biff/biff_builder.h"
#include "tests/biff/biff_encryptor.h"
#include "workbook/number_text.h"
#include "workbook/workbook.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

using test::Put16;
using test::Put32;
using test::TBiffStreamBuilder;
using test::TBytes;

using test::TScheme;
using test::IsClearRecord;

// A workbook with one sheet "Tabelle" holding numbers and labels, long enough
// for its records to cross several 1024-byte blocks, with the records Excel
// keeps clear (INTERFACEHDR, BOUNDSHEET's offset). The FILEPASS body, when
// given, follows the globals BOF.
TBytes Workbook(bool biff5, const TBytes* filepass) {
  TBiffStreamBuilder b;
  if (biff5) b.Bof5(0x0005); else b.Bof8(0x0005);
  if (filepass != nullptr) b.Record(0x002F, *filepass);
  b.Record(0x00E1, biff5 ? TBytes{} : TBytes{0xB0, 0x04});
  if (biff5) b.BoundSheet5("Tabelle"); else b.BoundSheet8("Tabelle");
  b.Eof();
  if (biff5) b.Bof5(0x0010); else b.Bof8(0x0010);
  for (std::uint16_t row = 0; row < 120; ++row) {
    b.Number(row, 0, row * 1.25);
    if (biff5) {
      // BIFF5 LABEL: 8-bit characters after the count, no flags byte.
      const std::string text = "r" + std::to_string(row);
      TBytes body;
      Put16(body, row);
      Put16(body, 1);
      Put16(body, 15);
      Put16(body, static_cast<std::uint16_t>(text.size()));
      body.insert(body.end(), text.begin(), text.end());
      b.Record(0x0204, body);
    } else {
      b.Label8(row, 1, "row " + std::to_string(row));
    }
  }
  b.Eof();
  return b.Bytes();
}

// The encryptor with the workbook above.
struct TEncryptor : test::TBiffEncryptor {
  using TBiffEncryptor::TBiffEncryptor;
  TBytes File() const { return Encrypt(Workbook(Biff5, &Filepass)); }
};

void Load(TXLSWorkbook& workbook, const TBytes& stream, bool biff5) {
  const TBytes file = test::MakeCompoundFile(stream, biff5 ? u"Book" : u"Workbook");
  std::istringstream in(std::string(file.begin(), file.end()));
  workbook.LoadFromBiff(&in);
}

std::string LoadError(TXLSWorkbook& workbook, const TBytes& stream, bool biff5 = false) {
  try {
    Load(workbook, stream, biff5);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return message.substr(message.find('\r') + 1);  // the cause, after the record's position
  }
  return "(no error)";
}

// Every cell text of every sheet, with the sheet names.
std::vector<std::u16string> Cells(TXLSWorkbook& workbook) {
  std::vector<std::u16string> cells;
  for (std::size_t s = 0; s < workbook.Sheets().Count(); ++s) {
    TSheet& sheet = workbook.Sheets()[s];
    sheet.ComputeUsedArea();
    cells.push_back(sheet.Name());
    for (std::int32_t row = 0; row <= sheet.LastUsedRow(); ++row)
      for (std::int32_t col = 0; col <= sheet.LastUsedCol(); ++col)
        cells.push_back(sheet.CellText(static_cast<std::uint16_t>(col), static_cast<std::uint32_t>(row)));
  }
  return cells;
}

std::vector<std::u16string> PlainCells(bool biff5) {
  TXLSWorkbook workbook;
  Load(workbook, Workbook(biff5, nullptr), biff5);
  return Cells(workbook);
}

TEST(BiffEncryption, EachSchemeDecryptsToTheUnencryptedCells) {
  struct TCase {
    const char* what;
    TScheme scheme;
    std::uint32_t key_bits;
    bool biff5;
    std::u16string writer, reader;  // reader empty: no password given
  };
  const TCase cases[] = {
      {"XOR, BIFF8", TScheme::Xor, 0, false, u"abc", u"abc"},
      {"XOR, BIFF5", TScheme::Xor, 0, true, u"password", u"password"},
      {"XOR, 15 characters, Cyrillic", TScheme::Xor, 0, false, u"пароль-на-вход1", u"пароль-на-вход1"},
      {"XOR, Excel's default password, none given", TScheme::Xor, 0, false, u"VelvetSweatshop", u""},
      {"RC4", TScheme::RC4, 0, false, u"пароль", u"пароль"},
      {"RC4, Excel's default password, a wrong one given", TScheme::RC4, 0, false, u"VelvetSweatshop", u"x"},
      {"RC4 CryptoAPI, 40-bit", TScheme::CryptoAPI, 40, false, u"secret", u"secret"},
      {"RC4 CryptoAPI, 56-bit", TScheme::CryptoAPI, 56, false, u"secret", u"secret"},
      {"RC4 CryptoAPI, 128-bit", TScheme::CryptoAPI, 128, false, u"a much longer password of 40 characters", u"a much longer password of 40 characters"},
      {"RC4 CryptoAPI, Excel's default password", TScheme::CryptoAPI, 128, false, u"VelvetSweatshop", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TEncryptor encryptor(c.scheme, c.writer, c.key_bits, c.biff5);
    TXLSWorkbook workbook;
    workbook.Password = c.reader;
    ASSERT_NO_THROW(Load(workbook, encryptor.File(), c.biff5));
    EXPECT_EQ(Cells(workbook), PlainCells(c.biff5));
    EXPECT_EQ(workbook.Sheets()[0].CellText(1, 119), c.biff5 ? u"r119" : u"row 119");
  }
}

TEST(BiffEncryption, WrongOrMissingPasswordNamesTheScheme) {
  struct TCase {
    const char* what;
    TEncryptor encryptor;
    std::u16string reader;
    std::string message;
  };
  const TCase cases[] = {
      {"XOR, none", TEncryptor(TScheme::Xor, u"abc"), u"", "File is encrypted. Password required. (XOR obfuscation)"},
      {"XOR, wrong", TEncryptor(TScheme::Xor, u"abc"), u"abd", "Invalid password (XOR obfuscation)"},
      {"RC4, wrong", TEncryptor(TScheme::RC4, u"abc"), u"ABC", "Invalid password (RC4)"},
      {"CryptoAPI 40, none", TEncryptor(TScheme::CryptoAPI, u"abc", 40), u"",
       "File is encrypted. Password required. (RC4 CryptoAPI, 40-bit)"},
      {"CryptoAPI 128, wrong", TEncryptor(TScheme::CryptoAPI, u"abc", 128), u"abc ",
       "Invalid password (RC4 CryptoAPI, 128-bit)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSWorkbook workbook;
    workbook.Password = c.reader;
    EXPECT_EQ(LoadError(workbook, c.encryptor.File()), c.message);
  }
}

// The verifier decides before any cell is read: a damaged verifier or hash
// refuses the right password, and a FILEPASS too short for its scheme or with
// a key size Excel never writes is named.
TEST(BiffEncryption, DamagedFilepassEndsWithItsMessage) {
  const TEncryptor api(TScheme::CryptoAPI, u"secret", 128);
  const std::size_t hash_at = api.Filepass.size() - 20;
  struct TCase {
    const char* what;
    std::size_t at;       // byte to change; SIZE_MAX: none
    std::size_t keep;     // bytes of the body kept
    std::uint32_t key_bits;
    std::string message;
  };
  const TCase cases[] = {
      {"verifier hash", hash_at + 3, SIZE_MAX, 0, "Invalid password (RC4 CryptoAPI, 128-bit)"},
      {"verifier", hash_at - 4 - 5, SIZE_MAX, 0, "Invalid password (RC4 CryptoAPI, 128-bit)"},
      {"cut inside the verifier hash", SIZE_MAX, api.Filepass.size() - 1, 0,
       "Unexpected end of record data: 20 bytes needed"},
      {"key size of 200 bits", SIZE_MAX, SIZE_MAX, 200, "RC4 key size of 200 bits"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBytes filepass = api.Filepass;
    if (c.at != SIZE_MAX) filepass[c.at] ^= 0x40;
    if (c.keep != SIZE_MAX) filepass.resize(c.keep);
    if (c.key_bits != 0) filepass[14 + 16] = static_cast<std::uint8_t>(c.key_bits);
    TXLSWorkbook workbook;
    workbook.Password = u"secret";
    const std::string message = LoadError(workbook, api.Encrypt(Workbook(false, &filepass)));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

// OnPassword is asked up to three times; empty gives up; a workbook that
// opens with Excel's default password asks nothing.
TEST(BiffEncryption, OnPasswordAsksAgainThreeTimesAtMost) {
  struct TCase {
    const char* what;
    std::u16string writer;
    std::vector<std::u16string> answers;
    int asked;
    std::string message;  // empty: reads
  };
  const TCase cases[] = {
      {"right at the third", u"secret", {u"a", u"b", u"secret"}, 3, ""},
      {"wrong three times", u"secret", {u"a", u"b", u"c", u"secret"}, 3, "Invalid password (RC4 CryptoAPI, 128-bit)"},
      {"cancelled at the second", u"secret", {u"a", u""}, 2, "Password is missing."},
      {"default password", u"VelvetSweatshop", {u"never asked"}, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TEncryptor encryptor(TScheme::CryptoAPI, c.writer, 128);
    TXLSWorkbook workbook;
    int asked = 0;
    workbook.OnPassword = [&](TXLSWorkbook& sender, std::u16string& password) {
      EXPECT_EQ(&sender, &workbook);
      EXPECT_TRUE(password.empty());  // starts as Password
      password = c.answers[static_cast<std::size_t>(asked++)];
    };
    const std::string message = LoadError(workbook, encryptor.File());
    EXPECT_EQ(asked, c.asked);
    if (c.message.empty()) {
      EXPECT_EQ(message, "(no error)");
      EXPECT_EQ(Cells(workbook), PlainCells(false));
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

// The key and verifier Excel stored in the FILEPASS records of XOR-obfuscated
// workbooks (BIFF8 with "abc", BIFF5 with "password", BIFF5 with the default
// password).
TEST(BiffEncryption, XorHashesMatchExcels) {
  struct TCase {
    std::u16string password;
    std::uint16_t key, verifier;
  };
  const TCase cases[] = {
      {u"abc", 0x514A, 0xCC1A},
      {u"password", 0x147A, 0x83AF},
      {u"VelvetSweatshop", 0xB359, 0x9A0A},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.password.begin(), c.password.end()));
    EXPECT_EQ(XorPasswordKey(c.password), c.key);
    EXPECT_EQ(XorPasswordVerifier(c.password), c.verifier);
  }
}

}  // namespace
}  // namespace gridport
