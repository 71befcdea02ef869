// gerberhost compose: a drawing the host builds itself from a JSON list of
// objects, saved through fltSave; the way to save any of the fourteen kinds.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "objectjson.h"
#include "sdk/status.h"

// nlohmann's messages open with "[json.exception...] "; the rest is the reason.
static std::string plainReason(const std::string& what) {
    // The cut comes after the first "] ", so a message like "[json.exception.parse_error.101]
    // parse error" becomes "parse error"; a message without that pair comes back whole.
    std::string::size_type end = what.find("] ");
    return end == std::string::npos ? what : what.substr(end + 2);
}

// Builds the drawing from the parsed description: either a list of objects or
// {"background": colour, "objects": [...]}.
static bool buildDrawing(const Json& description, DrawingRecord* drawing, std::string* error) {
    // A bare list serves as its own object list, over background 0; the pointer moves to the inner
    // list only when the description is an object.
    const Json* objects = &description;
    uint32_t background = 0;
    if (description.is_object()) {
        // Unknown fields are refused before any value is read, so a misspelt name gives an error
        // instead of being dropped in silence.
        for (auto field = description.begin(); field != description.end(); ++field) {
            if (field.key() != "background" && field.key() != "objects") {
                *error = "unknown field \"" + field.key() + "\" (background, objects)";
                return false;
            }
        }
        if (description.contains("background") &&
            !readColour(description["background"], &background, error)) {
            *error = "background: " + *error;
            return false;
        }
        auto found = description.find("objects");
        if (found == description.end()) {
            *error = "missing \"objects\"";
            return false;
        }
        // Points into `description`, which the caller keeps alive for the whole call, so the list
        // is not copied.
        objects = &*found;
    }
    // Catches both a lone value at the top level and an "objects" field that is not a list. An
    // empty list passes and adds no objects.
    if (!objects->is_array()) {
        *error = "expected a list of objects or {\"background\": .., \"objects\": [..]}";
        return false;
    }
    vecSetBackground(drawing, background);
    // The loader's dark colour for this background, for objects that name none.
    uint32_t dark = ((background & 0xFF) + 200) & 0xFF;
    ComposeLayers layers{{}, -1};
    for (size_t i = 0; i < objects->size(); ++i) {
        std::string where = "objects[" + std::to_string(i) + "]";
        // The first refused object ends the build. Objects added before it are not taken back, so
        // after false the drawing is only fit to be released.
        if (!addObjectFromJson(drawing, (*objects)[i], where, dark, &layers, error)) {
            return false;
        }
    }
    return true;
}

// `drawing` is first touched in buildDrawing, after the path check, the read and the parse have
// all succeeded; earlier failures leave it as it came in.
bool composeDrawing(const std::string& path, DrawingRecord* drawing, std::string* error) {
    std::string problem = inputProblem(path);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = statusMessage(kStatusCannotOpen);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json description;
    try {
        // parse throws on malformed text, an empty file included; the catch turns that into the
        // false and `error` that callers expect.
        description = Json::parse(text.str());
    } catch (const Json::exception& e) {
        *error = "invalid JSON: " + plainReason(e.what());
        return false;
    }
    return buildDrawing(description, drawing, error);
}

// The drawing is built in full before the output is opened, so a bad description leaves an
// existing output file as it was.
int runCompose(const FilterModule& module, const ComposeOptions& options) {
    int32_t status = 0;
    DrawingHandle drawing = newDrawing(&status);
    if (!drawing) {
        reportFailure(options.drawing, "cannot make a drawing: " + statusMessage(status));
        return kExitFailed;
    }
    std::string error;
    if (!composeDrawing(options.drawing, drawing.get(), &error)) {
        reportFailure(options.drawing, error);
        return kExitFailed;
    }
    std::string replaced;
    // Refuses an output that is the description file itself, also when reached through a link;
    // unlike convert, there is no force option to override this.
    std::string reason = overwrittenInput({options.drawing}, {options.output}, &replaced);
    if (!reason.empty()) {
        reportFailure(replaced, reason + "; composing would replace it");
        return kExitFailed;
    }
    OutputFile file;
    if (!file.open(options.output, true, &error)) {
        reportFailure(outputName(options.output), error);
        return kExitFailed;
    }
    // The module has to write to moduleName() and not to the path the user gave: a replaced file
    // only takes its place at commit(), and returning before that lets the destructor drop the
    // temporary.
    status = saveGerber(module, file.moduleName(), drawing.get());
    if (status != kStatusOk) {
        reportFailure(outputName(options.output), statusMessage(status));
        return kExitFailed;
    }
    if (!file.commit(&error)) {
        reportFailure(outputName(options.output), error);
        return kExitFailed;
    }
    // With "-" the drawing itself goes to standard output, and a "wrote" line would be mixed into
    // it.
    if (!file.toStandardOutput()) {
        printResult("wrote %s\n", options.output.c_str());
    }
    return kExitOk;
}
