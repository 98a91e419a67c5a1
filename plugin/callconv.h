#pragma once
// The host calls every slot with the Windows API calling convention, where the callee
// removes its arguments. Elsewhere there is only the platform's own.

#if defined(_WIN32)
#define TRELKIN_CALL __stdcall
#else
#define TRELKIN_CALL
#endif
