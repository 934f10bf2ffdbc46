#include "ArgumentText.h"

#include <QFile>

namespace nexalwin {

ArgumentText buildArgumentText(const QString& inputPath, const QString& outputPath) {
    ArgumentText result;
    for (const QString& path : {inputPath, outputPath}) {
        // The library reads single bytes: what counts is the length of the
        // path as the file system spells it, not the number of QChars.
        const QByteArray bytes = QFile::encodeName(path);
        if (bytes.contains(',')) {
            result.problem = ArgumentText::Problem::Comma;
            result.offendingPath = path;
            return result;
        }
        if (bytes.size() > EnginePathCapacity) {
            result.problem = ArgumentText::Problem::TooLong;
            result.offendingPath = path;
            return result;
        }
        result.text += bytes;
        result.text += ',';
    }
    // Two full path fields and their commas stay within the characters the
    // entry examines.
    static_assert(2 * (EnginePathCapacity + 1) <= ArgumentTextCapacity);
    return result;
}

QString controlFileFolder(const QString& inputPath) {
    const qsizetype slash = inputPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {};
    if (slash == 0) return QStringLiteral("/");
    return inputPath.left(slash);
}

} // namespace nexalwin
