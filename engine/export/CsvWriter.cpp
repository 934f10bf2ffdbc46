#include "export/CsvWriter.h"

#include "export/PointColumns.h"
#include "textio/ShortestDouble.h"

#include <cmath>
#include <string>

namespace nexal {

namespace {

void field(std::string& line, double value) {
    if (std::isfinite(value)) {
        char buffer[kMaxShortestLength];
        line.append(buffer, writeShortest(buffer, value));
    }
}

} // namespace

std::string csvField(const std::string& name) {
    if (name.find_first_of(",\"\r\n") == std::string::npos && (name.empty() || name[0] != ' ')) {
        return name;
    }
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

void writeCsv(const OutputNetwork& network, std::ostream& out) {
    // The grid columns only with a CRS; every other column always.
    const bool withGrid = network.crs.has_value();
    auto written = [withGrid](const PointColumn& column) {
        return withGrid || column.part != ColumnPart::Grid;
    };
    std::string line;
    for (const PointColumn& column : pointColumns())
        if (written(column)) line.append(line.empty() ? "" : ",").append(column.name);
    out << line << "\r\n";
    for (const OutputPoint& point : network.points) {
        const PointColumnValues values = pointColumnValues(point);
        line.clear();
        for (const PointColumn& column : pointColumns()) {
            if (!written(column)) continue;
            if (column.type == ColumnType::Text) {
                line += csvField(point.name);
                continue;
            }
            line += ',';
            const double value = column.value(values);
            if (column.type == ColumnType::Number)
                field(line, value);
            else
                line += std::to_string(static_cast<long long>(value));
        }
        line += "\r\n";
        out << line;
    }
}

} // namespace nexal
