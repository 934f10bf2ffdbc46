/*
 * Converts the typed run settings into the values a run request carries, always parsing in the C
 * locale, and reports the first setting that cannot be converted.
 */
#include "RunSettings.h"

#include <QLocale>

#include <cmath>

namespace nexalwin {

std::optional<double> epochValue(const QString& text) {
    const QString trimmed = text.trimmed();
    // Empty text means no epoch and gives 0, whereas a typed 0 is rejected below.
    if (trimmed.isEmpty()) return 0.0;
    bool ok = false;
    // The decimal point whatever the desktop's language: the command line's
    // and the documentation's form of an epoch.
    const double year = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(year) || year == 0.0) return std::nullopt;
    return year;
}

std::optional<int> sessionCapacityValue(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return 0;
    bool ok = false;
    const int count = QLocale::c().toInt(trimmed, &ok);
    // "0" and "-3" fail here, while "" has already returned 0.
    if (!ok || count < 1) return std::nullopt;
    return count;
}

QString runSettingsProblem(const RunSettings& settings) {
    if (!epochValue(settings.epoch))
        return QStringLiteral("Epoch '%1' is not a decimal year (e.g. 2021.5)!").arg(settings.epoch);
    if (!sessionCapacityValue(settings.maxSessionPoints))
        return QStringLiteral("Points per session '%1' is not a positive whole number!")
            .arg(settings.maxSessionPoints);
    return {};
}

} // namespace nexalwin
