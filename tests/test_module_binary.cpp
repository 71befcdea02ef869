// The built module is what a host loads: a 32-bit x86 ELF shared object (a PE
// DLL on Windows) that exports exactly the four entry points by name and needs
// nothing beyond the two kernels and the system's libraries. Linked without
// the kernels' test builds, so that loading the module loads the kernels as
// shipped and nothing else.
#include <gtest/gtest.h>

#include <string>

namespace {

// A test control of a kernel (testing.h, vectorcore_testing.h): only the
// kernels' test builds may export one.
bool isTestControl(const std::string& name) {
    // A match at position 0 is the only one rfind can return here, so this is a prefix test:
    // "krnTestFailAllocation" passes, while a name with "krnTest" further in does not.
    return name.rfind("krnTest", 0) == 0 || name.rfind("vecTest", 0) == 0;
}

}  // namespace

#if defined(_WIN32)

#include <windows.h>

#include <set>
#include <string>

#include "support/support.h"

namespace {

// ---- the module's PE image ----------------------------------------------------------------

struct PeImage {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    // Filled from the export name table, so a function exported by ordinal alone would not show up
    // here.
    std::set<std::string> exports;
    std::set<std::string> importedDlls;   // upper case
    // Imports by ordinal have no name and are left out, though their DLL still appears in
    // importedDlls.
    std::set<std::string> importedNames;  // "DLL!function", DLL upper case
};

// Import tables may spell a DLL name in any case, so names are folded before being compared with
// the upper-case lists in the tests. Only ASCII letters change; digits, dots and other bytes pass
// through.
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
    // This flag maps the image without running its DllMain or loading the DLLs it imports, so a
    // binary can be inspected even if its dependencies are absent. The sections lie at their
    // virtual addresses, which is why every address below is simply base plus a relative address.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr) {
        return false;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The 32-bit layout matters for the data directories, which sit at a different offset in a
    // 64-bit optional header.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    image->machine = nt->FileHeader.Machine;
    image->characteristics = nt->FileHeader.Characteristics;
    const IMAGE_DATA_DIRECTORY& exportDirectory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A binary without exports leaves the set empty and still counts as read, so callers that
    // expect exports must check for them.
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
        // The import table has no count; a descriptor whose Name is zero ends it.
        for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
                 base + importDirectory.VirtualAddress);
             entry->Name != 0; ++entry) {
            const std::string dll = upper(reinterpret_cast<const char*>(base + entry->Name));
            image->importedDlls.insert(dll);
            // OriginalFirstThunk leads to the table that keeps the function names, while the one
            // at FirstThunk is overwritten with addresses when imports are resolved. Some linkers
            // leave the former zero; the fallback works because this mapping resolves nothing.
            const DWORD thunks =
                entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
            for (const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + thunks);
                 thunk->u1.AddressOfData != 0; ++thunk) {
                // A set top bit means an import by ordinal, where the remaining bits are a number
                // and not the address of a name.
                if ((thunk->u1.Ordinal & IMAGE_ORDINAL_FLAG32) == 0) {
                    const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                        base + thunk->u1.AddressOfData);
                    image->importedNames.insert(dll + "!" +
                                                reinterpret_cast<const char*>(byName->Name));
                }
            }
        }
    }
    // The sets hold copies of the strings, so the result stays valid once the mapping is gone.
    FreeLibrary(module);
    return true;
}

// Initialised before main runs, so binaryPath must work without anything that main sets up.
const std::string kModule = testsupport::binaryPath("bin/gerberfilter.dll");

