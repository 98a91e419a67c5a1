#pragma once
// The registry store's values as the Windows tests set and read them, in the private store
// (support/store_win32.cpp).

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trelkin::testing {

// Sets one value of the store, creating its key when needed.
void SetStoreValue(const wchar_t* name, DWORD type, const void* data, DWORD size);
void SetStoreDword(const wchar_t* name, std::int32_t value);
void SetStoreString(const wchar_t* name, const std::wstring& text);
// Whether the store's key exists.
bool StoreKeyExists();
// A key's values as they stand, one entry each: name, type and bytes.
std::vector<std::wstring> ValuesOf(HKEY key);

}  // namespace trelkin::testing
