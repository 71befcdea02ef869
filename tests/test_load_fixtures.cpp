// Whole loads of small hand-written Gerber files, one behaviour each: every file
// in tests/fixtures/load is loaded as a vector drawing and its objects compared,
// one description per line, with the reference dump written beside it
// (name.gbr and name.txt). The fixtures are found, not listed: a Gerber file
// without its dump, or a dump without its Gerber file, fails.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/records.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// The name of every .gbr and every .txt of tests/fixtures/load, without the
// extension, sorted.
std::vector<std::string> fixtureNames() {
    std::set<std::string> names;
    if (DIR* dir = opendir(testsupport::fixturePath("load").c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            const size_t dot = name.rfind('.');
            if (name[0] != '.' && dot != std::string::npos &&
                (name.compare(dot, std::string::npos, ".gbr") == 0 ||
                 name.compare(dot, std::string::npos, ".txt") == 0)) {
                names.insert(name.substr(0, dot));
            }
        }
        closedir(dir);
    }
    return std::vector<std::string>(names.begin(), names.end());
}

std::vector<std::string> referenceLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream text(testsupport::readFile(path));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

class LoadFixture : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(LoadFixture, ObjectsMatchTheReferenceDump) {
    const std::string& name = GetParam();
    const std::string gerber = testsupport::fixturePath("load/" + name + ".gbr");
    ASSERT_FALSE(testsupport::readFile(gerber).empty())
        << "tests/fixtures/load/" << name << ".txt is the dump of no Gerber file " << name
        << ".gbr";
    const std::vector<std::string> expected =
        referenceLines(testsupport::fixturePath("load/" + name + ".txt"));
    ASSERT_FALSE(expected.empty())
        << "tests/fixtures/load/" << name << ".gbr has no reference dump " << name << ".txt";

    const int32_t liveBefore = krnTestLiveBlocks();
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    ASSERT_EQ(vecInit(&drawing), 1);

    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = gerber.c_str();
    request.mode = kLoadVector;
    request.drawing = &drawing;
    EXPECT_EQ(fltLoad(&request), 1);

    EXPECT_EQ(testsupport::describeObjects(&drawing), expected);

    vecFree(&drawing);
    EXPECT_EQ(krnTestLiveBlocks(), liveBefore) << "the load left memory behind";
    EXPECT_EQ(krnTestOpenFiles(), 0);
}

TEST(LoadFixtures, TheDirectoryHasFixtures) {
    EXPECT_FALSE(fixtureNames().empty()) << "no fixture in tests/fixtures/load";
}

INSTANTIATE_TEST_SUITE_P(Load, LoadFixture, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });
