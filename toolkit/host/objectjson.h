// Objects of a vector drawing as JSON: what `objects --json` prints and what
// `compose` reads back, one JSON object per drawing object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host.h"

using Json = nlohmann::ordered_json;

// Colours as text: six hex digits of the 0x00BBGGRR value.
std::string colourText(uint32_t colour);

// The object as JSON: type, layer, geometry, pen and brush. The kernel's status
// when it cannot be read.
int32_t objectToJson(DrawingRecord* drawing, const ObjectReference& object, Json* result);

// Layers made so far while composing; objects name theirs by index.
struct ComposeLayers {
    std::vector<LayerReference> layers;
    int32_t active;  // -1 before the first object
};

// Reads a colour given as a number or as hex text ("0000c8", "0x0000c8").
bool readColour(const Json& value, uint32_t* colour, std::string* error);

// Adds the object `value` describes (the form objectToJson writes) to the
// drawing. `where` names it in messages. `dark` is the colour pens and
// brushes take when the object gives none.
bool addObjectFromJson(DrawingRecord* drawing, const Json& value, const std::string& where,
                       uint32_t dark, ComposeLayers* layers, std::string* error);
