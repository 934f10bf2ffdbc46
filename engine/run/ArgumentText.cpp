/*
 * Splits the argument text into two fixed-width path fields.
 */
#include "run/ArgumentText.h"

#include "run/nexal.h"


#include <algorithm>

namespace nexal {

namespace {

std::string pathField(std::string_view text) {
    // Cuts at NEXAL_PATH_LENGTH and pads with blanks, so every path has that width; empty input
    // gives an all-blank field.
    std::string field(text.substr(0, NEXAL_PATH_LENGTH));
    field.resize(NEXAL_PATH_LENGTH, ' ');
    return field;
}

} // namespace

ArgumentPaths splitArgumentText(const char* text, int length) {
    ArgumentPaths paths{pathField({}), pathField({})};
    if (text == nullptr || length <= 0) return paths;
    const std::string_view examined(text, static_cast<std::size_t>(std::min(length, kArgumentTextExamined)));
    if (examined.front() == ' ') return paths;
    const std::size_t first = examined.find(',');
    if (first == std::string_view::npos) return paths;
    paths.controlFilePath = pathField(examined.substr(0, first));
    // Example: "a.ctl,b.rep,x" gives a.ctl and b.rep, while "a.ctl,b.rep" has no second comma and
    // leaves the report path blank.
    const std::size_t second = examined.find(',', first + 1);
    if (second != std::string_view::npos)
        paths.reportFilePath = pathField(examined.substr(first + 1, second - first - 1));
    return paths;
}

} // namespace nexal
