// gerberhost convert: each input loaded as a vector drawing and saved again as
// RS-274X through fltSave, the way a toolkit converts between its formats.
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"

// The outcome of one conversion, reported in input order once all are done.
struct ConvertResult {
    bool ok;
    std::string subject;
    std::string reason;
};

static ConvertResult convertOne(const FilterModule& module, const std::string& input,
                                const std::string& output) {
    int32_t status = 0;
    DrawingHandle drawing = newDrawing(&status);
    if (!drawing) {
        return {false, input, "cannot make a drawing: " + statusMessage(status)};
    }
    status = loadVector(module, input, drawing.get());
    if (status != 1) {
        return {false, input, statusMessage(status)};
    }
    const std::string partial = partialPath(output);
    status = saveGerber(module, partial, drawing.get());
    if (status != 1) {
        discardOutput(partial);
        return {false, output, statusMessage(status)};
    }
    std::string error;
    if (!commitOutput(partial, output, &error)) {
        return {false, output, error};
    }
    return {true, output, ""};
}

int runConvert(const FilterModule& module, const ConvertOptions& options) {
    std::vector<std::string> outputs;
    std::string error;
    if (!outputPaths(options.inputs, options.output, ".gbr", &outputs, &error)) {
        reportFailure("convert", error);
        return kExitFailed;
    }
    std::vector<ConvertResult> results(options.inputs.size());
    runParallel(static_cast<int32_t>(options.inputs.size()), options.jobs, [&](int32_t i) {
        size_t index = static_cast<size_t>(i);
        results[index] = convertOne(module, options.inputs[index], outputs[index]);
    });
    int exitStatus = kExitOk;
    for (const ConvertResult& result : results) {
        if (result.ok) {
            std::printf("wrote %s\n", result.subject.c_str());
        } else {
            reportFailure(result.subject, result.reason);
            exitStatus = kExitFailed;
        }
    }
    return exitStatus;
}
