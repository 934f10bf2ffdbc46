// Control IDs of the dialogs (the numbers of the original dialog resources,
// kept so that the templates, the tab orders and the tests name the same
// controls).
#pragma once

namespace nexalwin::ControlId {

inline constexpr int Ok = 1;      // OK, and Exit of the main dialog
inline constexpr int Cancel = 2;
inline constexpr int InputFile = 1005;
inline constexpr int OutputFile = 1006;
inline constexpr int BrowseInput = 1007;
inline constexpr int BrowseOutput = 1008;
inline constexpr int EditInput = 1009;
inline constexpr int Compute = 1010;
inline constexpr int About = 1011;
inline constexpr int EditOutput = 1012;
inline constexpr int Options = 1027;
inline constexpr int EditorPath = 1028;
inline constexpr int BrowseEditor = 1029;
inline constexpr int VarianceComponents = 1040;  // added: no control of the original resources
// Added too: the coordinates' frame and epoch, the map grid, the session capacity.
inline constexpr int FrameName = 1041;
inline constexpr int Epoch = 1042;
inline constexpr int Crs = 1043;
inline constexpr int CrsFrame = 1044;
inline constexpr int MaxSessionPoints = 1045;

} // namespace nexalwin::ControlId
