// The CSV point table read back by an RFC 4180 reader written here: same
// columns in every line, the same doubles (std::from_chars), quoted names.
#include "export/CsvWriter.h"

#include "ExportFixture.h"
#include "export/OutputFile.h"

#include <gtest/gtest.h>

#include <charconv>

namespace nexal {
namespace {

// Splits CSV text into rows of fields. A quote toggles quoted mode, and a doubled quote inside it
// yields one quote. A comma starts a new field and a CRLF starts a new row, but only outside
// quotes. Any other character is appended to the current field. For example, "a,""b""",c followed
// by CRLF reads as the fields a,"b" and c.
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
    // Starts with one row that holds one empty field, so the first character always has a field to
    // append to.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, "" stands for one quote; skipping the second keeps it from closing
            // the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                // Text after the closing quote stays in the same field, up to the next comma or
                // CRLF.
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            // A quote also opens quoted mode in the middle of a field: ab"c,d"e reads as the
            // single field abc,de.
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // This drops the empty row the final CRLF opened, so the writer must end the last line with
    // CRLF too. Empty text yields no rows.
    rows.pop_back();  // after the last CRLF
    return rows;
}

// An empty field reads as NaN. Otherwise the whole field must parse: from_chars takes no leading
// blank or '+', and trailing text leaves ptr short of the end.
double numberOf(const std::string& field) {
    double value = std::numeric_limits<double>::quiet_NaN();
    if (!field.empty()) {
        const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
        EXPECT_TRUE(result.ec == std::errc() && result.ptr == field.data() + field.size()) << field;
    }
    return value;
}

TEST(CsvWriter, PointTableReadsBackToTheSameNumbers) {
    test::ExportFixture fixture = test::exportFixture();
    // A comma and quotes in the name force quoting and "" escaping; the leading blank of " P5"
    // must survive as written.
    fixture.network.points[0].name = "P1, \"alt\"";
    fixture.network.points[4].name = " P5";
    const OutputNetwork& net = fixture.network;
    const auto rows = readCsv(renderOutput([&](std::ostream& out) { writeCsv(net, out); }));
    // One header line plus one line per point.
    ASSERT_EQ(rows.size(), net.points.size() + 1);
    const std::vector<std::string>& header = rows[0];
    EXPECT_EQ(header.size(), 31u);
    // Fields are found by header name, so the checks below do not depend on the column order
    // beyond the count of 31.
    const auto column = [&](const char* name) {
        const auto at = std::find(header.begin(), header.end(), name);
        EXPECT_NE(at, header.end()) << name;
        return static_cast<std::size_t>(at - header.begin());
    };
    for (std::size_t k = 0; k < net.points.size(); ++k) {
        const auto& row = rows[k + 1];
        const OutputPoint& p = net.points[k];
        ASSERT_EQ(row.size(), header.size()) << k;
        EXPECT_EQ(row[column("name")], p.name);
        // Exact equality: the writer must print enough digits to give back the same double.
        EXPECT_EQ(numberOf(row[column("X")]), p.xyz[0]);
        EXPECT_EQ(numberOf(row[column("Y")]), p.xyz[1]);
        EXPECT_EQ(numberOf(row[column("Z")]), p.xyz[2]);
        // Flags are written as 1 and 0, not as true/false.
        EXPECT_EQ(row[column("datum_point")], p.datumPoint ? "1" : "0");
        EXPECT_EQ(numberOf(row[column("sessions")]), p.sessionCount);
        EXPECT_EQ(numberOf(row[column("sigma_Z_prior")]), p.accuracy.prior.sigmaXyz[2]);
        EXPECT_EQ(numberOf(row[column("sigma_N_prior")]), p.accuracy.prior.sigmaNeh.north);
        EXPECT_EQ(numberOf(row[column("sigma_E_post")]), p.accuracy.posterior.sigmaNeh.east);
        EXPECT_EQ(numberOf(row[column("sigma_H_post")]), p.accuracy.posterior.sigmaNeh.height);
        EXPECT_EQ(numberOf(row[column("ellipse_a_post")]), p.accuracy.posterior.ellipse.semiMajor);
        EXPECT_EQ(numberOf(row[column("ellipse_b_prior")]), p.accuracy.prior.ellipse.semiMinor);
        // P3's prior test is NaN in the fixture. It is written as an empty field, which numberOf
        // turns back into NaN, and NaN only matches through the isnan branch.
        const double worst = numberOf(row[column("worst_test_prior")]);
        EXPECT_TRUE(worst == p.worstTestPrior ||
                    (std::isnan(worst) && std::isnan(p.worstTestPrior)));
        EXPECT_EQ(row[column("rejected")], p.rejected ? "1" : "0");
        EXPECT_EQ(row[column("max_dp")], p.maxDp ? "1" : "0");
        // The fixture's latitudes run from 42.95 to 43.08, all within 0.1 of 43.
        EXPECT_NEAR(numberOf(row[column("latitude")]), 43.0, 0.1);
    }
    // Row 3 is the third point, P3, because row 0 is the header.
    EXPECT_TRUE(rows[3][column("worst_test_post")].empty());  // P3: no test possible
}

// A local Cartesian network has no longitude and latitude: empty fields.
TEST(CsvWriter, LocalNetworkLeavesGeographicFieldsEmpty) {
    // Gives P3 small coordinates, so the writer cannot derive latitude or longitude for it.
    test::ExportFixture fixture = test::exportFixture();
    fixture.network.points[2].xyz = {100.0, 200.0, 3.0};
    const auto rows =
        readCsv(renderOutput([&](std::ostream& out) { writeCsv(fixture.network, out); }));
    // Header plus five points.
    ASSERT_EQ(rows.size(), 6u);
    // An integral double is written without ".0" or an exponent: 100.0 appears as 100.
    EXPECT_EQ(rows[3][1], "100");
    // The fields at 4 to 6 are the ones this test takes as geographic; only the localized point
    // loses them.
    EXPECT_TRUE(rows[3][4].empty() && rows[3][5].empty() && rows[3][6].empty());
    // P2 in row 2 keeps its geographic values, so the decision is made point by point.
    EXPECT_FALSE(rows[2][4].empty());
}

} // namespace
} // namespace nexal
