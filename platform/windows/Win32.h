// windows.h as this project includes it: without the min and max macros and
// the rarely used parts, and without the A/W renames of the names the
// platform seam shares with Win32 (MessageBox, CreateDirectory).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef MessageBox
#undef CreateDirectory