TEST(WindowsModule, ExportsExactlyTheEntryPointsByPlainName) {
    PeImage image;
    ASSERT_TRUE(readPe(kModule, &image)) << kModule;
    EXPECT_EQ(image.machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(image.characteristics & IMAGE_FILE_DLL, 0);
    // Whole sets are compared, so an extra export fails just as a missing one does, and so does a
    // decorated name such as "DllMain@12".
    EXPECT_EQ(image.exports, (std::set<std::string>{"DllMain", "fltInfo", "fltLoad", "fltSave"}));
}

// Everything a bare Windows lacks (the C++ runtime, libgcc, winpthread) is linked
// in: each binary imports system DLLs and the kernels only.
TEST(WindowsModule, EveryBinaryNeedsOnlySystemDllsAndTheKernels) {
    // The list serves all four binaries together. GDI32 is on it, yet the module itself is held to
    // a stricter rule below.
    const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL",    "GDI32.DLL",
                                           "MSVCRT.DLL",   "PIXELCORE.DLL", "VECTORCORE.DLL"};
    for (const char* binary : {"bin/gerberfilter.dll", "bin/pixelcore.dll", "bin/vectorcore.dll",
                               "bin/gerberhost.exe"}) {
        SCOPED_TRACE(binary);
        // A fresh image for each binary, because readPe adds to the sets and does not clear them.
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
    // This loop checks only imports that are present: a function from the list that is not
    // imported passes here. The two expectations after it require SetRect and lstrcpyA; lstrlenA
    // stays optional.
    for (const auto& function : system) {
        for (const std::string& imported : module.importedNames) {
            // Takes the part after the separator: in "USER32.DLL!SetRect" the '!' is at index 10,
            // so the function name starts at 11.
            if (imported.substr(imported.find('!') + 1) == function.first) {
                EXPECT_EQ(imported, std::string(function.second) + "!" + function.first);
            }
        }
    }
    EXPECT_EQ(module.importedNames.count("USER32.DLL!SetRect"), 1u) << "the raster rectangle";
    EXPECT_EQ(module.importedNames.count("KERNEL32.DLL!lstrcpyA"), 1u) << "\"None\", \"Layer1\"";
}

TEST(WindowsModule, EntryPointsResolveByNameAndDllMainAgreesToEveryReason) {
    // Unlike readPe, this is a real load: the kernels must be found and the loader runs DllMain
    // with process attach.
    HMODULE module = LoadLibraryA(kModule.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    for (const char* name : {"fltInfo", "fltLoad", "fltSave", "DllMain"}) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    // On 32-bit x86 a stdcall function with three 4-byte arguments gets the suffix @12 unless the
    // linker is told otherwise, and a lookup of the plain name would then fail.
    EXPECT_EQ(GetProcAddress(module, "DllMain@12"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_DllMain@12"), nullptr);
    using DllMainFunction = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    // The function type must carry WINAPI: under stdcall the callee pops the arguments, and a
    // mismatch would leave the stack pointer wrong after the call.
    auto dllMain = reinterpret_cast<DllMainFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllMain")));
    ASSERT_NE(dllMain, nullptr);
    // The loader has already sent process attach, so DllMain sees it twice here. Process detach is
    // not called by hand.
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
        EXPECT_EQ(dllMain(module, reason, nullptr), TRUE) << reason;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

// The kernels as shipped carry no test controls; their test builds do.
TEST(WindowsModule, TheShippedKernelsExportNoTestControls) {
    for (const char* binary : {"bin/pixelcore.dll", "bin/vectorcore.dll"}) {
        SCOPED_TRACE(binary);
        PeImage image;
        ASSERT_TRUE(readPe(testsupport::binaryPath(binary), &image));
        // Without this check an empty export list would let the loop below pass without testing
        // anything.
        EXPECT_FALSE(image.exports.empty());
        for (const std::string& name : image.exports) {
            EXPECT_FALSE(isTestControl(name)) << name;
        }
    }
    // The counter-check: the test builds do export names with the prefixes that isTestControl
    // looks for, which shows that readPe would have found them in the shipped kernels.
    PeImage testing;
    ASSERT_TRUE(readPe(testsupport::binaryPath("bin/vectorcore_testing.dll"), &testing));
    EXPECT_EQ(testing.exports.count("vecTestKeepWhole"), 1u);
    // The sets are not cleared between reads, so testing now holds the names of both DLLs.
    ASSERT_TRUE(readPe(testsupport::binaryPath("bin/pixelcore_testing.dll"), &testing));
    EXPECT_EQ(testing.exports.count("krnTestFailAllocation"), 1u);
}

}  // namespace

#else

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <set>
#include <string>

#include "support/support.h"

namespace {

const std::string kModule = testsupport::binaryPath("lib/libgerberfilter.so");

struct DynamicInfo {
    // Library file names as recorded in the binary, with their case and any version suffix kept.
    std::set<std::string> needed;
    std::set<std::string> exportedFunctions;
};

template <typename T>
const T* at(const std::string& image, size_t offset) {
    // The first comparison keeps the subtraction from wrapping below zero. With a 100-byte image
    // and the 52-byte ELF header, offset 48 fits exactly and offset 49 gives null; an empty image
    // gives null at offset 0. The returned pointer refers into the image, which must outlive it.
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return nullptr;
    }
    return reinterpret_cast<const T*>(image.data() + offset);
}

// Reads the dynamic symbol table and the NEEDED entries from the section headers.
bool readDynamic(const std::string& image, DynamicInfo* info) {
    const Elf32_Ehdr* header = at<Elf32_Ehdr>(image, 0);
    if (header == nullptr) {
        return false;
    }
    const Elf32_Shdr* dynsym = nullptr;
    const Elf32_Shdr* dynamic = nullptr;
    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf32_Shdr* section =
            at<Elf32_Shdr>(image, header->e_shoff + size_t(i) * header->e_shentsize);
        if (section == nullptr) {
            return false;
        }
        // The dynamic symbol table is the one the run-time linker uses; the full symbol table,
        // which stripping removes, is ignored.
        if (section->sh_type == SHT_DYNSYM) {
            dynsym = section;
        } else if (section->sh_type == SHT_DYNAMIC) {
            dynamic = section;
        }
    }
    if (dynsym == nullptr || dynamic == nullptr) {
        return false;
    }
    // For a symbol table, sh_link is the section index of its string table. The NEEDED entries
    // store offsets into the same dynamic string table, so one lookup serves both loops below.
    const Elf32_Shdr* strings =
        at<Elf32_Shdr>(image, header->e_shoff + size_t(dynsym->sh_link) * header->e_shentsize);
    if (strings == nullptr) {
        return false;
    }
    auto name = [&](uint32_t offset) {
        return std::string(image.c_str() + strings->sh_offset + offset);
    };
    // Only whole entries are read: symbols take 16 bytes, so a 40-byte section would yield those
    // at 0 and 16.
    for (size_t off = 0; off + sizeof(Elf32_Sym) <= dynsym->sh_size; off += sizeof(Elf32_Sym)) {
        const Elf32_Sym* symbol = at<Elf32_Sym>(image, dynsym->sh_offset + off);
        // Undefined symbols are the library's own imports, listed in the same table, and must not
        // count as exports. Weak functions and data objects are not collected either, so
        // comparisons with this set say nothing about them.
        if (symbol != nullptr && symbol->st_shndx != SHN_UNDEF &&
            ELF32_ST_BIND(symbol->st_info) == STB_GLOBAL &&
            ELF32_ST_TYPE(symbol->st_info) == STT_FUNC) {
            info->exportedFunctions.insert(name(symbol->st_name));
        }
    }
    for (size_t off = 0; off + sizeof(Elf32_Dyn) <= dynamic->sh_size; off += sizeof(Elf32_Dyn)) {
        const Elf32_Dyn* entry = at<Elf32_Dyn>(image, dynamic->sh_offset + off);
        if (entry != nullptr && entry->d_tag == DT_NEEDED) {
            info->needed.insert(name(entry->d_un.d_val));
        }
    }
    return true;
}

}  // namespace

TEST(ModuleBinary, IsAThirtyTwoBitX86SharedObject) {
    // Kept in a variable because header points into these bytes.
    const std::string image = testsupport::readFile(kModule);
    const Elf32_Ehdr* header = at<Elf32_Ehdr>(image, 0);
    ASSERT_NE(header, nullptr) << kModule;
    // The identification bytes are not a terminated string, so exactly the four magic bytes are
    // compared.
    EXPECT_EQ(std::memcmp(header->e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header->e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(header->e_machine, EM_386);
    EXPECT_EQ(header->e_type, ET_DYN);
}

TEST(ModuleBinary, ExportsExactlyTheEntryPointsAndNeedsOnlyTheKernels) {
    DynamicInfo info;
    // The temporary file contents last until the call returns, and info keeps copies of the names.
    ASSERT_TRUE(readDynamic(testsupport::readFile(kModule), &info));
    EXPECT_EQ(info.exportedFunctions,
              (std::set<std::string>{"DllMain", "fltInfo", "fltLoad", "fltSave"}));
    for (const std::string& library : info.needed) {
        // The kernels are matched by their full names, so a dependency on
        // "libpixelcore_testing.so" would fail.
        const bool kernel = library == "libpixelcore.so" || library == "libvectorcore.so";
        // System libraries are matched by prefix to allow a version suffix, as in "libc.so.6".
        // Here, unlike on Windows, the shared C++ runtime is permitted.
        const bool system = library.rfind("libc.so", 0) == 0 || library.rfind("libm.so", 0) == 0 ||
                            library.rfind("libgcc_s.so", 0) == 0 ||
                            library.rfind("libstdc++.so", 0) == 0;
        EXPECT_TRUE(kernel || system) << library;
    }
    EXPECT_EQ(info.needed.count("libpixelcore.so"), 1u);
    EXPECT_EQ(info.needed.count("libvectorcore.so"), 1u);
}

TEST(ModuleBinary, TheEntryPointsResolveByName) {
    // RTLD_NOW binds every function at load, so a symbol missing from a kernel fails here and not
    // at its first call. RTLD_LOCAL keeps the module's symbols from resolving references in
    // libraries loaded later.
    void* module = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name : {"fltInfo", "fltLoad", "fltSave", "DllMain"}) {
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    }
    using DllMainFunction = int32_t (*)(void*, uint32_t, void*);
    auto dllMain = reinterpret_cast<DllMainFunction>(dlsym(module, "DllMain"));
    ASSERT_NE(dllMain, nullptr);
    // These are the Windows reason codes, from process detach (0) to thread detach (3). The answer
    // must be 1, the value of TRUE, even with a null module handle.
    for (uint32_t reason : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(dllMain(nullptr, reason, nullptr), 1);
    }
    // Comes last because dllMain may point to unmapped code afterwards.
    dlclose(module);
}

// The kernels as shipped carry no test controls; their test builds do.
TEST(ModuleBinary, TheShippedKernelsExportNoTestControls) {
    for (const char* library : {"lib/libpixelcore.so", "lib/libvectorcore.so"}) {
        SCOPED_TRACE(library);
        DynamicInfo info;
        ASSERT_TRUE(readDynamic(testsupport::readFile(testsupport::binaryPath(library)), &info));
        // Guards the loop below against passing on an empty set.
        EXPECT_FALSE(info.exportedFunctions.empty());
        for (const std::string& name : info.exportedFunctions) {
            EXPECT_FALSE(isTestControl(name)) << name;
        }
    }
    // As on Windows, one object collects both test builds, since readDynamic also adds without
    // clearing.
    DynamicInfo testing;
    ASSERT_TRUE(readDynamic(
        testsupport::readFile(testsupport::binaryPath("lib/libvectorcore_testing.so")), &testing));
    EXPECT_EQ(testing.exportedFunctions.count("vecTestKeepWhole"), 1u);
    ASSERT_TRUE(readDynamic(
        testsupport::readFile(testsupport::binaryPath("lib/libpixelcore_testing.so")), &testing));
    EXPECT_EQ(testing.exportedFunctions.count("krnTestFailAllocation"), 1u);
}

#endif  // !_WIN32
