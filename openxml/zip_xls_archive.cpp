/*
 * Forwards opening and part lookup to the owned TQuillZip and turns a part name into an
 * extraction. A UTF-16 name is converted to UTF-8 before the entry lookup, and after a part is
 * extracted its buffer's read position is set back to 0.
 */
#include "openxml/zip_xls_archive.h"

#include "text/utf8.h"
#include "workbook/xls_error.h"

namespace gridport {

TXLSZipArchive::TXLSZipArchive() : zip_(std::make_unique<TQuillZip>()) {}

TXLSZipArchive::~TXLSZipArchive() = default;

void TXLSZipArchive::Open(const std::uint8_t* data, std::size_t size) { zip_->OpenMemory(data, size); }

void TXLSZipArchive::Open(std::istream& stream) { zip_->OpenStream(stream); }

void TXLSZipArchive::OpenFile(const std::string& file_name) { zip_->OpenFile(file_name); }

int TXLSZipArchive::IndexOf(std::u16string_view name) const { return IndexOfUtf8(Utf16ToUtf8(name)); }

int TXLSZipArchive::IndexOfUtf8(std::string_view name) const { return zip_->Entries().IndexOf(name); }

void TXLSZipArchive::ReadPart(std::u16string_view name, TZipPartBuffer& stream) {
  const int index = IndexOf(name);
  // A negative index is the lookup's not-found answer; the message quotes the name in UTF-8.
  if (index < 0) throw EXLSError("Can not find file " + Utf16ToUtf8(name) + " in ZIP");
  ReadPart(index, stream);
}

void TXLSZipArchive::ReadPart(int index, TZipPartBuffer& stream) {
  zip_->Entries().Items(index).ExtractToStream(stream);
  stream.SetPosition(0);
}

}  // namespace gridport
