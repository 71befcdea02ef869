// Deterministic generator of large RS-274X boards for the benchmarks: a seed and
// a target size always give the same bytes (integer geometry only, own random source).
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// cos(d degrees) * 1e9 for d = 0..90, rounded: with it every point is computed in
// integers, so no floating-point unit or maths library changes a byte of output.
const int64_t kCosine[91] = {
    1000000000, 999847695, 999390827, 998629535, 997564050, 996194698, 994521895, 992546152,
    990268069,  987688341, 984807753, 981627183, 978147601, 974370065, 970295726, 965925826,
    961261696,  956304756, 951056516, 945518576, 939692621, 933580426, 927183855, 920504853,
    913545458,  906307787, 898794046, 891006524, 882947593, 874619707, 866025404, 857167301,
    848048096,  838670568, 829037573, 819152044, 809016994, 798635510, 788010754, 777145961,
    766044443,  754709580, 743144825, 731353702, 719339800, 707106781, 694658370, 681998360,
    669130606,  656059029, 642787610, 629320391, 615661475, 601815023, 587785252, 573576436,
    559192903,  544639035, 529919264, 515038075, 500000000, 484809620, 469471563, 453990500,
    438371147,  422618262, 406736643, 390731128, 374606593, 358367950, 342020143, 325568154,
    309016994,  292371705, 275637356, 258819045, 241921896, 224951054, 207911691, 190808995,
    173648178,  156434465, 139173101, 121869343, 104528463, 87155743,  69756474,  52335956,
    34899497,   17452406,  0,
};

int64_t cosineOf(int32_t degrees) {
    int32_t d = ((degrees % 360) + 360) % 360;
    if (d <= 90) {
        return kCosine[d];
    }
    if (d <= 180) {
        return -kCosine[180 - d];
    }
    if (d <= 270) {
        return -kCosine[d - 180];
    }
    return kCosine[360 - d];
}

int64_t sineOf(int32_t degrees) {
    return cosineOf(degrees - 90);
}

// splitmix64: tiny, fast and the same on every platform.
struct Random {
    uint64_t state;
};

uint64_t nextRandom(Random* random) {
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A whole number in [low, high].
int64_t between(Random* random, int64_t low, int64_t high) {
    uint64_t span = static_cast<uint64_t>(high - low) + 1u;
    return low + static_cast<int64_t>(nextRandom(random) % span);
}

bool chance(Random* random, int32_t percent) {
    return between(random, 1, 100) <= percent;
}

// Coordinates are millimetres in FSLAX46Y46 words: integer nanometres.
constexpr int64_t kMm = 1000000;
constexpr int64_t kBoardWidth = 250 * kMm;
constexpr int64_t kBoardHeight = 180 * kMm;

int64_t clampTo(int64_t value, int64_t low, int64_t high) {
    return value < low ? low : (value > high ? high : value);
}

struct Board {
    std::string text;
    Random random;
    int64_t x;  // the plotter's current point as written, for omitted words
    int64_t y;
    int32_t selected;    // D code selected last; 0 none
    int32_t selections;  // alternates bare Dnn and G54Dnn
};

void put(Board* board, const char* text) {
    board->text += text;
}

void putNumber(Board* board, char letter, int64_t value) {
    char word[32];
    std::snprintf(word, sizeof word, "%c%" PRId64, letter, value);
    board->text += word;
}

// One operation; the coordinate words that equal the current point are left out,
// as the usual CAM output does (the code still needs one word for a D01 or D02).
void operate(Board* board, int64_t x, int64_t y, int32_t dCode) {
    bool writeX = x != board->x;
    bool writeY = y != board->y;
    if (!writeX && !writeY) {
        writeX = true;
    }
    if (writeX) {
        putNumber(board, 'X', x);
    }
    if (writeY) {
        putNumber(board, 'Y', y);
    }
    char code[8];
    std::snprintf(code, sizeof code, "D%02" PRId32 "*\n", dCode);
    put(board, code);
    board->x = x;
    board->y = y;
}

// A circular segment in G75 mode: the centre as offsets from the start point.
void arcTo(Board* board, const char* gCode, int64_t x, int64_t y, int64_t centreX,
           int64_t centreY) {
    put(board, gCode);
    putNumber(board, 'X', x);
    putNumber(board, 'Y', y);
    putNumber(board, 'I', centreX - board->x);
    putNumber(board, 'J', centreY - board->y);
    put(board, "D01*\n");
    board->x = x;
    board->y = y;
}

void select(Board* board, int32_t dCode) {
    if (dCode == board->selected) {
        return;
    }
    char text[16];
    // Both selection forms occur in real files; alternate them.
    if (board->selections++ % 2 == 0) {
        std::snprintf(text, sizeof text, "D%" PRId32 "*\n", dCode);
    } else {
        std::snprintf(text, sizeof text, "G54D%" PRId32 "*\n", dCode);
    }
    put(board, text);
    board->selected = dCode;
}

// Trace apertures D10-D12, pad apertures D13-D23 (D22, D23: the macro).
const int32_t kTraceApertures[] = {10, 11, 12};
const int32_t kPadApertures[] = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 22, 23};

