// gerberhost convert: each input loaded as a vector drawing and saved again as
// RS-274X through fltSave, the way a toolkit converts between its formats.
#include <cstdio>
#include <string>
#include <vector>

#include "board.h"
#include "host.h"
#include "sdk/status.h"

// The outcome of one conversion, reported in input order once all are done.
struct ConvertResult {
    bool ok;
    std::string subject;
    std::string reason;
};

static ConvertResult convertOne(const FilterModule& module, const std::string& input,
                                const std::string& output) {
    std::string problem = inputProblem(input);
    if (!problem.empty()) {
        return {false, input, problem};
    }
    int32_t status = 0;
    DrawingHandle drawing = newDrawing(&status);
    if (!drawing) {
        return {false, input, "cannot make a drawing: " + statusMessage(status)};
    }
    status = loadVector(module, input, drawing.get());
    if (status != kStatusOk) {
        return {false, input, loadMessage(status, input)};
    }
    OutputFile file;
    std::string error;
    if (!file.open(output, true, &error)) {
        return {false, outputName(output), error};
    }
    status = saveGerber(module, file.moduleName(), drawing.get());
    if (status != kStatusOk) {
        return {false, outputName(output), statusMessage(status)};
    }
    if (!file.commit(&error)) {
        return {false, outputName(output), error};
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
    // Checked before any conversion starts: with -j one file's output could
    // otherwise replace another's input before it is read.
    std::string replaced;
    std::string reason = overwrittenInput(options.inputs, outputs, &replaced);
    if (!reason.empty() && !options.force) {
        reportFailure(replaced, reason + "; converting would replace it (--force to do so)");
        return kExitFailed;
    }
    std::vector<ConvertResult> results(options.inputs.size());
    Progress progress("convert", static_cast<int32_t>(results.size()),
                      results.size() > 1 && progressWanted(options.quiet));
    runParallel(static_cast<int32_t>(options.inputs.size()), options.jobs, [&](int32_t i) {
        size_t index = static_cast<size_t>(i);
        progress.started(options.inputs[index]);
        results[index] = convertOne(module, options.inputs[index], outputs[index]);
        progress.finished(options.inputs[index]);
    });
    progress.finish();
    int exitStatus = kExitOk;
    for (const ConvertResult& result : results) {
        if (result.ok && options.quiet) {
            continue;
        }
        if (result.ok) {
            // Standard output carries the file itself.
            if (result.subject != "-") {
                printResult("wrote %s\n", result.subject.c_str());
            }
        } else {
            reportFailure(result.subject, result.reason);
            exitStatus = kExitFailed;
        }
    }
    return exitStatus;
}
