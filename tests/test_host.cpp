// gerberhost as a user runs it: every command as a real process on fixture
// files, judged by its exit status, its messages and the files it leaves.
#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <png.h>
#endif

#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"
#if defined(_WIN32)
#include "support/windows.h"
#endif

namespace {

using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::tempPath;
using testsupport::writeTempFile;

// What runHost brings back from one process. Both streams are captured whole, so a test can
// compare an entire message and not only search in it. In the POSIX branch the status also stays
// -1 when fork or waitpid fails, so a test that expects an exit status fails then too.
struct HostRun {
    int status;  // exit status; -1 when the process died of a signal
    std::string out;
    std::string err;
};

// Only the file name differs between platforms; the place of the build's binaries is left to
// testsupport::binaryPath.
std::string hostPath() {
#if defined(_WIN32)
    return testsupport::binaryPath("bin/gerberhost.exe");
#else
    return testsupport::binaryPath("bin/gerberhost");
#endif
}

std::string hostFixture(const std::string& name) {
    return fixturePath("host/" + name);
}

// Runs gerberhost with `args`; `environment` entries are NAME=VALUE. The
// caller's GERBERHOST_MODULE is dropped so that the default path is tested.
HostRun runHost(const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {}) {
    // Runs are numbered from 1 within this test process, so each call writes its own pair of
    // files: run1.out and run1.err, then run2.out and run2.err.
    static int runs = 0;
    ++runs;
    const std::string outPath = tempPath("run" + std::to_string(runs) + ".out");
    const std::string errPath = tempPath("run" + std::to_string(runs) + ".err");
    // Kept in a named string because argv and execv below use pointers to its characters.
    const std::string program = hostPath();
    // A copy that can be written to: putenv takes a plain char pointer, while the caller's list is
    // const.
    std::vector<std::string> settings = environment;
#if defined(_WIN32)
    std::vector<std::string> command = {program};
    command.insert(command.end(), args.begin(), args.end());
    // There is no fork here, so the helper gets the command, the settings, the variable to drop
    // and the two output files in one call. The texts start empty and are filled further down, as
    // in the other branch.
    HostRun run{testsupport::runProcess(command, settings, "GERBERHOST_MODULE", outPath, errPath),
                "", ""};
#else
    // The vector only borrows pointers into program and args, which both live until the exec. The
    // casts are there because execv is declared with non-const strings, though it does not change
    // them.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    // Pending output of the test process is written out before the fork, so the child does not
    // start with a copy of it in its buffers.
    std::fflush(nullptr);
    pid_t pid = fork();
    // From here the child either becomes gerberhost or leaves through _exit. It must never return
    // into the test framework, or the remaining tests would run twice.
    if (pid == 0) {
        // With standard input on /dev/null a command that reads it sees the end of file at once
        // and does not wait for a terminal.
        int in = open("/dev/null", O_RDONLY);
        // O_TRUNC empties a file left under the same name, so the test reads only what this run
        // printed.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) {
            // 126 means the redirection could not be set up and 127 below that the program could
            // not be started. The tests here expect only 0 to 3, so either one shows up as a
            // failure.
            _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Must come before the settings are applied: in the other order it would remove a
        // GERBERHOST_MODULE that the test passes on purpose.
        unsetenv("GERBERHOST_MODULE");
        for (std::string& setting : settings) {
            // putenv keeps the pointer and makes no copy, hence the loop by reference. The strings
            // in settings stay in place until execv has taken over the environment.
            putenv(&setting[0]);
        }
        // The path is used as it stands, without a search of PATH. execv returns only when it
        // fails, so the next line is reached only then.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Starts as a failed run; the status is replaced only after a normal exit has been seen.
    HostRun run{-1, "", ""};
    int wstatus = 0;
    // The order matters: wstatus has a meaning only once waitpid has returned this child, and
    // WEXITSTATUS only when WIFEXITED holds. A child killed by a signal keeps -1.
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    }
#endif
    // Read after the process has ended, so the files hold its complete output.
    run.out = readFile(outPath);
    run.err = readFile(errPath);
#if defined(_WIN32)
    // Line ends are made the same on both platforms, so that tests can compare with texts that end
    // in a plain newline.
    run.out = testsupport::withUnixLineEnds(run.out);
    run.err = testsupport::withUnixLineEnds(run.err);
#endif
    return run;
}

// Splits at newlines, with no extra entry for the final one: an empty text gives no lines, "a\n"
// gives one, and a last line without a newline still counts. The checks for a single line of error
// text rest on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// True for a directory as well as a file. Every failure of stat, not only a missing name, counts
// as absent.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A fresh, empty directory below the temporary directory.
std::string freshDirectory(const std::string& name) {
    const std::string path = tempPath(name);
#if defined(_WIN32)
    // Removed first because mkdir fails on a directory that exists, and old entries would upset
    // the tests that expect an empty listing. This mkdir takes no mode.
    testsupport::removeTree(path);
    mkdir(path.c_str());
#else
    // Clears what an earlier run left, since mkdir fails on an existing directory and old entries
    // would upset the tests that expect an empty listing. The option -f makes a missing directory
    // no error, and the quotes keep a path with spaces in one piece.
    std::system(("rm -rf '" + path + "'").c_str());
    mkdir(path.c_str(), 0755);
#endif
    return path;
}

// The names without their path, in byte order, because readdir promises no order and the tests
// compare whole lists. A directory that cannot be opened gives the same empty list as an empty
// one.
std::vector<std::string> directoryEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A binary file: the module refuses it as not Gerber text.
std::string binaryFile() {
    // The length 16 is given explicitly because the literal contains zero bytes, at the first of
    // which a plain C string would end. With the filler the file has 616 bytes.
    return writeTempFile(
        "binary.gbr", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(600, '\xff'));
}

// A PNG read back with libpng, plus the pHYs chunk read from its bytes.
struct Picture {
    // Set only once the pixels have been read; while it is false the other fields say nothing
    // about the file.
    bool ok;
    uint32_t width;
    uint32_t height;
    // Three bytes per pixel, rows from the top down without padding, so pixel (x, y) starts at (y
    // * width + x) * 3.
    std::vector<uint8_t> rgb;
    // False when no pHYs chunk was met; the three fields below then stay zero.
    bool hasPhys;
    uint32_t ppmX;
    uint32_t ppmY;
    int unit;
};

// Each byte goes through uint8_t first because char may be signed: 0x89 would otherwise widen to
// 0xFFFFFF89 and spoil the higher bytes. The bytes 00 00 07 B1 give 1969. The caller must make
// sure that four bytes follow `at`.
uint32_t bigEndian(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

Picture readPng(const std::string& path) {
    // Everything starts at zero, so each early return below hands back ok == false and hasPhys ==
    // false.
    Picture picture{};
#if defined(_WIN32)
    // No libpng on Windows: the host writes stored deflate blocks, read as such.
    picture.ok = testsupport::readStoredPng(path, &picture.width, &picture.height, &picture.rgb);
    if (!picture.ok) {
        return picture;
    }
#else
    png_image image;
    // libpng's simplified reader requires a cleared structure with the version filled in before
    // the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return picture;
    }
    // Set between the two calls: the first fills in the file's own format, the second converts to
    // the one asked for here. PNG_IMAGE_SIZE depends on it too, so it must be set before the
    // buffer is sized; 140 x 80 pixels then take 33600 bytes.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which pixelIs relies on. No colour map is
    // needed for plain RGB.
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return picture;
    }
    picture.ok = true;
    picture.width = image.width;
    picture.height = image.height;
#endif
    // The simplified reader does not hand out the pHYs chunk, so the file is read a second time
    // and its chunks are walked by hand.
    const std::string bytes = readFile(path);
    // Starts behind the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte checksum, so 12 bytes are the smallest that can follow; the condition also covers
    // the length and type read in the body.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        uint32_t length = bigEndian(bytes, at);
        // The 9 data bytes begin at at + 8: two 4-byte densities and then the unit at at + 16, so
        // at + 17 must still lie within the file.
        if (bytes.compare(at + 4, 4, "pHYs") == 0 && length == 9 && at + 17 <= bytes.size()) {
            picture.hasPhys = true;
            picture.ppmX = bigEndian(bytes, at + 8);
            picture.ppmY = bigEndian(bytes, at + 12);
            picture.unit = uint8_t(bytes[at + 16]);
        }
        // Steps over the length, type, data and checksum: 21 bytes for a pHYs chunk. An empty
        // chunk still advances by 12, so the walk always ends.
        at += 12 + size_t(length);
    }
    return picture;
}

