// The layout of the control file (.EIN), walked in one place for every pass
// over it (the pre-scan, the list of session files, the import with its
// echo):
//
//   NP NS                       one free-format reading
//   NP point lines              80 columns (name 1-11, X Y Z datum flag)
//   NS session blocks           n type factor (one free-format reading),
//                               the coordinate-file path line and the
//                               covariance-file path line (kPathLength
//                               columns each)
//
// Each record is handed to a ControlFileRecords as soon as it is read, so a
// hook that stops the run (by throwing) stops it exactly where the record
// stands, with every earlier record already handled. A reading that fails
// throws InputFailure as FreeFormatReader says, with the same description of
// what was expected on every pass. A negative count walks no lines (the
// hooks decide what it means).
#pragma once

#include "textio/FreeFormatReader.h"

#include <string>

namespace nexal {

// The head of a session block, as read.
struct ControlSessionHead {
    int pointCount = 0;
    int sessionType = 0;
    double accuracyFactor = 0.0;
};

// The hooks of a walk; points and sessions are numbered from 1.
class ControlFileRecords {
public:
    virtual ~ControlFileRecords() = default;
    virtual void counts(int pointCount, int sessionCount) = 0;
    virtual void pointLine(int /*point*/, const std::string& /*line*/) {}
    // After the last point line, before the first session block.
    virtual void pointLinesEnd() {}
    // Before the head of a session block is read.
    virtual void sessionStart(int /*session*/) {}
    virtual void sessionHead(int /*session*/, const ControlSessionHead& /*head*/) {}
    virtual void coordinateFilePath(int /*session*/, const std::string& /*field*/) {}
    virtual void covarianceFilePath(int /*session*/, const std::string& /*field*/) {}
};

// The values of a point line after the name (columns from kNameLength + 1:
// X, Y, Z and the datum flag, free format) into the targets; the line's
// place in `origin`. Throws InputFailure as FreeFormatReader::readFromText.
void readPointLineValues(const std::string& line, const TextOrigin& origin, double& x, double& y,
                         double& z, int& datumFlag);

// Walks `control` from its current line (the file's beginning) to the end of
// the last session block. Cost: one pass over the lines it reads.
void walkControlFile(FreeFormatReader& control, ControlFileRecords& records);

} // namespace nexal
