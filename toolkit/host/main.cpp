// gerberhost's command line: the subcommands and their options, the filter
// module loaded on demand, and one exit status per run.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "board.h"
#include "host.h"
#include "sdk/status.h"

// A --size value: "WxH" with whole numbers of at least `minimum`.
static CLI::Validator sizeValidator(int32_t minimum) {
    // CLI11 takes an empty string as acceptance and other text as the error message. The parsed
    // numbers are dropped here; main parses the text again once the whole command line has been
    // accepted.
    return CLI::Validator(
        [minimum](std::string& text) -> std::string {
            int32_t width = 0;
            int32_t height = 0;
            if (parseSize(text, minimum, &width, &height)) {
                return "";
            }
            return "expected WIDTHxHEIGHT with whole numbers of at least " +
                   std::to_string(minimum) + ", got \"" + text + "\"";
        },
        "WxH");
}

// Ends the run: what went to stdout must have arrived there.
static int finishResults(int exitStatus) {
    // closeResults closes stdout, so this may run only once and nothing may be printed there
    // afterwards. A write failure turns success into kExitFailed but does not replace another
    // failure status that the run already has.
    std::string error;
    if (!closeResults(&error)) {
        reportFailure("standard output", error);
        return exitStatus == kExitOk ? kExitFailed : exitStatus;
    }
    return exitStatus;
}

// A --background / --foreground value: "#RRGGBB".
static CLI::Validator colourValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // The alpha form is refused here: "#10203040" has nine characters and fails, while
            // "#102030" passes.
            Colour colour{};
            return parseColour(text, false, &colour) ? ""
                                                     : "expected #RRGGBB, got \"" + text + "\"";
        },
        "#RRGGBB");
}

// A --layer-colour value: "FILE=#RRGGBB" or "FILE=#RRGGBBAA".
static CLI::Validator layerColourValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Splits at the last '=', because a file name may contain one while a colour cannot:
            // "a=b.gbr=#C88C3C" names the file "a=b.gbr". Requiring equals to be above 0 refuses
            // an empty file name.
            std::string::size_type equals = text.rfind('=');
            Colour colour{};
            if (equals != std::string::npos && equals > 0 &&
                parseColour(text.substr(equals + 1), true, &colour)) {
                return "";
            }
            return "expected FILE=#RRGGBB or FILE=#RRGGBBAA, got \"" + text + "\"";
        },
        "FILE=#RRGGBB[AA]");
}

