// Windows versions of the end-to-end suites' process, directory and PNG helpers:
// CreateProcess with redirected handles, a recursive delete, a stored-PNG reader.
#if defined(_WIN32)

#include "support/windows.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "support/support.h"

namespace testsupport {

// One argument quoted the way the C runtime splits a command line: backslashes
// are literal except before a quote, where they and the quote are escaped.
static std::string quoteArgument(const std::string& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The run of backslashes is doubled and one more escapes the quote: a\"b has one
            // before its quote, so three are written, giving "a\\\"b".
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

// Windows ignores case in variable names. The '=' test keeps a longer name with the same beginning
// from matching, and it stays inside the entry because the whole name has matched by then. An
// empty name matches nothing.
static bool namesVariable(const char* entry, const std::string& name) {
    return !name.empty() && _strnicmp(entry, name.c_str(), name.size()) == 0 &&
           entry[name.size()] == '=';
}

// This process's environment less `unset`, plus `settings`, as a block of
// NUL-ended entries ended by one more NUL.
static std::vector<char> environmentBlock(const std::vector<std::string>& settings,
                                          const std::string& unset) {
    std::vector<char> block;
    if (char* strings = GetEnvironmentStringsA()) {
        // The system's block has the same form, such as A=1 NUL B=2 NUL NUL, so an empty entry
        // marks its end.
        for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
            if (!namesVariable(entry, unset)) {
                block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
            }
        }
        FreeEnvironmentStringsA(strings);
    }
    for (const std::string& setting : settings) {
        block.insert(block.end(), setting.begin(), setting.end());
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

// The handle is marked inheritable; without that the child could not use it as a standard stream.
static HANDLE inheritableFile(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES security;
    std::memset(&security, 0, sizeof security);
    security.nLength = sizeof security;
    security.bInheritHandle = TRUE;
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
               const std::string& unset, const std::string& outPath, const std::string& errPath) {
    if (argv.empty()) {
        return -1;
    }
    std::string commandLine;
    for (const std::string& argument : argv) {
        commandLine += (commandLine.empty() ? "" : " ") + quoteArgument(argument);
    }
    // CreateProcess takes the command line as a writable buffer, hence the copy.
    std::vector<char> command(commandLine.begin(), commandLine.end());
    command.push_back('\0');
    std::vector<char> environment = environmentBlock(settings, unset);

    // The NUL device gives the child an empty standard input. If one of the three opens fails,
    // nothing is started and the status stays -1.
    HANDLE in = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    int status = -1;
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        STARTUPINFOA startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process;
        std::memset(&process, 0, sizeof process);
        // The program is also passed by path, so no search takes place and quoting cannot change
        // which file runs. Inheritance must be TRUE for the three handles to reach the child.
        if (CreateProcessA(argv[0].c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                           environment.data(), nullptr, &startup, &process)) {
            // The exit code is final only once the process has ended; before that the system
            // reports STILL_ACTIVE.
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            // Exception codes (0xC0000005 and the like) are what a signal is elsewhere.
            if (GetExitCodeProcess(process.hProcess, &code) && code < 0xC0000000u) {
                status = static_cast<int>(code);
            }
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    for (HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    return status;
}

// Drops a carriage return only when a line feed follows directly: "a\r\r\n" becomes "a\r\n", and a
// lone one stays.
std::string withUnixLineEnds(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result += text[i];
        }
    }
    return result;
}

// Deletes depth first, because RemoveDirectoryA takes only an empty directory. A path that does
// not exist is left without complaint.
void removeTree(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following "." would recurse into the same directory without end, and ".." would
            // climb out of the tree.
            if (name != "." && name != "..") {
                removeTree(path + "\\" + name);
            }
        } while (FindNextFileA(search, &found));
        // An open search handle keeps the directory in use, so it is closed before the removal.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

// ---- PNG ------------------------------------------------------------------------------

static uint32_t bigEndianAt(const std::string& bytes, size_t at) {
    // The caller makes sure that four bytes exist at `at`. Going through uint8_t stops bytes from
    // 0x80 up from being sign-extended; 00 00 01 00 gives 256.
    return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
           uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

// The CRC-32 of PNG chunks, worked out bit by bit, lowest bit first, without a table.
static uint32_t crc32Of(const char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint8_t>(data[i]);
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1u) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// Reducing at each step keeps both sums far from overflow. The single byte 97 gives a = 98 and b =
// 98, so 0x00620062; no data gives 1.
static uint32_t adler32Of(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

// The image data of a zlib stream made of stored blocks only.
static bool inflateStored(const std::string& stream, std::vector<uint8_t>* data) {
    // Six bytes are the two of the header and the four of the checksum. The header must name
    // deflate, be a multiple of 31 (0x7801 is 30721, or 31 * 991) and ask for no preset
    // dictionary.
    if (stream.size() < 6 || (static_cast<uint8_t>(stream[0]) & 0x0F) != 8 ||
        ((static_cast<uint8_t>(stream[0]) << 8) | static_cast<uint8_t>(stream[1])) % 31 != 0 ||
        (static_cast<uint8_t>(stream[1]) & 0x20) != 0) {
        return false;
    }
    size_t at = 2;
    for (bool last = false; !last;) {
        if (at + 5 > stream.size()) {
            return false;
        }
        const uint8_t header = static_cast<uint8_t>(stream[at]);
        last = (header & 1) != 0;
        // A stored block ends on a byte boundary, so the next header starts a fresh byte. The two
        // type bits and the padding must all be zero.
        if ((header >> 1) != 0) {
            return false;  // compressed blocks are not expected here
        }
        const uint32_t length = static_cast<uint8_t>(stream[at + 1]) |
                                (uint32_t{static_cast<uint8_t>(stream[at + 2])} << 8);
        const uint32_t complement = static_cast<uint8_t>(stream[at + 3]) |
                                    (uint32_t{static_cast<uint8_t>(stream[at + 4])} << 8);
        // The length is stored a second time with its bits inverted: 5 goes with 0xFFFA. The
        // second test keeps the copy below inside the stream.
        if ((length ^ 0xFFFFu) != complement || at + 5 + length > stream.size()) {
            return false;
        }
        data->insert(data->end(), stream.begin() + static_cast<std::ptrdiff_t>(at + 5),
                     stream.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
        at += 5 + length;
    }
    // Exactly the checksum must remain, and testing that first keeps the read in range. The sum
    // covers all of `data`, so the caller passes an empty vector.
    return at + 4 == stream.size() && bigEndianAt(stream, at) == adler32Of(*data);
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 4, b = 13, c =
// 10 the estimate is 7 and the distances are 3, 6 and 3, so a wins.
static uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row filters of 3-byte pixels, rows top first.
static bool unfilter(const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* rgb) {
    // Each row is a filter byte and three bytes per pixel: a 2 by 2 image needs (6 + 1) * 2 = 14.
    if ((uint64_t{width} * 3 + 1) * height != data.size()) {
        return false;
    }
    const size_t stride = size_t{width} * 3;
    rgb->assign(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t filter = data[y * (stride + 1)];
        const uint8_t* in = &data[y * (stride + 1) + 1];
        uint8_t* row = &(*rgb)[y * stride];
        const uint8_t* above = y > 0 ? row - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The neighbours come from the output, already restored, so rows and bytes must be
            // done in ascending order. Those outside the image count as 0.
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = above != nullptr ? above[i] : 0;
            const int c = i >= 3 && above != nullptr ? above[i - 3] : 0;
            int predicted = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4:
                    predicted = paeth(a, b, c);
                    break;
                default:
                    return false;
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
            row[i] = static_cast<uint8_t>(in[i] + predicted);
        }
    }
    return true;
}

// Walks the chunks, checking each CRC, and decodes the image after IEND. The outputs may have been
// written even when the result is false, so they count only after true.
bool readStoredPng(const std::string& path, uint32_t* width, uint32_t* height,
                   std::vector<uint8_t>* rgb) {
    const std::string bytes = readFile(path);
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (bytes.size() < 8 || bytes.compare(0, 8, signature, 8) != 0) {
        return false;
    }
    std::string stream;
    bool header = false, end = false;
    for (size_t at = 8; !end;) {
        if (at + 12 > bytes.size()) {
            return false;
        }
        const uint32_t length = bigEndianAt(bytes, at);
        // Subtracting from the size, which the test above keeps from going below zero, avoids a
        // sum that could wrap for a huge length.
        if (length > bytes.size() - at - 12) {
            return false;
        }
        const std::string type = bytes.substr(at + 4, 4);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the four extra bytes.
        if (crc32Of(bytes.data() + at + 4, length + 4) != bigEndianAt(bytes, at + 8 + length)) {
            return false;
        }
        const size_t data = at + 8;
        if (type == "IHDR") {
            // 8 bits, RGB, deflate, adaptive filters, no interlace.
            if (header || length != 13 || bytes.compare(data + 8, 5, "\x08\x02\0\0\0", 5) != 0) {
                return false;
            }
            *width = bigEndianAt(bytes, data);
            *height = bigEndianAt(bytes, data + 4);
            header = true;
        } else if (type == "IDAT") {
            // The zlib stream may be split between IDAT chunks at any byte, so the pieces are
            // joined before decoding.
            stream += bytes.substr(data, length);
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + size_t{length};
    }
    std::vector<uint8_t> image;
    // The order matters: without an IHDR the sizes were never set, and unfilter needs the data
    // that inflateStored fills in.
    return header && *width > 0 && *height > 0 && inflateStored(stream, &image) &&
           unfilter(image, *width, *height, rgb);
}

}  // namespace testsupport

#endif  // _WIN32
