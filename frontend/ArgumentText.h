// The text handed to the computation library's entry, and the folder the
// computation runs in.
#pragma once

#include "run/nexal.h"

#include <QByteArray>
#include <QString>

namespace nexalwin {

// Width of each path field of the computation library: a longer path would be
// cut there and name another file.
inline constexpr qsizetype EnginePathCapacity = NEXAL_PATH_LENGTH;
// Number of characters of the argument text the entry examines at most.
inline constexpr qsizetype ArgumentTextCapacity = 806;

struct ArgumentText {
    enum class Problem {
        None,
        Comma,   // a path holds the separator of the argument text
        TooLong, // a path does not fit the library's path field
    };
    QByteArray text;       // "<control path>,<report path>," in the file system's encoding
    Problem problem = Problem::None;
    QString offendingPath; // the path that caused `problem`
};

// Control-file path, a comma, report-file path, a comma; nothing quoted, no
// blanks added. Paths that the entry would split or cut are refused instead.
ArgumentText buildArgumentText(const QString& inputPath, const QString& outputPath);

// The folder of the control file: the part of `inputPath` before its last
// '/'. Empty when the path holds no '/', so that the working directory stays
// as it is; "/" for a file in the root folder.
QString controlFileFolder(const QString& inputPath);

} // namespace nexalwin