void writeHeader(Board* board, uint64_t seed) {
    char comment[96];
    std::snprintf(comment, sizeof comment, "G04 generated benchmark board, seed %" PRIu64 "*\n",
                  seed);
    put(board, comment);
    put(board,
        "%FSLAX46Y46*%\n"
        "%MOMM*%\n"
        "%LPD*%\n"
        "G04 a rounded rectangle: two centre lines and four corner circles*\n"
        "%AMROUNDRECT*\n"
        "21,1,$1,$2-$3-$3,0,0,0*\n"
        "21,1,$1-$3-$3,$2,0,0,0*\n"
        "1,1,$3+$3,$1/2-$3,$2/2-$3*\n"
        "1,1,$3+$3,$3-$1/2,$2/2-$3*\n"
        "1,1,$3+$3,$3-$1/2,$3-$2/2*\n"
        "1,1,$3+$3,$1/2-$3,$3-$2/2*%\n"
        "%ADD10C,0.200000*%\n"
        "%ADD11C,0.350000*%\n"
        "%ADD12C,0.800000*%\n"
        "%ADD13C,1.600000X0.800000*%\n"
        "%ADD14R,1.500000X0.900000*%\n"
        "%ADD15R,2.000000X2.000000X1.000000*%\n"
        "%ADD16O,1.200000X2.200000*%\n"
        "%ADD17O,2.400000X1.400000X0.700000*%\n"
        "%ADD18P,1.800000X6*%\n"
        "%ADD19P,2.000000X8X22.500000*%\n"
        "%ADD20P,2.200000X5X0X0.800000*%\n"
        "%ADD21C,0.600000*%\n"
        "%ADD22ROUNDRECT,1.800000X1.200000X0.300000*%\n"
        "%ADD23ROUNDRECT,2.500000X1.000000X0.200000*%\n"
        "G75*\n"
        "G01*\n");
}

// A routed trace: straight segments in the eight directions of the router grid.
void writeTrace(Board* board) {
    Random* r = &board->random;
    select(board, kTraceApertures[between(r, 0, 2)]);
    int64_t x = between(r, 5, 245) * kMm;
    int64_t y = between(r, 5, 175) * kMm;
    operate(board, x, y, 2);
    int64_t segments = between(r, 3, 24);
    for (int64_t i = 0; i < segments; ++i) {
        int32_t direction = static_cast<int32_t>(between(r, 0, 7)) * 45;
        int64_t length = between(r, 200, 12000) * 1000;  // 0.2 to 12 mm
        int64_t dx =
            cosineOf(direction) > 1000 ? length : (cosineOf(direction) < -1000 ? -length : 0);
        int64_t dy = sineOf(direction) > 1000 ? length : (sineOf(direction) < -1000 ? -length : 0);
        x = clampTo(x + dx, 0, kBoardWidth);
        y = clampTo(y + dy, 0, kBoardHeight);
        operate(board, x, y, 1);
    }
}

// A row or a grid of pads at a footprint pitch, flashed.
void writePads(Board* board) {
    Random* r = &board->random;
    select(board, kPadApertures[between(r, 0, 12)]);
    const int64_t pitches[] = {500000, 650000, 1270000, 2540000};
    int64_t pitch = pitches[between(r, 0, 3)];
    int64_t columns = between(r, 2, 24);
    int64_t rows = between(r, 1, 3);
    int64_t left = between(r, 5, 180) * kMm;
    int64_t bottom = between(r, 5, 160) * kMm;
    for (int64_t row = 0; row < rows; ++row) {
        for (int64_t column = 0; column < columns; ++column) {
            operate(board, left + column * pitch, bottom + row * 4 * pitch, 3);
        }
    }
}

