// gerberhost's pictures of a whole board, run as a user runs them: layers of
// one board stacked in their colours and lined up to the pixel, the colours
// asked for on the command line, and the progress line of long batches.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "support/host_process.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"
#if defined(_WIN32)
#include "support/windows.h"
#endif

namespace {

using testsupport::ErrorSink;
using testsupport::fixturePath;
using testsupport::HostRun;
using testsupport::readFile;
using testsupport::runHost;
using testsupport::tempPath;
using testsupport::writeTempFile;

std::string board(const std::string& layer) {
    return fixturePath("boards/clockblock/clockblock-" + layer + ".gbr");
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A fresh, empty directory below the temporary directory.
std::string freshDirectory(const std::string& name) {
    const std::string path = tempPath(name);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path, ignored);
    return path;
}

std::vector<std::string> directoryEntries(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Rgb {
    int r;
    int g;
    int b;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

bool near(const Rgb& a, const Rgb& b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A PNG read back (libpng; on Windows the stored blocks the host writes there).
struct Picture {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    Rgb at(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture readPng(const std::string& path) {
    Picture picture;
#if defined(_WIN32)
    picture.ok = testsupport::readStoredPng(path, &picture.width, &picture.height, &picture.rgb);
#else
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return picture;
    }
    picture.ok = true;
    picture.width = image.width;
    picture.height = image.height;
#endif
    return picture;
}

// ---- where the host promises to put things ---------------------------------------------

struct Box {
    double minX;
    double minY;
    double maxX;
    double maxY;
};

// A file's extents in millimetres, from a vector load in this process.
Box extentsInMillimetres(const std::string& path, double millimetresPerUnit) {
    DrawingRecord drawing = {};
    EXPECT_EQ(vecInit(&drawing), 1);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = kLoadVector;
    request.drawing = &drawing;
    EXPECT_EQ(fltLoad(&request), 1) << path;
    Box box{0, 0, 0, 0};
    EXPECT_EQ(vecGetExtents(&drawing, &box.minX, &box.minY, &box.maxX, &box.maxY), 1) << path;
    vecFree(&drawing);
    return {box.minX * millimetresPerUnit, box.minY * millimetresPerUnit,
            box.maxX * millimetresPerUnit, box.maxY * millimetresPerUnit};
}

Box unite(const std::vector<Box>& boxes) {
    Box all = boxes.front();
    for (const Box& b : boxes) {
        all = {std::min(all.minX, b.minX), std::min(all.minY, b.minY), std::max(all.maxX, b.maxX),
               std::max(all.maxY, b.maxY)};
    }
    return all;
}

// The common grid: the union of the extents with one scale, its centre at the
// picture's centre, y up; as big as asked, or by resolution, or fitted into
// 1000 x 1000 pixels.
struct Grid {
    int width;
    int height;
    double scale;  // pixels per millimetre
    double centreX;
    double centreY;

    double x(double millimetres) const { return width / 2.0 + (millimetres - centreX) * scale; }
    double y(double millimetres) const { return height / 2.0 - (millimetres - centreY) * scale; }
};

Grid gridFor(const Box& all, int width, int height, int dpi) {
    const double spanX = all.maxX - all.minX;
    const double spanY = all.maxY - all.minY;
    Grid grid{width, height, 0, (all.minX + all.maxX) / 2, (all.minY + all.maxY) / 2};
    if (dpi > 0) {
        grid.scale = dpi / 25.4;
        grid.width = static_cast<int>(std::lround(spanX * grid.scale));
        grid.height = static_cast<int>(std::lround(spanY * grid.scale));
        return grid;
    }
    if (width == 0) {
        const double side = std::max(spanX, spanY);
        grid.width = static_cast<int>(std::lround(1000 * spanX / side));
        grid.height = static_cast<int>(std::lround(1000 * spanY / side));
    }
    grid.scale = std::min(grid.width / spanX, grid.height / spanY);
    return grid;
}

// The weighted centre, in pixel coordinates (pixel i spans i to i + 1), of
// what `weight` finds in the window around (cx, cy).
struct Centre {
    double x;
    double y;
    double mass;
};

template <typename Weight>
Centre centreOf(const Picture& picture, double cx, double cy, double halfX, double halfY,
                Weight weight) {
    double sum = 0;
    double sx = 0;
    double sy = 0;
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - halfX)));
    const int x1 =
        std::min(static_cast<int>(picture.width), static_cast<int>(std::ceil(cx + halfX)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - halfY)));
    const int y1 =
        std::min(static_cast<int>(picture.height), static_cast<int>(std::ceil(cy + halfY)));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double w = weight(picture.at(x, y));
            sum += w;
            sx += w * (x + 0.5);
            sy += w * (y + 0.5);
        }
    }
    return {sum > 0 ? sx / sum : -1, sum > 0 ? sy / sum : -1, sum};
}

