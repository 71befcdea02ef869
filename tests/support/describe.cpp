#include <string>
#include <vector>

#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace testsupport {

static int32_t describeOne(DrawingRecord* drawing, ObjectReference* object, void* user) {
    char text[8192];
    const int32_t length = vecDescribeObject(drawing, object, text, sizeof(text));
    static_cast<std::vector<std::string>*>(user)->push_back(length < 0 ? "<undescribed>" : text);
    return 1;
}

std::vector<std::string> describeObjects(DrawingRecord* drawing) {
    std::vector<std::string> lines;
    vecEnumObjects(drawing, describeOne, &lines, 0);
    return lines;
}

}  // namespace testsupport
