// Aperture selection and polarity output: pens and brushes against the
// background decide fill and polarity; sizes become circular D codes.
#include "sdk/status.h"
#include "writer/writer.h"

namespace {

// The double nearest 1/72: keys are sizes in units of 72 points.
constexpr double kKeyScale = 0.013888888888888888;

// A pen of width 0 is a hairline: the thinnest aperture the output holds, one
// unit of its coordinates (the thousandth of an inch of %FSLAX43Y43*%).
constexpr double kHairlineWidth = 0.001;

}  // namespace

int32_t selectPenAndBrush(WriterContext* context, const PenRecord* pen, const BrushRecord* brush,
                          int32_t forceUnfilled) {
    const uint32_t background = vecGetBackground(&context->drawingCopy);
    if (brush == nullptr) {
        context->filled = 0;  // fillIsBackground keeps what the last object left
    } else if (brush->style == kBrushHollow || forceUnfilled != 0) {
        context->filled = 0;
        context->fillIsBackground = 1;
    } else {
        context->filled = 1;
        context->fillIsBackground = brush->colour == background ? 1 : 0;
    }
    context->outlineDark = (pen != nullptr && pen->colour != background) ? 1 : 0;
    // A filled object takes the polarity of its fill, an unfilled one that of
    // its pen; the background colour means clear.
    const int32_t clear = context->filled == 1 ? (context->fillIsBackground == 1 ? 1 : 0)
                                               : (context->outlineDark == 0 ? 1 : 0);
    if (clear != context->clearPolarity) {
        context->clearPolarity = clear;
        context->polarityPending = 1;
    }
    return kStatusOk;
}

int32_t apertureForSize(WriterContext* context, double size) {
    double key = size * kKeyScale;
    if (context->filled == 1 && context->circleMode == 1) {
        key = -key;  // a disc never shares a D code with a ring or a pen of its size
    }
    // Objects in a row mostly share their aperture: the entry found last is
    // tried first. No two keys are equal (a key is added only when none is),
    // so the entry it finds is the one the search from the start would find.
    int32_t found = -1;
    const int32_t last = context->lastKeyIndex;
    if (last >= 0 && last < context->apertureCount && context->apertureKeys[last] == key) {
        found = last;
    } else {
        for (int32_t i = 0; i < context->apertureCount; ++i) {
            if (context->apertureKeys[i] == key) {
                found = i;
                break;
            }
        }
    }
    if (found >= 0) {
        context->lastKeyIndex = found;
        const int32_t dCode = found + kFirstApertureCode;
        if (context->drawingPass == 1) {
            context->apertureChanged = context->currentDCode == dCode ? 0 : 1;
            context->currentDCode = dCode;
        }
        return dCode;
    }
    if (context->apertureCount >= kWriterApertureSlots) {
        return kStatusWriteFailed;  // D codes end at 999: the file cannot be written
    }
    context->lastKeyIndex = context->apertureCount;
    context->apertureKeys[context->apertureCount] = key;
    context->apertureChanged = 1;
    ++context->apertureCount;
    return context->apertureCount - 1 + kFirstApertureCode;
}

int32_t prepareAperture(WriterContext* context, int32_t dCode, int32_t penWidth, double diameter) {
    if (dCode < 0) {
        return dCode;  // the lookup failed
    }
    if (context->drawingPass == 0) {
        if (context->apertureChanged != 1) {
            return kStatusOk;
        }
        return defineAperture(context, dCode, static_cast<double>(penWidth), diameter);
    }
    int32_t status = writePolarity(context);
    if (context->apertureChanged == 1 && status == kStatusOk) {
        status = selectAperture(context, dCode);
    }
    return status;
}

int32_t defineAperture(WriterContext* context, int32_t dCode, double width, double diameter) {
    if (width == 0.0) {
        width = kHairlineWidth;
    }
    int32_t status;
    if (context->circleMode == 1) {
        context->circleMode = 0;
        const double hole = diameter - width;
        if (context->filled == 0 && context->backgroundDisc == 0 && hole > 0.0 && hole < diameter) {
            // A hollow circle is a ring one pen width wide inside its diameter.
            status = writeText(context, "\r\n%%ADD%dC,%fX%f*%%", dCode, diameter, hole);
        } else {
            // A pen as wide as the circle leaves no hole: a hole of zero or less
            // (or wider than the circle) is no valid aperture, the disc is what shows.
            status = writeText(context, "\r\n%%ADD%dC,%f*%%", dCode, diameter);
        }
    } else {
        status = writeText(context, "\r\n%%ADD%dC,%f*%%", dCode, width);
    }
    context->apertureChanged = 0;
    return status;
}

int32_t selectAperture(WriterContext* context, int32_t dCode) {
    return writeIntegerWord(context, "\r\nG54D", dCode, "*");
}

int32_t writePolarity(WriterContext* context) {
    if (context->polarityPending != 1) {
        return kStatusOk;
    }
    context->polarityPending = 0;
    if (context->clearPolarity == 1) {
        return writeLiteral(context, "\r\n%LPC*%");
    }
    return writeLiteral(context, "\r\n%LPD*%");
}
