// What gerberhost writes, and what it must never destroy: links planted where
// it writes, devices and FIFOs given as outputs, its own inputs, standard
// output that cannot take the bytes, and a run ended by a signal. Each case
// runs the host as a real process.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace {

using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::tempPath;
using testsupport::writeTempFile;

// The eight bytes hold no zero byte, so the array converts to a std::string at full length and can
// serve as the expected prefix of a PNG.
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// How a run ended shows in the combination: a normal exit sets status and leaves signal 0, death
// by a signal sets signal and leaves status -1, and a timeout sets only timedOut. If the pipe or
// the fork fails, every field keeps its default, so a check for an expected status fails on the
// -1.
struct HostRun {
    int status = -1;  // exit status; -1 when the process did not exit
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct Launch {
    std::vector<std::string> args;
    std::string input = "/dev/null";  // standard input
    std::string output;               // standard output; a temporary file when empty
    // In the parent once the child exists, before it runs the host: the child's
    // process id is the host's.
    std::function<void(pid_t)> beforeStart;
    // In the parent while the host runs.
    std::function<void(pid_t)> whileRunning;
    // Counted from the moment whileRunning returns, because the deadline is worked out only after
    // that callback.
    int timeoutSeconds = 60;
};

// Runs gerberhost; a run that outlives its timeout is killed and says so.
HostRun runHost(const Launch& launch) {
    // Numbers the capture files, so that a second run in the same test does not overwrite what the
    // first one printed.
    static int runs = 0;
    ++runs;
    const std::string outPath = tempPath("outputs-run" + std::to_string(runs) + ".out");
    const std::string errPath = tempPath("outputs-run" + std::to_string(runs) + ".err");
    const std::string stdoutPath = launch.output.empty() ? outPath : launch.output;
    const std::string program = testsupport::binaryPath("bin/gerberhost");
    // Holds bare pointers into program and launch.args; both outlive the fork, and execv needs the
    // closing null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : launch.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // The gate holds the child back. It blocks reading one byte until beforeStart has finished,
    // which is how a test can use the process id in file names before the host's code runs.
    int gate[2];
    if (pipe(gate) != 0) {
        return {};
    }
    // Empties the stdio buffers first, so the child does not begin with a copy of output the test
    // has yet to write.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child gives up its own copy of the write end; otherwise, if the parent died before
        // sending the byte, the read below would wait forever instead of seeing end of file.
        close(gate[1]);
        char go = 0;
        if (read(gate[0], &go, 1) != 1) {
            // The child leaves through _exit, which skips the test program's exit handlers. The
            // codes 125, 126 and 127 tell apart a gate that closed early, a stream that would not
            // open and a failed exec, and reach the test as run.status.
            _exit(125);
        }
        int in = open(launch.input.c_str(), O_RDONLY | O_NOCTTY);
        int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) {
            _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Drops any value inherited from the environment the tests run in, so that it cannot alter
        // how the host behaves.
        unsetenv("GERBERHOST_MODULE");
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(gate[0]);
    HostRun run;
    if (pid < 0) {
        close(gate[1]);
        return run;
    }
    if (launch.beforeStart) {
        launch.beforeStart(pid);
    }
    const char go = 1;
    // Releases the child. This has to come after beforeStart, or the host could be writing before
    // the planted names exist.
    EXPECT_EQ(write(gate[1], &go, 1), 1);
    close(gate[1]);
    if (launch.whileRunning) {
        launch.whileRunning(pid);
    }
    int wstatus = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(launch.timeoutSeconds);
    for (;;) {
        // WNOHANG makes this a poll: 0 means the host is still running, and the process id means
        // it has ended and wstatus is filled in.
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            run.timedOut = done == 0;
            // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows returns
            // and no zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A timed-out run died of the SIGKILL sent above, so it is kept out of both branches;
    // otherwise that signal would look like the host's own end.
    if (!run.timedOut && WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    } else if (!run.timedOut && WIFSIGNALED(wstatus)) {
        run.signal = WTERMSIG(wstatus);
    }
    // Standard output is read back only from the temporary file. A path chosen by the caller may
    // be a device such as /dev/full, which yields zero bytes without end when read.
    run.out = launch.output.empty() ? readFile(outPath) : "";
    run.err = readFile(errPath);
    return run;
}

HostRun runHost(const std::vector<std::string>& args) {
    Launch launch;
    launch.args = args;
    return runHost(launch);
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1. A result
// of 1 therefore means exactly one newline.
size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Clears whatever an earlier run left under the same name, since the tests compare the complete
// listing of the directory. The path goes to the shell in single quotes, so the name must not
// contain one.
std::string freshDirectory(const std::string& name) {
    const std::string path = tempPath(name);
    std::system(("rm -rf '" + path + "'").c_str());
    mkdir(path.c_str(), 0755);
    return path;
}

// Keeps hidden names, dropping only "." and "..", so that a leftover temporary file starting with
// a dot is noticed. Sorting is needed because readdir promises no order. A directory that cannot
// be opened gives an empty list.
std::vector<std::string> entries(const std::string& path) {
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

// Uses lstat, so a symbolic link is reported as a link and not as its target. The result is 0 when
// nothing exists under the name, which tests use to check that no output was made.
mode_t kindOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

std::string pads() {
    return fixturePath("host/two_pads.gbr");
}

std::string emptyList() {
    return writeTempFile("outputs-empty.json", "[]");
}

// The four commands that write a file, each given its output.
std::vector<std::vector<std::string>> writingCommands(const std::string& out) {
    return {
        {"render", pads(), "--size", "8x8", "-o", out},
        {"svg", pads(), "-o", out},
        {"convert", pads(), "-o", out},
        {"compose", emptyList(), "-o", out},
    };
}

// Joins the arguments with spaces for failure messages only; nothing is quoted, so the text is not
// meant to be run.
std::string shown(const std::vector<std::string>& args) {
    std::string text = "gerberhost";
    for (const std::string& arg : args) {
        text += " " + arg;
    }
    return text;
}

// ---- names where a run writes --------------------------------------------------------

TEST(HostOutputs, LinksPlantedWhereARunWritesLeaveTheirTargetsAlone) {
    const std::string victim = writeTempFile("outputs-victim.txt", "precious\n");
    const std::string directory = freshDirectory("outputs-planted");
    const std::string out = directory + "/out";
    for (const std::vector<std::string>& args : writingCommands(out)) {
        SCOPED_TRACE(shown(args));
        // Removes the output of the previous command, so that the checks at the end look at a file
        // this command made.
        std::remove(out.c_str());
        std::vector<std::string> planted;
        Launch launch;
        launch.args = args;
        // The names a run could be predicted to use: the output's name with the
        // process id, as any temporary name derived from the output and the run.
        launch.beforeStart = [&](pid_t pid) {
            for (const std::string& name :
                 {out + ".partial-" + std::to_string(pid), out + ".tmp", out + "~",
                  out + "." + std::to_string(pid), directory + "/.out.partial"}) {
                // With process id 1234 the names include out.partial-1234 and out.1234, which is
                // why they can be planted only after the fork. A failing ASSERT here leaves just
                // the lambda; the host still starts, and the links recorded so far are still
                // checked and removed.
                ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0) << name;
                planted.push_back(name);
            }
        };
        HostRun run = runHost(launch);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(victim), "precious\n");
        for (const std::string& name : planted) {
            // The victim's text shows that no link was written through; this shows that none was
            // replaced or deleted either.
            EXPECT_EQ(kindOf(name), static_cast<mode_t>(S_IFLNK)) << name;
            std::remove(name.c_str());
        }
        EXPECT_EQ(kindOf(out), static_cast<mode_t>(S_IFREG));
        // With the planted links gone, the output must be the only entry, so a temporary file left
        // by the host would fail here.
        EXPECT_EQ(entries(directory), std::vector<std::string>{"out"});
    }
}

TEST(HostOutputs, AnOutputKeepsWhatItIs) {
    const std::string directory = freshDirectory("outputs-kinds");
    const std::string real = directory + "/real.png";
    const std::string link = directory + "/link.png";
    const std::string kept = directory + "/kept.png";
    const std::string fifo = directory + "/pipe";
    const bool root = geteuid() == 0;
    // Private devices, so that no test ever writes at the system's.
    const std::string null = directory + "/null";
    const std::string full = directory + "/full";
    if (root) {
        ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The target is relative and resolves against the link's own directory, so it names the
    // real.png beside it.
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);
    // Both commands use the same directory, so the link, the FIFO and the devices have to survive
    // the first command to be of use to the second.
    for (const char* command : {"render", "convert"}) {
        SCOPED_TRACE(command);
        auto args = [&](const std::string& out) {
            return std::string(command) == "render"
                       ? std::vector<std::string>{"render", pads(), "--size", "8x8", "-o", out}
                       : std::vector<std::string>{"convert", pads(), "-o", out};
        };
        // Compared below through rfind(expected, 0), which can match only at position 0: it
        // returns 0 when the text starts with the prefix and npos otherwise.
        const std::string expected = std::string(command) == "render" ? kPngSignature : "G04";

        // A link is followed: its target is replaced, the link stays.
        std::FILE* old = std::fopen(real.c_str(), "w");
        ASSERT_NE(old, nullptr);
        std::fputs("old", old);
        std::fclose(old);
        HostRun linked = runHost(args(link));
        EXPECT_EQ(linked.status, 0) << linked.err;
        EXPECT_EQ(kindOf(link), static_cast<mode_t>(S_IFLNK));
        EXPECT_EQ(readFile(real).rfind(expected, 0), 0u);

        // A replaced file keeps its permissions.
        std::fclose(std::fopen(kept.c_str(), "w"));
        // Set with chmod because the mode fopen gives depends on the umask. With the common umask
        // 022 a new file would get 0666 & ~022 = 0644, so finding 0604 afterwards shows that the
        // mode was carried over.
        chmod(kept.c_str(), 0604);
        HostRun replaced = runHost(args(kept));
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        struct stat info;
        ASSERT_EQ(stat(kept.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0604u);

        // A FIFO is written into: the reader gets the bytes, the FIFO stays.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        HostRun piped = runHost(args(fifo));
        EXPECT_EQ(piped.status, 0) << piped.err;
        char bytes[4096];
        // The host has already ended, so the bytes are waiting in the pipe's buffer; the output
        // has to be small enough to fit there, as nobody reads during the run. The first 4096
        // bytes are plenty for a prefix check, and a read of 0 would mean nothing was written.
        ssize_t got = read(reader, bytes, sizeof bytes);
        close(reader);
        ASSERT_GT(got, 0);
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(got)).rfind(expected, 0), 0u);
        EXPECT_EQ(kindOf(fifo), static_cast<mode_t>(S_IFIFO));

        if (root) {
            HostRun nulled = runHost(args(null));
            EXPECT_EQ(nulled.status, 0) << nulled.err;
            EXPECT_EQ(kindOf(null), static_cast<mode_t>(S_IFCHR));
            // A full disk is a write failure of the output, named, with its reason.
            HostRun filled = runHost(args(full));
            EXPECT_EQ(filled.status, 1);
            EXPECT_EQ(filled.err,
                      "gerberhost: " + full + ": write failed: " + std::strerror(ENOSPC) + "\n");
            EXPECT_EQ(kindOf(full), static_cast<mode_t>(S_IFCHR));
        }
        std::vector<std::string> expectedEntries = {"kept.png", "link.png", "pipe", "real.png"};
        if (root) {
            expectedEntries = {"full", "kept.png", "link.png", "null", "pipe", "real.png"};
        }
        EXPECT_EQ(entries(directory), expectedEntries);
    }
    if (!root) {
        // Comes last, so that without root the link, permission and FIFO checks have still run
        // before the test is reported as skipped.
        GTEST_SKIP() << "devices need root to be made";
    }
}

// ---- standard output -----------------------------------------------------------------

TEST(HostOutputs, StandardOutputThatCannotTakeTheBytesIsAFailure) {
    const std::vector<std::vector<std::string>> cases = {
        {"info", pads()},
        {"objects", pads()},
        {"objects", "--json", pads()},
        {"render", pads(), "--size", "8x8", "-o", "-"},
        {"svg", pads(), "-o", "-"},
        {"convert", pads(), "-o", "-"},
        {"compose", emptyList(), "-o", "-"},
        {"--help"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(shown(args));
        Launch launch;
        launch.args = args;
        // This device opens normally and fails each write with ENOSPC. Short output such as the
        // help text can sit in a buffer until it is flushed, so the expected status of 1 also
        // requires the host to notice an error that late.
        launch.output = "/dev/full";
        HostRun run = runHost(launch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("gerberhost: standard output: write failed: ") +
                               std::strerror(ENOSPC) + "\n");
    }
}

TEST(HostOutputs, DashIsStandardOutputForOneOutput) {
    HostRun png = runHost({"render", pads(), "--size", "8x8", "-o", "-"});
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.out.rfind(kPngSignature, 0), 0u);
    HostRun gerber = runHost({"convert", pads(), "-o", "-"});
    EXPECT_EQ(gerber.status, 0) << gerber.err;
    EXPECT_EQ(gerber.out.rfind("G04", 0), 0u);
    EXPECT_TRUE(contains(gerber.out, "M02*")) << gerber.out;
    HostRun svg = runHost({"svg", pads(), "-o", "-"});
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
    // Several inputs cannot share it.
    HostRun several = runHost({"convert", pads(), fixturePath("host/shapes.gbr"), "-o", "-"});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(lineCount(several.err), 1u) << several.err;
    // The refusal has to come before the first input is written out, not after one result has
    // already gone to standard output.
    EXPECT_EQ(several.out, "");
}

// ---- inputs ----------------------------------------------------------------------------

TEST(HostOutputs, AnOutputThatIsAnInputIsRefused) {
    const std::string directory = freshDirectory("outputs-self");
    const std::string original = readFile(pads());
    const std::string input = writeTempFile("outputs-self/a.gbr", original);
    const std::string hardLink = directory + "/b.gbr";
    // A second name for the same file. Comparing path strings would not reveal that b.gbr is
    // a.gbr, so the host has to recognise the file itself.
    ASSERT_EQ(link(input.c_str(), hardLink.c_str()), 0);
    // Giving the directory as output also counts as hitting the input a.gbr. In the case with two
    // inputs only one collides, yet the listing below must stay at a.gbr and b.gbr, so no result
    // for the other input may appear either.
    const std::vector<std::vector<std::string>> cases = {
        {"convert", input, "-o", input},
        {"convert", input, "-o", directory},
        {"convert", input, "-o", hardLink},
        {"convert", pads(), input, "-o", directory, "-j", "2"},
        {"render", input, "--size", "8x8", "-o", input},
        {"svg", input, "-o", hardLink},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(shown(args));
        HostRun run = runHost(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_TRUE(contains(run.err, "input")) << run.err;
        EXPECT_EQ(readFile(input), original);
        EXPECT_EQ(entries(directory), (std::vector<std::string>{"a.gbr", "b.gbr"}));
    }
    // Asked for, the input is replaced by its re-encoding, which loads the same.
    HostRun forced = runHost({"convert", input, "-o", input, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // A changed text proves that --force really rewrote the file, and the checks after it that the
    // result starts as expected and can be loaded again.
    EXPECT_NE(readFile(input), original);
    EXPECT_EQ(readFile(input).rfind("G04", 0), 0u);
    EXPECT_EQ(runHost({"objects", input}).status, 0);
}

TEST(HostOutputs, FifosAndDirectoriesAsInputsEndPromptlyWithAMessage) {
    const std::string directory = freshDirectory("outputs-fifo");
    const std::string fifo = directory + "/board.gbr";
    // The FIFO has no writer, so a plain blocking open for reading would wait forever. The shorter
    // timeout and the timedOut check below turn such a hang into a quick failure.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Lies in a directory of its own, so the output name is distinct from both inputs and its
    // absence can be checked after each case.
    const std::string out = freshDirectory("outputs-fifo-out") + "/out";
    for (const std::string& input : {fifo, directory}) {
        const std::vector<std::vector<std::string>> cases = {
            {"info", input},
            {"objects", input},
            {"svg", input, "-o", out},
            {"convert", input, "-o", out},
            {"render", input, "-o", out},
            {"render", input, "--size", "8x8", "-o", out},
        };
        for (const std::vector<std::string>& args : cases) {
            SCOPED_TRACE(shown(args));
            Launch launch;
            launch.args = args;
            launch.timeoutSeconds = 20;
            HostRun run = runHost(launch);
            ASSERT_FALSE(run.timedOut);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.rfind("gerberhost: " + input + ": is a ", 0), 0u) << run.err;
            EXPECT_EQ(lineCount(run.err), 1u) << run.err;
            EXPECT_EQ(kindOf(out), 0u);
        }
    }
    // A device that can be read is an input like a file.
    Launch device;
    // Here /dev/stdin leads to the pads fixture, which runHost opens as descriptor 0. The listing
    // must equal the one obtained by naming the file directly.
    device.args = {"objects", "/dev/stdin"};
    device.input = pads();
    HostRun run = runHost(device);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, runHost({"objects", pads()}).out);
}

// ---- signals ---------------------------------------------------------------------------

TEST(HostOutputs, ASignalRemovesTheTemporaryFileAndEndsTheRunAsTheSignalDoes) {
    // The temporary file is made before the load; a render this large then
    // takes far longer than the moment it takes to see the file and signal.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string directory = freshDirectory("outputs-signal");
        Launch launch;
        launch.args = {"render", pads(), "--size", "8000x8000", "-o", directory + "/out.png"};
        bool seen = false;
        // Polls until the first entry appears in the empty directory, then signals. The signal is
        // sent even if the 20 seconds pass without one, so the large render is cut short and the
        // test can report what was missing.
        launch.whileRunning = [&](pid_t pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (entries(directory).empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Checked again because the loop ends both on success and on running out of time.
            seen = !entries(directory).empty();
            kill(pid, signal);
        };
        HostRun run = runHost(launch);
        ASSERT_TRUE(seen) << "no temporary file appeared";
        // Requires death by the signal itself, as a parent process sees it; a handler that cleaned
        // up and then called exit would leave run.signal at 0.
        EXPECT_EQ(run.signal, signal) << run.err;
        EXPECT_EQ(entries(directory), std::vector<std::string>{});
    }
}

// ---- messages --------------------------------------------------------------------------

TEST(HostOutputs, MessagesSayWhatHappened) {
    std::string macros = "%FSLAX23Y23*%\n%MOIN*%\n";
    // Makes 10001 macros with distinct names, M0 to M10000, which is one more than the limit of
    // 10000 quoted in the expected message.
    for (int i = 0; i < 10001; ++i) {
        macros += "%AMM" + std::to_string(i) + "*1,1,1,0,0*%\n";
    }
    macros += "%ADD10C,0.1*%\nD10*\nX0Y0D03*\nM02*\n";
    const std::string manyMacros = writeTempFile("outputs-macros.gbr", macros);
    const std::string bigPolygon = writeTempFile(
        "outputs-polygon.gbr", "%FSLAX23Y23*%\n%MOIN*%\n%ADD10P,1X20000*%\nD10*\nX0Y0D03*\nM02*\n");
    // The type name is 1 << 20 = 1048576 characters long, while the loop below accepts less than
    // 2000 bytes of message, so the host has to shorten what it quotes.
    const std::string longText =
        writeTempFile("outputs-long.json", "[{\"type\": \"" + std::string(1 << 20, 'x') + "\"}]");
    // A terminal opens but cannot be read the way the module reads.
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // ptsname returns a buffer it may reuse, so the name is copied into a string at once. The side
    // it names can be opened only after the grantpt and unlockpt calls.
    const std::string side = ptsname(terminal);
    const std::string out = tempPath("outputs-messages.out");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The expected size follows from three bytes a pixel: 2147483647 x 3 = 6442450941, which
    // rounded up to a multiple of 4 is 6442450944, too large for 32 bits. The newline in the file
    // name must come out as "?", or the message would break into two lines.
    const std::vector<Case> cases = {
        {{"objects", bigPolygon}, "over 10000 vertices"},
        {{"objects", manyMacros}, "over 10000 aperture macros"},
        {{"render", pads(), "--size", "2147483647x1", "-o", out},
         "cannot render 2147483647 x 1 pixels: the image would take 6442450944 bytes, more than "
         "a bitmap holds"},
        {{"compose", longText, "-o", out}, "more characters)"},
        {{"objects", tempPath("two\nlines.gbr")}, "two?lines.gbr: cannot open file"},
        {{"objects", side}, "cannot open file: the module reads only what it can seek in"},
        {{"convert", pads(), "-o", tempPath("no-such-directory") + "/out.gbr"},
         std::string("cannot open file: ") + std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.args));
        HostRun run = runHost(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lineCount(run.err), 1u);
        EXPECT_LT(run.err.size(), 2000u);
        EXPECT_TRUE(contains(run.err, c.says)) << run.err.substr(0, 2000);
    }
    // Closed only after the loop, because the terminal's other side can be opened only while this
    // descriptor is held.
    close(terminal);
}

}  // namespace

#endif  // !_WIN32
