// Hostile and broken input through the entry points: the regression files of
// tests/fixtures/regressions and the resource bounds that keep counts, sizes and
// numbers read from a file from overflowing, over-allocating or misleading.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

std::string regression(const char* name) {
    return testsupport::fixturePath(std::string("regressions/") + name);
}

// A caller's drawing for vector loads, released at the end of scope.
struct Drawing {
    DrawingRecord record;
    Drawing() {
        std::memset(&record, 0, sizeof(record));
        vecInit(&record);
    }
    ~Drawing() { vecFree(&record); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

int32_t loadVector(const std::string& path, DrawingRecord* drawing) {
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.drawing = drawing;
    request.mode = kLoadVector;
    return fltLoad(&request);
}

int32_t countRow(uint32_t first, BitmapRecord*, uint8_t*, int32_t, int32_t, int32_t, uint32_t) {
    ++*reinterpret_cast<int32_t*>(static_cast<uintptr_t>(first));
    return 1;
}

// A raster load into a bitmap of the given size; `rows` counts the deliveries.
int32_t loadRaster(const std::string& path, int32_t width, int32_t height, int32_t* rows,
                   BitmapRecord* host) {
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.bitmap = host;
    request.rowCallback = countRow;
    request.callbackFirst = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rows));
    request.width = width;
    request.height = height;
    request.xResolution = 300;
    request.yResolution = 300;
    request.mode = kLoadRaster;
    return fltLoad(&request);
}

int32_t identify(const std::string& path) {
    const int32_t file = krnOpen(path.c_str(), kOpenText, kPermitRead);
    EXPECT_GE(file, 0) << path;
    ImageInfo info;
    InfoRequest request;
    std::memset(&info, 0, sizeof(info));
    std::memset(&request, 0, sizeof(request));
    request.file = file;
    request.info = &info;
    request.width = 64;
    request.height = 48;
    request.sizeMode = 2;
    const int32_t status = fltInfo(&request);
    krnClose(file);
    return status;
}

int32_t save(DrawingRecord* drawing, const std::string& path) {
    SaveRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.drawing = drawing;
    request.mode = kLoadVector;
    return fltSave(&request);
}

bool containsNonFinite(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos;
}

// Checks, on leaving scope, that everything allocated or opened was given back.
struct NothingLeftBehind {
    int32_t live = krnTestLiveBlocks();
    int32_t files = krnTestOpenFiles();
    ~NothingLeftBehind() {
        EXPECT_EQ(krnTestLiveBlocks(), live) << "blocks left behind";
        EXPECT_EQ(krnTestOpenFiles(), files) << "files left open";
    }
};

}  // namespace

// Every file of the regression directory, through every entry point: the load
// status each must give, the identification status (the same unless the file's
// only shapes are primitives that count as drawn once emitted), and a raster
// load that delivers all rows exactly when the vector load succeeds.
TEST(HardeningRegressions, EveryRegressionFileEndsWithItsStatus) {
    struct Case {
        const char* name;
        int32_t status;
        int32_t identified;
        int32_t objects;  // after the vector load, or -1 when not checked
    };
    const Case cases[] = {
        {"step_back_at_window_start.gbr", kStatusOk, kStatusOk, 4},
        {"polygon_aperture_millions_of_vertices.gbr", kStatusNoMemory, kStatusNoMemory, -1},
        {"dcode_beyond_int32.gbr", kStatusOk, kStatusOk, 2},
        {"macro_division_by_zero.gbr", kStatusOk, kStatusOk, 4},
        {"thermal_of_zero_size.gbr", kStatusOk, kStatusNothing, 0},
    };
    size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(testsupport::fixturePath("regressions"))) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, sizeof(cases) / sizeof(cases[0])) << "a regression file without a case";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NothingLeftBehind check;
        const std::string path = regression(c.name);
        {
            Drawing drawing;
            EXPECT_EQ(loadVector(path, &drawing.record), c.status);
            if (c.objects >= 0) {
                EXPECT_EQ(vecObjectCount(&drawing.record), c.objects);
            }
        }
        EXPECT_EQ(identify(path), c.identified);
        BitmapRecord host;
        std::memset(&host, 0, sizeof(host));
        int32_t rows = 0;
        EXPECT_EQ(loadRaster(path, 64, 48, &rows, &host), c.status);
        EXPECT_EQ(rows, c.status == kStatusOk ? 48 : 0);
    }
}

