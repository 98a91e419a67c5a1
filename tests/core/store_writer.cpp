// A second process that saves the settings again and again, for the registry store's
// stress test: it saves two complete sets, A and B, in turn, SAVES times, the last one A.
// The store is found inside ROOT (a key under HKEY_CURRENT_USER that stands in for it, as
// a test's private store does), which the test process's own override doesn't reach.
//
//   store_writer.exe ROOT SAVES      exit code 0 when every save succeeded, 1 if one failed,
//                                    2 for a wrong command line or a ROOT that can't be opened

#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "settings_store.h"
#include "support/store_sets.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const long saves = std::wcstol(argv[2], nullptr, 10);
  HKEY root = nullptr;
  if (saves <= 0 || RegOpenKeyExW(HKEY_CURRENT_USER, argv[1], 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return 2;
  const LONG overridden = RegOverridePredefKey(HKEY_CURRENT_USER, root);
  RegCloseKey(root);
  if (overridden != ERROR_SUCCESS) return 2;
  for (long i = saves; i >= 1; --i) {
    if (!trelkin::SaveSettings(i % 2 ? trelkin::testing::kStoreSetA : trelkin::testing::kStoreSetB)) return 1;
  }
  return 0;
}
