/*
 * Runs the host program to its end and gathers its exit status, standard output and standard
 * error. A run counter numbers the output files, so one run does not overwrite another's. On POSIX
 * a pipe or terminal on standard error is drained before the child is waited for, while output
 * sent to a file is read after the wait. The Windows half hands the launch to runProcess and uses
 * files only.
 */
#include "support/host_process.h"

#include <fcntl.h>
#if defined(_WIN32)
#include "support/windows.h"
#else
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/support.h"

namespace testsupport {

std::string hostProgram() {
#if defined(_WIN32)
    return binaryPath("bin/gerberhost.exe");
#else
    return binaryPath("bin/gerberhost");
#endif
}

#if defined(_WIN32)

bool terminalSinkAvailable() {
    return false;
}

// The sink is ignored here: standard error goes to a file whichever is asked for. Both texts get
// LF line ends, so suites can compare them with the same strings as on POSIX.
HostRun runHost(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                ErrorSink) {
    static int runs = 0;
    ++runs;
    const std::string outPath = tempPath("host-process" + std::to_string(runs) + ".out");
    const std::string errPath = tempPath("host-process" + std::to_string(runs) + ".err");
    std::vector<std::string> command = {hostProgram()};
    command.insert(command.end(), args.begin(), args.end());
    HostRun run{runProcess(command, environment, "GERBERHOST_MODULE", outPath, errPath), "", ""};
    run.out = withUnixLineEnds(readFile(outPath));
    run.err = withUnixLineEnds(readFile(errPath));
    return run;
}

#else

// Opening the master side is the whole test. O_NOCTTY keeps it from becoming the test program's
// own controlling terminal.
bool terminalSinkAvailable() {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return false;
    }
    close(master);
    return true;
}

namespace {

// Everything the descriptor gives until its end (or, for a terminal, until
// the other side is closed: reading then fails with EIO).
std::string readAll(int descriptor) {
    // An interrupted read is retried; any other error ends the text and returns what came so far.
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

}  // namespace

HostRun runHost(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                ErrorSink sink) {
    static int runs = 0;
    ++runs;
    const std::string outPath = tempPath("host-process" + std::to_string(runs) + ".out");
    const std::string errPath = tempPath("host-process" + std::to_string(runs) + ".err");
    const std::string program = hostProgram();
    // putenv keeps the pointer it is given and wants it writable, so the child works on this copy,
    // which lives until execv.
    std::vector<std::string> settings = environment;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // The status of -1 is what the early returns below hand back when a pipe or terminal cannot be
    // set up.
    HostRun run{-1, "", ""};
    int readEnd = -1;   // the test's side of a pipe or terminal
    int writeEnd = -1;  // the child's standard error, when not a file
    std::string terminal;
    if (sink == ErrorSink::kPipe) {
        int ends[2];
        if (pipe(ends) != 0) {
            return run;
        }
        readEnd = ends[0];
        writeEnd = ends[1];
    } else if (sink == ErrorSink::kTerminal) {
        readEnd = posix_openpt(O_RDWR | O_NOCTTY);
        if (readEnd < 0 || grantpt(readEnd) != 0 || unlockpt(readEnd) != 0 ||
            ptsname(readEnd) == nullptr) {
            if (readEnd >= 0) {
                close(readEnd);
            }
            return run;
        }
        // Copied because ptsname may reuse its storage; the child opens the terminal by this name.
        terminal = ptsname(readEnd);
        // A width, as a real terminal has: the host keeps its line narrower.
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 24;
        ioctl(readEnd, TIOCSWINSZ, &size);
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = -1;
        if (sink == ErrorSink::kFile) {
            err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else if (sink == ErrorSink::kPipe) {
            err = writeEnd;
            close(readEnd);
        } else {
            // The child leaves the test's session first, so that the terminal it opens next is not
            // tied to the one the tests were started from.
            setsid();
            close(readEnd);
            err = open(terminal.c_str(), O_RDWR);
        }
        // 126 means a redirection failed and 127 that execv did. Both reach the caller as ordinary
        // exit statuses, not as -1.
        if (in < 0 || out < 0 || err < 0) {
            _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (err > 2) {
            close(err);
        }
        // Removed before the settings go in, so a caller can still name a module through
        // `environment`.
        unsetenv("GERBERHOST_MODULE");
        for (std::string& setting : settings) {
            putenv(&setting[0]);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent's copy of the write end must be closed, or readAll would never see the end of the
    // pipe.
    if (writeEnd >= 0) {
        close(writeEnd);
    }
    // Reading comes before waiting: a host that fills the pipe blocks until someone reads, and a
    // parent already in waitpid would wait forever.
    if (pid > 0 && readEnd >= 0) {
        run.err = readAll(readEnd);
    }
    if (readEnd >= 0) {
        close(readEnd);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    }
    run.out = readFile(outPath);
    if (sink == ErrorSink::kFile) {
        run.err = readFile(errPath);
    }
    return run;
}

#endif

}  // namespace testsupport