double brightness(const Rgb& c) {
    return c.r / 255.0;
}

double darkness(const Rgb& c) {
    return 1.0 - c.r / 255.0;
}

// Colour arithmetic of the composite, as docs/host.md gives it.
int over(int below, int colour, int alpha) {
    return (below * (255 - alpha) + colour * alpha + 127) / 255;
}

Rgb over(const Rgb& below, const Rgb& colour, int alpha) {
    return {over(below.r, colour.r, alpha), over(below.g, colour.g, alpha),
            over(below.b, colour.b, alpha)};
}

const Rgb kCanvas = {0x1C, 0x1C, 0x1C};
const Rgb kTopCopper = {0xC8, 0x8C, 0x3C};
const Rgb kTopMask = {0x10, 0x5C, 0x2C};
const int kTopMaskAlpha = 0xC8;
const Rgb kTopSilk = {0xF4, 0xF4, 0xEE};

// ---- stacked layers ----------------------------------------------------------------------

TEST(HostStack, CopperMaskAndSilkscreenOfOneBoardCompositeAtKnownPads) {
    const std::string out = tempPath("clockblock-top.png");
    HostRun run = runHost({"render", "--stack", board("F_Cu"), board("F_Mask"), board("F_SilkS"),
                           "--dpi", "400", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Box all = unite({extentsInMillimetres(board("F_Cu"), 25.4),
                           extentsInMillimetres(board("F_Mask"), 25.4),
                           extentsInMillimetres(board("F_SilkS"), 25.4)});
    const Grid grid = gridFor(all, 0, 0, 400);
    EXPECT_EQ(run.out, "wrote " + out + " (" + std::to_string(grid.width) + " x " +
                           std::to_string(grid.height) + " pixels, 3 layers)\n");
    Picture picture = readPng(out);
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.width, static_cast<uint32_t>(grid.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(grid.height));

    struct Spot {
        const char* what;
        double x;  // inches, as the files have them
        double y;
        Rgb expected;
    };
    const Rgb bareUnderMask = over(kCanvas, kTopMask, kTopMaskAlpha);
    const Rgb copperUnderMask = over(kTopCopper, kTopMask, kTopMaskAlpha);
    const std::vector<Spot> spots = {
        // Pads: copper rectangles whose mask openings are 3 mils wider all round,
        // and whose silkscreen is cut away by clear rectangles.
        {"pad at (1.7, 1.3456)", 1.70, 1.34560, kTopCopper},
        {"pad at (1.3, 1.0543)", 1.30, 1.05430, kTopCopper},
        {"pad at (3.5, 3.0793)", 3.50, 3.07930, kTopCopper},
        // A round pad of 98 mils with its opening.
        {"round pad at (4.025, 0.675)", 4.025, 0.675, kTopCopper},
        // A mask opening with no copper in it (a mounting hole's): the canvas.
        {"opening without copper at (0.227, 3.959)", 0.227, 3.959, kCanvas},
        // Board without copper, under the mask.
        {"bare board at (3.095, 2.85)", 3.095, 2.85, bareUnderMask},
        {"bare board at (2.725, 0.906)", 2.725, 0.906, bareUnderMask},
        // The copper pour, under the mask.
        {"copper under the mask at (0.69, 2.48)", 0.69, 2.48, copperUnderMask},
        {"copper under the mask at (2.817, 2.201)", 2.817, 2.201, copperUnderMask},
    };
    for (const Spot& spot : spots) {
        SCOPED_TRACE(spot.what);
        const int x = static_cast<int>(std::floor(grid.x(spot.x * 25.4)));
        const int y = static_cast<int>(std::floor(grid.y(spot.y * 25.4)));
        ASSERT_TRUE(x >= 0 && y >= 0 && x < grid.width && y < grid.height);
        EXPECT_TRUE(near(picture.at(x, y), spot.expected))
            << "at pixel " << x << "," << y << ": " << picture.at(x, y) << ", expected "
            << spot.expected;
    }
    // Silkscreen strokes are hairlines: across one, a pixel is mostly silk
    // (a hairline between two rows gives each half of it). The stroke from
    // (3.275, 2.975) to (3.925, 2.975).
    const int x = static_cast<int>(std::floor(grid.x(3.6 * 25.4)));
    const int lineY = static_cast<int>(std::floor(grid.y(2.975 * 25.4)));
    Rgb brightest = {0, 0, 0};
    for (int y = lineY - 2; y <= lineY + 2; ++y) {
        if (picture.at(x, y).g > brightest.g) {
            brightest = picture.at(x, y);
        }
    }
    EXPECT_GT(brightest.g, (copperUnderMask.g + kTopSilk.g) / 2 - 15) << brightest;
    EXPECT_LT(std::abs(brightest.r - brightest.g) + std::abs(brightest.g - brightest.b), 80)
        << brightest;  // grey: silk over green
}

// Pads shared by two layers land on the same pixels, at the place the grid
// has for them, though each layer's extents (and unit) differ: within half a
// pixel, whether the picture is fitted into the default box, sized, or sized
// by resolution.
TEST(HostStack, LayersOfDifferentExtentsLandWhereTheGridHasThem) {
    const std::string a = fixturePath("host/offset_a.gbr");
    const std::string b = fixturePath("host/offset_b_mm.gbr");
    const Box all = unite({extentsInMillimetres(a, 25.4), extentsInMillimetres(b, 1.0)});
    struct Case {
        std::vector<std::string> sizing;
        Grid grid;
    };
    const std::vector<Case> cases = {
        {{}, gridFor(all, 0, 0, 0)},
        {{"--size", "701x333"}, gridFor(all, 701, 333, 0)},
        {{"--size", "300x500"}, gridFor(all, 300, 500, 0)},
        {{"--dpi", "437"}, gridFor(all, 0, 0, 437)},
    };
    // The shared pad (1, 0) inch, its size 0.1 inch; each picture shows one
    // layer in white on black, the other transparent.
    const double padX = 25.4;
    const double padY = 0.0;
    for (const Case& c : cases) {
        const Grid& grid = c.grid;
        SCOPED_TRACE(c.sizing.empty() ? "default box" : c.sizing[0] + " " + c.sizing[1]);
        const double half = 2.54 / 2 * grid.scale + 3;
        Centre centres[2];
        for (int shown = 0; shown < 2; ++shown) {
            const std::string out = tempPath("offset" + std::to_string(shown) + ".png");
            std::vector<std::string> args = {
                "render",
                "--stack",
                a,
                b,
                "-o",
                out,
                "--background",
                "#000000",
                "--layer-colour",
                std::string("offset_a.gbr=") + (shown == 0 ? "#ffffff" : "#ffffff00"),
                "--layer-colour",
                std::string("offset_b_mm.gbr=") + (shown == 1 ? "#ffffff" : "#ffffff00")};
            args.insert(args.end(), c.sizing.begin(), c.sizing.end());
            HostRun run = runHost(args);
            ASSERT_EQ(run.status, 0) << run.err;
            Picture picture = readPng(out);
            ASSERT_TRUE(picture.ok);
            ASSERT_EQ(picture.width, static_cast<uint32_t>(grid.width));
            ASSERT_EQ(picture.height, static_cast<uint32_t>(grid.height));
            centres[shown] = centreOf(picture, grid.x(padX), grid.y(padY), half, half, brightness);
            EXPECT_NEAR(centres[shown].x, grid.x(padX), 0.5) << "layer " << shown;
            EXPECT_NEAR(centres[shown].y, grid.y(padY), 0.5) << "layer " << shown;
            // The whole pad is there: its area in pixels.
            const double radius = 2.54 / 2 * grid.scale;
            EXPECT_NEAR(centres[shown].mass, 3.14159265 * radius * radius, 2 * 3.14159265 * radius)
                << "layer " << shown;
        }
    }
}

// Pads of the copper and their openings in the mask, two files of one board
// with different extents, are centred on the same place.
TEST(HostStack, PadsAndTheirMaskOpeningsLineUp) {
    const Box all = unite(
        {extentsInMillimetres(board("F_Cu"), 25.4), extentsInMillimetres(board("F_Mask"), 25.4)});
    const Grid grid = gridFor(all, 0, 0, 0);
    Picture pictures[2];
    for (int shown = 0; shown < 2; ++shown) {
        const std::string out = tempPath("pads" + std::to_string(shown) + ".png");
        HostRun run =
            runHost({"render", "--stack", board("F_Cu"), board("F_Mask"), "-o", out, "--background",
                     "#000000", "--layer-colour",
                     std::string("clockblock-F_Cu.gbr=") + (shown == 0 ? "#ffffff" : "#00000000"),
                     "--layer-colour",
                     std::string("clockblock-F_Mask.gbr=") + (shown == 1 ? "#ffffff" : "#000000")});
        ASSERT_EQ(run.status, 0) << run.err;
        pictures[shown] = readPng(out);
        ASSERT_TRUE(pictures[shown].ok);
    }
    // The first picture shows the copper in white through the openings of a
    // black mask (so the copper pour round the pads is hidden), the second
    // the mask in white, its openings black. Pads (centre and half sizes in
    // inches): each opening is 3 mils wider all round; a window 2 pixels
    // beyond the opening holds the pad and its opening whole, and of the
    // rest no more than the start of a track.
    struct Pad {
        double x;
        double y;
        double halfWidth;
        double halfHeight;
    };
    const std::vector<Pad> pads = {
        {1.70, 1.34560, 0.019685, 0.076772},  {1.30, 1.05430, 0.019685, 0.076772},
        {3.50, 3.07930, 0.019685, 0.076772},  {4.025, 0.675, 0.0492126, 0.0492126},
        {3.175, 3.525, 0.0492126, 0.0492126},
    };
    for (const Pad& pad : pads) {
        SCOPED_TRACE("pad at (" + std::to_string(pad.x) + ", " + std::to_string(pad.y) + ")");
        const double x = grid.x(pad.x * 25.4);
        const double y = grid.y(pad.y * 25.4);
        const double halfX = (pad.halfWidth + 0.003) * 25.4 * grid.scale + 2;
        const double halfY = (pad.halfHeight + 0.003) * 25.4 * grid.scale + 2;
        const Centre copper = centreOf(pictures[0], x, y, halfX, halfY, brightness);
        const Centre opening = centreOf(pictures[1], x, y, halfX, halfY, darkness);
        EXPECT_NEAR(copper.x, x, 0.5);
        EXPECT_NEAR(copper.y, y, 0.5);
        EXPECT_NEAR(opening.x, x, 0.5);
        EXPECT_NEAR(opening.y, y, 0.5);
        const double area = 4 * pad.halfWidth * pad.halfHeight * std::pow(25.4 * grid.scale, 2);
        EXPECT_GT(copper.mass, 0.8 * area);
        EXPECT_GE(opening.mass, copper.mass - 1);  // copper shows through openings only
    }
}

// A mask that draws nothing covers the whole board: no openings.
TEST(HostStack, AnEmptyLayerIsALayerWithNothingOnIt) {
    const std::string emptyMask =
        writeTempFile("empty-F_Mask.gbr", readFile(fixturePath("host/no_draw.gbr")));
    const std::string out = tempPath("empty-mask.png");
    HostRun run =
        runHost({"render", "--stack", fixturePath("host/two_pads.gbr"), emptyMask, "--size",
                 "140x80", "-o", out, "--layer-colour", "two_pads.gbr=#c88c3c"});
    ASSERT_EQ(run.status, 0) << run.err;
    Picture picture = readPng(out);
    ASSERT_TRUE(picture.ok);
    EXPECT_TRUE(near(picture.at(20, 20), over(kTopCopper, kTopMask, kTopMaskAlpha)))
        << picture.at(20, 20);
    EXPECT_TRUE(near(picture.at(20, 60), over(kCanvas, kTopMask, kTopMaskAlpha)))
        << picture.at(20, 60);

    HostRun nothing = runHost({"render", "--stack", emptyMask, emptyMask, "-o", out});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "gerberhost: " + out + ": no layer of the stack draws anything\n");
}

// A file that fails fails the stack: its one line, exit status 1, and no PNG
// (nor a partial one) beside the output.
TEST(HostStack, ABadLayerGetsItsLineAndLeavesNoPicture) {
    const std::string directory = freshDirectory("bad-stack");
    const std::string out = directory + "/board.png";
    const std::string binary =
        writeTempFile("binary-F_Cu.gbr",
                      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(600, '\xff'));
    const std::string missing = tempPath("missing-F_Cu.gbr");
    struct Case {
        std::string file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {binary, "not a Gerber file"},
        {missing, "cannot open file: No such file or directory"},
        {freshDirectory("a-directory.gbr"), "is a directory"},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(c.file + " with -j " + jobs);
            HostRun run = runHost({"render", "--stack", board("F_Mask"), c.file,
                                   fixturePath("host/two_pads.gbr"), "-j", jobs, "-o", out});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "gerberhost: " + c.file + ": " + c.reason + "\n");
            EXPECT_EQ(directoryEntries(directory), std::vector<std::string>{});
        }
    }
    // An output that is a directory, or one of the layers, is refused before
    // anything is loaded.
    HostRun run = runHost({"render", "--stack", board("F_Mask"), "-o", directory});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    EXPECT_TRUE(contains(run.err, "is a directory")) << run.err;
    const std::string layer = writeTempFile("layer-F_Cu.gbr", readFile(board("F_Mask")));
    HostRun onto = runHost({"render", "--stack", board("F_Mask"), layer, "-o", layer});
    EXPECT_EQ(onto.status, 1);
    EXPECT_EQ(onto.err, "gerberhost: " + layer + ": is also an input; the PNG would replace it\n");
    EXPECT_EQ(readFile(layer), readFile(board("F_Mask")));
}

