// The Windows build as a toolkit on Windows relies on it: the module's PE exports
// and imports, device contexts over DIB sections, and files without text-mode
// translation (the last also holds elsewhere and runs everywhere).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sdk/pixelcore.h"
#include "pixelcore/pixelcore_ext.h"
#include "pixelcore/testing.h"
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

// ---- the module's PE image ----------------------------------------------------------------

struct PeImage {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    std::set<std::string> exports;
    std::set<std::string> importedDlls;   // upper case
    std::set<std::string> importedNames;  // "DLL!function", DLL upper case
};

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The PE file mapped as the loader would, read through its own headers: the
// exports by name and every imported DLL and function name.
bool readPe(const std::string& path, PeImage* image) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr) {
        return false;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    image->machine = nt->FileHeader.Machine;
    image->characteristics = nt->FileHeader.Characteristics;
    const IMAGE_DATA_DIRECTORY& exportDirectory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exportDirectory.Size != 0) {
        const auto* exports =
            reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportDirectory.VirtualAddress);
        const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            image->exports.insert(reinterpret_cast<const char*>(base + names[i]));
        }
    }
    const IMAGE_DATA_DIRECTORY& importDirectory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (importDirectory.Size != 0) {
        for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
                 base + importDirectory.VirtualAddress);
             entry->Name != 0; ++entry) {
            const std::string dll = upper(reinterpret_cast<const char*>(base + entry->Name));
            image->importedDlls.insert(dll);
            const DWORD thunks =
                entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
            for (const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + thunks);
                 thunk->u1.AddressOfData != 0; ++thunk) {
                if ((thunk->u1.Ordinal & IMAGE_ORDINAL_FLAG32) == 0) {
                    const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                        base + thunk->u1.AddressOfData);
                    image->importedNames.insert(dll + "!" +
                                                reinterpret_cast<const char*>(byName->Name));
                }
            }
        }
    }
    FreeLibrary(module);
    return true;
}

const std::string kModule = testsupport::binaryPath("bin/gerberfilter.dll");

TEST(WindowsModule, ExportsExactlyTheEntryPointsByPlainName) {
    PeImage image;
    ASSERT_TRUE(readPe(kModule, &image)) << kModule;
    EXPECT_EQ(image.machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(image.characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(image.exports, (std::set<std::string>{"DllMain", "fltInfo", "fltLoad", "fltSave"}));
}

// Everything a bare Windows lacks (the C++ runtime, libgcc, winpthread) is linked
// in: each binary imports system DLLs and the kernels only.
TEST(WindowsModule, EveryBinaryNeedsOnlySystemDllsAndTheKernels) {
    const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL",    "GDI32.DLL",
                                           "MSVCRT.DLL",   "PIXELCORE.DLL", "VECTORCORE.DLL"};
    for (const char* binary : {"bin/gerberfilter.dll", "bin/pixelcore.dll", "bin/vectorcore.dll",
                               "bin/gerberhost.exe"}) {
        SCOPED_TRACE(binary);
        PeImage image;
        ASSERT_TRUE(readPe(testsupport::binaryPath(binary), &image));
        for (const std::string& dll : image.importedDlls) {
            EXPECT_EQ(allowed.count(dll), 1u) << dll;
        }
    }
    PeImage module;
    ASSERT_TRUE(readPe(kModule, &module));
    EXPECT_EQ(module.importedDlls.count("PIXELCORE.DLL"), 1u);
    EXPECT_EQ(module.importedDlls.count("VECTORCORE.DLL"), 1u);
    EXPECT_EQ(module.importedDlls.count("GDI32.DLL"), 0u) << "painting is the kernels' matter";
    // The system functions come from the system, not from a copy inside: any
    // import of one names its system DLL, and the module builds none of them in.
    const std::pair<const char*, const char*> system[] = {
        {"SetRect", "USER32.DLL"}, {"lstrcpyA", "KERNEL32.DLL"}, {"lstrlenA", "KERNEL32.DLL"}};
    for (const auto& function : system) {
        for (const std::string& imported : module.importedNames) {
            if (imported.substr(imported.find('!') + 1) == function.first) {
                EXPECT_EQ(imported, std::string(function.second) + "!" + function.first);
            }
        }
    }
    EXPECT_EQ(module.importedNames.count("USER32.DLL!SetRect"), 1u) << "the raster rectangle";
    EXPECT_EQ(module.importedNames.count("KERNEL32.DLL!lstrcpyA"), 1u) << "\"None\", \"Layer1\"";
}

TEST(WindowsModule, EntryPointsResolveByNameAndDllMainAgreesToEveryReason) {
    HMODULE module = LoadLibraryA(kModule.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    for (const char* name : {"fltInfo", "fltLoad", "fltSave", "DllMain"}) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    EXPECT_EQ(GetProcAddress(module, "DllMain@12"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_DllMain@12"), nullptr);
    using DllMainFunction = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    auto dllMain = reinterpret_cast<DllMainFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllMain")));
    ASSERT_NE(dllMain, nullptr);
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
        EXPECT_EQ(dllMain(module, reason, nullptr), TRUE) << reason;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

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
    GTEST_SKIP() << "PE exports, imports and GDI device contexts exist in the Windows build only";
}

#endif  // _WIN32

}  // namespace
