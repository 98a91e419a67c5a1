#pragma once
// A path as the plug-in takes it: in UTF-16, which a path that isn't UTF-8 has no
// faithful form in.

#include "platform.h"

namespace trelkin::host {

// Why such a path is refused, in the words of a message.
inline constexpr const char* kNotUtf8 = "the path is not valid UTF-8, so it has no UTF-16 form to pass on";

// Whether the path has its UTF-16 form; if not, says so as a failure naming it.
bool HasPluginPath(const PathArgument& path);

}  // namespace trelkin::host
