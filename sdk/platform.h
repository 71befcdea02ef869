// The three operating-system functions the module calls. Windows provides
// them; elsewhere the toolkit's platform layer does, with the same semantics.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(RECT) == 16, "RECT is four int32");

extern "C" {
int SetRect(RECT* rect, int left, int top, int right, int bottom);
char* lstrcpyA(char* destination, const char* source);
int lstrlenA(const char* text);
}
#endif
