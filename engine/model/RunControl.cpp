#include "model/RunControl.h"

#include "textio/RunFailure.h"

namespace nexal {

void RunControl::checkCancelled() const {
    if (cancelled()) throw RunStop(kCancelledMessage);
}

} // namespace nexal