// The D code of a draw ends on the last byte of the first window, so reading it
// steps back across the refill, which takes memory. Without that memory the load
// used to stop reading there and report the lines before as the whole board.
TEST(HardeningRegressions, StepBackAcrossARefillWithoutMemoryFailsTheLoad) {
    const std::string path = regression("step_back_at_window_start.gbr");
    int32_t allocations = 0;
    {
        Drawing drawing;
        krnTestReset();
        ASSERT_EQ(loadVector(path, &drawing.record), kStatusOk);
        allocations = krnTestAllocationCount();
        EXPECT_EQ(vecObjectCount(&drawing.record), 4);
    }
    for (int32_t n = 1; n <= allocations; ++n) {
        NothingLeftBehind check;
        Drawing drawing;
        krnTestReset();
        krnTestFailAllocation(n);
        EXPECT_EQ(loadVector(path, &drawing.record), kStatusNoMemory) << "allocation " << n;
        krnTestFailAllocation(0);
    }
}

// Counts the kernel refuses outright would otherwise be asked of it: a 2 GiB
// file has no 32-bit length, so the stream cannot count its characters. Such a
// file cannot be opened as Gerber (-14), also when its length cut to 32 bits
// would look small. The files are sparse: they take no disk space.
TEST(HardeningBounds, FilesOf2GiBOrMoreCannotBeOpened) {
    const std::string text = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\n";
    for (uintmax_t size : {uintmax_t{1} << 31, (uintmax_t{1} << 32) + 100}) {
        SCOPED_TRACE(size);
        const std::string path = testsupport::writeTempFile("huge.gbr", text);
        std::error_code error;
        std::filesystem::resize_file(path, size, error);
        if (error) {
            GTEST_SKIP() << "the temporary file system holds no file of " << size << " bytes";
        }
        {
            NothingLeftBehind check;
            Drawing drawing;
            EXPECT_EQ(loadVector(path, &drawing.record), kStatusCannotOpen);
            EXPECT_EQ(vecObjectCount(&drawing.record), 0);
            EXPECT_EQ(identify(path), kStatusCannotOpen);
            BitmapRecord host;
            std::memset(&host, 0, sizeof(host));
            int32_t rows = 0;
            EXPECT_EQ(loadRaster(path, 8, 8, &rows, &host), kStatusCannotOpen);
            EXPECT_EQ(rows, 0);
        }
        std::filesystem::remove(path, error);
    }
}

// A regular polygon never needs thousands of vertices; a count in the millions
// from a 20-byte aperture definition would take hundreds of megabytes at every
// flash. Up to 10000 vertices are drawn; beyond, nothing is allocated for them.
TEST(HardeningBounds, RegularPolygonVertexCountIsBounded) {
    {
        NothingLeftBehind check;
        Drawing drawing;
        krnTestReset();
        EXPECT_EQ(
            loadVector(regression("polygon_aperture_millions_of_vertices.gbr"), &drawing.record),
            kStatusNoMemory);
        // The flash before the polygon is kept, as for any failure.
        EXPECT_EQ(vecObjectCount(&drawing.record), 1);
    }
    struct Case {
        const char* count;
        int32_t status;
        int32_t vertices;
    };
    for (const Case& c : {Case{"10000", kStatusOk, 10000}, Case{"10001", kStatusNoMemory, 0}}) {
        SCOPED_TRACE(c.count);
        NothingLeftBehind check;
        const std::string path = testsupport::writeTempFile(
            "polygon.gbr", std::string("%FSLAX24Y24*%\n%MOIN*%\n%ADD10P,1X") + c.count +
                               "*%\nD10*\nX0Y0D03*\nM02*\n");
        Drawing drawing;
        EXPECT_EQ(loadVector(path, &drawing.record), c.status);
        const std::vector<std::string> lines = testsupport::describeObjects(&drawing.record);
        if (c.vertices > 0) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(std::string("polygon layer=0 n=") + c.count + " ", 0), 0u);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// D codes are read with up to ten digits, which exceed int32: they saturate and
// never wrap onto a defined aperture.
TEST(HardeningBounds, DCodesBeyondInt32NeverWrapOntoAnAperture) {
    Drawing drawing;
    ASSERT_EQ(loadVector(regression("dcode_beyond_int32.gbr"), &drawing.record), kStatusOk);
    const std::vector<std::string> lines = testsupport::describeObjects(&drawing.record);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("circle layer=0 centre=(", 0), 0u) << line;
        EXPECT_NE(line.find(" r=0.005 "), std::string::npos) << line;
    }
}

