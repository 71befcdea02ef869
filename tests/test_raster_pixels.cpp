// Raster loads of tiny boards, read pixel by pixel through the row callback:
// they catch a wrong mapping from drawing to image (placement, scale, y
// direction), polarity that does not cut holes, and fills that leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/records.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"
#include "vectorcore/vectorcore_testing.h"

namespace {

// The image as the rows arrive: the first row delivered is the top scan line.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> rows;

    // B, G, R of the pixel at column x, row y counted from the top.
    const uint8_t* at(int32_t x, int32_t y) const { return &rows[size_t(y)][size_t(x) * 3]; }
    bool dark(int32_t x, int32_t y) const { return at(x, y)[2] > 0x80; }
    bool background(int32_t x, int32_t y) const {
        const uint8_t* p = at(x, y);
        return p[0] < 0x20 && p[1] < 0x20 && p[2] < 0x20;
    }
    // Where a fraction of the width and height (from the top) falls.
    bool darkAt(double fx, double fy) const { return dark(column(fx), row(fy)); }
    bool backgroundAt(double fx, double fy) const { return background(column(fx), row(fy)); }
    int32_t column(double f) const { return int32_t(f * (width - 1) + 0.5); }
    int32_t row(double f) const { return int32_t(f * (height - 1) + 0.5); }
};

int32_t collectRow(uint32_t first, BitmapRecord*, uint8_t* row, int32_t, int32_t, int32_t,
                   uint32_t) {
    Image* image = reinterpret_cast<Image*>(first);
    image->rows.emplace_back(row, row + size_t(image->width) * 3);
    return 1;
}

// Loads a fixture in raster mode into a width x height image.
int32_t render(const std::string& fixture, int32_t width, int32_t height, Image* image) {
    const std::string path = testsupport::fixturePath("raster/" + fixture);
    image->width = width;
    image->height = height;
    BitmapRecord hostBitmap;
    std::memset(&hostBitmap, 0, sizeof(hostBitmap));
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.bitmap = &hostBitmap;
    request.rowCallback = collectRow;
    request.callbackFirst = reinterpret_cast<uint32_t>(image);
    request.width = width;
    request.height = height;
    request.mode = kLoadRaster;
    return fltLoad(&request);
}

}  // namespace

TEST(RasterPixels, ACircleLandsCentredAndFillsOnlyItsDisc) {
    Image image;
    ASSERT_EQ(render("circle.gbr", 101, 101, &image), 1);
    ASSERT_EQ(image.rows.size(), 101u);
    EXPECT_TRUE(image.darkAt(0.5, 0.5));
    EXPECT_TRUE(image.darkAt(0.2, 0.5));
    EXPECT_TRUE(image.darkAt(0.5, 0.8));
    // The disc touches the middle of each edge but not the corners.
    for (double fx : {0.0, 1.0}) {
        for (double fy : {0.0, 1.0}) {
            EXPECT_TRUE(image.backgroundAt(fx, fy)) << fx << ", " << fy;
        }
    }
    EXPECT_TRUE(image.backgroundAt(0.1, 0.1));
}

TEST(RasterPixels, AWiderImageCentresTheDrawing) {
    Image image;
    ASSERT_EQ(render("circle.gbr", 300, 100, &image), 1);
    EXPECT_TRUE(image.darkAt(0.5, 0.5));
    // One scale for both axes: the disc is 100 pixels across, with 100 pixels
    // of background left and right.
    EXPECT_TRUE(image.background(40, 50));
    EXPECT_TRUE(image.dark(110, 50));
    EXPECT_TRUE(image.dark(190, 50));
    EXPECT_TRUE(image.background(260, 50));
}

TEST(RasterPixels, AClearFlashOverADarkOneLeavesAHole) {
    Image image;
    ASSERT_EQ(render("hole.gbr", 101, 101, &image), 1);
    EXPECT_TRUE(image.backgroundAt(0.5, 0.5));
    EXPECT_TRUE(image.backgroundAt(0.4, 0.5));  // within the clear disc of radius 0.2 of 1.0
    EXPECT_TRUE(image.darkAt(0.2, 0.5));        // the ring between the two discs
    EXPECT_TRUE(image.darkAt(0.5, 0.85));
}

