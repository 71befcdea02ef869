// Shared helpers of the test suites: where the fixtures are, temporary files,
// and the corpus of real boards.
#pragma once

#include <string>
#include <vector>

union ObjectDescriptor;
struct DrawingRecord;

namespace testsupport {

// A path below the source tree, e.g. sourcePath("tests/fixtures/x.gbr").
std::string sourcePath(const std::string& relative);
// A path below the build tree, e.g. binaryPath("lib/libgerberfilter.so").
std::string binaryPath(const std::string& relative);
// tests/fixtures/<relative>.
std::string fixturePath(const std::string& relative);
// Every Gerber file of tests/fixtures/corpus, sorted by name.
std::vector<std::string> corpusFiles();
// A fresh file in a per-process temporary directory holding `content`.
std::string writeTempFile(const std::string& name, const std::string& content);
// A path in the per-process temporary directory (the file is not created).
std::string tempPath(const std::string& name);
// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// A board of `size` bytes ("1M", "300K") from `seed`, made by the benchmarks'
// generator (bench_generate, built beside the tests) into the per-process
// temporary directory on first use: the same size and seed always give the
// same bytes. Empty when the generator could not write it.
std::string generatedBoard(const std::string& size, unsigned seed);

// One whole vecDescribeObject line per object of the drawing, in order;
// "<undescribed>" where the kernel gives none.
std::vector<std::string> describeObjects(DrawingRecord* drawing);

}  // namespace testsupport
