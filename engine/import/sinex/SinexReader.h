// Reader of SINEX 2.x files (Solution INdependent EXchange format, IERS),
// field by field after the format's published description: the header line,
// SOLUTION/ESTIMATE, SOLUTION/APRIORI, SOLUTION/MATRIX_ESTIMATE,
// SOLUTION/MATRIX_APRIORI (L or U triangle; COVA, CORR or INFO), the mean
// epochs of SOLUTION/EPOCHS and the variance factor of SOLUTION/STATISTICS.
// The names of frames in the descriptive text (frameNamesIn) are noted as
// hints. Every other block is skipped.
//
// Deviations of real files it tolerates, and why: trailing blanks and title
// lines padded to column 80 (common); numbers without a leading zero
// (".135326E-02") and Fortran `D` exponents (older writers); blocks in any
// order and optional blocks missing (the format allows it); solution numbers
// with leading zeros ("0001" is solution 1); matrix lines out of order and
// matrix lines whose three values are placed a few columns off (the values
// are read as blank-separated words after the two indices, since older
// writers do not keep the 2.02 columns there). A gzip-compressed file is read
// directly. It does not tolerate what would be misread silently: a value
// that does not fill its field as a number, an index outside the estimate
// list, a matrix element given twice, a block not closed, a file without its
// %ENDSNX trailer. The first such line ends the reading with a SinexError
// naming file, line and value; nothing is built from a half-read file.
#pragma once

#include "SinexModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace nexal::sinex {

// Reads the file at `path` (plain or gzip-compressed).
SinexFile readSinexFile(const std::string& path);

// The text of the file at `path` (plain or gzip-compressed), for the readers
// of other blocks of SINEX-style files; the same failures as readSinexFile.
std::string readSinexText(const std::string& path);

// Parses SINEX text held in memory; `name` is used in messages.
SinexFile parseSinex(std::string_view text, const std::string& name);

// The frame names a line of text holds, in order: the realizations of the
// ITRS and ETRS89 and their IGS versions ("ITRF2014", "ETRF2000", "ETRS89",
// "IGS14", "IGb08", "IGS20") and GDA94/GDA2020, each a word of letters and
// its number; a year may stand apart after ITRF, ETRF or GDA ("ITRF 2020").
// Years must be two digits or four from 1988 (ITRF88) on, an IGS number two
// digits: "IGS 21:015:00000" in a header line and "IGS 2196" (a GPS week)
// name none.
std::vector<std::string> frameNamesIn(std::string_view line);

// "YY:DDD:SSSSS" (two-digit year: <= 50 is 20YY) as a decimal year; NaN for
// "00:000:00000" (not given); false when the text is not of that form.
bool parseSinexEpoch(std::string_view text, double& year);

// A Fortran real (E or D exponent, optional leading zero and sign) filling
// the whole field apart from blanks; false otherwise or when not finite.
bool parseSinexReal(std::string_view field, double& value);

} // namespace nexal::sinex
