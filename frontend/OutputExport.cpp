/*
 * Lists the result formats the library can write and loads the engine library on demand to call
 * its NEXALWriteOutput entry. libraryCanExport only probes for the entry and unloads the library
 * at once. exportOutput loads the library again for each export, shows the busy indication while
 * the call runs, unloads the library, and turns a failed status into a message.
 */
#include "OutputExport.h"

#include "EngineRun.h"
#include "MainDialog.h"
#include "Platform.h"

#include "run/nexal.h"

#include <QFile>

namespace nexalwin {

namespace {

using WriteOutputEntry = int (*)(const char* geojsonPath, int kind, const char* outputPath,
                                 char* message, int capacity);

constexpr const char* WriteOutputName = "NEXALWriteOutput";

} // namespace

const QVector<ExportFormat>& exportFormats() {
    // A function-local static, built on the first call and shared afterwards; the `kind` values
    // come from run/nexal.h.
    static const QVector<ExportFormat> formats{
        {NEXAL_OUTPUT_SVG, true, QStringLiteral("exportSvg"), QStringLiteral("Picture as SVG…"),
         {QStringLiteral("svg")}, QStringLiteral("SVG (*.svg) |*.svg||")},
        {NEXAL_OUTPUT_PNG, true, QStringLiteral("exportPng"), QStringLiteral("Picture as PNG…"),
         {QStringLiteral("png")}, QStringLiteral("PNG (*.png) |*.png||")},
        {NEXAL_OUTPUT_PDF, true, QStringLiteral("exportPdf"), QStringLiteral("Picture as PDF…"),
         {QStringLiteral("pdf")}, QStringLiteral("PDF (*.pdf) |*.pdf||")},
        {NEXAL_OUTPUT_GEOJSON, false, QStringLiteral("exportGeoJson"), QStringLiteral("Export GeoJSON…"),
         {QStringLiteral("geojson"), QStringLiteral("json")},
         QStringLiteral("GeoJSON (*.geojson) |*.geojson *.json||")},
        {NEXAL_OUTPUT_CSV, false, QStringLiteral("exportCsv"), QStringLiteral("Export CSV…"),
         {QStringLiteral("csv")}, QStringLiteral("CSV (*.csv) |*.csv||")},
    };
    return formats;
}

QString withExportSuffix(const QString& path, const ExportFormat& format) {
    // "net.SVG" is kept as it is because the match ignores case; "net" becomes "net.svg"; for
    // GeoJSON, "a.json" is kept.
    for (const QString& suffix : format.suffixes)
        if (path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive)) return path;
    return path + QLatin1Char('.') + format.suffixes.first();
}

bool libraryCanExport(Platform& platform) {
    void* library = platform.loadLibrary(QString::fromLatin1(EngineLibraryFile));
    if (library == nullptr) return false;
    const bool found = platform.findEntry(library, WriteOutputName) != nullptr;
    platform.unloadLibrary(library);
    return found;
}

QString exportOutput(Platform& platform, const QString& geojsonPath, int kind, const QString& target) {
    void* library = platform.loadLibrary(QString::fromLatin1(EngineLibraryFile));
    if (library == nullptr)
        return QStringLiteral("Error! File %1 can not be loaded!").arg(QLatin1String(EngineLibraryFile));
    const auto entry = reinterpret_cast<WriteOutputEntry>(platform.findEntry(library, WriteOutputName));
    if (entry == nullptr) {
        platform.unloadLibrary(library);
        return QStringLiteral("Error! File %1 has no export!").arg(QLatin1String(EngineLibraryFile));
    }
    // The library writes its message into this zeroed buffer, and its size is passed so the text
    // stays within 4096 bytes.
    QByteArray message(4096, '\0');
    int status = NEXAL_INPUT_FAILURE;
    {
        // This scope closes before unloading, so the busy indication ends when the call returns.
        WaitIndication wait(platform);
        status = entry(QFile::encodeName(geojsonPath).constData(), kind,
                       QFile::encodeName(target).constData(), message.data(),
                       static_cast<int>(message.size()));
    }
    platform.unloadLibrary(library);
    if (status == NEXAL_COMPLETED) return {};
    // Cuts at the first NUL so that the unused zero bytes do not reach the decoded text.
    message.truncate(static_cast<qsizetype>(qstrlen(message.constData())));
    const QString text = decodeEngineText(message).trimmed();
    // A failure with no message still names the target file.
    return text.isEmpty() ? QStringLiteral("%1 could not be written.").arg(target) : text;
}

} // namespace nexalwin
