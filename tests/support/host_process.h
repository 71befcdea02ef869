// gerberhost run as a real process, with its standard error on a file, a pipe
// or (POSIX) a terminal of its own, for suites that judge what a user sees.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct HostRun {
    int status;  // exit status; -1 when the process died of a signal or did not run
    std::string out;
    std::string err;
};

// Where the host's standard error goes.
enum class ErrorSink {
    kFile,      // a regular file
    kPipe,      // a pipe the test reads (POSIX; a file on Windows)
    kTerminal,  // a pseudo-terminal the test reads (POSIX only)
};

// The path of the gerberhost program in the build tree.
std::string hostProgram();

// Runs gerberhost with `args`; `environment` entries are NAME=VALUE. The
// caller's GERBERHOST_MODULE is dropped so that the default module is used.
// Standard input is empty, standard output goes to a file.
HostRun runHost(const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {},
                ErrorSink sink = ErrorSink::kFile);

// Whether runHost can give the host a terminal for its standard error.
bool terminalSinkAvailable();

}  // namespace testsupport
