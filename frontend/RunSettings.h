// The run settings of the Options dialog beyond the editor and the variance
// estimation: the coordinates' frame and epoch, the map grid of the outputs
// and the points a session may hold. They are kept in NEXAL.ini as typed
// (text, "" for none) and handed to the library's run request (NEXALRun),
// which checks them before it touches any file: an unknown frame or CRS, a
// dynamic frame without an epoch, an epoch or a capacity out of range is an
// input failure whose message names the option and the value.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace nexalwin {

struct RunSettings {
    QString frame;            // geocentric frame of X, Y, Z: "ITRF2014", "EPSG:7789"
    QString epoch;            // decimal year of the coordinates: "2021.5"
    QString crs;              // projected or compound CRS: "EPSG:25832+5773"
    QString crsFrame;         // realization of the CRS's datum ensemble: "ETRF2000"
    QString maxSessionPoints; // points a session may hold; "": the library's default

    bool any() const {
        return !frame.isEmpty() || !epoch.isEmpty() || !crs.isEmpty() || !crsFrame.isEmpty() ||
               !maxSessionPoints.isEmpty();
    }
    bool operator==(const RunSettings&) const = default;
};

// The key of each setting in the settings file's [SETTINGS] section.
struct RunSettingKey {
    const char* key;
    QString RunSettings::*field;
};
inline const std::array runSettingKeys{
    RunSettingKey{"Frame", &RunSettings::frame},
    RunSettingKey{"Epoch", &RunSettings::epoch},
    RunSettingKey{"Crs", &RunSettings::crs},
    RunSettingKey{"CrsFrame", &RunSettings::crsFrame},
    RunSettingKey{"MaxSessionPoints", &RunSettings::maxSessionPoints},
};

// The epoch as the request's decimal year: 0 for none (""), nothing for a
// text that is no number or is 0 (the request's "none"). The range is the
// library's to check.
std::optional<double> epochValue(const QString& text);
// The capacity as the request's count: 0 for the default (""), nothing for
// a text that is no positive whole number. The upper limit is the library's.
std::optional<int> sessionCapacityValue(const QString& text);
// The message of the Options dialog for the first setting the request
// cannot carry; "" when both are fine.
QString runSettingsProblem(const RunSettings& settings);

} // namespace nexalwin
