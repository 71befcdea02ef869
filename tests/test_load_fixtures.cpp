// Whole loads of small hand-written Gerber files, one behaviour each: every file
// in tests/fixtures/load is loaded as a vector drawing and its objects compared,
// one description per line, with the reference dump written beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/records.h"
#include "pixelcore/testing.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

const char* const kFixtures[] = {
    "line",           "flash_circle",    "flash_rectangle",
    "flash_obround",  "flash_polygon",   "region_arc",
    "arcs",           "arc_modal",       "polarity_lpc",
    "polarity_ipneg", "image_transform", "select_bare_dcode",
};

int32_t describeObject(DrawingRecord* drawing, ObjectReference* object, void* user) {
    char text[8192];
    const int32_t length = vecDescribeObject(drawing, object, text, sizeof(text));
    static_cast<std::vector<std::string>*>(user)->push_back(length < 0 ? "<undescribed>" : text);
    return 1;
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

class LoadFixture : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(LoadFixture, ObjectsMatchTheReferenceDump) {
    const std::string name = GetParam();
    const std::string gerber = testsupport::fixturePath("load/" + name + ".gbr");
    const std::vector<std::string> expected =
        referenceLines(testsupport::fixturePath("load/" + name + ".txt"));
    ASSERT_FALSE(expected.empty()) << "no reference dump for " << name;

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

    std::vector<std::string> objects;
    vecEnumObjects(&drawing, describeObject, &objects, 0);
    EXPECT_EQ(objects, expected);

    vecFree(&drawing);
    EXPECT_EQ(krnTestLiveBlocks(), liveBefore) << "the load left memory behind";
    EXPECT_EQ(krnTestOpenFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Load, LoadFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });
