// What the end-to-end suites do with POSIX calls, done the Windows way: running
// a program with redirected output, removing a directory tree, reading a PNG.
#pragma once

#if defined(_WIN32)

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Runs argv[0] with the arguments argv[1...], standard input from NUL and the
// two outputs into the named files. The child's environment is this one
// without the variable `unset` and with the NAME=VALUE entries of `settings`.
// The exit status, or -1 when the program could not run or ended in an
// exception (an access violation, say).
int runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
               const std::string& unset, const std::string& outPath, const std::string& errPath);

// The text with every CR LF, the line end of a Windows program's text output,
// turned into LF.
std::string withUnixLineEnds(const std::string& text);

// Removes a file, or a directory with everything in it; nothing when absent.
void removeTree(const std::string& path);

// Reads an 8-bit RGB PNG whose image data is in stored deflate blocks, as the
// host writes it on Windows; every CRC and the Adler-32 are checked, and all
// five row filters undone. False for anything else.
bool readStoredPng(const std::string& path, uint32_t* width, uint32_t* height,
                   std::vector<uint8_t>* rgb);

}  // namespace testsupport

#endif  // _WIN32
