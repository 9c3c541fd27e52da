// The writer's minimal quoting, field by field: a field is quoted exactly when
// it holds the separator, a double quote, CR or LF, wherever that byte sits
// (the scan skips words of eight bytes, so every position of a long field
// matters), and its quotes are doubled.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/csv_file.h"
#include "app/csv_writer.h"

namespace gridport {
namespace {

enum class TKind { kText, kLatin1, kWide };

// Writes one line of the given fields through the writer into a temporary
// file and returns its bytes.
std::string WriteLine(const std::vector<std::string>& fields, char separator, TKind kind) {
  char name[] = "/tmp/csv_writer_testXXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  {
    TCsvFile file(fd, name);
    TCsvLayout layout;
    layout.separator = separator;
    layout.quote_minimal = true;
    TCsvWriter writer(file, ceUtf8, static_cast<uint32_t>(fields.size()), nullptr, name, 1, fields.size(),
                      /*preamble=*/false, layout);
    for (const std::string& field : fields) {
      if (kind == TKind::kLatin1) {
        writer.Latin1(field);
      } else if (kind == TKind::kText) {
        writer.Text(std::u16string(field.begin(), field.end()));
      } else {
        std::string bytes;
        for (char c : field) bytes += {c, '\0'};
        writer.WideBytes(reinterpret_cast<const unsigned char*>(bytes.data()), field.size());
      }
    }
    writer.Finish();
  }
  std::string out;
  FILE* in = std::fopen(name, "rb");
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) out.append(buf, n);
  std::fclose(in);
  close(fd);
  std::remove(name);
  return out;
}

std::string Quoted(const std::string& field) {
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

TEST(CsvWriterQuoting, ASpecialByteAtAnyPositionOfALongFieldQuotesIt) {
  for (const TKind kind : {TKind::kText, TKind::kLatin1, TKind::kWide}) {
    for (const char separator : {';', ',', '\t'}) {
      for (const char special : {separator, '"', '\r', '\n'}) {
        for (size_t length : {1u, 7u, 8u, 9u, 16u, 23u}) {
          for (size_t at = 0; at < length; ++at) {
            std::string field(length, 'a');
            field[at] = special;
            const std::string plain = "plain text field";
            EXPECT_EQ(WriteLine({plain, field}, separator, kind),
                      plain + separator + Quoted(field) + "\r\n")
                << "kind " << static_cast<int>(kind) << ", special " << int(special) << ", length " << length
                << ", at " << at;
          }
        }
      }
    }
  }
}

TEST(CsvWriterQuoting, FieldsWithoutSpecialBytesStayAsTheyAre) {
  // Bytes one away from the special ones, and high bytes, which the
  // word-wise test must not mistake for them.
  const std::string field = "!#:<=+,.-/\x0b\x0c\x0e\t" "abcdefgh";
  for (const TKind kind : {TKind::kText, TKind::kLatin1}) {
    EXPECT_EQ(WriteLine({field, "x"}, ';', kind), field + ";x\r\n") << static_cast<int>(kind);
  }
  EXPECT_EQ(WriteLine({"\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9;"}, ';', TKind::kLatin1),
            "\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9;\"\r\n");
}

}  // namespace
}  // namespace gridport
