// Boards from the benchmarks' generator, for suites that need a large real-looking
// input without keeping one in the tree.
#include "support/support.h"

#if defined(_WIN32)
#include "support/windows.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <vector>

namespace testsupport {

// The name carries size and seed, so "1M" with seed 7 becomes generated-1M-seed7.gbr. A non-empty
// file of that name is taken as finished and returned without running the generator.
std::string generatedBoard(const std::string& size, unsigned seed) {
    const std::string name = "generated-" + size + "-seed" + std::to_string(seed);
    const std::string path = tempPath(name + ".gbr");
    if (!readFile(path).empty()) {
        return path;
    }
#if defined(_WIN32)
    const std::string program = binaryPath("bin/bench_generate.exe");
#else
    const std::string program = binaryPath("bin/bench_generate");
#endif
    const std::string seedText = std::to_string(seed);
    const std::vector<std::string> argv = {program, "--size", size, "--seed", seedText, "-o", path};
    // Stays -1 when the generator cannot be started or does not exit normally.
    int status = -1;
#if defined(_WIN32)
    status = runProcess(argv, {}, "", tempPath(name + ".out"), tempPath(name + ".err"));
#else
    // The pointers borrow from the strings in argv, which must stay unchanged until execv.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(program.c_str(), args.data());
        // _exit skips static destructors; with exit the child would delete the temporary directory
        // it shares with the parent.
        _exit(127);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
        status = WEXITSTATUS(wstatus);
    }
#endif
    // A partial file has to go, or the next call would return it as finished.
    if (status != 0 || readFile(path).empty()) {
        std::remove(path.c_str());
        return "";
    }
    return path;
}

}  // namespace testsupport