// -o - puts the picture on standard output, and no "wrote" line with it.
TEST(HostStack, StandardOutputCarriesThePicture) {
#if defined(_WIN32)
    GTEST_SKIP() << "the test reads standard output back with its line ends turned";
#endif
    HostRun run = runHost({"render", "--stack", board("F_Mask"), fixturePath("host/two_pads.gbr"),
                           "--size", "50x40", "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_GT(run.out.size(), 8u);
    EXPECT_EQ(run.out.substr(1, 3), "PNG");
    Picture picture = readPng(writeTempFile("from-stdout.png", run.out));
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 50u);
    EXPECT_EQ(picture.height, 40u);
}

TEST(HostStack, MistakenColourOptionsAreUsageErrors) {
    const std::string pads = fixturePath("host/two_pads.gbr");
    const std::string out = tempPath("mistaken.png");
    const std::vector<std::vector<std::string>> cases = {
        {"render", pads, "-o", out, "--layer-colour", "two_pads.gbr=#ff0000"},
        {"render", "--stack", pads, "-o", out, "--layer-colour", "two_pads.gbr"},
        {"render", "--stack", pads, "-o", out, "--layer-colour", "two_pads.gbr=red"},
        {"render", "--stack", pads, "-o", out, "--layer-colour", "two_pads.gbr=#ff00"},
        {"render", "--stack", pads, "-o", out, "--layer-colour", "=#ff0000"},
        {"render", "--stack", pads, "-o", out, "--layer-colour", "other.gbr=#ff0000"},
        {"render", "--stack", pads, "-o", out, "--foreground", "#ffffff"},
        {"render", "--stack", pads, "-o", out, "--background", "#ffffff80"},
        {"render", pads, "-o", out, "--background", "white"},
        {"render", pads, "-o", out, "--foreground", "#12345g"},
        {"svg", pads, "-o", out, "--background", "#fff"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& arg : args) {
            shown += " " + arg;
        }
        SCOPED_TRACE("gerberhost" + shown);
        HostRun run = runHost(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("gerberhost: ", 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// ---- the module's colours replaced ----------------------------------------------------------

TEST(HostRecolour, RenderPaintsTheAskedColoursWithTheEdgesBetween) {
    const std::string pads = fixturePath("host/two_pads.gbr");
    struct Case {
        std::vector<std::string> colours;
        Rgb background;
        Rgb foreground;
    };
    const std::vector<Case> cases = {
        {{}, {0, 0, 0}, {200, 0, 0}},
        {{"--background", "#FFFFFF", "--foreground", "#204080"},
         {255, 255, 255},
         {0x20, 0x40, 0x80}},
        {{"--foreground", "#00ff00"}, {0, 0, 0}, {0, 255, 0}},
        {{"--background", "#102030"}, {0x10, 0x20, 0x30}, {200, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours.empty() ? "the module's own" : c.colours[0] + " " + c.colours[1]);
        const std::string out = tempPath("recoloured.png");
        std::vector<std::string> args = {"render", pads, "--size", "140x80", "-o", out};
        args.insert(args.end(), c.colours.begin(), c.colours.end());
        HostRun run = runHost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        Picture picture = readPng(out);
        ASSERT_TRUE(picture.ok);
        // 100 pixels per inch: pads in the top left and bottom right.
        EXPECT_TRUE(near(picture.at(20, 20), c.foreground, 0)) << picture.at(20, 20);
        EXPECT_TRUE(near(picture.at(120, 60), c.foreground, 0)) << picture.at(120, 60);
        EXPECT_TRUE(near(picture.at(120, 20), c.background, 0)) << picture.at(120, 20);
        EXPECT_TRUE(near(picture.at(70, 40), c.background, 0)) << picture.at(70, 40);
    }
}

TEST(HostRecolour, SvgTakesTheAskedColoursForBackgroundAndDarkObjects) {
    const std::string out = tempPath("recoloured.svg");
    HostRun run = runHost({"svg", fixturePath("host/two_pads.gbr"), "-o", out, "--background",
                           "#FFFFFF", "--foreground", "#204080"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = readFile(out);
    EXPECT_TRUE(contains(svg, "fill=\"#FFFFFF\"/>")) << svg;
    EXPECT_TRUE(contains(svg, "fill=\"#204080\" stroke=\"#204080\"")) << svg;
    EXPECT_FALSE(contains(svg, "#0000c8") || contains(svg, "#c80000") || contains(svg, "#000000"))
        << svg;
}

// ---- progress ---------------------------------------------------------------------------

// Batches over several files: what each prints on stderr as the progress.
struct Batch {
    std::string verb;
    std::vector<std::string> args;
};

std::vector<Batch> batches() {
    const std::string a = fixturePath("host/two_pads.gbr");
    const std::string b = fixturePath("host/shapes.gbr");
    return {
        {"render", {"render", a, b, "-o", freshDirectory("progress-render")}},
        {"render", {"render", a, b, "-j", "2", "-o", freshDirectory("progress-render-j")}},
        {"convert", {"convert", a, b, "-j", "2", "-o", freshDirectory("progress-convert")}},
        {"svg", {"svg", a, b, "-o", freshDirectory("progress-svg")}},
        {"stack", {"render", "--stack", a, b, "-j", "2", "-o", tempPath("progress-stack.png")}},
    };
}

// Whether one of the states of a progress line (the text between carriage
// returns) reads "<verb> <done>/2 ... <seconds>s".
bool hasProgressState(const std::string& err, const std::string& verb) {
    size_t start = 0;
    while ((start = err.find('\r', start)) != std::string::npos) {
        ++start;
        const size_t end = std::min(err.find('\r', start), err.size());
        std::string state = err.substr(start, end - start);
        state.erase(state.find_last_not_of(' ') + 1);
        const std::string head = verb + " ";
        if (state.rfind(head, 0) != 0 || state.size() < head.size() + 6 ||
            state.compare(head.size() + 1, 3, "/2 ") != 0 || state.back() != 's') {
            continue;
        }
        const size_t space = state.rfind(' ');
        const std::string seconds = state.substr(space + 1, state.size() - space - 2);
        if (!seconds.empty() && seconds.find_first_not_of("0123456789") == std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(HostProgress, NoneWhenStandardErrorIsAPipeOrAFile) {
    for (ErrorSink sink : {ErrorSink::kPipe, ErrorSink::kFile}) {
        for (const Batch& batch : batches()) {
            SCOPED_TRACE(batch.args[0] + (sink == ErrorSink::kPipe ? " to a pipe" : " to a file"));
            HostRun run = runHost(batch.args, {}, sink);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(lineCount(run.out), batch.verb == "stack" ? 1u : 2u) << run.out;
        }
    }
}

TEST(HostProgress, OneLineRewrittenOnATerminal) {
    if (!testsupport::terminalSinkAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    for (const Batch& batch : batches()) {
        SCOPED_TRACE(batch.args[0] + " " + batch.verb);
        HostRun run = runHost(batch.args, {}, ErrorSink::kTerminal);
        EXPECT_EQ(run.status, 0) << run.err;
        // Files done of the total, the file at work, the time; every state
        // begins with a carriage return; no line feed, no other terminal code.
        EXPECT_TRUE(contains(run.err, "\r" + batch.verb + " 0/2 ")) << run.err;
        EXPECT_TRUE(contains(run.err, "\r" + batch.verb + " 2/2 ")) << run.err;
        EXPECT_TRUE(contains(run.err, "two_pads.gbr")) << run.err;
        EXPECT_TRUE(hasProgressState(run.err, batch.verb)) << run.err;
        EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        // It ends cleared: spaces over the last state, back to the start.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.back(), '\r');
        const std::string::size_type lastStart = run.err.rfind('\r', run.err.size() - 2);
        ASSERT_NE(lastStart, std::string::npos);
        const std::string clear = run.err.substr(lastStart + 1, run.err.size() - lastStart - 2);
        EXPECT_EQ(clear.find_first_not_of(' '), std::string::npos) << clear;
        EXPECT_FALSE(clear.empty());
        // The results still come, after it.
        EXPECT_EQ(lineCount(run.out), batch.verb == "stack" ? 1u : 2u) << run.out;

        std::vector<std::string> quiet = batch.args;
        quiet.push_back("--quiet");
        HostRun hushed = runHost(quiet, {}, ErrorSink::kTerminal);
        EXPECT_EQ(hushed.status, 0) << hushed.err;
        EXPECT_EQ(hushed.err, "");
        EXPECT_EQ(hushed.out, "");
    }
    // One file is no batch.
    HostRun one = runHost({"render", fixturePath("host/two_pads.gbr"), "-o", tempPath("one.png")},
                          {}, ErrorSink::kTerminal);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "");
}

// A failure's line comes after the progress line is cleared, whole.
TEST(HostProgress, FailuresArePrintedAfterTheLineIsCleared) {
    if (!testsupport::terminalSinkAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    const std::string missing = tempPath("missing-progress.gbr");
    HostRun run = runHost({"render", fixturePath("host/two_pads.gbr"), missing, "-o",
                           freshDirectory("progress-failure")},
                          {}, ErrorSink::kTerminal);
    EXPECT_EQ(run.status, 1);
    // A terminal turns the line feed into carriage return and line feed.
    const std::string message =
        "\rgerberhost: " + missing + ": cannot open file: No such file or directory\r\n";
    ASSERT_GE(run.err.size(), message.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message) << run.err;
}

}  // namespace
