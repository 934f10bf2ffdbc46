// Exchange files for other programs, named after the control file: the
// control-file path without its trailing blanks, directly followed by
// "NEXAL.TRV" or "NEXAL.KOV" (A.EIN gives A.EINNEXAL.TRV).
//
// NEXAL.TRV: one line (A11,3F15.4) per network point: name and adjusted
//            X, Y, Z in metres, control-file order, no header.
// NEXAL.KOV: the a-posteriori sigma s0, then row i = 1..3NP of the cofactor
//            matrix Q of the coordinates (X1, Y1, Z1, X2, ...), each a
//            free-format record; the covariance matrix is s0^2 * Q. Values
//            are in shortest round-trip form, so a free-format reader gets
//            every value back bit for bit.
#pragma once

#include "run/RunContext.h"

#include <string>

namespace nexal {

std::string exchangeFileName(const std::string& controlFilePathField, const char* suffix);

void writeExchangeFiles(const RunContext& run);

} // namespace nexal
