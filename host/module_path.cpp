/*
 * Tests a path for its UTF-16 form, reporting a missing one with ill-formed text sanitized first.
 */
#include "module_path.h"

#include <string>

#include "messages.h"
#include "text_convert.h"

namespace trelkin::host {

bool HasPluginPath(const PathArgument& path) {
  if (!path.wide) Fail(SanitizeUtf8(path.text) + ": " + kNotUtf8);
  return path.wide.has_value();
}

}  // namespace trelkin::host