// The two colours the render tests look for: the background and a drawn pad.
enum Tone { kBlack, kDark };

// The loader's dark colour on the black background is 0x0000C8: red 200.
bool pixelIs(const Picture& picture, uint32_t x, uint32_t y, Tone tone) {
    // The widening to size_t comes before the multiplication. In a picture 140 pixels wide, (20,
    // 20) starts at byte (20 * 140 + 20) * 3 = 8460. The coordinates must lie inside the picture,
    // as nothing here checks them.
    const uint8_t* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
    // The limits leave room for small colour differences, but the two tones do not overlap: a red
    // between 40 and 150 matches neither, so a half-covered edge pixel fails both checks.
    if (tone == kDark) {
        return p[0] > 150 && p[1] < 60 && p[2] < 60;
    }
    return p[0] < 40 && p[1] < 40 && p[2] < 40;
}

// ---- command line --------------------------------------------------------------------

TEST(HostCommandLine, BadArgumentsGetOneLineAndUsageStatus) {
    const std::string pads = hostFixture("two_pads.gbr");
    const std::string out = tempPath("bad-arguments.png");
    // The first rows lack a command, an input or the -o that svg, convert, compose and render
    // need. The others give a value that is malformed or out of range, --size together with --dpi,
    // or an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", pads, "--size", "-1x5"},
        {"objects"},
        {"svg", pads},
        {"convert", pads},
        {"compose", hostFixture("all_kinds.json")},
        {"render", pads},
        {"render", pads, "-o", out, "--size", "0x10"},
        {"render", pads, "-o", out, "--size", "10"},
        {"render", pads, "-o", out, "--size", "10x10x10"},
        {"render", pads, "-o", out, "--size", "99999999999x10"},
        {"render", pads, "-o", out, "--size", "10x10", "--dpi", "100"},
        {"render", pads, "-o", out, "--dpi", "0"},
        {"render", pads, "-o", out, "-j", "0"},
        {"render", pads, "-o", out, "--compression", "10"},
        {"render", pads, "-o", out, "--compression", "-1"},
        {"render", pads, "-o", out, "--colour", "red"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& arg : args) {
            shown += " " + arg;
        }
        SCOPED_TRACE("gerberhost" + shown);
        HostRun run = runHost(args);
        // The tests tell failures apart by status: 2 for wrong usage, 1 for a file or output that
        // fails, 3 for a module that cannot be used.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        // rfind with position 0 can match only at the very start, so this is a test for a prefix;
        // the same form is used throughout these tests.
        EXPECT_EQ(run.err.rfind("gerberhost: ", 0), 0u) << run.err;
        // The arguments are judged before the output is opened, so not even an empty file may
        // appear.
        EXPECT_FALSE(exists(out));
    }
}

