#include "import/ControlFileLayout.h"

#include "model/Network.h"

namespace nexal {

namespace {

constexpr int kPointLineWidth = 80;

} // namespace

void readPointLineValues(const std::string& line, const TextOrigin& origin, double& x, double& y,
                         double& z, int& datumFlag) {
    FreeFormatReader::readFromText(std::string_view(line).substr(kNameLength),
                                   {numberItem(x, "the X coordinate of a network point"),
                                    numberItem(y, "the Y coordinate of a network point"),
                                    numberItem(z, "the Z coordinate of a network point"),
                                    integerItem(datumFlag, "the datum flag of a network point")},
                                   origin);
}

void walkControlFile(FreeFormatReader& control, ControlFileRecords& records) {
    int pointCount = 0;
    int sessionCount = 0;
    control.readValues({integerItem(pointCount, "the number of network points"),
                        integerItem(sessionCount, "the number of sessions")});
    records.counts(pointCount, sessionCount);
    for (int i = 1; i <= pointCount; ++i)
        records.pointLine(i, control.readLine(kPointLineWidth, "a network point line"));
    records.pointLinesEnd();
    for (int s = 1; s <= sessionCount; ++s) {
        records.sessionStart(s);
        ControlSessionHead head;
        control.readValues({integerItem(head.pointCount, "the number of points of a session"),
                            integerItem(head.sessionType, "the session type"),
                            numberItem(head.accuracyFactor, "the accuracy factor of a session")});
        records.sessionHead(s, head);
        records.coordinateFilePath(
            s, control.readLine(kPathLength, "the coordinate-file path of a session"));
        records.covarianceFilePath(
            s, control.readLine(kPathLength, "the covariance-file path of a session"));
    }
}

} // namespace nexal
