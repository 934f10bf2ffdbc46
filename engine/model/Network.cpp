#include "model/Network.h"

#include <algorithm>

namespace nexal {

int NetworkInput::absoluteSessionCount() const {
    return static_cast<int>(std::count_if(
        sessions.begin(), sessions.begin() + SessionCount,
        [](const SessionData& session) { return session.absolute() && session.pointCount > 0; }));
}

} // namespace nexal