TEST(HostCommandLine, HelpNamesEveryCommand) {
    // Help that was asked for is a success and goes to standard output, unlike the usage errors
    // above.
    HostRun run = runHost({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* command : {"info", "objects", "svg", "convert", "compose", "render"}) {
        EXPECT_TRUE(contains(run.out, command)) << command;
    }
    // Works without the input and the -o that render otherwise insists on.
    HostRun render = runHost({"render", "--help"});
    EXPECT_EQ(render.status, 0);
    EXPECT_TRUE(contains(render.out, "--dpi"));
    EXPECT_TRUE(contains(render.out, "--size"));
    EXPECT_TRUE(contains(render.out, "-j"));
}

// ---- loading the module --------------------------------------------------------------

TEST(HostModule, FoundBesideTheProgramOrWhereverItIsNamed) {
    const std::string pads = hostFixture("two_pads.gbr");
#if defined(_WIN32)
    const std::string module = testsupport::binaryPath("bin/gerberfilter.dll");
    const std::string missing = tempPath("no-such-module.dll");
    // A real library that loads but has no fltInfo, so that the failure comes from looking up the
    // function and not from loading.
    const std::string notFilter = testsupport::binaryPath("bin/pixelcore.dll");
#else
    const std::string module = testsupport::binaryPath("lib/libgerberfilter.so");
    const std::string missing = tempPath("no-such-module.so");
    const std::string notFilter = testsupport::binaryPath("lib/libpixelcore.so");
#endif

    // Neither an option nor a variable is given, and runHost drops an inherited one, so this run
    // depends on the default path.
    EXPECT_EQ(runHost({"info", pads}).status, 0);
    EXPECT_EQ(runHost({"--module", module, "info", pads}).status, 0);
    EXPECT_EQ(runHost({"info", pads}, {"GERBERHOST_MODULE=" + module}).status, 0);
    // The option wins over the environment.
    EXPECT_EQ(runHost({"--module", module, "info", pads}, {"GERBERHOST_MODULE=" + missing}).status,
              0);

    // One failing run: the module path that the message must name, and the words that must explain
    // it.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string named;
        std::string reason;
    };
    // The same missing file is named once by the option and once by the environment, and both must
    // give the same reason. The third module exists but is the wrong kind.
    const std::vector<Case> failures = {
        {{"--module", missing, "info", pads}, {}, missing, "cannot load the filter module"},
        {{"info", pads},
         {"GERBERHOST_MODULE=" + missing},
         missing,
         "cannot load the filter module"},
        {{"--module", notFilter, "info", pads}, {}, notFilter, "does not export fltInfo"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.named);
        HostRun run = runHost(c.args, c.environment);
        // A module failure has its own status, so a caller can tell it from a bad input file,
        // which gives 1.
        EXPECT_EQ(run.status, 3);
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(contains(run.err, c.named)) << run.err;
        EXPECT_TRUE(contains(run.err, c.reason)) << run.err;
    }
}

// ---- failures name the file and the reason, and leave nothing behind -------------------

TEST(HostMessages, EveryCommandNamesTheFileAndTheReason) {
    const std::string directory = freshDirectory("messages");
    // Only outputs are directed into this directory, so whatever is found there after a run was
    // left by the failed command.
    const std::string out = directory + "/out";
    // Each input with the exact reason expected for it. The directory's name ends in .gbr, so only
    // its being a directory sets it apart from an ordinary input.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {binaryFile(), "not a Gerber file"},
        {tempPath("missing.gbr"), "cannot open file: No such file or directory"},
        {hostFixture("no_draw.gbr"), "nothing drawn"},
        {freshDirectory("a-directory.gbr"), "is a directory"},
    };
    // The commands without their input, which the loop adds. render appears three times because
    // its size can come from a default, from --size or from --dpi.
    const std::vector<std::vector<std::string>> commands = {
        {"info"},
        {"objects"},
        {"objects", "--json"},
        {"svg", "-o", out},
        {"convert", "-o", out},
        {"render", "-o", out},
        {"render", "--size", "20x10", "-o", out},
        {"render", "--dpi", "100", "-o", out},
    };
    for (const auto& input : inputs) {
        // Taken by value because the input is inserted behind the command name: {"svg", "-o", out}
        // becomes svg, input, -o, out. The list itself must stay unchanged for the next input.
        for (std::vector<std::string> args : commands) {
            args.insert(args.begin() + 1, input.first);
            SCOPED_TRACE(args[0] + " " + input.first);
            HostRun run = runHost(args);
            EXPECT_EQ(run.status, 1);
            ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
            // The whole text is compared, so an extra word or a different order of file and reason
            // would fail.
            EXPECT_EQ(run.err, "gerberhost: " + input.first + ": " + input.second + "\n");
            EXPECT_EQ(directoryEntries(directory), std::vector<std::string>{});
        }
    }
}

