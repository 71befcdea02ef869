// The scans straight over the window against the readers' general paths: the
// same blocks and integers read both ways must leave the same stream, the same
// graphics state and the same objects, bit for bit, whether a scan takes the
// text or hands it back. And the builder's cached polygon directions against
// the trigonometry they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/general/general_paths.h"
#include "support/support.h"
#include "support/text_reader.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// Every stored object as bytes: its kind, layer and descriptor; a polygon's
// vertices in place of its array pointer.
int32_t appendObjectBytes(DrawingRecord* drawing, ObjectReference* object, void* user) {
    std::string item = std::to_string(object->type) + "/" +
                       std::to_string(vecGetObjectLayer(drawing, object)) + ":";
    ObjectDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    if (vecGetObject(drawing, object, object->type, &descriptor) != kStatusOk) {
        item += "unreadable";
    } else if (object->type == kObjectPolygon) {
        const PolygonObject& polygon = descriptor.polygon;
        const char* bytes = reinterpret_cast<const char*>(&polygon);
        item.append(bytes, 32);
        item.append(bytes + 36, sizeof(PolygonObject) - 36);
        item.append(reinterpret_cast<const char*>(polygon.points),
                    polygon.count * sizeof(PointRecord));
        vecFreeObject(object->type, &descriptor);
    } else {
        const uint32_t size = descriptor.header.size;
        item.append(reinterpret_cast<const char*>(&descriptor),
                    size <= sizeof(descriptor) ? size : sizeof(descriptor));
        vecFreeObject(object->type, &descriptor);
    }
    static_cast<std::vector<std::string>*>(user)->push_back(item);
    return 1;
}

// What a reader call leaves behind, for comparison.
struct Snapshot {
    int32_t status = 0;
    int32_t position = 0;
    int32_t remaining = 0;
    int32_t insertedCount = 0;
    char previousChar = 0;
    char current = 0;
    bool hasWindow = false;
    std::string state;  // the GraphicsState's bytes
    std::string region;
    std::vector<std::string> objects;
};

