#include "app/csv_writer.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/cp1251.h"
#include "text/utf8.h"

namespace gridport {

TCsvWriter::TCsvWriter(TCsvFile& file, TCsvEncoding encoding, uint32_t cols, THost* host,
                       const std::string& file_name, uint32_t sheet, uint64_t total, bool preamble,
                       const TCsvLayout& layout)
    : file_(file),
      encoding_(encoding),
      cols_(cols),
      host_(host != nullptr && host->FollowsCellProgress() ? host : nullptr),
      progress_{host_ != nullptr ? std::make_shared<const std::string>(file_name) : nullptr, sheet, 0, total, cols},
      separator_(layout.separator),
      field_rules_(layout.quote_minimal || layout.escape_formulas),
      quote_minimal_(layout.quote_minimal),
      escape_formulas_(layout.escape_formulas) {
  // Not zero-filled: only the pages the text reaches are ever touched.
  capacity_ = kFlushSize + (kFlushSize >> 2);
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  data_ = buffer_.get();
  if (encoding_ == ceUtf8 && preamble) {
    std::memcpy(data_, "\xEF\xBB\xBF", 3);
    size_ = 3;
  }
}

TCsvWriter::~TCsvWriter() {
  if (finished_ || encoding_ != ceWindows1251) return;
  try {
    Flush();
  } catch (...) {
    // The failure that dropped the writer is the one reported.
  }
}

void TCsvWriter::MakeRoom(size_t n) {
  Flush();
  if (capacity_ < n) {  // the buffer is empty after the flush: nothing to keep
    capacity_ = n + kFlushSize;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    data_ = buffer_.get();
  }
}

void TCsvWriter::AppendWide() {
  encoded_.clear();
  if (encoding_ == ceUtf8)
    AppendUtf8(encoded_, wide_);
  else
    AppendCp1251(encoded_, wide_);
  std::memcpy(Room(encoded_.size()), encoded_.data(), encoded_.size());
  size_ += encoded_.size();
}

// Fields that need quotes are rare: the field is tested sixteen bytes at a
// time for a quote, the separator, CR or LF, and only a field that may hold
// one is scanned byte by byte. The last, partial block is read whole from the
// buffer and the bytes past the field are masked off, so a short field takes
// one test.
bool TCsvWriter::MayNeedQuotes(size_t start, size_t n) const {
  const char* const field = data_ + start;
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i separator = _mm_set1_epi8(separator_);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const auto marks = [&](const char* at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, separator)),
                                       _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
    return static_cast<unsigned>(_mm_movemask_epi8(found));  // bit k: byte k
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (marks(field + i) != 0) return true;
  }
  if (i == n) return false;
  if (start + i + 16 > capacity_) return true;  // no whole block left in the buffer: scan
  return (marks(field + i) & ((1u << (n - i)) - 1)) != 0;
#else
  (void)start;
  for (size_t i = 0; i < n; ++i) {
    const char c = field[i];
    if (c == '"' || c == separator_ || c == '\r' || c == '\n') return true;
  }
  return false;
#endif
}

// The worst case is FieldRoom's: 3 bytes per code unit (UTF-8), each byte a
// doubled quote, two enclosing quotes and the guard's "'".
void TCsvWriter::ApplyFieldRules(size_t start, bool guard_formulas) {
  char* const field = data_ + start;
  const size_t n = size_ - start;
  const bool guard = guard_formulas && escape_formulas_ && n > 0 &&
                     (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                      field[0] == '\t' || field[0] == '\r');
  bool quote = false;
  size_t quotes = 0;
  if (quote_minimal_ && MayNeedQuotes(start, n)) {
    for (size_t i = 0; i < n; ++i) {
      const char c = field[i];
      if (c == '"') {
        ++quotes;
        quote = true;
      } else if (c == separator_ || c == '\r' || c == '\n') {
        quote = true;
      }
    }
  }
  if (!guard && !quote) return;
  const size_t extra = (guard ? 1 : 0) + (quote ? 2 + quotes : 0);
  char* out = field + n + extra;
  if (quote) *--out = '"';
  for (size_t i = n; i-- > 0;) {
    *--out = field[i];
    if (quote && field[i] == '"') *--out = '"';
  }
  if (guard) *--out = '\'';
  if (quote) *--out = '"';
  size_ += extra;
}

void TCsvWriter::TextField(std::u16string_view text, bool guard_formulas) {
  char* out = FieldRoom(text.size());
  const size_t start = size_;
  size_t i = 0;
  for (; i < text.size() && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  size_ += i;
  if (i < text.size()) {
    wide_.assign(text.substr(i));
    AppendWide();
  }
  if (field_rules_) ApplyFieldRules(start, guard_formulas);
  EndCell();
}

void TCsvWriter::WideBytes(const unsigned char* bytes, size_t count) {
  char* out = FieldRoom(count);
  const size_t start = size_;
  size_t i = 0;
  for (; i < count && bytes[2 * i + 1] == 0 && bytes[2 * i] < 0x80; ++i) out[i] = static_cast<char>(bytes[2 * i]);
  size_ += i;
  if (i < count) {
    wide_.clear();
    for (; i < count; ++i) wide_ += static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    AppendWide();
  }
  if (field_rules_) ApplyFieldRules(start);
  EndCell();
}

void TCsvWriter::Latin1(std::string_view text) {
  char* out = FieldRoom(text.size());
  const size_t start = size_;
  size_t i = 0;
  // Most shared strings are ASCII: copy them eight bytes at a time while no
  // byte has its high bit set.
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) out[i] = text[i];
  size_ += i;
  if (i < text.size() && encoding_ == ceUtf8) {
    // U+0080 to U+00FF are two UTF-8 bytes each: encoded here, without the
    // round trip through UTF-16 that other text takes.
    out = Room(2 * (text.size() - i));
    std::size_t n = 0;
    for (; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        out[n++] = static_cast<char>(c);
      } else {
        out[n++] = static_cast<char>(0xC0 | (c >> 6));
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    size_ += n;
  } else if (i < text.size()) {
    wide_.clear();
    for (; i < text.size(); ++i) wide_ += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    AppendWide();
  }
  if (field_rules_) ApplyFieldRules(start);
  EndCell();
}

void TCsvWriter::Flush() {
  if (size_ == 0) return;
  file_.Write(data_, size_);
  size_ = 0;
}

void TCsvWriter::Finish() {
  Flush();
  finished_ = true;
  file_.Commit();
}

}  // namespace gridport
