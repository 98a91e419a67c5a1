#pragma once
// The plug-in's own module handle, kept by the DLL entry, for the dialog's resources.

namespace trelkin {

void KeepModuleHandle(void* module);
// The handle kept; nullptr where the platform has no DLL entry.
void* ModuleHandle();

}  // namespace trelkin