Snapshot takeSnapshot(ParserContext* context, int32_t status) {
    Snapshot shot;
    shot.status = status;
    const CharStream& stream = context->stream;
    shot.position = stream.position;
    shot.remaining = stream.remaining;
    shot.insertedCount = stream.insertedCount;
    shot.previousChar = stream.previousChar;
    shot.current = currentChar(&context->stream);
    shot.hasWindow = stream.buffer != nullptr;
    shot.state.assign(reinterpret_cast<const char*>(&context->state), sizeof(GraphicsState));
    const RegionContour& region = context->region;
    shot.region = std::to_string(region.pointCount) + "/" + std::to_string(region.inProgress) +
                  "/" + std::to_string(region.capacityBytes) + ":";
    if (region.points != nullptr) {
        shot.region.append(reinterpret_cast<const char*>(region.points),
                           static_cast<size_t>(region.pointCount) * sizeof(PointRecord));
    }
    if (context->drawing != nullptr) {
        vecEnumObjects(context->drawing, appendObjectBytes, &shot.objects, 0);
    }
    return shot;
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSame(const Snapshot& general, const Snapshot& fast, const std::string& what) {
    EXPECT_EQ(general.status, fast.status) << what;
    EXPECT_EQ(general.position, fast.position) << what;
    EXPECT_EQ(general.remaining, fast.remaining) << what;
    EXPECT_EQ(general.insertedCount, fast.insertedCount) << what;
    EXPECT_EQ(general.previousChar, fast.previousChar) << what;
    EXPECT_EQ(general.current, fast.current) << what;
    EXPECT_EQ(general.hasWindow, fast.hasWindow) << what;
    EXPECT_TRUE(general.state == fast.state) << "graphics state differs: " << what;
    EXPECT_TRUE(general.region == fast.region) << "region contour differs: " << what;
    ASSERT_EQ(general.objects.size(), fast.objects.size()) << what;
    for (size_t i = 0; i < general.objects.size(); ++i) {
        EXPECT_TRUE(general.objects[i] == fast.objects[i]) << "object " << i << ": " << what;
    }
}

// Graphics states the blocks are read under: each changes what the words mean.
struct StateCase {
    const char* name;
    void (*apply)(GraphicsState* state);
};

const StateCase kStates[] = {
    {"default", [](GraphicsState*) {}},
    {"incremental", [](GraphicsState* s) { s->coordinateMode = 'I'; }},
    {"swapped", [](GraphicsState* s) { s->axesSwapped = 1; }},
    {"circular",
     [](GraphicsState* s) {
         s->circularMode = 1;
         s->clockwise = 1;
     }},
    {"region", [](GraphicsState* s) { s->regionMode = 1; }},
    {"trailing zeros",
     [](GraphicsState* s) {
         s->zeroOmission = 'T';
         s->xIntegerDigits = 2;
         s->yIntegerDigits = 4;
     }},
    {"transformed",
     [](GraphicsState* s) {
         s->coordinateScale = 1e-6;
         s->mirrorA = -1;
         s->offsetB = 0.3;
         s->scaleA = 1.7;
         s->imageOffsetA = -2.25;
         s->layerClear = 1;
     }},
};

// Blocks the scan should take, and ones it must hand back, each read after the
// stream was moved onto its first character as the driver moves it.
const char* const kBlocks[] = {
    "X123Y-456D01*",
    "X0Y0D02*",
    "X-0Y-0D01*",
    "X-1Y-9D01*",
    "X-1D03*",
    "Y-9D01*",
    "X150270000D03*",
    "Y21257000D01*",
    "X133813904Y103461917I-8826000J0D01*",
    "X1Y2I3J4D1*",
    "X1Y2J-4I3D01*",
    "X123456789012345Y1D01*",
    "X1234567890123456Y1D01*",
    "X999999999999999Y-999999999999999D01*",
    "X000000000000001Y1D01*",
    "X0000000000000001Y1D01*",
    "X1Y2*",
    "X1Y2D03X5*",
    "X1D01Y2D02*",
    "D01X1Y1*",
    "X1Y2D00*",
    "X1Y2D09*",
    "X1Y2D10*",
    "X1Y2D001*",
    "X1Y2D*",
    "X1Y2D 01*",
    "X1 Y2D01*",
    "X 1Y2D01*",
    "X1\nY2D01*",
    "X1Y2D01 *",
    "X1.5Y2D01*",
    "X1Y+2D01*",
    "X+1Y2D01*",
    "X-Y2D01*",
    "XY2D01*",
    "X1Y2-3D01*",
    "X1-Y2D01*",
    "x1y2d01*",
    "X1Y2d01*",
    "X1G01Y2D01*",
    "N10X1Y2D01*",
    "X1Y2X3Y4X5Y6X7Y8D01*",
    "X1Y2X3Y4X5Y6X7Y8X9D01*",
    "X12345678901234567890Y1D01*",
    "X1Y2D01",
    "X1Y2D01\n",
    "X1*",
    "Y7*",
    "D03*",
    "D3X5*",
    "D01*",
    "D02X1Y1*",
    "G03X5Y5I1J1D01*",
    "G02X-5Y5I-1J0D01*",
    "G03*",
    "G3X1Y1D01*",
};

// Reads the block the way the driver does after its first letter, by the
// general paths alone or as the module reads it.
int32_t runBlock(ParserContext* context, char first, int32_t generalOnly) {
    RegionContour* region = &context->region;
    switch (first) {
        case 'D':
            return generalOnly ? generalpaths::handleDCode(context, region)
                               : handleDCode(context, region);
        case 'G': {
            int32_t code =
                generalOnly ? generalpaths::readInteger(context, 2) : readInteger(context, 2);
            if (code < 0) {
                return code;
            }
            return generalOnly ? generalpaths::executeGCode(context, region, code)
                               : executeGCode(context, region, code);
        }
        default:
            return generalOnly ? generalpaths::runCoordinateBlock(context, region)
                               : runCoordinateBlock(context, region);
    }
}

// `padding` characters of white space in front of the block move it towards and
// across the window's end; `tail` follows it up to the end of the file.
Snapshot readOnce(const std::string& block, const StateCase& stateCase, int padding,
                  const std::string& tail, int32_t generalOnly) {
    testsupport::TextReader reader(std::string(static_cast<size_t>(padding), '\n') + block + tail);
    ParserContext* context = &reader.context;
    stateCase.apply(&context->state);
    // A previous position and a pen, so that every kind of object differs from zero.
    context->state.currentX = 11.0;
    context->state.currentY = -7.0;
    context->state.previousX = 3.0;
    context->state.previousY = 5.0;
    reader.skip(padding + 1);
    const int32_t status = runBlock(context, block[0], generalOnly);
    Snapshot shot = takeSnapshot(context, status);
    // What follows is read from where the block left the stream.
    for (int k = 0; k < 3 && context->stream.remaining >= 0; ++k) {
        shot.region.push_back(advance(&context->stream));
    }
    return shot;
}

TEST(PlainBlocks, EveryBlockReadsAsTheGeneralLoopReadsIt) {
    // The block inside the window, ending at or near its last byte, beginning on
    // its last byte, and beginning on the first byte of the next window.
#if defined(_WIN32)
    // Each case is a file of its own, and making files is slow there; the
    // Windows build reads the blocks across the window's end only.
    const std::vector<int> paddings = {1018, 1023};
    const std::vector<std::string> tails = {"", "X1Y1D01*\nM02*\n"};
#else
    const std::vector<int> paddings = {0,    1,    990,  1000, 1005, 1010, 1013,
                                       1016, 1018, 1020, 1022, 1023, 1024, 1025};
    const std::vector<std::string> tails = {"", "\n", "*", "X1Y1D01*\nM02*\n"};
#endif
    for (const StateCase& stateCase : kStates) {
        for (const char* block : kBlocks) {
            for (int padding : paddings) {
                for (const std::string& tail : tails) {
                    const std::string what = std::string(stateCase.name) + " '" + block +
                                             "' after " + std::to_string(padding) + " with tail '" +
                                             tail + "'";
                    const Snapshot general = readOnce(block, stateCase, padding, tail, 1);
                    const Snapshot fast = readOnce(block, stateCase, padding, tail, 0);
                    expectSame(general, fast, what);
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(PlainBlocks, DigitRunsOfEveryLengthReadAsTheGeneralLoopReadsThem) {
    // Runs are read four characters at a time while twelve lie in the window:
    // every length on either side of 4, 8, 12 and the 15-digit limit, ended by
    // characters next to the digits in the code table and by bytes with the
    // high bit set, near and across the window's end.
    const std::string patterns[] = {"9999999999999999", "0000000000000000", "1234567890123456",
                                    "0000000300000007"};
    const std::string ends[] = {"Y5D01*",
                                "D01*",
                                "*",
                                "I-3J4D01*",
                                ".5D01*",
                                " D01*",
                                ":D01*",
                                "/D01*",
                                "\xB0"
                                "D01*",
                                "\xFF"
                                "D01*",
                                "y5D01*",
                                "-2D01*"};
    const std::vector<int> paddings = {0, 3, 1004, 1008, 1010, 1012, 1014, 1016, 1019, 1023};
    // The state that scales coordinates, so that every digit shows in the result.
    const StateCase& scaled = kStates[sizeof(kStates) / sizeof(kStates[0]) - 1];
    ASSERT_STREQ(scaled.name, "transformed");
    // More of the file after the block: a '*' near the end of the file is not plain.
    const std::string kTail = "\nX1Y1D01*\nM02*\n";
    for (size_t length = 1; length <= 16; ++length) {
        for (const std::string& pattern : patterns) {
            for (const std::string& end : ends) {
                for (const char* letter : {"X", "Y-"}) {
                    const std::string block = letter + pattern.substr(0, length) + end;
                    for (int padding : paddings) {
                        const std::string what = "'" + block + "' after " + std::to_string(padding);
                        const Snapshot general = readOnce(block, scaled, padding, kTail, 1);
                        const Snapshot fast = readOnce(block, scaled, padding, kTail, 0);
                        expectSame(general, fast, what);
                        if (HasFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// One readInteger on the digits after a letter, as the driver reads D and G
// codes; what follows the number shows where the stream was left.
Snapshot readIntegerOnce(const std::string& digits, int32_t maxDigits, int padding,
                         const std::string& tail, int32_t generalOnly) {
    testsupport::TextReader reader(std::string(static_cast<size_t>(padding), ' ') + "D" + digits +
                                   tail);
    ParserContext* context = &reader.context;
    reader.skip(padding + 1);
    const int32_t value = generalOnly ? generalpaths::readInteger(context, maxDigits)
                                      : readInteger(context, maxDigits);
    Snapshot shot = takeSnapshot(context, value);
    for (int k = 0; k < 3 && context->stream.remaining >= 0; ++k) {
        shot.region.push_back(advance(&context->stream));
    }
    return shot;
}

TEST(WindowIntegers, EveryNumberReadsAsCollectNumberReadsIt) {
    const char* const numbers[] = {
        "10*",
        "01*",
        "1*",
        "*",
        "",
        "0",
        "03X",
        "54D10*",
        "123456789012*",
        "2147483647*",
        "2147483648*",
        "99999999999*",
        "123456789012345678901234567890*",
        "0000000000012*",
        "1 2*",
        "1\n2*",
        "12 *",
        " 12*",
        "12\r\n",
        "-5*",
        "+5*",
        "5.5*",
        "9",
        "12",
    };
    const std::vector<int32_t> limits = {-3, 0, 1, 2, 4, 10, 1024, 5000};
#if defined(_WIN32)
    const std::vector<int> paddings = {1020, 1023};  // files are slow to make there
    const std::vector<std::string> tails = {"", "M02*\n"};
#else
    const std::vector<int> paddings = {0,    1,    1010, 1015, 1018, 1019,
                                       1020, 1021, 1022, 1023, 1024, 1025};
    const std::vector<std::string> tails = {"", "\n", "M02*\n"};
#endif
    for (const char* number : numbers) {
        for (int32_t limit : limits) {
            for (int padding : paddings) {
                for (const std::string& tail : tails) {
                    const std::string what = std::string("D'") + number + "' limit " +
                                             std::to_string(limit) + " after " +
                                             std::to_string(padding) + " with tail '" + tail + "'";
                    expectSame(readIntegerOnce(number, limit, padding, tail, 1),
                               readIntegerOnce(number, limit, padding, tail, 0), what);
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// The vertices of an emitted polygon, read back from the drawing.
int32_t appendPolygonPoints(DrawingRecord* drawing, ObjectReference* object, void* user) {
    ObjectDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    if (object->type == kObjectPolygon &&
        vecGetObject(drawing, object, kObjectPolygon, &descriptor) == kStatusOk) {
        auto* points = static_cast<std::vector<PointRecord>*>(user);
        points->insert(points->end(), descriptor.polygon.points,
                       descriptor.polygon.points + descriptor.polygon.count);
        vecFreeObject(kObjectPolygon, &descriptor);
    }
    return 1;
}

bool sameRadius(double centreX, double centreY, double x, double y) {
    const double dx = x - centreX;
    const double dy = y - centreY;
    return sameBits(arcRadius(centreX, centreY, x, y), std::pow(dx * dx + dy * dy, 0.5));
}

TEST(ArcRadius, IsPowOfTheSquareBitForBit) {
    // Exact squares (a zero residual), roots next to halfway between two
    // doubles, the ends of the square root's range, and what pow alone takes.
    const double cases[][4] = {
        {0, 0, 3, 4},
        {0, 0, 0, 0},
        {1, 1, 1, 1},
        {0, 0, 1e-16, 0},
        {0, 0, 0x1p-15, 0},
        {0, 0, 0x1p-15, 1e-30},
        {0, 0, 0x1p15, 0},
        {0, 0, 0x1p15, 1e-3},
        {0, 0, 1e200, 1e200},
        {0, 0, NAN, 1},
        {0, 0, INFINITY, 1},
        {5, -7, -5, 7},
        {0, 0, 1, 1},
        {0, 0, 1, 2},
        {0, 0, 2, 3},
        {0, 0, 1.0000000000000002, 0},
        {0, 0, 0.9999999999999999, 0},
        {422.36, 212.59, 431.93, 214.12},
        {-0.0, 0.0, 0.0, -0.0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameRadius(c[0], c[1], c[2], c[3]))
            << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
    // Random offsets: coordinates as the boards make them (micrometres in
    // points) and offsets of every size from 2^-20 to 2^20, whose roots land
    // near halfway about once in a thousand.
    std::mt19937_64 random(20261223);
    int nearHalfway = 0;
    for (int i = 0; i < 400000; ++i) {
        double centreX = 0.0;
        double centreY = 0.0;
        double x = 0.0;
        double y = 0.0;
        if (i % 2 == 0) {
            const double unit = 1e-6 * 72.0 / 25.4;
            centreX = static_cast<double>(random() % 400000000) * unit;
            centreY = static_cast<double>(random() % 400000000) * unit;
            x = static_cast<double>(random() % 400000000) * unit;
            y = static_cast<double>(random() % 400000000) * unit;
        } else {
            const int exponent = static_cast<int>(random() % 41) - 20;
            x = std::ldexp(1.0 + static_cast<double>(random() >> 11) * 0x1p-53, exponent);
            y = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53, exponent);
        }
        const double dx = x - centreX;
        const double dy = y - centreY;
        const double square = dx * dx + dy * dy;
        if (std::sqrt(square) != std::pow(square, 0.5)) {
            ++nearHalfway;
        }
        ASSERT_TRUE(sameRadius(centreX, centreY, x, y))
            << std::hexfloat << centreX << " " << centreY << " " << x << " " << y;
    }
#if defined(__i386__) && defined(__GLIBC__)
    // The comparison meets the roots where the square root would be wrong.
    EXPECT_GT(nearHalfway, 50);
#else
    (void)nearHalfway;
#endif
}

TEST(PolygonDirections, CachedVerticesAreTheTrigonometryOfEveryFlash) {
    // Vertex counts that hit, miss and bypass the cache in turn, at positions,
    // offsets and sizes that change between flashes.
    const int32_t counts[] = {6, 6, 5, 6, 8, 8, 3, 16, 17, 16, 1, 2, 12, 12, 40, 6, 9};
    const double fullTurn = 6.2831854820251465;
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    ASSERT_EQ(vecInit(&drawing), kStatusOk);
    GraphicsState state;
    resetGraphicsState(&state, 1);
    state.operation = 3;
    std::vector<PointRecord> expected;
    int step = 0;
    for (int32_t count : counts) {
        state.currentX = 3.25 * step - 7.0;
        state.currentY = 0.1 * step;
        const double offsetX = step % 3 == 0 ? 0.0 : 0.4 * step;
        const double offsetY = step % 2 == 0 ? 0.0 : -0.3;
        const double diameter = 0.7 + 0.05 * step;
        ASSERT_EQ(flashRegularPolygon(&drawing, &state, offsetX, offsetY, diameter, count, 0.0),
                  kStatusOk);
        const double radius = diameter * 0.5;
        const double angleStep = fullTurn / count;
        for (int32_t k = 0; k < count; ++k) {
            const double angle = k * angleStep;
            PointRecord point = {};
            point.x = (radius * std::cos(angle) + offsetX) + state.currentX;
            point.y = (radius * std::sin(angle) + offsetY) + state.currentY;
            expected.push_back(point);
        }
        ++step;
    }
    std::vector<PointRecord> emitted;
    vecEnumObjects(&drawing, appendPolygonPoints, &emitted, 0);
    ASSERT_EQ(emitted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(sameBits(emitted[i].x, expected[i].x) && sameBits(emitted[i].y, expected[i].y))
            << "vertex " << i << ": (" << emitted[i].x << ", " << emitted[i].y << ") against ("
            << expected[i].x << ", " << expected[i].y << ")";
    }
    vecFree(&drawing);
}

// A board-like file: apertures of every kind, a macro, regions, arcs, polarity
// changes, and random blocks among well-formed ones.
std::string randomBoard(std::mt19937* random, int blocks) {
    std::string text =
        "%FSLAX46Y46*%\n%MOMM*%\n"
        "%AMBOX*21,1,$1,$2,0,0,0*%\n"
        "%ADD10C,0.2*%\n%ADD11R,1.5X0.9*%\n%ADD12O,1.2X2.2*%\n%ADD13P,1.8X6*%\n"
        "%ADD14C,1.6X0.8*%\n%ADD15BOX,1.0X0.5*%\nD10*\nG75*\n";
    auto pick = [random](int n) {
        return static_cast<int>((*random)() % static_cast<unsigned>(n));
    };
    auto number = [&]() {
        std::string word;
        const int sign = pick(12);
        if (sign == 0) {
            word += '+';
        } else if (sign < 5) {
            word += '-';
        }
        const int length = pick(10) == 0 ? pick(20) : 1 + pick(10);
        const int point = pick(15) == 0 ? pick(length + 1) : -1;
        for (int k = 0; k < length; ++k) {
            if (k == point) {
                word += '.';
            }
            word += static_cast<char>('0' + pick(10));
        }
        if (pick(40) == 0) {
            word.insert(static_cast<size_t>(pick(static_cast<int>(word.size()) + 1)), " ");
        }
        return word;
    };
    static const char* const kCommands[] = {"G36*",
                                            "G37*",
                                            "G01*",
                                            "G02*",
                                            "G03*",
                                            "G74*",
                                            "G75*",
                                            "G91*",
                                            "G90*",
                                            "%LPC*%",
                                            "%LPD*%",
                                            "D10*",
                                            "D11*",
                                            "D12*",
                                            "D13*",
                                            "D14*",
                                            "D15*",
                                            "G54D11*",
                                            "D03*",
                                            "D01*",
                                            "D02*",
                                            "M02*",
                                            "%SRX2Y3I1.5J-0.5*%",
                                            "%SR*%",
                                            "%TO.N,X1D03*%",
                                            "%TA.A,G36*\nD13*%"};
    static const char kLetters[] = "XYXYXYIJD";
    for (int b = 0; b < blocks; ++b) {
        if (pick(8) == 0) {
            text += kCommands[pick(static_cast<int>(sizeof(kCommands) / sizeof(kCommands[0])))];
        } else {
            if (pick(10) == 0) {
                text += pick(2) == 0 ? "G02" : "G03";
            }
            const int words = pick(6);
            for (int w = 0; w < words; ++w) {
                const char letter = kLetters[pick(static_cast<int>(sizeof(kLetters) - 1))];
                text += pick(60) == 0 ? static_cast<char>(letter - 'A' + 'a') : letter;
                text += number();
            }
            static const char* const kCodes[] = {"D01", "D01", "D01", "D02", "D03",  "D03", "D1",
                                                 "D2",  "D3",  "D00", "D10", "D001", "D",   ""};
            text += kCodes[pick(static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0])))];
            text += '*';
        }
        const int end = pick(10);
        text += end < 6 ? "\n" : end < 8 ? "\r\n" : end < 9 ? "" : " ";
    }
    return text;
}

// A whole parse, as fltLoad (emitObjects 1) or fltInfo (0) runs it.
Snapshot parseOnce(const std::string& path, int32_t generalOnly, int32_t emitObjects = 1) {
    int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    EXPECT_GE(file, 0);
    ParserContext context = {};
    context.ownsDrawing = 1;
    context.emitObjects = emitObjects;
    const int32_t status =
        generalOnly ? generalpaths::parseGerber(&context, file) : parseGerber(&context, file);
    Snapshot shot = takeSnapshot(&context, status);
    krnClose(file);
    tearDownContext(&context);
    return shot;
}

TEST(PlainBlocks, RandomBoardsParseAsTheGeneralLoopParsesThem) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 12; ++round) {
        std::string text = randomBoard(&random, 3000) + (round % 2 == 0 ? "M02*\n" : "");
        if (round % 3 == 1) {
            text[3] = 'T';  // trailing zeros omitted
        }
        const std::string path =
            testsupport::writeTempFile("plain-random" + std::to_string(round) + ".gbr", text);
        const Snapshot general = parseOnce(path, 1);
        const Snapshot fast = parseOnce(path, 0);
        expectSame(general, fast, "random board " + std::to_string(round));
        EXPECT_GT(fast.objects.size(), 100u) << "round " << round;
        expectSame(parseOnce(path, 1, 0), parseOnce(path, 0, 0),
                   "random board " + std::to_string(round) + ", parse only");
        if (HasFailure()) {
            return;
        }
    }
}

TEST(PlainBlocks, GeneratedBoardParsesAsTheGeneralLoopParsesIt) {
    const std::string path = testsupport::generatedBoard("1M", 1);
    ASSERT_FALSE(path.empty()) << "bench_generate did not write the board";
    const Snapshot general = parseOnce(path, 1);
    const Snapshot fast = parseOnce(path, 0);
    expectSame(general, fast, "board-1M-seed1");
}

}  // namespace
