// The report file's bytes as text.
//
// The report is single-byte text: ASCII, the German letters of the fixed
// report texts as DOS code page 437 bytes (0x8E for Ä, 0x99 for Ö, 0x9A for
// Ü, 0x84/0x94/0x81 for ä/ö/ü), and names or paths copied
// from the input in the Western European code page (0xC4 for Ä, 0xDC for Ü,
// ...). The two ranges do not overlap in what the report writer emits, so one
// table decodes the whole file: 0x80-0x9F as code page 437, 0xA0-0xFF as
// ISO 8859-1.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace nexalwin {

// The character of one report byte.
QChar reportCharacter(unsigned char byte);

// The whole report as text; line ends are kept as they are ("\r\n" too).
QString decodeReport(QByteArrayView bytes);

} // namespace nexalwin
