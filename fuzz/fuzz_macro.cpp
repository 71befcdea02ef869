// Fuzz target: the macro evaluator on its own. The first line of the input is
// the aperture's modifiers, the rest the macro body; the values are flashed and
// drawn, and the drawing is saved and painted.
#include <cstdlib>
#include <cstring>

#include "builder/builder.h"
#include "harness.h"
#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"

using namespace fuzzharness;

namespace {

// The modifier array is sized by the larger of the two, here 64 doubles, and kMaxModifiers also
// bounds what readModifiers stores.
enum : int32_t { kMaxModifiers = 64, kModifierFloor = 20 };

}  // namespace

// Modifiers as an AD lists them, separated by "X" or ","; the C library reads
// each, so exponents, "inf" and "nan" come in as well.
static int32_t readModifiers(const char* text, double* values) {
    int32_t count = 0;
    const char* p = text;
    while (*p != '\0' && count < kMaxModifiers) {
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        // Nothing was converted, so one character is skipped; without that step the loop would
        // stay on a separator for good. "1.5Xinf,2" gives 1.5, infinity and 2, while "0X2" is one
        // value, because strtod takes it as hexadecimal. A NUL inside the line ends the list
        // early.
        if (end == p) {
            ++p;
            continue;
        }
        values[count++] = value;
        p = end;
    }
    return count;
}

// A block of the kernel's memory holding `size` bytes of `text` and a NUL.
static char* kernelText(const uint8_t* text, size_t size, int32_t* length, bool dropBlanks) {
    // The caller owns the block and returns it with krnFree. On a failed allocation *length is
    // left as it was.
    char* copy = static_cast<char*>(krnAlloc(static_cast<int32_t>(size) + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    int32_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(text[i]);
        // With dropBlanks the stored length counts the kept characters, so it can be less than
        // size, though the block is still size + 1 bytes.
        if (!dropBlanks || !isBlank(c)) {
            copy[used++] = c;
        }
    }
    copy[used] = '\0';
    *length = used;
    return copy;
}

static void paint(DrawingRecord* drawing) {
    BitmapRecord bitmap;
    // No bitmap simply means no painting; that is not treated as a finding.
    if (krnInitBitmap(&bitmap, 64, 48, 24) != 1 || krnAllocBitmap(&bitmap, 1) != 1) {
        return;
    }
    DeviceContextHandle dc = krnCreateBitmapDC(&bitmap);
    if (dc != nullptr) {
        int32_t rect[4] = {0, 0, 64, 48};
        // The four integers at byte 16 of the record match the 64 x 48 bitmap, and they are put
        // there before vecPaint is called.
        std::memcpy(reinterpret_cast<uint8_t*>(drawing) + 16, rect, sizeof(rect));
        vecPaint(dc, drawing, 1);
        // The device context was made from the bitmap, so it goes first and the bitmap after it.
        krnDeleteBitmapDC(dc);
    }
    krnFreeBitmap(&bitmap);
}

static void flashAndDraw(Aperture* aperture) {
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    vecInit(&drawing);
    GraphicsState state;
    Aperture* slot = aperture;
    // Both emit settings run against one drawing, 0 and then 1, each from a freshly reset state.
    // Whatever they add is saved and painted together afterwards.
    for (int32_t emit = 0; emit <= 1; ++emit) {
        resetGraphicsState(&state, emit);
        state.currentX = 1.0;
        state.currentY = 2.0;
        state.operation = 3;
        const int32_t flashed = flashMacroAperture(&drawing, &slot, &state, 0);
        // The second call has a start and an end: from (1, 2) to x = 3.5, with currentY not set
        // again after the first call.
        state.previousX = 1.0;
        state.previousY = 2.0;
        state.currentX = 3.5;
        state.operation = 1;
        const int32_t drawn = flashMacroAperture(&drawing, &slot, &state, 1);
        if (flashed == kStatusNothing || drawn == kStatusNothing || flashed > 2 || drawn > 2) {
            fail("macro flash", "a status a flash may not end with");
        }
        // The operation was set to 1 just before the call, so any other value here means
        // flashMacroAperture changed it and did not restore it.
        if (state.operation != 1) {
            fail("macro flash", "the operation code was not given back");
        }
    }
    MemoryFile saved;
    if (makeFile(&saved, nullptr, 0)) {
        const int32_t status = saveAndCheck(&drawing, &saved, "save of a macro flash");
        if (status != kStatusOk && status != kStatusWriteFailed) {
            fail("save of a macro flash", "a status no save may end with");
        }
        closeFile(&saved);
    }
    paint(&drawing);
    vecFree(&drawing);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The limit of 65536 bytes keeps the int32_t sizes in kernelText well within range.
    if (size > 1 << 16) {
        return 0;
    }
    const Balance before = takeBalance();
    size_t line = 0;
    while (line < size && data[line] != '\n') {
        ++line;
    }
    // The newline belongs to neither part. For "1.5X2", a newline and a body, line is 5 and the
    // body starts at 6; without a newline the whole input is modifiers and the body is empty.
    const size_t bodyStart = line < size ? line + 1 : size;

    Aperture aperture;
    std::memset(&aperture, 0, sizeof(aperture));
    ApertureMacro macro;
    std::memset(&macro, 0, sizeof(macro));
    int32_t length = 0;
    char* modifierText = kernelText(data, line, &length, false);
    const int32_t capacity = kMaxModifiers > kModifierFloor ? kMaxModifiers : kModifierFloor;
    aperture.modifiers = static_cast<double*>(krnAlloc(capacity * 8));
    macro.body = kernelText(data + bodyStart, size - bodyStart, &macro.bodyLength, true);
    macro.name = kernelText(reinterpret_cast<const uint8_t*>("M"), 1, &macro.nameLength, false);
    // If one block is missing the evaluation is skipped, but control still reaches the releases
    // and the balance check below.
    if (modifierText != nullptr && aperture.modifiers != nullptr && macro.body != nullptr &&
        macro.name != nullptr) {
        // Entries past modifierCount are zeroed, so a result cannot depend on what the block held
        // before.
        std::memset(aperture.modifiers, 0, capacity * 8);
        aperture.modifierCount = readModifiers(modifierText, aperture.modifiers);
        aperture.dCode = 10;
        const int32_t status = evaluateMacro(&aperture, &macro);
        if (status != kStatusOk && status != kStatusNothing) {
            fail("macro evaluation", "a status no evaluation may end with");
        }
        // Holds for both accepted statuses: even an evaluation that ends with kStatusNothing must
        // leave an array.
        if (aperture.macroValues == nullptr || aperture.macroValueCount < 0) {
            fail("macro evaluation", "no value array after an evaluation with memory");
        }
        for (int32_t i = 0; i < aperture.macroValueCount; ++i) {
            const double v = aperture.macroValues[i];
            // A NaN compares unequal to everything, so NaN values computed from the modifiers pass
            // this test.
            if (v == kListEnd || v == kListMalformed) {
                fail("macro evaluation", "a reserved value stored as a value");
            }
        }
        flashAndDraw(&aperture);
    }
    krnFree(modifierText);
    krnFree(aperture.modifiers);
    // The array was set by evaluateMacro, not by this target, yet it is released here; the balance
    // check would otherwise report it.
    krnFree(aperture.macroValues);
    krnFree(macro.body);
    krnFree(macro.name);
    checkBalance(before, "macro evaluation");
    return 0;
}
