// The unit a Gerber file's coordinates are in, for sizing an image by its
// resolution: the first MO parameter or G70 / G71 code decides. As the module
// reads MO, its first unit letter counts (I inches, M millimetres), so %MOM*%
// is millimetres as %MOMM*% is.
#include <cctype>
#include <fstream>
#include <string>

#include "host.h"

static bool isBlank(int c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Millimetres per unit that a G code selects (G70 inches, G71 millimetres), 0 for others.
static double unitOfCode(const std::string& digits) {
    long value = digits.empty() ? -1 : std::stol(digits);
    return value == 70 ? 25.4 : value == 71 ? 1.0 : 0.0;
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
                if (unitOfCode(code) > 0) {
                    return unitOfCode(code);
                }
                if (!code.empty() && std::stol(code) == 4 && c != '*') {
                    inComment = true;
                    continue;
                }
            }
            if (c == 'G') {
                readingCode = true;
                code.clear();
            }
            recent.push_back(static_cast<char>(c));
            if (recent.size() > 4) {
                recent.erase(0, 1);
            }
            if (recent == "%MOI") {
                return 25.4;
            }
            if (recent == "%MOM") {
                return 1.0;
            }
        }
    }
    if (readingCode && unitOfCode(code) > 0) {
        return unitOfCode(code);
    }
    return 25.4;
}
