// Session type as the control file gives it: the number in a session's
// first line. Any other number is read as it stands (and stops the run after
// its echo).
#pragma once

namespace nexal {

enum class SessionType : int { Absolute = 1, Relative = 2 };

}  // namespace nexal
