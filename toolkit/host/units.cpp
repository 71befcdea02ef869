// The unit a Gerber file's coordinates are in, for sizing an image by its
// resolution: the first %MOIN / %MOMM parameter or G70 / G71 code decides.
#include <cctype>
#include <fstream>
#include <string>

#include "host.h"

static bool isBlank(int c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

double fileUnitInMillimetres(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // White space may stand between the letters of a command, so only the
    // other characters are looked at, upper-cased. G04 comments are skipped
    // so that a remark about units does not count.
    std::string recent;  // the last few characters outside comments
    std::string code;    // digits of the G code being read
    bool readingCode = false;
    bool inComment = false;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i) {
            int c = std::toupper(static_cast<unsigned char>(buffer[i]));
            if (isBlank(c)) {
                continue;
            }
            if (inComment) {
                inComment = c != '*';
                continue;
            }
            if (readingCode && std::isdigit(c) && code.size() < 8) {
                code.push_back(static_cast<char>(c));
                continue;
            }
            if (readingCode) {
                readingCode = false;
                long value = code.empty() ? -1 : std::stol(code);
                if (value == 70) {
                    return 25.4;
                }
                if (value == 71) {
                    return 1.0;
                }
                if (value == 4 && c != '*') {
                    inComment = true;
                    continue;
                }
            }
            if (c == 'G') {
                readingCode = true;
                code.clear();
            }
            recent.push_back(static_cast<char>(c));
            if (recent.size() > 5) {
                recent.erase(0, 1);
            }
            if (recent == "%MOIN") {
                return 25.4;
            }
            if (recent == "%MOMM") {
                return 1.0;
            }
        }
    }
    if (readingCode && (code == "70" || code == "71")) {
        return code == "70" ? 25.4 : 1.0;
    }
    return 25.4;
}
