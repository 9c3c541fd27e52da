// The program's version, title and desktop application id, compiled in. The
// build reads the version and the id from here too (package version, names of
// the desktop entry, icon and AppStream files): this is their only copy.
#pragma once

namespace gridport {

inline constexpr const char* kProgramVersion = "1.3.2";
inline constexpr const char* kApplicationTitle = "Gridport";
// Reverse-DNS of the project's home, gridport.example.org.
inline constexpr const char* kApplicationId = "org.example.gridport.Gridport";

}  // namespace gridport
