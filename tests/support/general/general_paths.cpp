// The calls into the second build of the reader (see general_paths.h). The
// records cross between the two declarations of the same layout; the builds
// are separate translation units, so no optimisation sees both.
#include "support/general/general_prelude.h"

namespace generalcore {
#include "reader/reader.h"
}  // namespace generalcore

#include "support/general/general_paths.h"

namespace {

generalcore::ParserContext* inner(ParserContext* context) {
    return reinterpret_cast<generalcore::ParserContext*>(context);
}

generalcore::RegionContour* inner(RegionContour* region) {
    return reinterpret_cast<generalcore::RegionContour*>(region);
}

}  // namespace

namespace generalpaths {

int32_t parseGerber(ParserContext* context, int32_t file) {
    return generalcore::parseGerber(inner(context), file);
}

int32_t readInteger(ParserContext* context, int32_t maxDigits) {
    return generalcore::readInteger(inner(context), maxDigits);
}

int32_t handleDCode(ParserContext* context, RegionContour* region) {
    return generalcore::handleDCode(inner(context), inner(region));
}

int32_t executeGCode(ParserContext* context, RegionContour* region, int32_t code) {
    return generalcore::executeGCode(inner(context), inner(region), code);
}

int32_t runCoordinateBlock(ParserContext* context, RegionContour* region) {
    return generalcore::runCoordinateBlock(inner(context), inner(region));
}

}  // namespace generalpaths