// A filled pour of tens to hundreds of vertices around a centre, angles rising:
// runs of vertices at one radius are joined by counter-clockwise arcs about the centre.
void writeRegion(Board* board, bool allowArcs) {
    Random* r = &board->random;
    int64_t centreX = between(r, 30, 220) * kMm;
    int64_t centreY = between(r, 30, 150) * kMm;
    int64_t outer = between(r, 2000, 12000) * 1000;  // 2 to 12 mm
    int32_t vertices = static_cast<int32_t>(between(r, 12, 320));
    put(board, "G36*\n");
    int64_t radius = outer;
    int64_t startX = 0;
    int64_t startY = 0;
    for (int32_t k = 0; k <= vertices; ++k) {
        int32_t angle = k * 360 / vertices;
        bool arc = false;
        if (k == vertices) {
            angle = 360;
        } else if (k > 0) {
            // Keep the radius for an arc edge, otherwise pick a new one.
            arc = allowArcs && chance(r, 25);
            if (!arc) {
                radius = outer - between(r, 0, outer / 3);
            }
        }
        int64_t x = centreX + radius * cosineOf(angle) / 1000000000;
        int64_t y = centreY + radius * sineOf(angle) / 1000000000;
        if (k == 0) {
            operate(board, x, y, 2);
            startX = x;
            startY = y;
        } else if (k == vertices) {
            operate(board, startX, startY, 1);  // closes exactly on the start point
        } else if (arc) {
            arcTo(board, "G03", x, y, centreX, centreY);
            put(board, "G01*\n");
        } else {
            operate(board, x, y, 1);
        }
    }
    put(board, "G37*\n");
}

// A curved trace: two to four arcs about one centre, the first with its G code
// and the others in the modal circular interpolation, then back to G01.
void writeArcTrace(Board* board) {
    Random* r = &board->random;
    select(board, kTraceApertures[between(r, 0, 2)]);
    int64_t centreX = between(r, 30, 220) * kMm;
    int64_t centreY = between(r, 30, 150) * kMm;
    int64_t radius = between(r, 1000, 20000) * 1000;
    int32_t angle = static_cast<int32_t>(between(r, 0, 359));
    bool clockwise = chance(r, 50);
    operate(board, centreX + radius * cosineOf(angle) / 1000000000,
            centreY + radius * sineOf(angle) / 1000000000, 2);
    int64_t pieces = between(r, 2, 4);
    for (int64_t i = 0; i < pieces; ++i) {
        int32_t sweep = static_cast<int32_t>(between(r, 20, 90));
        angle += clockwise ? -sweep : sweep;
        int64_t x = centreX + radius * cosineOf(angle) / 1000000000;
        int64_t y = centreY + radius * sineOf(angle) / 1000000000;
        arcTo(board, i == 0 ? (clockwise ? "G02" : "G03") : "", x, y, centreX, centreY);
    }
    put(board, "G01*\n");
}

// A dark pour with clear islands in it (anti-pads and a clearance cut), then dark again.
void writePolarityIslands(Board* board) {
    Random* r = &board->random;
    writeRegion(board, false);
    put(board, "%LPC*%\n");
    select(board, 21);
    int64_t x = between(r, 30, 220) * kMm;
    int64_t y = between(r, 30, 150) * kMm;
    int64_t holes = between(r, 2, 10);
    for (int64_t i = 0; i < holes; ++i) {
        operate(board, x + between(r, -5000, 5000) * 1000, y + between(r, -5000, 5000) * 1000, 3);
    }
    select(board, 11);
    operate(board, x - 4 * kMm, y, 2);
    operate(board, x + 4 * kMm, y, 1);
    put(board, "%LPD*%\n");
}

void writeBoard(Board* board, uint64_t seed, uint64_t targetBytes) {
    writeHeader(board, seed);
    uint64_t net = 0;
    while (board->text.size() < targetBytes) {
        int64_t pick = between(&board->random, 1, 100);
        if (pick <= 55) {
            writeTrace(board);
        } else if (pick <= 75) {
            writePads(board);
        } else if (pick <= 88) {
            writeArcTrace(board);
        } else if (pick <= 96) {
            writeRegion(board, true);
        } else {
            writePolarityIslands(board);
        }
        if (++net % 97 == 0) {
            char comment[48];
            std::snprintf(comment, sizeof comment, "G04 net %" PRIu64 "*\n", net);
            put(board, comment);
        }
    }
    put(board, "M02*\n");
}