// Options are bound by reference to the locals below, which parse fills in; these must therefore
// outlive the parse. After it come the sizes, the module, the chosen subcommand, the check of
// stdout and the unloading, in that order.
int main(int argc, char** argv) {
    CLI::App app{
        "Plays an imaging toolkit around the Gerber RS-274X filter module: loads\n"
        "the module, calls its entry points on files and turns the results into\n"
        "text, SVG, PNG and Gerber files.",
        "gerberhost"};
    // Exactly one subcommand must be given, so one branch of the dispatch below applies.
    app.require_subcommand(1);
#if defined(_WIN32)
    // Options begin with - or -- everywhere; a path such as /boards/top.gbr is a path.
    app.allow_windows_style_options(false);
#endif
    std::string moduleOption;
#if defined(_WIN32)
    app.add_option("--module", moduleOption,
                   "The filter module to load (default: $GERBERHOST_MODULE, else "
                   "gerberfilter.dll beside the program)");
#else
    app.add_option("--module", moduleOption,
                   "The filter module to load (default: $GERBERHOST_MODULE, else "
                   "../lib/libgerberfilter.so beside the program)");
#endif

    // Initialised by position, so the values must follow the order of the members in InfoOptions.
    // The size stays 0x0 when --size is not given.
    InfoOptions info{{}, 0, 0};
    std::string infoSize;
    CLI::App* infoCommand =
        app.add_subcommand("info", "Identify files with fltInfo and print the image information");
    infoCommand->add_option("files", info.files, "Gerber files")->required();
    // Bound to a text that is turned into width and height after parsing. A minimum of 0 lets the
    // default 0x0 be given explicitly, which render's --size does not allow.
    infoCommand->add_option("--size", infoSize, "Requested size (default 0x0)")
        ->check(sizeValidator(0));

    ObjectsOptions objects{{}, false};
    CLI::App* objectsCommand =
        app.add_subcommand("objects", "Load a file as a vector drawing and list its objects");
    objectsCommand->add_option("file", objects.file, "Gerber file")->required();
    objectsCommand->add_flag("--json", objects.json, "A JSON array instead of one line each");

    SvgOptions svg;
    CLI::App* svgCommand =
        app.add_subcommand("svg", "Load files as vector drawings and write them as SVG");
    svgCommand->add_option("files", svg.files, "Gerber files, or JSON drawings as compose takes")
        ->required();
    svgCommand
        ->add_option("-o,--output", svg.output,
                     "The SVG to write (- for standard output); for several files a directory "
                     "(<name>.svg each)")
        ->required();
    svgCommand->add_option("-j,--jobs", svg.jobs, "Files written at once")
        ->check(CLI::Range(1, 256));
    svgCommand->add_option("--background", svg.background, "Colour of the background")
        ->check(colourValidator());
    svgCommand->add_option("--foreground", svg.foreground, "Colour of what the file draws")
        ->check(colourValidator());
    svgCommand->add_flag("-q,--quiet", svg.quiet, "No progress line and no \"wrote\" lines");

    ConvertOptions convert{{}, {}, 1, false};
    CLI::App* convertCommand = app.add_subcommand(
        "convert", "Load files as vector drawings and save them as RS-274X with fltSave");
    convertCommand->add_option("inputs", convert.inputs, "Gerber files")->required();
    convertCommand
        ->add_option("-o,--output", convert.output,
                     "The file to write (- for standard output); for several inputs a directory "
                     "(<name>.gbr each)")
        ->required();
    convertCommand->add_option("-j,--jobs", convert.jobs, "Files converted at once")
        ->check(CLI::Range(1, 256));
    convertCommand->add_flag("--force", convert.force,
                             "Replace an input with its re-encoding when the output is the input");
    convertCommand->add_flag("-q,--quiet", convert.quiet,
                             "No progress line and no \"wrote\" lines");

    ComposeOptions compose;
    CLI::App* composeCommand = app.add_subcommand(
        "compose", "Build a drawing from a JSON list of objects and save it with fltSave");
    composeCommand->add_option("drawing", compose.drawing, "JSON description of the drawing")
        ->required();
    composeCommand
        ->add_option("-o,--output", compose.output,
                     "The Gerber file to write (- for standard output)")
        ->required();

    RenderOptions render{{}, {}, 0, 0, 0, 1};
    std::string renderSize;
    CLI::App* renderCommand =
        app.add_subcommand("render", "Load files as raster images with fltLoad and write PNG");
    renderCommand->add_option("files", render.inputs, "Gerber files")->required();
    renderCommand
        ->add_option("-o,--output", render.output,
                     "The PNG to write (- for standard output); for several files a directory "
                     "(<name>.png each)")
        ->required();
    // Kept so that --dpi can exclude it: both settle the size of the image, and giving the two
    // together is a usage error.
    CLI::Option* sizeOption =
        renderCommand
            ->add_option("--size", renderSize,
                         "Exact image size (default: the drawing fitted into 1000x1000)")
            ->check(sizeValidator(1));
    renderCommand
        ->add_option("--dpi", render.dpi, "Resolution: the size follows from the drawing's extents")
        ->check(CLI::Range(1, 1000000))
        ->excludes(sizeOption);
    renderCommand->add_option("-j,--jobs", render.jobs, "Files rendered at once")
        ->check(CLI::Range(1, 256));
    // Kept for the options below that depend on it: --layer-colour needs --stack, and --foreground
    // excludes it, as stacked layers have colours of their own.
    CLI::Option* stackOption = renderCommand->add_flag(
        "--stack", render.stack,
        "One PNG of all files: layers of a board composited bottom to top, in the order given");
    renderCommand
        ->add_option("--layer-colour", render.layerColours,
                     "A stacked layer's colour and opacity (default: from its file name)")
        ->check(layerColourValidator())
        ->needs(stackOption);
    renderCommand
        ->add_option("--background", render.background,
                     "Colour of the background (with --stack: the canvas under the layers)")
        ->check(colourValidator());
    renderCommand->add_option("--foreground", render.foreground, "Colour of what the file draws")
        ->check(colourValidator())
        ->excludes(stackOption);
    renderCommand->add_flag("-q,--quiet", render.quiet, "No progress line and no \"wrote\" lines");
    renderCommand
        ->add_option("--compression", render.compression,
                     "PNG compression, 0 (fastest, largest) to 9 (slowest, smallest); default 4")
        ->check(CLI::Range(0, 9));

    // The help exceptions derive from ParseError, so they must be caught first, or asking for help
    // would end as a usage error. Help is printed to stdout and goes through finishResults, so a
    // failed write of it changes the exit status too.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return finishResults(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return finishResults(app.exit(e));
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "gerberhost: %s (see gerberhost --help)\n", e.what());
        return kExitUsage;
    }
    // The validator has already accepted the text with the same minimum, so the result needs no
    // check. An empty text means the option was not given and leaves the zeros in place.
    if (!infoSize.empty()) {
        parseSize(infoSize, 0, &info.width, &info.height);
    }
    if (!renderSize.empty()) {
        parseSize(renderSize, 1, &render.width, &render.height);
    }

    prepareOutputs();
    // The module is looked for only now, so help and usage errors do not depend on its being
    // present.
    const std::string path = modulePath(moduleOption);
    FilterModule module{};
    std::string error;
    if (!loadModule(path, &module, &error)) {
        reportFailure(path, "cannot load the filter module: " + error);
        return kExitNoModule;
    }
    // Starts as a failure, so that only a subcommand that ran to its end can report success.
    int exitStatus = kExitFailed;
    try {
        // A CLI::App converts to true when its subcommand was on the command line.
        if (*infoCommand) {
            exitStatus = runInfo(module, info);
        } else if (*objectsCommand) {
            exitStatus = runObjects(module, objects);
        } else if (*svgCommand) {
            exitStatus = runSvg(module, svg);
        } else if (*convertCommand) {
            exitStatus = runConvert(module, convert);
        } else if (*composeCommand) {
            exitStatus = runCompose(module, compose);
        } else if (*renderCommand) {
            // --stack makes one picture of all files through runStack; without it the files go to
            // runRender.
            exitStatus = render.stack ? runStack(module, render) : runRender(module, render);
        }
    } catch (const std::bad_alloc&) {
        // bad_alloc is also a std::exception, so it has to be caught first to get the host's own
        // wording. Catching both here lets the run still reach the check of stdout and the
        // unloading below.
        reportFailure("gerberhost", statusMessage(kStatusNoMemory));
        exitStatus = kExitFailed;
    } catch (const std::exception& e) {
        reportFailure("gerberhost", e.what());
        exitStatus = kExitFailed;
    }
    // Done while the exit status can still change: results lost on a full disk must not end in
    // success.
    exitStatus = finishResults(exitStatus);
    // Comes last, since the run functions call through the pointers in module, which this call
    // clears.
    unloadModule(&module);
    return exitStatus;
}
