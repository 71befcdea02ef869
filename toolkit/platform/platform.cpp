// SetRect, lstrcpyA and lstrlenA for systems whose API has none. Same
// semantics as the Windows functions, including their tolerance of null.
#include "sdk/platform.h"

#include <cstring>

#if !defined(_WIN32)

extern "C" int SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (rect == nullptr) {
        return 0;
    }
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return 1;
}

extern "C" char* lstrcpyA(char* destination, const char* source) {
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    char* out = destination;
    while ((*out++ = *source++) != '\0') {
    }
    return destination;
}

extern "C" int lstrlenA(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    return static_cast<int>(std::strlen(text));
}

#endif
