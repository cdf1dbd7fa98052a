#pragma once

// The program's version, in one place: the About box shows it and the writer names it in
// the files it saves (the header comment and the default /Producer).
namespace scrivetversion {

// The release shown to users and written into saved files.
inline constexpr const char kRelease[] = "2.2";
// The build of that release, shown in the About box.
inline constexpr const char kBuild[] = "2.2.06";

} // namespace scrivetversion
