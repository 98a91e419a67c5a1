/*
 * Counts units, not characters: a surrogate pair adds two.
 */
#include "utf16.h"

namespace trelkin {

std::size_t Utf16Length(const Utf16Char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace trelkin
