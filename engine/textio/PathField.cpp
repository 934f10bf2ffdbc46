#include "textio/PathField.h"

namespace nexal {

std::string trimmedPath(std::string_view field) {
    const std::size_t end = field.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(field.substr(0, end + 1));
}

} // namespace nexal
