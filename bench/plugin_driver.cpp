/*
 * Converts UTF-8 text for the plug-in's slots, through the host's own converter.
 */
#include "plugin_driver.h"

#include "text_convert.h"

namespace trelkin::bench {

U16String ToUtf16(const std::string& utf8) { return host::Utf8ToUtf16(utf8).value_or(U16String{}); }

}  // namespace trelkin::bench