// A raster size whose image does not fit 32 bits (65536 x 65536 x 3 bytes wraps
// to a small number in 32-bit arithmetic) or that no bitmap can have gives a
// clear failure: no row, nothing painted past an allocation, the host's bitmap
// untouched.
TEST(HardeningBounds, BitmapSizesBeyond32BitsGiveAClearStatus) {
    const std::string path = testsupport::fixturePath("spine/line_inch.gbr");
    struct Size {
        int32_t width;
        int32_t height;
    };
    const Size sizes[] = {{65536, 65536}, {INT32_MAX, 1}, {1, INT32_MAX},        {40000, 40000},
                          {-5, 10},       {10, -5},       {INT32_MIN, INT32_MIN}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        NothingLeftBehind check;
        BitmapRecord host;
        std::memset(&host, 0x5A, sizeof(host));
        const BitmapRecord before = host;
        int32_t rows = 0;
        const int32_t status = loadRaster(path, size.width, size.height, &rows, &host);
        EXPECT_LT(status, 0);
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(std::memcmp(&host, &before, sizeof(host)), 0);
    }
}

// Number words far longer than any real one. Each reader takes what its limit
// allows and the rest is passed over or refused: a coordinate stays finite (a
// conversion of all its digits would give infinity), an over-long modifier or
// macro operand is malformed instead of overrunning its 30-byte text, and the
// parse goes on or ends with the status of that malformation. (The macro keeps
// the values before its malformed one: a circle of no size.)
TEST(HardeningBounds, NumberWordsOfAbsurdLength) {
    const std::string digits(100000, '9');
    const std::string head = "%FSLAX23Y23*%\n%MOIN*%\n";
    struct Case {
        const char* what;
        std::string text;
        int32_t status;
        std::vector<std::string> objects;  // the start of each object's description
    };
    const Case cases[] = {
        {"coordinate",
         head + "X" + digits + "Y0D03*\n",
         kStatusOk,
         {"circle layer=0 centre=(1e+17,0) r=0.005 "}},
        {"D code",
         head + "D" + digits + "*\nX1000Y0D03*\n",
         kStatusOk,
         {"circle layer=0 centre=(1,0) r=0.005 "}},
        {"G code",
         head + "G" + digits + "*\nX1000Y0D03*\n",
         kStatusOk,
         {"circle layer=0 centre=(1,0) r=0.005 "}},
        {"format digits",
         "%FSLAX" + digits + "Y23*%\n%MOIN*%\nX1000Y0D03*\n",
         kStatusOk,
         {"circle layer=0 centre=(1e-06,0) r=0.005 "}},
        {"aperture modifier",
         head + "%ADD10C,0." + digits + "*%\nD10*\nX1000Y0D03*\n",
         kStatusNothing,
         {}},
        {"macro operand",
         head + "%AMBIG*1,1,0." + digits + ",0,0*%\n%ADD10BIG*%\nD10*\nX1000Y0D03*\n" +
             "%ADD11C,0.01*%\nD11*\nX0Y0D03*\n",
         kStatusOk,
         {"circle layer=0 centre=(1,0) r=0 ", "circle layer=0 centre=(0,0) r=0.005 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NothingLeftBehind check;
        const std::string path = testsupport::writeTempFile("digits.gbr", c.text);
        Drawing drawing;
        EXPECT_EQ(loadVector(path, &drawing.record), c.status);
        const std::vector<std::string> lines = testsupport::describeObjects(&drawing.record);
        ASSERT_EQ(lines.size(), c.objects.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.objects[i], 0), 0u) << lines[i];
        }
    }
}

