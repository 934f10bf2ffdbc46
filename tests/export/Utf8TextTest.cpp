// UTF-8 of input texts (RFC 3629): valid text passes unchanged, every byte
// that starts no valid sequence becomes U+FFFD; the plot draws a name in
// code-page bytes that way instead of failing in Cairo.
#include "export/Utf8Text.h"

#include "ExportFixture.h"
#include "export/NetworkPlot.h"
#include "export/OutputFile.h"

#include <gtest/gtest.h>

namespace nexal {
namespace {

TEST(Utf8Text, ReplacesEveryByteThatStartsNoValidSequence) {
    const std::string bad = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } rows[] = {
        {"ASCII", "P0001 A", "P0001 A"},
        {"UTF-8 of two, three, four bytes", "\xC3\x84 \xE2\x82\xAC \xF0\x9F\x93\x90",
         "\xC3\x84 \xE2\x82\xAC \xF0\x9F\x93\x90"},
        {"code page 437 and Latin-1", "M\x9AHLE \xC4", "M" + bad + "HLE " + bad},
        {"overlong", "\xC0\x80 \xE0\x80\x80", bad + bad + " " + bad + bad + bad},
        {"surrogate", "\xED\xA0\x80", bad + bad + bad},
        {"above U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"cut short at the end", "A\xE2\x82", "A" + bad + bad},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(utf8WithReplacement(row.text), row.expected) << row.what;
        EXPECT_EQ(isUtf8(row.text), row.text == row.expected) << row.what;
    }
}

TEST(Utf8Text, PlotDrawsACodePageName) {
    test::ExportFixture fixture = test::exportFixture();
    fixture.network.points[2].name = "M\x9AHLE";
    const std::string svg = renderOutput([&](std::ostream& out) {
        writeNetworkPlot(fixture.network, PlotOptions{}, PlotFormat::Svg, out);
    });
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

}  // namespace
}  // namespace nexal