// A board that defines `apertures` apertures, D10 upwards, and then flashes
// pads alternately with the first and the last of them, each flash after its
// own selection, until the size is reached: every lookup by D code is paid
// for, half of them at the far end of the table.
void writeApertureBoard(Board* board, uint64_t seed, uint64_t targetBytes, int32_t apertures) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "G04 generated aperture-table board, %" PRId32 " apertures, seed %" PRIu64 "*\n",
                  apertures, seed);
    put(board, line);
    put(board, "%FSLAX24Y24*%\n%MOIN*%\n%LPD*%\n");
    for (int32_t k = 0; k < apertures; ++k) {
        const int32_t size = 10 + k % 90;  // 0.010 to 0.099 inch
        std::snprintf(line, sizeof line,
                      k % 2 == 0 ? "%%ADD%" PRId32 "C,0.%03" PRId32 "*%%\n"
                                 : "%%ADD%" PRId32 "R,0.%03" PRId32 "X0.%03" PRId32 "*%%\n",
                      10 + k, size, size);
        put(board, line);
    }
    // Rows of pads 0.05 inch apart, so that most flashes write only an X word.
    const int32_t codes[2] = {10, 10 + apertures - 1};
    int32_t turn = 0;
    int64_t x = 100;
    int64_t y = between(&board->random, 100, 9900);
    while (board->text.size() < targetBytes) {
        select(board, codes[turn]);
        turn = 1 - turn;
        operate(board, x, y, 3);
        x += 500;
        if (x > 99000) {
            x = 100 + between(&board->random, 0, 400);
            y = between(&board->random, 100, 99000);
        }
    }
    put(board, "M02*\n");
}

// "50M" is 50,000,000 bytes, "300K" 300,000; plain digits are bytes.
bool parseSize(const char* text, uint64_t* bytes) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text) {
        return false;
    }
    uint64_t unit = 1;
    if (*end == 'M' || *end == 'm') {
        unit = 1000000;
        ++end;
    } else if (*end == 'K' || *end == 'k') {
        unit = 1000;
        ++end;
    }
    if (*end != '\0' || value == 0 || value > 2000000000ull / unit) {
        return false;
    }
    *bytes = value * unit;
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_generate --size N[K|M] [--seed N] [--apertures N] [-o FILE]\n"
                 "Writes an RS-274X board of at least N bytes (K = 1000, M = 1000000)\n"
                 "to FILE or standard output; the same seed and size give the same bytes.\n"
                 "--apertures N (2 to 9990) writes a board of N aperture definitions and\n"
                 "flashes selecting the first and the last of them in turn instead.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1;
    uint64_t size = 0;
    const char* output = nullptr;
    int32_t apertures = 0;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[++i];
        if (option == "--size") {
            if (!parseSize(value, &size)) {
                return usage();
            }
        } else if (option == "--seed") {
            char* end = nullptr;
            seed = std::strtoull(value, &end, 10);
            if (end == value || *end != '\0') {
                return usage();
            }
        } else if (option == "--apertures") {
            char* end = nullptr;
            const long count = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || count < 2 || count > 9990) {
                return usage();
            }
            apertures = static_cast<int32_t>(count);
        } else if (option == "-o" || option == "--output") {
            output = value;
        } else {
            return usage();
        }
    }
    if (size == 0) {
        return usage();
    }
    Board board{};
    board.random.state = seed;
    board.text.reserve(static_cast<size_t>(size + 4096));
    if (apertures > 0) {
        writeApertureBoard(&board, seed, size, apertures);
    } else {
        writeBoard(&board, seed, size);
    }

    FILE* file = output ? std::fopen(output, "wb") : stdout;
    if (!file) {
        std::fprintf(stderr, "bench_generate: cannot open %s: %s\n", output, std::strerror(errno));
        return 1;
    }
    bool written = std::fwrite(board.text.data(), 1, board.text.size(), file) == board.text.size();
    if (output) {
        written = std::fclose(file) == 0 && written;
    } else {
        written = std::fflush(file) == 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "bench_generate: write failed\n");
        return 1;
    }
    return 0;
}
