/*
 * Builds a short MOD song in memory and saves it as a temporary file, which the caller has to
 * delete.
 */
#include "tiny_module.h"

#include <windows.h>

#include <string>

#include "support/module_writer.h"

namespace trelkin::testing {

std::vector<unsigned char> TinyModule() {
  ModuleRecipe recipe;
  recipe.format = ModuleFormat::Mod;
  recipe.title = "dialog";
  recipe.rows = kTinyModuleRows;  // ProTracker's own speed 6 and tempo 125
  return WriteModule(recipe);
}

std::wstring WriteTinyModule() {
  wchar_t folder[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) return L"";
  // GetTempPathW ends the folder with a backslash. The process ID keeps concurrent runs apart,
  // while a repeated call overwrites its own file.
  const std::wstring path = std::wstring(folder) + L"trelkin-dialog-" + std::to_wstring(GetCurrentProcessId()) + L".mod";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  const std::vector<unsigned char> bytes = TinyModule();
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  // Closed first, as share mode 0 would make DeleteFileW fail.
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(path.c_str());
    return L"";
  }
  return path;
}

}  // namespace trelkin::testing
