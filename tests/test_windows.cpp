// The Windows build as a toolkit on Windows relies on it: device contexts over
// DIB sections, and files without text-mode translation (the last also holds
// elsewhere and runs everywhere). The module's PE image: test_module_binary.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pixelcore/pixelcore_ext.h"
#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "support/support.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/windows.h"
#endif

namespace {

// ---- files: the text-mode bit translates nothing ----------------------------------------
// The reader and the writer both open with the kernel's text-mode bit. A C runtime
// in text mode would drop the CR of CR LF when reading, stop at a Ctrl-Z, and
// write the writer's CR LF as CR CR LF.

TEST(WindowsFiles, TextModeBitTranslatesNothing) {
    const std::string bytes("G04 a*\r\nG04 b*\n\x1aG04 after the Ctrl-Z*\r\r\n", 40);
    const std::string path = testsupport::tempPath("text-mode.gbr");
    int32_t file = krnOpen(path.c_str(), kOpenText | kOpenTruncate | kOpenCreate | kOpenReadWrite,
                           kPermitWrite);
    ASSERT_GE(file, 0);
    EXPECT_EQ(krnWrite(file, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(testsupport::readFile(path), bytes);

    file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ASSERT_GE(file, 0);
    EXPECT_EQ(krnSeek(file, 0, kSeekEnd), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(krnSeek(file, 0, kSeekStart), 0);
    char buffer[64] = {};
    EXPECT_EQ(krnRead(file, buffer, sizeof buffer), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
    EXPECT_EQ(krnClose(file), 1);
}

#if defined(_WIN32)

// ---- device contexts over DIB sections -----------------------------------------------

TEST(WindowsBitmaps, ImageMemoryIsABottomUpDibSectionSelectedIntoTheContext) {
    for (int32_t bits : {24, 32}) {
        SCOPED_TRACE(bits);
        BitmapRecord bitmap;
        ASSERT_EQ(krnInitBitmap(&bitmap, 5, 3, bits), 1);
        ASSERT_EQ(krnAllocBitmap(&bitmap, 1), 1);
        DeviceContextHandle dc = krnCreateBitmapDC(&bitmap);
        ASSERT_NE(dc, nullptr);
        HDC native = krnNativeDCOf(dc);
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(GetObjectType(native), static_cast<DWORD>(OBJ_MEMDC));

        HGDIOBJ section = GetCurrentObject(native, OBJ_BITMAP);
        DIBSECTION dib;
        ASSERT_EQ(GetObjectA(section, sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmBits, bitmap.pixels);
        EXPECT_EQ(dib.dsBm.bmWidthBytes, bitmap.bytesPerRow);
        EXPECT_EQ(dib.dsBmih.biWidth, 5);
        EXPECT_EQ(dib.dsBmih.biHeight, 3);  // positive: bottom-up, as the record
        EXPECT_EQ(dib.dsBmih.biBitCount, bits);
        EXPECT_EQ(bitmap.imageSize, static_cast<uint32_t>(3 * bitmap.bytesPerRow));

        // GDI's top scan line is the record's last row, in B, G, R order.
        EXPECT_NE(SetPixel(native, 1, 0, RGB(10, 20, 30)), static_cast<COLORREF>(-1));
        EXPECT_NE(SetPixel(native, 4, 2, RGB(200, 100, 50)), static_cast<COLORREF>(-1));
        uint8_t row[32] = {};
        ASSERT_EQ(krnGetBitmapRow(&bitmap, row, 2, bitmap.bytesPerRow), 1);
        const int step = bits / 8;
        EXPECT_EQ(row[step + 0], 30);
        EXPECT_EQ(row[step + 1], 20);
        EXPECT_EQ(row[step + 2], 10);
        ASSERT_EQ(krnGetBitmapRow(&bitmap, row, 0, bitmap.bytesPerRow), 1);
        EXPECT_EQ(row[4 * step + 0], 50);
        EXPECT_EQ(row[4 * step + 1], 100);
        EXPECT_EQ(row[4 * step + 2], 200);
        // And what the kernel fills, GDI reads.
        ASSERT_EQ(krnFillBitmap(&bitmap, 0xFF), 1);
        EXPECT_EQ(GetPixel(native, 2, 1), RGB(255, 255, 255));

        EXPECT_EQ(krnDeleteBitmapDC(dc), 1);
        EXPECT_EQ(GetObjectType(native), 0u) << "the memory DC is deleted";
        EXPECT_NE(GetObjectType(section), 0u) << "the section outlives the context";
        EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
        EXPECT_EQ(GetObjectType(section), 0u) << "the section is deleted with the image";
        EXPECT_EQ(bitmap.pixels, nullptr);
    }
}

TEST(WindowsBitmaps, SectionsAreCountedAndFailLikeAnyAllocation) {
    krnTestReset();
    const int32_t live = krnTestLiveBlocks();
    BitmapRecord bitmap;
    ASSERT_EQ(krnInitBitmap(&bitmap, 64, 64, 24), 1);
    krnTestFailAllocation(1);
    EXPECT_EQ(krnAllocBitmap(&bitmap, 1), -1);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(krnTestLiveBlocks(), live);
    ASSERT_EQ(krnAllocBitmap(&bitmap, 1), 1);
    EXPECT_EQ(krnTestLiveBlocks(), live + 1);
    // Allocating again replaces the image; the old section is given back.
    HGDIOBJ first = nullptr;
    {
        DeviceContextHandle dc = krnCreateBitmapDC(&bitmap);
        ASSERT_NE(dc, nullptr);
        first = GetCurrentObject(krnNativeDCOf(dc), OBJ_BITMAP);
        EXPECT_EQ(krnDeleteBitmapDC(dc), 1);
    }
    ASSERT_EQ(krnAllocBitmap(&bitmap, 1), 1);
    EXPECT_EQ(GetObjectType(first), 0u);
    EXPECT_EQ(krnTestLiveBlocks(), live + 1);
    EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
    EXPECT_EQ(krnTestLiveBlocks(), live);

    // 1.9 GB in one piece, more than a 32-bit process has: refused with a status.
    ASSERT_EQ(krnInitBitmap(&bitmap, 25000, 25000, 24), 1);
    EXPECT_EQ(krnAllocBitmap(&bitmap, 1), -1);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

TEST(WindowsBitmaps, ContextsAndImagesReleasedInEitherOrder) {
    BitmapRecord bitmap;
    ASSERT_EQ(krnInitBitmap(&bitmap, 8, 8, 24), 1);
    ASSERT_EQ(krnAllocBitmap(&bitmap, 1), 1);
    DeviceContextHandle first = krnCreateBitmapDC(&bitmap);
    DeviceContextHandle second = krnCreateBitmapDC(&bitmap);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HGDIOBJ section = GetCurrentObject(krnNativeDCOf(first), OBJ_BITMAP);
    // A section is selected into one context at a time: the second draws into nothing.
    EXPECT_NE(GetCurrentObject(krnNativeDCOf(second), OBJ_BITMAP), section);
    EXPECT_EQ(krnBitmapOfDC(second), &bitmap);

    // The image goes first: the context lets go of it, and the section is deleted.
    EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
    EXPECT_EQ(GetObjectType(section), 0u);
    EXPECT_NE(GetCurrentObject(krnNativeDCOf(first), OBJ_BITMAP), section);
    EXPECT_EQ(krnDeleteBitmapDC(first), 1);
    EXPECT_EQ(krnDeleteBitmapDC(second), 1);

    // An image without pixels is plain memory; its context is still a memory DC.
    ASSERT_EQ(krnInitBitmap(&bitmap, 0, 4, 24), 1);
    ASSERT_EQ(krnAllocBitmap(&bitmap, 1), 1);
    DeviceContextHandle empty = krnCreateBitmapDC(&bitmap);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GetObjectType(krnNativeDCOf(empty)), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(krnDeleteBitmapDC(empty), 1);
    EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
}

// ---- the host's own PNG writer ---------------------------------------------------------

// Rows longer than one stored deflate block (65535 bytes) are split over several.
TEST(WindowsHost, RowsLongerThanAStoredBlockMakeAValidPng) {
    const std::string out = testsupport::tempPath("wide.png");
    const std::vector<std::string> command = {testsupport::binaryPath("bin/gerberhost.exe"),
                                              "render",
                                              testsupport::fixturePath("host/two_pads.gbr"),
                                              "--size",
                                              "30000x4",
                                              "-o",
                                              out};
    ASSERT_EQ(testsupport::runProcess(command, {}, "GERBERHOST_MODULE", out + ".out", out + ".err"),
              0)
        << testsupport::readFile(out + ".err");
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(testsupport::readStoredPng(out, &width, &height, &rgb));
    ASSERT_EQ(width, 30000u);
    ASSERT_EQ(height, 4u);
    // 1.4 x 0.8 inches fitted into 4 rows: 5 pixels per inch, centred on x = 15000;
    // the top-left pad is dark in the top rows, the bottom-right one in the bottom rows.
    auto red = [&](uint32_t x, uint32_t y) { return rgb[(size_t{y} * width + x) * 3]; };
    EXPECT_GT(red(14997, 0), 150);
    EXPECT_LT(red(14997, 3), 40);
    EXPECT_GT(red(15002, 3), 150);
    EXPECT_LT(red(15002, 0), 40);
    EXPECT_LT(red(0, 0), 40);
    EXPECT_LT(red(29999, 3), 40);
}

#else

TEST(WindowsModule, AppliesToTheWindowsBuild) {
    GTEST_SKIP() << "GDI device contexts exist in the Windows build only";
}

#endif  // _WIN32

}  // namespace
