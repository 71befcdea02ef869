// The built module is what a host loads: a 32-bit x86 ELF shared object that
// exports exactly the four entry points by name and needs nothing beyond the
// two kernels and the C library.
#include <gtest/gtest.h>

#if defined(_WIN32)

TEST(ModuleBinary, IsAThirtyTwoBitX86SharedObject) {
    GTEST_SKIP() << "an ELF check; the DLL's exports and imports are checked from its PE headers";
}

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
    std::set<std::string> needed;
    std::set<std::string> exportedFunctions;
};

template <typename T>
const T* at(const std::string& image, size_t offset) {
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
        if (section->sh_type == SHT_DYNSYM) {
            dynsym = section;
        } else if (section->sh_type == SHT_DYNAMIC) {
            dynamic = section;
        }
    }
    if (dynsym == nullptr || dynamic == nullptr) {
        return false;
    }
    const Elf32_Shdr* strings =
        at<Elf32_Shdr>(image, header->e_shoff + size_t(dynsym->sh_link) * header->e_shentsize);
    if (strings == nullptr) {
        return false;
    }
    auto name = [&](uint32_t offset) {
        return std::string(image.c_str() + strings->sh_offset + offset);
    };
    for (size_t off = 0; off + sizeof(Elf32_Sym) <= dynsym->sh_size; off += sizeof(Elf32_Sym)) {
        const Elf32_Sym* symbol = at<Elf32_Sym>(image, dynsym->sh_offset + off);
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
    const std::string image = testsupport::readFile(kModule);
    const Elf32_Ehdr* header = at<Elf32_Ehdr>(image, 0);
    ASSERT_NE(header, nullptr) << kModule;
    EXPECT_EQ(std::memcmp(header->e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header->e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(header->e_machine, EM_386);
    EXPECT_EQ(header->e_type, ET_DYN);
}

TEST(ModuleBinary, ExportsExactlyTheEntryPointsAndNeedsOnlyTheKernels) {
    DynamicInfo info;
    ASSERT_TRUE(readDynamic(testsupport::readFile(kModule), &info));
    EXPECT_EQ(info.exportedFunctions,
              (std::set<std::string>{"DllMain", "fltInfo", "fltLoad", "fltSave"}));
    for (const std::string& library : info.needed) {
        const bool kernel = library == "libpixelcore.so" || library == "libvectorcore.so";
        const bool system = library.rfind("libc.so", 0) == 0 || library.rfind("libm.so", 0) == 0 ||
                            library.rfind("libgcc_s.so", 0) == 0 ||
                            library.rfind("libstdc++.so", 0) == 0;
        EXPECT_TRUE(kernel || system) << library;
    }
    EXPECT_EQ(info.needed.count("libpixelcore.so"), 1u);
    EXPECT_EQ(info.needed.count("libvectorcore.so"), 1u);
}

TEST(ModuleBinary, TheEntryPointsResolveByName) {
    void* module = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name : {"fltInfo", "fltLoad", "fltSave", "DllMain"}) {
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    }
    using DllMainFunction = int32_t (*)(void*, uint32_t, void*);
    auto dllMain = reinterpret_cast<DllMainFunction>(dlsym(module, "DllMain"));
    ASSERT_NE(dllMain, nullptr);
    for (uint32_t reason : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(dllMain(nullptr, reason, nullptr), 1);
    }
    dlclose(module);
}

#endif  // !_WIN32