TEST(HostMessages, AnOutputThatCannotBeWrittenIsNamed) {
    const std::string pads = hostFixture("two_pads.gbr");
    // An empty list is a valid drawing, so compose can fail here only because of its output. The
    // last run of this test confirms that.
    const std::string list = writeTempFile("empty-list.json", "[]");
    // The directory is fresh and its subdirectory "missing" is never made, so no file can be
    // created at this path.
    const std::string nowhere = freshDirectory("nowhere") + "/missing/out";
    const std::vector<std::vector<std::string>> cases = {
        {"svg", pads, "-o", nowhere + ".svg"},
        {"render", pads, "--size", "8x8", "-o", nowhere + ".png"},
        {"convert", pads, "-o", nowhere + ".gbr"},
        {"compose", list, "-o", nowhere + ".gbr"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0]);
        HostRun run = runHost(args);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        // Each case ends with the output path, so args.back() is the name that the message must
        // carry; the input is fine here.
        EXPECT_TRUE(contains(run.err, args.back())) << run.err;
        EXPECT_TRUE(contains(run.err, "cannot open file")) << run.err;
    }
    // The same empty list saves where the output can be written.
    EXPECT_EQ(runHost({"compose", list, "-o", tempPath("empty.gbr")}).status, 0);
}

// ---- info -------------------------------------------------------------------------------

TEST(HostInfo, PrintsTheImageInformation) {
    const std::string pads = hostFixture("two_pads.gbr");
    HostRun run = runHost({"info", pads});
    EXPECT_EQ(run.status, 0) << run.err;
    // Without --size the width, height and image size are reported as 0, while the format and the
    // bits per pixel are still given.
    EXPECT_EQ(run.out, pads +
                           ": format 169, 0 x 0 pixels, 24 bits per pixel, image size 0 bytes, "
                           "compression None\n");
    // Rows are padded to four bytes: 10 pixels of 3 bytes take 32.
    HostRun sized = runHost({"info", "--size", "10x3", pads});
    EXPECT_EQ(sized.status, 0) << sized.err;
    // Three rows of 32 bytes make the 96. This run also shows that the option may stand before the
    // file.
    EXPECT_TRUE(contains(sized.out,
                         ": format 169, 10 x 3 pixels, 24 bits per pixel, "
                         "image size 96 bytes, compression None"))
        << sized.out;
}

TEST(HostInfo, AFailingFileDoesNotStopTheOthers) {
    const std::string pads = hostFixture("two_pads.gbr");
    const std::string shapes = hostFixture("shapes.gbr");
    const std::string missing = tempPath("missing-info.gbr");
    // The missing file stands between two good ones, so the result shows both that the first was
    // reported and that work went on afterwards.
    HostRun run = runHost({"info", pads, missing, shapes});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> out = lines(run.out);
    // Checked with ASSERT because both lines are indexed next. They come in the order of the
    // arguments.
    ASSERT_EQ(out.size(), 2u) << run.out;
    EXPECT_EQ(out[0].rfind(pads + ": format 169", 0), 0u);
    EXPECT_EQ(out[1].rfind(shapes + ": format 169", 0), 0u);
    EXPECT_EQ(run.err,
              "gerberhost: " + missing + ": cannot open file: No such file or directory\n");
}

TEST(HostInfo, EveryCorpusFileEndsWithAClearResult) {
    const std::vector<std::string> corpus = testsupport::corpusFiles();
    // With an empty corpus the loop would check nothing and the test would pass without meaning.
    ASSERT_FALSE(corpus.empty());
    for (const std::string& file : corpus) {
        SCOPED_TRACE(file);
        HostRun run = runHost({"info", file});
        ASSERT_GE(run.status, 0) << "killed by a signal";
        if (run.status == 0) {
            EXPECT_EQ(lines(run.out).size(), 1u);
            EXPECT_TRUE(contains(run.out, file + ": format 169, "));
            EXPECT_EQ(run.err, "");
        } else {
            // A failure is one of the module's statuses in plain words.
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            const std::string prefix = "gerberhost: " + file + ": ";
            ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
            const std::string reason = run.err.substr(prefix.size());
            // The first three reasons are matched whole, with their newline. The last is matched
            // as a prefix because a number follows it.
            EXPECT_TRUE(reason == "nothing drawn\n" || reason == "not a Gerber file\n" ||
                        reason == "out of memory\n" || reason.rfind("failed with status ", 0) == 0)
                << reason;
        }
    }
}

// ---- objects -------------------------------------------------------------------------