// Division by zero in macro arithmetic gives infinite and undefined sizes, as
// double arithmetic has them. The loaded drawing keeps them, painting skips them,
// and the saved file leaves those objects out: no "inf" or "nan" is written, and
// the file loads again.
TEST(HardeningRegressions, MacroDivisionByZeroStaysOutOfTheSavedFile) {
    NothingLeftBehind check;
    const std::string path = regression("macro_division_by_zero.gbr");
    Drawing drawing;
    ASSERT_EQ(loadVector(path, &drawing.record), kStatusOk);
    const std::vector<std::string> lines = testsupport::describeObjects(&drawing.record);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("circle layer=0 centre=(1,1) r=inf ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[3].rfind("line layer=0 (0,0)->(2,0) ", 0), 0u) << lines[3];

    const std::string saved = testsupport::tempPath("division-by-zero.gbr");
    ASSERT_EQ(save(&drawing.record, saved), kStatusOk);
    const std::string text = testsupport::readFile(saved);
    EXPECT_FALSE(containsNonFinite(text)) << text;
    EXPECT_NE(text.find("\r\nG54D10*\r\nX2000D01*\r\n%M02*%"), std::string::npos) << text;
    Drawing again;
    EXPECT_EQ(loadVector(saved, &again.record), kStatusOk);
    EXPECT_EQ(testsupport::describeObjects(&again.record).size(), 1u);
}

// Every new macro name is compared with all the names before it, so a file of
// endless distinct macros would take time growing with the square of its size.
// A file holds at most 9999 apertures at once, and a macro is drawn only
// through one: 10000 distinct macros are read, the next one ends the load.
TEST(HardeningBounds, DistinctMacrosAreBounded) {
    for (int32_t macros : {10000, 10001}) {
        SCOPED_TRACE(macros);
        NothingLeftBehind check;
        std::string text = "%FSLAX24Y24*%\n%MOIN*%\n";
        for (int32_t i = 0; i < macros; ++i) {
            text += "%AMM" + std::to_string(i) + "*1,1,0.1,0,0*%\n";
        }
        // Redefinitions reuse their record and are not counted.
        text += "%AMM0*1,1,0.2,0,0*%\n%ADD10M0*%\nD10*\nX0Y0D03*\n";
        const std::string path = testsupport::writeTempFile("macros.gbr", text);
        Drawing drawing;
        EXPECT_EQ(loadVector(path, &drawing.record), macros <= 10000 ? kStatusOk : kStatusNoMemory);
        const std::vector<std::string> lines = testsupport::describeObjects(&drawing.record);
        if (macros <= 10000) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("circle layer=0 centre=(0,0) r=0.1 ", 0), 0u) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// Each redefinition of a macro aperture drops its values, and its next
// selection evaluates the whole macro body again: fifteen bytes
// ("%ADD10BIG*%D10*") buy a walk of a body as long as the file allows, so
// without a bound a file of N bytes costs work in N squared (630 KB took
// minutes). A parse may evaluate so many body characters per byte of input;
// past that the selection ends the parse with -1. The measure is the kernel
// allocations of the load (the evaluations' value arrays), which must stay
// within a small multiple of the file's bytes.
TEST(HardeningBounds, MacroReevaluationWorkIsBoundedByTheFileSize) {
    std::string body;
    for (int32_t i = 0; i < 2000; ++i) {
        body += (i == 0 ? "" : "*") + std::string("1,1,0.1,") + std::to_string(i) + ",0";
    }
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n%AMBIG*" + body + "*%\n";
    for (int32_t i = 0; i < 2000; ++i) {
        text += "%ADD10BIG*%D10*\n";
    }
    text += "%ADD11C,0.1*%D11*X0Y0D03*\n";
    const std::string path = testsupport::writeTempFile("reevaluation.gbr", text);
    NothingLeftBehind check;
    for (const bool raster : {false, true}) {
        SCOPED_TRACE(raster ? "raster" : "vector");
        krnTestReset();
        if (raster) {
            int32_t rows = 0;
            BitmapRecord host;
            std::memset(&host, 0, sizeof(host));
            EXPECT_EQ(loadRaster(path, 8, 8, &rows, &host), kStatusNoMemory);
            EXPECT_EQ(rows, 0);
        } else {
            Drawing drawing;
            EXPECT_EQ(loadVector(path, &drawing.record), kStatusNoMemory);
        }
        EXPECT_LT(krnTestAllocationCount(), static_cast<int32_t>(text.size()) * 4);
    }
}

// The same macro selected through every path that selects (a bare Dnn, G54Dnn,
// a D word inside a coordinate block, in linear and in circular mode) stays
// within the budget when a real file selects it a thousand times, and the
// work refused once ends the parse however it was selected.
TEST(HardeningBounds, MacroWorkBudgetEndsTheParseOnEverySelectionPath) {
    const std::string macro = "%FSLAX24Y24*%\n%MOIN*%\n%AMPAD*1,1,$1,0,0*%\n";
    const char* selections[] = {"D10*", "G54D10*", "X0Y0D10*", "G02*X0Y0D10*G01*"};
    for (const char* selection : selections) {
        SCOPED_TRACE(selection);
        // A thousand re-evaluations of a short body: far inside the budget.
        std::string modest = macro;
        for (int32_t i = 0; i < 1000; ++i) {
            modest += std::string("%ADD10PAD,0.05*%") + selection + "X0Y0D03*\n";
        }
        Drawing drawing;
        EXPECT_EQ(loadVector(testsupport::writeTempFile("modest.gbr", modest), &drawing.record),
                  kStatusOk);
        EXPECT_EQ(testsupport::describeObjects(&drawing.record).size(), 1000u);

        // A body of 24 KB selected over and over: refused within a hundred.
        std::string big = "%FSLAX24Y24*%\n%MOIN*%\n%AMBIG*";
        for (int32_t i = 0; i < 2000; ++i) {
            big += "1,1,0.1,0,0*";
        }
        big += "%\n";
        for (int32_t i = 0; i < 400; ++i) {
            big += std::string("%ADD10BIG*%") + selection + "\n";
        }
        Drawing refused;
        EXPECT_EQ(loadVector(testsupport::writeTempFile("big.gbr", big), &refused.record),
                  kStatusNoMemory);
    }
}