TEST(RasterPixels, RegionsClosedByBareMovesKeepTheirPolarity) {
    Image image;
    ASSERT_EQ(render("region_bare_moves.gbr", 100, 100, &image), 1);
    EXPECT_TRUE(image.backgroundAt(0.5, 0.5));  // the clear square
    EXPECT_TRUE(image.backgroundAt(0.3, 0.7));
    EXPECT_TRUE(image.darkAt(0.1, 0.1));  // the dark square around it
    EXPECT_TRUE(image.darkAt(0.9, 0.5));
}

TEST(RasterPixels, YPointsUp) {
    Image image;
    // The drawing spans 1.0 x 1.2 inches; 100 x 120 pixels map it one to one.
    ASSERT_EQ(render("up.gbr", 100, 120, &image), 1);
    // The top rows hold the small pad, narrow; the bottom rows the wide bar.
    EXPECT_TRUE(image.darkAt(0.5, 0.08));
    EXPECT_TRUE(image.backgroundAt(0.1, 0.08));
    EXPECT_TRUE(image.darkAt(0.1, 0.92));
    EXPECT_TRUE(image.darkAt(0.5, 0.92));
    EXPECT_TRUE(image.backgroundAt(0.1, 0.5));
}

TEST(RasterPixels, ARegionFillsItsInsideOnly) {
    Image image;
    ASSERT_EQ(render("region.gbr", 100, 100, &image), 1);
    EXPECT_TRUE(image.darkAt(0.25, 0.25));        // upper left arm
    EXPECT_TRUE(image.darkAt(0.25, 0.75));        // the corner
    EXPECT_TRUE(image.darkAt(0.75, 0.75));        // lower right arm
    EXPECT_TRUE(image.backgroundAt(0.75, 0.25));  // the notch
}

// A bitmap far larger than one painting surface is painted in parts that
// join up: the disc is whole and round at both ends of every axis.
TEST(RasterPixels, ATenThousandPixelSquareImage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "300 MB of pixels do not fit beside the sanitizer's shadow in 32 bits";
#else
    Image image;
    const int32_t liveBlocks = krnTestLiveBlocks();
    ASSERT_EQ(render("circle.gbr", 10000, 10000, &image), 1);
    ASSERT_EQ(image.rows.size(), 10000u);
    EXPECT_TRUE(image.darkAt(0.5, 0.5));
    EXPECT_TRUE(image.darkAt(0.5, 0.01));
    EXPECT_TRUE(image.darkAt(0.01, 0.5));
    EXPECT_TRUE(image.darkAt(0.99, 0.5));
    EXPECT_TRUE(image.darkAt(0.5, 0.99));
    EXPECT_TRUE(image.backgroundAt(0.05, 0.05));
    EXPECT_TRUE(image.backgroundAt(0.95, 0.95));
    EXPECT_EQ(krnTestLiveBlocks(), liveBlocks);
#endif
}

// On several threads the tiles of the bitmap are painted side by side. Real
// boards of several CAD tools, at several sizes, must come out exactly as on
// one thread; tiles are small and the threads forced, as these boards are
// small enough to be painted on one thread otherwise.
TEST(RasterPixels, ThreadsPaintExactlyWhatOneSurfacePaints) {
    const char* const boards[] = {"corpus/allegro_l1_primary.art", "corpus/kicad4_chibi_F_Cu.gbr",
                                  "corpus/eagle_arduino_uno_top.cmp",
                                  "corpus/protel_se_sg_if_top.gtl"};
    const struct {
        int32_t width;
        int32_t height;
    } sizes[] = {{1000, 1000}, {2500, 700}, {640, 2000}};
    for (const char* board : boards) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << board << " " << size.width << "x" << size.height);
            vecTestSetPaintSplit(127, 1);
            Image threaded;
            vecSetPaintThreads(8);
            ASSERT_EQ(render("../" + std::string(board), size.width, size.height, &threaded), 1);
            Image whole;
            vecSetPaintThreads(1);
            ASSERT_EQ(render("../" + std::string(board), size.width, size.height, &whole), 1);
            vecSetPaintThreads(0);
            vecTestSetPaintSplit(0, 0);
            ASSERT_EQ(threaded.rows.size(), whole.rows.size());
            for (size_t row = 0; row < whole.rows.size(); ++row) {
                ASSERT_EQ(threaded.rows[row], whole.rows[row]) << "row " << row;
            }
        }
    }
}
