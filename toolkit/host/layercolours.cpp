// Colours of a board's layers: the role of each Gerber file as its name tells
// in the usual conventions, the colour each role is drawn in, colours given on
// the command line, and the recolouring of the module's two-colour bitmap.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board.h"

namespace {

// The roles a stacked picture knows, with their colours.
enum RoleIndex {
    kTopCopper,
    kBottomCopper,
    kInnerCopper,
    kTopMask,
    kBottomMask,
    kTopSilk,
    kBottomSilk,
    kTopPaste,
    kBottomPaste,
    kOutline,
    kDrill,
    // Must stay last, because its value is the length of kRoles.
    kRoleCount,
};

// Indexed by RoleIndex, so the rows must stand in the order of the enumerators; a role inserted in
// one place only would shift the names and colours of those after it. Colours are red, green,
// blue, alpha: the masks' alpha 0xC8 is 200 of 255, about 78 percent, and the pastes' 0x99 is 60
// percent.
const LayerRole kRoles[kRoleCount] = {
    {"top copper", {0xC8, 0x8C, 0x3C, 0xFF}, false},
    {"bottom copper", {0x9A, 0x6A, 0x34, 0xFF}, false},
    {"inner copper", {0xB0, 0x78, 0x3C, 0xFF}, false},
    {"top solder mask", {0x10, 0x5C, 0x2C, 0xC8}, true},
    {"bottom solder mask", {0x10, 0x4C, 0x30, 0xC8}, true},
    {"top silkscreen", {0xF4, 0xF4, 0xEE, 0xFF}, false},
    {"bottom silkscreen", {0xC8, 0xC8, 0xBE, 0xFF}, false},
    {"top paste", {0xB4, 0xB4, 0xB4, 0x99}, false},
    {"bottom paste", {0x96, 0x96, 0x96, 0x99}, false},
    {"outline", {0xE8, 0xCC, 0x4C, 0xFF}, false},
    {"drill", {0x1A, 0x1A, 0x1A, 0xFF}, false},
};

// Layers of no known role take these in turn.
const Colour kUnknownColours[] = {
    {0x4C, 0x9B, 0xE8, 0xFF},
    {0xE8, 0x5C, 0x4C, 0xFF},
    {0xB0, 0x4C, 0xE8, 0xFF},
    {0x4C, 0xE8, 0xC8, 0xFF},
};

struct NamePattern {
    // Lower case, since layerRole compares it with lowered names; a capital here would never
    // match.
    const char* text;
    RoleIndex role;
};

// How the file name (lower case, without directories and extension) ends:
// KiCad's layer names after the board's name, and the gEDA family's suffixes.
const NamePattern kStemEndings[] = {
    {"f_cu", kTopCopper},           {"f.cu", kTopCopper},          {"b_cu", kBottomCopper},
    {"b.cu", kBottomCopper},        {"f_mask", kTopMask},          {"f.mask", kTopMask},
    {"b_mask", kBottomMask},        {"b.mask", kBottomMask},       {"f_silks", kTopSilk},
    {"f.silks", kTopSilk},          {"f_silkscreen", kTopSilk},    {"b_silks", kBottomSilk},
    {"b.silks", kBottomSilk},       {"b_silkscreen", kBottomSilk}, {"f_paste", kTopPaste},
    {"f.paste", kTopPaste},         {"b_paste", kBottomPaste},     {"b.paste", kBottomPaste},
    {"edge_cuts", kOutline},        {"edge.cuts", kOutline},       {".top", kTopCopper},
    {".bottom", kBottomCopper},     {".topmask", kTopMask},        {".bottommask", kBottomMask},
    {".topsilk", kTopSilk},         {".bottomsilk", kBottomSilk},  {".toppaste", kTopPaste},
    {".bottompaste", kBottomPaste}, {".outline", kOutline},
};

// Extensions (lower case, without the dot): the Protel family and EAGLE's own.
const NamePattern kExtensions[] = {
    {"gtl", kTopCopper}, {"cmp", kTopCopper}, {"gbl", kBottomCopper}, {"sol", kBottomCopper},
    {"gts", kTopMask},   {"stc", kTopMask},   {"gbs", kBottomMask},   {"sts", kBottomMask},
    {"gto", kTopSilk},   {"plc", kTopSilk},   {"gbo", kBottomSilk},   {"pls", kBottomSilk},
    {"gtp", kTopPaste},  {"crc", kTopPaste},  {"gbp", kBottomPaste},  {"crs", kBottomPaste},
    {"gko", kOutline},   {"gml", kOutline},   {"gm", kOutline},       {"oln", kOutline},
};

std::string lowered(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values, which a plain char can hold for bytes above
        // 0x7F, hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The length test comes first, as the subtraction below would wrap around for a text shorter
    // than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Tests the half-open range from..to. An empty range counts as no digits, so the bare extension
// "g" does not pass for an inner layer.
bool allDigits(const std::string& text, size_t from, size_t to) {
    if (from >= to || to > text.size()) {
        return false;
    }
    for (size_t i = from; i < to; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// KiCad's In1_Cu ... In30_Cu at the end of the name, or In1.Cu.
bool isKicadInner(const std::string& stem) {
    if (!endsWith(stem, "_cu") && !endsWith(stem, ".cu")) {
        return false;
    }
    // Both accepted endings are three characters long. For "board-in1_cu" end is 9, the walk back
    // over the digits stops at start 8, and "in" is found at 6. "board-in_cu" leaves start equal
    // to end and is refused.
    const size_t end = stem.size() - 3;
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(stem[start - 1]))) {
        --start;
    }
    return start < end && start >= 2 && stem.compare(start - 2, 2, "in") == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Mixes linearly: amount 0 gives from, 255 gives to. Adding 127 rounds to the nearest value: from
// 10 to 20 by 150 is 4050 / 255 = 15.88, and 4177 / 255 gives 16. The amount must not exceed 255,
// or the unsigned subtraction wraps.
uint8_t blend(uint8_t from, uint8_t to, unsigned amount) {
    return static_cast<uint8_t>((from * (255u - amount) + to * amount + 127u) / 255u);
}

}  // namespace

// Accepts exactly seven characters, or nine if withAlpha is set, and writes *colour only on
// success. Without alpha digits the colour is opaque.
bool parseColour(const std::string& text, bool withAlpha, Colour* colour) {
    if (text.empty() || text[0] != '#' || !(text.size() == 7 || (withAlpha && text.size() == 9))) {
        return false;
    }
    uint8_t bytes[4] = {0, 0, 0, 0xFF};
    // The accepted lengths are odd, so after the '#' the digits come in whole pairs and i + 1
    // stays inside the text. Positions 1, 3, 5, 7 fill bytes 0 to 3; "4C" becomes 4 * 16 + 12 =
    // 76.
    for (size_t i = 1; i < text.size(); i += 2) {
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[(i - 1) / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    *colour = {bytes[0], bytes[1], bytes[2], bytes[3]};
    return true;
}

// Writes the form parseColour reads, leaving the alpha out when the colour is opaque. Text that
// may carry an alpha has to be read back with withAlpha set.
std::string colourText(const Colour& colour) {
    char text[16];
    if (colour.alpha == 0xFF) {
        std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    } else {
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", colour.red, colour.green, colour.blue,
                      colour.alpha);
    }
    return text;
}

// The first rule that matches decides, from the most specific to the loosest: endings of the stem,
// then the extension, then words anywhere in the stem. So "board-F_Cu.gbl" is top copper despite
// its extension, and "board-drl.gtl" is top copper rather than drill.
LayerRole layerRole(const std::string& path, int32_t unknownIndex) {
    const std::filesystem::path name(path);
    // stem() drops only the last extension, so "board.top.gbr" gives "board.top" and the dotted
    // endings can still match.
    const std::string stem = lowered(name.stem().string());
    std::string extension = lowered(name.extension().string());
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    if (isKicadInner(stem)) {
        return kRoles[kInnerCopper];
    }
    for (const NamePattern& pattern : kStemEndings) {
        if (endsWith(stem, pattern.text)) {
            return kRoles[pattern.role];
        }
    }
    for (const NamePattern& pattern : kExtensions) {
        if (extension == pattern.text) {
            return kRoles[pattern.role];
        }
    }
    // Protel's inner layers: .g1, .g2, ... and planes .gp1, .gp2, ...; an
    // outline as .gm1, .gm2, ...
    if (!extension.empty() && extension[0] == 'g') {
        // Takes "g1" and "gp2" but not "gbr", which goes on to the rules for the stem.
        if (allDigits(extension, 1, extension.size()) ||
            (extension.size() > 2 && extension[1] == 'p' &&
             allDigits(extension, 2, extension.size()))) {
            return kRoles[kInnerCopper];
        }
        if (extension.size() > 2 && extension[1] == 'm' &&
            allDigits(extension, 2, extension.size())) {
            return kRoles[kOutline];
        }
    }
    // Drill files and drill maps written as Gerber: board-PTH-drl.gbr,
    // board-drl_map.gbr, board-drill.gbr.
    if (stem.find("drl") != std::string::npos || stem.find("drill") != std::string::npos) {
        return kRoles[kDrill];
    }
    if (stem.find("outline") != std::string::npos) {
        return kRoles[kOutline];
    }
    const int32_t count = static_cast<int32_t>(sizeof kUnknownColours / sizeof kUnknownColours[0]);
    // C++ keeps the sign of the dividend in %, so the count is added to bring negative indexes
    // into range: with four colours, -1 gives 3 and 5 gives 1.
    const int32_t index = ((unknownIndex % count) + count) % count;
    return {"unknown", kUnknownColours[index], false};
}

void recolourRow(const Recolour& recolour, const uint8_t* in, uint8_t* out, int32_t width) {
    const Colour& back = recolour.background;
    const Colour& fore = recolour.foreground;
    for (int32_t x = 0; x < width; ++x) {
        // One coverage value serves all three channels, so edge pixels between drawn and undrawn
        // become a mix of both colours. The output bytes are in the order blue, green, red; the
        // alpha of either colour is not used.
        const unsigned drawn = drawnCoverage(in);
        out[0] = blend(back.blue, fore.blue, drawn);
        out[1] = blend(back.green, fore.green, drawn);
        out[2] = blend(back.red, fore.red, drawn);
        in += 3;
        out += 3;
    }
}
