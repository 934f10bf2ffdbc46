// Compiled by the layer tests (tests/CMakeLists.txt): with the include path
// of the analysis layer this include points upward and must not be found;
// with the include path of all layers it compiles.
#include "report/AnalysisWriter.h"