TEST(HostObjects, TextAndJsonDescribeTheSameObjects) {
    const std::string shapes = hostFixture("shapes.gbr");
    HostRun text = runHost({"objects", shapes});
    HostRun json = runHost({"objects", shapes, "--json"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<std::string> described = lines(text.out);
    nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_TRUE(list.is_array());
    // The text form has one line per object, so the counts must agree. ASSERT is needed because
    // the loop uses one index for both lists.
    ASSERT_EQ(list.size(), described.size());
    std::map<std::string, int> kinds;
    for (size_t i = 0; i < described.size(); ++i) {
        // The first word of a line is the kind: a line that begins "arc layer=0" gives "arc".
        const std::string kind = described[i].substr(0, described[i].find(' '));
        EXPECT_EQ(list[i]["type"], kind) << described[i];
        // The blank after the number belongs to the check: without it layer=1 would also be found
        // in layer=10.
        EXPECT_TRUE(
            contains(described[i], " layer=" + std::to_string(list[i]["layer"].get<int>()) + " "));
        ++kinds[kind];
    }
    // A trace, an arc, a rectangle pad, a round pad, and a region with an arc edge.
    for (const char* kind : {"line", "arc", "rectangle", "circle", "polygon", "chord"}) {
        // A kind that never occurred is created with count 0 by the map, so it fails the
        // comparison in the normal way.
        EXPECT_GT(kinds[kind], 0) << kind;
    }
}

TEST(HostObjects, JsonCarriesGeometryColoursAndPens) {
    HostRun run = runHost({"objects", hostFixture("two_pads.gbr"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json list = nlohmann::json::parse(run.out);
    ASSERT_EQ(list.size(), 2u) << run.out;
    // Two pads of 0.4 x 0.4 inch, at the top left and the bottom right of a drawing 1.4 inches
    // wide and 0.8 high. The render tests derive their sizes and sample points from this layout.
    const double corners[2][4] = {{0.0, 0.4, 0.4, 0.8}, {1.0, 0.0, 1.4, 0.4}};
    for (size_t i = 0; i < 2; ++i) {
        const nlohmann::json& pad = list[i];
        EXPECT_EQ(pad["type"], "rectangle");
        EXPECT_EQ(pad["layer"], 0);
        // Compared with a tolerance because fractions such as 0.4 have no exact binary form.
        EXPECT_NEAR(pad["corner1"][0].get<double>(), corners[i][0], 1e-9);
        EXPECT_NEAR(pad["corner1"][1].get<double>(), corners[i][1], 1e-9);
        EXPECT_NEAR(pad["corner2"][0].get<double>(), corners[i][2], 1e-9);
        EXPECT_NEAR(pad["corner2"][1].get<double>(), corners[i][3], 1e-9);
        EXPECT_EQ(pad["pen"]["widthX"], 0);
        // The colour is printed as a number whose lowest byte is red, so 0000c8 here is the same
        // dark red that the SVG test expects as #c80000.
        EXPECT_EQ(pad["pen"]["colour"], "0000c8");
        EXPECT_EQ(pad["brush"]["style"], "solid");
        EXPECT_EQ(pad["brush"]["colour"], "0000c8");
    }
}

// ---- svg --------------------------------------------------------------------------------

// The element names of an XML text in order, with a check that every element
// is closed in the right order; false when it is not well formed.
bool elementNames(const std::string& xml, std::vector<std::string>* names) {
    // The elements not yet closed, innermost last. For "<a><b/></a>" the names are a, b and the
    // result is true; for "<a><b></a>" the closing a meets b and the result is false.
    std::vector<std::string> open;
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        size_t end = xml.find('>', at);
        if (end == std::string::npos) {
            return false;
        }
        std::string tag = xml.substr(at + 1, end - at - 1);
        // The XML declaration and other markup that begins with ? or ! are not elements and have
        // no closing tag.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') {
            continue;
        }
        if (tag[0] == '/') {
            // A closing tag must name the element opened last, and there must be one open at all.
            if (open.empty() || open.back() != tag.substr(1)) {
                return false;
            }
            open.pop_back();
            continue;
        }
        // The name ends at the first blank, newline or slash, so "<rect/>" and "<rect x=..." both
        // give rect.
        std::string name = tag.substr(0, tag.find_first_of(" \n/"));
        names->push_back(name);
        // A tag that ends in a slash closes itself; all others wait on the stack for their closing
        // tag.
        if (tag.back() != '/') {
            open.push_back(name);
        }
        // An odd number of quotes means an attribute value was not closed, or that a > inside a
        // value cut the tag short.
        if (std::count(tag.begin(), tag.end(), '"') % 2 != 0) {
            return false;
        }
    }
    // Elements still open at the end make the text ill formed. The names collected so far remain
    // in the list even when the result is false.
    return open.empty();
}

TEST(HostSvg, ShowsTheLoadedShapesWithTheYAxisUp) {
    const std::string out = tempPath("shapes.svg");
    HostRun run = runHost({"svg", hostFixture("shapes.gbr"), "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = readFile(out);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    std::vector<std::string> names;
    ASSERT_TRUE(elementNames(svg, &names)) << svg;
    // Guards the three indexes below and the search that starts at begin() + 3.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "svg");
    EXPECT_EQ(names[1], "rect");  // the background comes first
    EXPECT_EQ(names[2], "g");
    // SVG counts y downwards and the board counts it upwards, so the drawing group is mirrored.
    EXPECT_TRUE(contains(svg, "<g transform=\"scale(1,-1)\""));
    EXPECT_TRUE(contains(svg, "fill=\"#000000\""));  // background
    EXPECT_TRUE(contains(svg, "fill=\"#c80000\""));  // dark 0x0000C8
    // Keeps stroke widths independent of the scaling of the drawing.
    EXPECT_TRUE(contains(svg, "vector-effect=\"non-scaling-stroke\""));
    for (const char* element : {"line", "circle", "polygon", "path"}) {
        // The search skips the svg, the background rect and the group, so only elements drawn for
        // objects count.
        EXPECT_NE(std::find(names.begin() + 3, names.end(), element), names.end()) << element;
    }
    EXPECT_TRUE(contains(svg, " A")) << "arcs are SVG arc paths";
}

TEST(HostSvg, DrawsEveryObjectKind) {
    const std::string out = tempPath("all_kinds.svg");
    HostRun run = runHost({"svg", hostFixture("all_kinds.json"), "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = readFile(out);
    std::vector<std::string> names;
    ASSERT_TRUE(elementNames(svg, &names)) << svg;
    // svg, background rect, g, then one element per object in drawing order.
    const std::vector<std::string> expected = {
        "svg",     "rect",   "g",    "path", "line", "rect", "polyline", "path", "polygon",
        "ellipse", "circle", "path", "path", "path", "path", "path",     "path"};
    // There are 17 names: three for the frame and 14 for the objects. The second rect is therefore
    // an object and not the background.
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(contains(svg, "fill=\"none\""));  // the hollow circle
    EXPECT_TRUE(contains(svg, " C"));             // the curve and the path's curve
}

// ---- convert ---------------------------------------------------------------------------

TEST(HostConvert, TheSavedFileLoadsAgain) {
    const std::string out = tempPath("converted.gbr");
    HostRun run = runHost({"convert", hostFixture("two_pads.gbr"), "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "wrote " + out + "\n");
    const std::string saved = readFile(out);
    // M02 ends a Gerber file, so its presence shows that the save reached its end.
    EXPECT_TRUE(contains(saved, "M02*")) << saved;
    HostRun objects = runHost({"objects", out, "--json"});
    ASSERT_EQ(objects.status, 0) << objects.err;
    nlohmann::json list = nlohmann::json::parse(objects.out);
    // Two pads went in and two must come back; a pad split up or lost by saving would change the
    // count.
    EXPECT_EQ(list.size(), 2u) << objects.out;
}

TEST(HostConvert, SeveralInputsGoIntoADirectory) {
    const std::string directory = tempPath("converted-many");
    const std::string missing = tempPath("missing-convert.gbr");
    // With several inputs -o names a directory, which the test does not create. The missing file
    // in the middle must not keep the third input from being converted.
    HostRun run = runHost({"convert", hostFixture("two_pads.gbr"), missing,
                           hostFixture("shapes.gbr"), "-o", directory, "-j", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "gerberhost: " + missing + ": cannot open file: No such file or directory\n");
    // Each output keeps the base name of its input, and the failed input leaves no file.
    EXPECT_EQ(directoryEntries(directory),
              (std::vector<std::string>{"shapes.gbr", "two_pads.gbr"}));
    EXPECT_EQ(runHost({"objects", directory + "/shapes.gbr"}).status, 0);

    // Two inputs with one base name would overwrite each other: refused up front.
    const std::string same = freshDirectory("same-name");
    HostRun clash =
        runHost({"convert", hostFixture("two_pads.gbr"), hostFixture("two_pads.gbr"), "-o", same});
    EXPECT_EQ(clash.status, 1);
    EXPECT_TRUE(contains(clash.err, "would both be written to")) << clash.err;
    // Not even the first of the two files is written, so the clash is found before any conversion
    // starts.
    EXPECT_EQ(directoryEntries(same), std::vector<std::string>{});
}

// ---- compose ---------------------------------------------------------------------------

TEST(HostCompose, SavesAllFourteenKinds) {
    const std::string out = tempPath("all_kinds.gbr");
    HostRun run = runHost({"compose", hostFixture("all_kinds.json"), "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string saved = readFile(out);
    // The saved coordinates have four integer and three decimal digits.
    EXPECT_TRUE(contains(saved, "%FSLAX43Y43*%")) << saved;
    EXPECT_TRUE(contains(saved, "M02*"));
    EXPECT_TRUE(contains(saved, "G36*"));  // filled kinds become regions
    EXPECT_TRUE(contains(saved, "G03"));   // arcs stay arcs
    EXPECT_TRUE(contains(saved, "D03*"));  // the point and the circle are flashes
    HostRun loaded = runHost({"objects", out});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    // A lower limit, not an exact count, so an object may come back from the saved text as more
    // than one.
    EXPECT_GE(lines(loaded.out).size(), 14u);
}

TEST(HostCompose, ObjectsJsonComposesBackToTheSameDrawing) {
    HostRun listed = runHost({"objects", hostFixture("shapes.gbr"), "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The JSON printed by objects is used unchanged as the input of compose, so the two commands
    // must agree on every field name and unit.
    const std::string description = writeTempFile("shapes-objects.json", listed.out);
    const std::string out = tempPath("shapes-composed.gbr");
    ASSERT_EQ(runHost({"compose", description, "-o", out}).status, 0);
    const std::string converted = tempPath("shapes-converted.gbr");
    ASSERT_EQ(runHost({"convert", hostFixture("shapes.gbr"), "-o", converted}).status, 0);
    // Saving the loaded drawing and saving its JSON rebuilt by the host give one text.
    EXPECT_EQ(readFile(out), readFile(converted));
}

TEST(HostCompose, BadDescriptionsAreNamedPrecisely) {
    struct Case {
        // The complete contents of the description file, and below it the beginning of the reason
        // expected for it.
        const char* json;
        const char* reason;
    };
    // The rows go from the outside in: the JSON syntax, the top level, the object, then single
    // fields. The reason mirrors this as a path, from "objects[0]" to "objects[0]
    // (line).pen.colour", with the type included once it is known.
    const Case cases[] = {
        {"[", "invalid JSON"},
        {"{\"objects\": 3}", "expected a list of objects"},
        {"{\"background\": \"black\", \"objects\": []}", "background: a colour is"},
        {"{\"objects\": [], \"layers\": 2}", "unknown field \"layers\""},
        {"[3]", "objects[0]: expected an object"},
        {"[{\"start\": [0, 0]}]", "objects[0]: missing \"type\""},
        {"[{\"type\": \"hexagon\"}]", "objects[0].type: unknown type \"hexagon\""},
        {"[{\"type\": \"line\", \"start\": [0, 0]}]", "objects[0] (line): missing \"end\""},
        {"[{\"type\": \"line\", \"start\": [0], \"end\": [1, 1]}]",
         "objects[0] (line).start: expected [x, y]"},
        {"[{\"type\": \"circle\", \"centre\": [0, 0], \"radius\": \"big\"}]",
         "objects[0] (circle).radius: expected a number"},
        {"[{\"type\": \"line\", \"start\": [0, 0], \"end\": [1, 1], \"pen\": {\"colour\": "
         "\"red\"}}]",
         "objects[0] (line).pen.colour: a colour is"},
        {"[{\"type\": \"line\", \"start\": [0, 0], \"end\": [1, 1], \"pen\": {\"widthX\": 0.5}}]",
         "objects[0] (line).pen.widthX: expected a whole number"},
        {"[{\"type\": \"line\", \"start\": [0, 0], \"end\": [1, 1], \"radius\": 2}]",
         "objects[0] (line): unknown field \"radius\""},
        {"[{\"type\": \"polygon\", \"points\": [[0, 0], [1, 1]]}]",
         "objects[0] (polygon).points: needs at least 3 points"},
        {"[{\"type\": \"path\", \"points\": [[0, 0], [1, 1]], \"types\": [6]}]",
         "objects[0] (path).types: expected one type byte per point"},
        {"[{\"type\": \"circle\", \"centre\": [0, 0], \"radius\": 1, \"layer\": -1}]",
         "objects[0] (circle).layer: out of range"},
    };
    const std::string directory = freshDirectory("compose-bad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Each case reuses the same file name and replaces its contents.
        const std::string file = writeTempFile("bad.json", c.json);
        HostRun run = runHost({"compose", file, "-o", directory + "/out.gbr"});
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        // Only the beginning is compared, because some reasons continue with further details, such
        // as what a colour should look like.
        EXPECT_EQ(run.err.rfind("gerberhost: " + file + ": " + c.reason, 0), 0u) << run.err;
        EXPECT_EQ(directoryEntries(directory), std::vector<std::string>{});
    }
}

// ---- render ----------------------------------------------------------------------------

TEST(HostRender, ThePngHasTheAskedSizeAndTheTopScanLineFirst) {
    const std::string out = tempPath("two_pads.png");
    HostRun run = runHost({"render", hostFixture("two_pads.gbr"), "--size", "140x80", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "wrote " + out + " (140 x 80 pixels)\n");
    Picture picture = readPng(out);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 140u);
    EXPECT_EQ(picture.height, 80u);
    // A size in pixels says nothing about the physical resolution, so no pHYs chunk is written;
    // the --dpi test expects one.
    EXPECT_FALSE(picture.hasPhys);
    // 100 pixels per inch: the top-left and bottom-right pads are dark.
    EXPECT_TRUE(pixelIs(picture, 20, 20, kDark));
    // At this scale the second pad covers x from 100 to 140 and y from 40 to 80, counted from the
    // top, and this is its centre.
    EXPECT_TRUE(pixelIs(picture, 120, 60, kDark));
    // This point and the next are the corners without a pad. If the rows were stored bottom first,
    // they would be dark and the two points above black.
    EXPECT_TRUE(pixelIs(picture, 20, 60, kBlack));
    EXPECT_TRUE(pixelIs(picture, 120, 20, kBlack));
    EXPECT_TRUE(pixelIs(picture, 70, 40, kBlack));
}

TEST(HostRender, WithoutASizeTheDrawingFillsA1000PixelBox) {
    const std::string out = tempPath("two_pads_box.png");
    HostRun run = runHost({"render", hostFixture("two_pads.gbr"), "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    Picture picture = readPng(out);
    ASSERT_TRUE(picture.ok);
    // The wider side takes the full 1000 pixels, and the height follows from the proportions:
    // 571.4, reported as 571.
    EXPECT_EQ(picture.width, 1000u);
    EXPECT_EQ(picture.height, 571u);  // 1000 x 0.8 / 1.4
}

TEST(HostRender, ResolutionSizesTheImageAndLandsInPhys) {
    struct Case {
        const char* file;
        const char* dpi;
        uint32_t width;
        uint32_t height;
        uint32_t pixelsPerMetre;
    };
    // The density is the dpi value divided by 0.0254 and rounded: 50 gives 1968.5 and so 1969, 1
    // gives 39.4 and so 39, 254 gives exactly 10000. At 254 dpi a millimetre has ten pixels, so 35
    // x 20 mm become 350 x 200.
    const Case cases[] = {
        {"two_pads.gbr", "50", 70, 40, 1969},                // 1.4 x 0.8 inches
        {"two_pads.gbr", "1", 1, 1, 39},                     // never smaller than one pixel
        {"two_pads_mm.gbr", "254", 350, 200, 10000},         // 35 x 20 mm
        {"two_pads_g71.gbr", "254", 350, 200, 10000},        // millimetres by G71
        {"two_pads_mo_letter.gbr", "254", 350, 200, 10000},  // %MOM*%: the letter decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + c.dpi);
        const std::string out = tempPath("dpi.png");
        HostRun run = runHost({"render", hostFixture(c.file), "--dpi", c.dpi, "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        Picture picture = readPng(out);
        ASSERT_TRUE(picture.ok);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        ASSERT_TRUE(picture.hasPhys);
        EXPECT_EQ(picture.ppmX, c.pixelsPerMetre);
        EXPECT_EQ(picture.ppmY, c.pixelsPerMetre);
        EXPECT_EQ(picture.unit, 1);  // metres
    }
}

// The level trades size for time; the picture is the same at every one.
TEST(HostRender, EveryCompressionLevelWritesTheSamePicture) {
    const std::string board = testsupport::sourcePath("examples/board.gbr");
    Picture pictures[3];
    size_t sizes[3] = {0, 0, 0};
    const char* const levels[3] = {"0", "4", "9"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(levels[i]);
        const std::string out = tempPath(std::string("level") + levels[i] + ".png");
        HostRun run =
            runHost({"render", board, "--size", "300x200", "--compression", levels[i], "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        pictures[i] = readPng(out);
        ASSERT_TRUE(pictures[i].ok);
        sizes[i] = readFile(out).size();
    }
    // Both other levels are compared with level 0, which makes all three equal.
    EXPECT_EQ(pictures[0].rgb, pictures[1].rgb);
    EXPECT_EQ(pictures[0].rgb, pictures[2].rgb);
    // The pixels alone take 180000 bytes, and each of the 200 rows has one filter byte more, so a
    // stored file must be larger than that.
    EXPECT_GT(sizes[0], 300u * 200 * 3);  // stored: the rows and their filter bytes
#if defined(_WIN32)
    EXPECT_EQ(sizes[2], sizes[0]);  // Windows builds store the rows whatever the level
#else
    // The first compressed level must shrink the file to less than a tenth. Level 9 may tie with
    // level 4 but must not be larger.
    EXPECT_LT(sizes[1], sizes[0] / 10);
    EXPECT_LE(sizes[2], sizes[1]);
#endif
}

TEST(HostRender, SeveralFilesInParallelEachGetTheirPng) {
    const std::string directory = tempPath("rendered-many");
    // Second of five inputs, so the three behind it show that the other jobs go on after a
    // failure.
    const std::string binary = binaryFile();
    HostRun run =
        runHost({"render", hostFixture("two_pads.gbr"), binary, hostFixture("two_pads_mm.gbr"),
                 hostFixture("shapes.gbr"), testsupport::sourcePath("examples/board.gbr"), "--size",
                 "64x48", "-j", "3", "-o", directory});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "gerberhost: " + binary + ": not a Gerber file\n");
    // One line for each picture written; their order is not checked, since three jobs run at once.
    EXPECT_EQ(lines(run.out).size(), 4u) << run.out;
    const std::vector<std::string> expected = {"board.png", "shapes.png", "two_pads.png",
                                               "two_pads_mm.png"};
    ASSERT_EQ(directoryEntries(directory), expected);
    for (const std::string& name : expected) {
        Picture picture = readPng(directory + "/" + name);
        ASSERT_TRUE(picture.ok) << name;
        EXPECT_EQ(picture.width, 64u) << name;
        EXPECT_EQ(picture.height, 48u) << name;
    }
    // The same pads in inches and millimetres paint the same picture.
    Picture inches = readPng(directory + "/two_pads.png");
    Picture millimetres = readPng(directory + "/two_pads_mm.png");
    // The two drawings are not equally large, as 35 mm is a little less than 1.4 inches, but both
    // are 1.75 times as wide as high. Fitted into the same 64 x 48 pixels they must give identical
    // bytes.
    EXPECT_EQ(inches.rgb, millimetres.rgb);
}

TEST(HostRender, TheWholeCorpusRendersInParallelWithAClearResultEach) {
    const std::vector<std::string> corpus = testsupport::corpusFiles();
    const std::string directory = tempPath("corpus-png");
    std::vector<std::string> args = {"render", "--size", "200x150", "-j", "4", "-o", directory};
    // All files go to a single process, so one crash would end the whole run and show as status
    // -1.
    args.insert(args.end(), corpus.begin(), corpus.end());
    HostRun run = runHost(args);
    ASSERT_GE(run.status, 0) << "killed by a signal";
    for (const std::string& file : corpus) {
        SCOPED_TRACE(file);
        // Rebuilds the output name from the input: the directory is dropped, then only the last
        // extension is replaced, so "a.b.gbr" becomes "a.b.png".
        std::string name = file.substr(file.rfind('/') + 1);
        name = name.substr(0, name.rfind('.')) + ".png";
        const bool failed = contains(run.err, "gerberhost: " + file + ": ");
        Picture picture = readPng(directory + "/" + name);
        // Exactly one of the two must hold: a message for the file and no readable picture, or a
        // picture and no message. Both together or neither is an error.
        EXPECT_NE(failed, picture.ok) << run.err;
        if (picture.ok) {
            EXPECT_EQ(picture.width, 200u);
            EXPECT_EQ(picture.height, 150u);
        }
    }
    // The status must agree with the messages: 0 only if nothing was reported, otherwise 1.
    EXPECT_EQ(run.status, run.err.empty() ? 0 : 1);
}

TEST(HostRender, ASizeThatCannotBeHadGivesAClearMessage) {
    const std::string directory = freshDirectory("render-huge");
    const std::string pads = hostFixture("two_pads.gbr");
    // The first size needs 30 GB at three bytes per pixel, the second takes both sides to the
    // 32-bit limit, and the third reaches 1400000 x 800000 pixels through the resolution.
    const std::vector<std::vector<std::string>> cases = {
        {"render", pads, "--size", "100000x100000", "-o", directory + "/huge.png"},
        {"render", pads, "--size", "2147483647x2147483647", "-o", directory + "/huge.png"},
        {"render", pads, "--dpi", "1000000", "-o", directory + "/huge.png"},
    };
    for (const std::vector<std::string>& args : cases) {
        // The fourth argument is the size or resolution that differs between the cases.
        SCOPED_TRACE(args[3]);
        HostRun run = runHost(args);
        // Status 1 and not 2: these numbers are well formed, and only the picture cannot be made.
        // The size 99999999999x10 in the command line test is refused as wrong usage instead.
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("gerberhost: " + pads + ": cannot render ", 0), 0u) << run.err;
        EXPECT_EQ(directoryEntries(directory), std::vector<std::string>{});
    }
}

}  // namespace
