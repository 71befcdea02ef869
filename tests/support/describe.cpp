#include <string>
#include <vector>

#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace testsupport {

// The whole line: a polygon of thousands of vertices is longer than any fixed
// buffer, and a line cut short would hide a change in its last vertices.
static int32_t describeOne(DrawingRecord* drawing, ObjectReference* object, void* user) {
    std::vector<char> text(8192);
    for (;;) {
        const int32_t length =
            vecDescribeObject(drawing, object, text.data(), static_cast<int32_t>(text.size()));
        if (length < 0) {
            static_cast<std::vector<std::string>*>(user)->push_back("<undescribed>");
            return 1;
        }
        if (static_cast<size_t>(length) + 1 < text.size() || text.size() >= (64u << 20)) {
            static_cast<std::vector<std::string>*>(user)->push_back(
                std::string(text.data(), static_cast<size_t>(length)));
            return 1;
        }
        text.resize(text.size() * 4);
    }
}

std::vector<std::string> describeObjects(DrawingRecord* drawing) {
    std::vector<std::string> lines;
    vecEnumObjects(drawing, describeOne, &lines, 0);
    return lines;
}

}  // namespace testsupport
