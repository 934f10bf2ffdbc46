#include "ReportText.h"

#include <array>

namespace nexalwin {

namespace {

// Code page 437, bytes 0x80-0x9F (IBM PC character set; the Unicode mapping
// of the Unicode Consortium's CP437.TXT).
constexpr std::array<char16_t, 32> kCodePage437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98-9F
};

} // namespace

QChar reportCharacter(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return QChar(kCodePage437High[byte - 0x80]);
    return QChar(byte); // ASCII and ISO 8859-1 are the first 256 code points
}

QString decodeReport(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) *out++ = reportCharacter(static_cast<unsigned char>(byte));
    return text;
}

} // namespace nexalwin
