// The export of the results window: a result output written again from the
// GeoJSON file of the run, by the library's entry NEXALWriteOutput (the
// library's own writers, so the files are those the command-line program
// writes). Libraries before the entry cannot export; the window then keeps
// its export buttons disabled.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace nexalwin {

class Platform;

struct ExportFormat {
    int kind = 0;         // NEXAL_OUTPUT_...
    bool picture = false; // a format of the network picture
    QString objectName;   // of its button or menu entry
    QString label;        // its text
    QStringList suffixes; // the first is added to a name that has none of them
    QString filterList;   // for Platform::chooseSaveFile
};

// Picture as SVG, PNG and PDF, then GeoJSON and CSV.
const QVector<ExportFormat>& exportFormats();

// `path` with the format's first suffix added unless it ends in one of its
// suffixes (any case): the format is the one chosen, the name says it.
QString withExportSuffix(const QString& path, const ExportFormat& format);

// True when the library loads and has NEXALWriteOutput.
bool libraryCanExport(Platform& platform);

// Writes the output of `kind` from `geojsonPath` to `target`. Empty when
// written, else the message to show (the library's, which names the file).
QString exportOutput(Platform& platform, const QString& geojsonPath, int kind, const QString& target);

} // namespace nexalwin
