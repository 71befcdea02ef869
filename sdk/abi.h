// Calling convention and symbol visibility shared by the module and the two
// kernels it links against. Every record is byte-packed with 32-bit pointers,
// so the whole system is built for 32-bit x86 only.
#pragma once

#include <cstdint>

static_assert(sizeof(void*) == 4, "the module and its kernels are 32-bit x86 only");

#if defined(_WIN32)
#define GERBER_EXPORT __declspec(dllexport)
#define GERBER_IMPORT __declspec(dllimport)
#else
#define GERBER_EXPORT __attribute__((visibility("default")))
#define GERBER_IMPORT
#endif

#if defined(PIXELCORE_BUILD)
#define PIXELCORE_API GERBER_EXPORT
#else
#define PIXELCORE_API GERBER_IMPORT
#endif

#if defined(VECTORCORE_BUILD)
#define VECTORCORE_API GERBER_EXPORT
#else
#define VECTORCORE_API GERBER_IMPORT
#endif
