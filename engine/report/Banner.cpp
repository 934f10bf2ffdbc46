#include "report/Banner.h"

#include <array>
#include <string>

namespace nexal {

namespace {

// Each literal is 52 characters: " **** ", a 33-column row of the block
// letters N, E, X, A, L (each drawn with its own character), a 10-column
// word of the title, "***".
constexpr std::array<const char*, 10> kBannerLines = {
    " ***************************************************",
    " ****   N   N EEEEE X   X  AAA  L      3D-Aus-   ***",
    " ****   NN  N E      X X  A   A L      gleichung ***",
    " ****   N N N EEEE    X   AAAAA L      von       ***",
    " ****   N  NN E      X X  A   A L      GPS-      ***",
    " ****   N   N EEEEE X   X A   A LLLLL  Sessions  ***",
    " **** ------------------------------------------ ***",
    " **** VERSION 2.2     RELEASE:  20. Maerz 2004   ***",
    " **** ------------------------------------------ ***",
    " ***************************************************",
};

} // namespace

void writeBanner(ReportWriter& report) {
    static const std::array<RecordFormat, 10> formats = [] {
        auto format = [](const char* literal) {
            return RecordFormat(std::string("(10X,'") + literal + "')");
        };
        return std::array<RecordFormat, 10>{
            format(kBannerLines[0]), format(kBannerLines[1]), format(kBannerLines[2]),
            format(kBannerLines[3]), format(kBannerLines[4]), format(kBannerLines[5]),
            format(kBannerLines[6]), format(kBannerLines[7]), format(kBannerLines[8]),
            format(kBannerLines[9])};
    }();
    for (const RecordFormat& line : formats) report.write(line);
}

} // namespace nexal
