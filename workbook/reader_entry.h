// The entry points of the two file readers, called by the workbook's load
// paths (TXLSWorkbook::LoadFromBiff / LoadFromOpenXml). They are declared
// here and defined by the readers (biff/biff_reader.cpp and
// openxml/package_reader.cpp), so that workbook/ names no reader header.
//
// The workbook has been cleared and prepared when these run; they fill it
// through TSheets::AddSheet and the TSheet insert operations, and raise
// EXLSError on a bad file. The load path does the clean-up and AfterLoad.
#pragma once

#include <iosfwd>
#include <string>

namespace gridport {

class TXLSWorkbook;

// Reads a BIFF workbook from stream, or from workbook.Filename() when
// stream is nullptr (TBiffReader::ReadBiffStream).
void RunBiffReader(TXLSWorkbook& workbook, std::istream* stream);

// Reads an Open XML package from stream, or from workbook.Filename() when
// stream is nullptr (the archive file is read as needed, never held whole).
void RunOpenXmlReader(TXLSWorkbook& workbook, std::istream* stream);

// Whether the file at path is a compound file that holds an encrypted Excel
// 2007 package (biff/encrypted_package.cpp); false for any other file and for
// one that cannot be opened.
bool IsEncryptedPackageFile(const std::string& path);

// Decrypts the encrypted package of workbook.Filename() in memory, the
// password through TXLSWorkbook::Unlock, and reads it as an Open XML package.
void RunEncryptedPackageReader(TXLSWorkbook& workbook);

}  // namespace gridport
