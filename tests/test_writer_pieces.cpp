// The geometry's pieces of text (writeAxisWord, writeWords, writeIntegerWord,
// writeLiteral) against writeText with the equivalent format: the same bytes,
// the same status and one krnWrite per piece, over awkward values and many
// random ones.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/status.h"
#include "support/support.h"
#include "writer/writer.h"

namespace {

// Two output files side by side: the fast pieces go to one, writeText to the other.
struct PairedOutput {
    std::string fastPath;
    std::string generalPath;
    // Owned raw pointers, released by the destructor. Each holds the state of its own writer, so
    // the two paths share neither a file nor a last point.
    WriterContext* fast;
    WriterContext* general;

    explicit PairedOutput(const std::string& name)
        : fastPath(testsupport::tempPath(name + "-fast.gbr")),
          generalPath(testsupport::tempPath(name + "-general.gbr")),
          fast(new WriterContext()),
          general(new WriterContext()) {
        // A failed open is only stored here as a negative handle, so a test asserts open() before
        // it writes.
        fast->outputFile = krnOpen(fastPath.c_str(), 0x4302, 0x80);
        general->outputFile = krnOpen(generalPath.c_str(), 0x4302, 0x80);
    }
    ~PairedOutput() {
        delete fast;
        delete general;
        std::remove(fastPath.c_str());
        std::remove(generalPath.c_str());
    }
    // A copy would delete the same two contexts and remove the same two files a second time.
    PairedOutput(const PairedOutput&) = delete;
    PairedOutput& operator=(const PairedOutput&) = delete;

    bool open() const { return fast->outputFile >= 0 && general->outputFile >= 0; }
    // Closes both; the files' contents, fast first.
    std::pair<std::string, std::string> finish() {
        // The contents are read back by path, so both handles are closed first. Nothing may be
        // written through either context after this.
        krnClose(fast->outputFile);
        krnClose(general->outputFile);
        return {testsupport::readFile(fastPath), testsupport::readFile(generalPath)};
    }
};

// Where two outputs part, with some text of each around it.
std::string firstDifference(const std::string& a, const std::string& b) {
    // Stops at the first unequal byte or at the end of the shorter text; when one text is a prefix
    // of the other, that is the shorter one's length.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    // The window opens up to 40 bytes before the difference: at 100 it shows bytes 60 to 139, at
    // 10 it starts at 0. It never starts beyond `at`, which is within both texts, so substr cannot
    // throw.
    const size_t from = at > 40 ? at - 40 : 0;
    return "at byte " + std::to_string(at) + ": \"" + a.substr(from, 80) + "\" against \"" +
           b.substr(from, 80) + "\"";
}

// An expected result in the shape counted() returns, so that one comparison covers the status and
// the number of writes.
std::pair<int32_t, int32_t> piece(int32_t status, int32_t writes) {
    return {status, writes};
}

// Runs `call` and returns its status and the number of krnWrite calls it made.
template <typename Call>
std::pair<int32_t, int32_t> counted(Call call) {
    // The count has to start afresh, or the writes of the call before would be added to this
    // one's.
    krnTestReset();
    const int32_t status = call();
    return {status, krnTestWriteCount()};
}

// Copies the bytes, since reading an integer through a double pointer is undefined. For example
// 0x3FF0000000000000 becomes 1.0.
double bitsToDouble(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Values where rounding to a whole number is easy to get wrong: exact halves
// and their neighbours, the signs of zero, the 32-bit and 53-bit boundaries of
// the fast path, and values only the general path prints.
std::vector<double> awkwardValues() {
    // An example of the trap: 0.49999999999999994 + 0.5 rounds up to 1.0 in double arithmetic, so
    // a fast path that adds a half and truncates would print 1, where the nearest whole number is
    // 0.
    std::vector<double> values = {
        0.0,
        -0.0,
        0.5,
        -0.5,
        1.5,
        -1.5,
        2.5,
        -2.5,
        0.49999999999999994,
        -0.49999999999999994,
        0.0004,
        -0.0004,
        1e-300,
        -1e-300,
        DBL_MIN,
        -DBL_MIN,
        4.9e-324,
        -4.9e-324,
        9.5,
        99.5,
        999.5,
        9999.5,
        99999.5,
        999999.5,
        9999999.5,
        99999999.5,
        999999999.5,
        1234.5,
        -1234.5,
        1234.4999,
        9999.99991,
        -12000.0,
        108000.0,
        139300.0,
        129233.5,
        2147483647.0,
        2147483647.4,
        2147483647.5,
        -2147483647.5,
        2147483648.0,
        -2147483648.0,
        2147483648.5,
        -2147483648.5,
        4294967295.0,
        4294967295.5,
        4294967296.0,
        std::nextafter(2147483648.0, 0.0),
        -std::nextafter(2147483648.0, 0.0),
        std::nextafter(0.5, 0.0),
        std::nextafter(0.5, 1.0),
        -std::nextafter(0.5, 1.0),
        4503599627370495.5,
        4503599627370497.0,
        9007199254740993.0,
        1e15,
        -1e15,
        1e15 + 0.5,
        1e19,
        1e20,
        -1e20,
        1e300,
        -1e300,
        DBL_MAX,
        -DBL_MAX,
    };
    // Around a power of ten the number of digits changes. For 100 this adds 99, 99.5, 100, 100.5
    // and 101 with their negatives, so a carry into a new digit is met at lengths from two to ten
    // digits.
    for (int32_t power = 1; power <= 9; ++power) {
        const double bound = std::pow(10.0, power);
        for (double delta : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
            values.push_back(bound + delta);
            values.push_back(-(bound + delta));
        }
    }
    return values;
}

// Coordinates as the geometry writers make them (inches times 1000, often with
// a fraction, sometimes an exact half), whole numbers and arbitrary doubles.
std::vector<double> randomValues(int32_t count) {
    // A fixed seed lets a failure be repeated. The standard fixes the engine's sequence but not
    // the distributions' results, so another standard library may produce other values.
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> coordinate(-300000.0, 300000.0);
    // Reaches past 2147483647 on both sides, so whole numbers fall inside and outside the 32-bit
    // range.
    std::uniform_int_distribution<int64_t> whole(-3000000000LL, 3000000000LL);
    std::uniform_int_distribution<uint64_t> bits;
    std::vector<double> values;
    for (int32_t i = 0; i < count; ++i) {
        // The four kinds take turns: a count of 20000 gives 5000 of each.
        switch (i % 4) {
            case 0:
                values.push_back(coordinate(random));
                break;
            case 1:
                // The sum is exact, because a double still holds halves far above 3000000000;
                // these are true ties.
                values.push_back(static_cast<double>(whole(random)) + 0.5);
                break;
            case 2:
                // Dividing and multiplying back may leave the value one last bit away from the
                // whole number, as scaled inches can be.
                values.push_back(static_cast<double>(whole(random)) / 1000.0 * 1000.0);
                break;
            default: {
                const double value = bitsToDouble(bits(random));
                // Patterns for infinity and NaN are replaced, since the callers expect text that
                // can be formed; those values have their own test below.
                values.push_back(std::isfinite(value) ? value : 1.0);
                break;
            }
        }
    }
    return values;
}

}  // namespace

// Both files receive the same values in the same order. Status and write count are compared after
// each piece, the bytes only at the end, once the files are closed.
TEST(WriterPieces, CoordinateWordsMatchTheFormatter) {
    PairedOutput output("pieces-words");
    ASSERT_TRUE(output.open());
    std::vector<double> values = awkwardValues();
    const std::vector<double> random = randomValues(20000);
    values.insert(values.end(), random.begin(), random.end());
    std::string expectedWhole;
    for (double value : values) {
        // Hexfloat shows the exact bits; in short decimal the neighbours of 0.5 would look like
        // 0.5 itself.
        SCOPED_TRACE(testing::Message() << std::hexfloat << value);
        auto fast = counted([&] { return writeAxisWord(output.fast, 'X', value); });
        auto general = counted([&] { return writeText(output.general, "X%.0f", value); });
        ASSERT_EQ(fast, general);
        EXPECT_EQ(fast, piece(kStatusOk, 1));
        // The axis string has one letter, so one number is read and the address of a single double
        // is enough. With the word before it, 12 puts "X12Y12" in the file.
        fast = counted([&] { return writeWords(output.fast, "", "Y", &value, ""); });
        general = counted([&] { return writeText(output.general, "Y%.0f", value); });
        ASSERT_EQ(fast, general);
        // Zeros are left out as well, since a formatter may print -0.0 with its sign.
        if (value != 0.0 && std::floor(value) == value) {
            // A whole number has no rounding to disagree on: the C library's
            // digits are the reference for the digits of both.
            char reference[800];
            // The longest text is that of -DBL_MAX: letter, sign and 309 digits, twice, which
            // makes 622 characters and fits the buffer.
            std::snprintf(reference, sizeof(reference), "X%.0fY%.0f", value, value);
            expectedWhole += reference;
        } else {
            expectedWhole += "?";  // a place holder, compared as such
        }
    }
    const auto files = output.finish();
    EXPECT_EQ(files.first.size(), files.second.size());
    // Compared as a bool, so that a mismatch does not print two whole files; the line before
    // reports the sizes.
    EXPECT_TRUE(files.first == files.second);
    // The file again, with the words of fractional values and zeros as "?".
    std::string wholeWords;
    // Splits the file at each X, which occurs once per value. For 12 and 7.25 the text is
    // "X12Y12X7Y7": the first word runs from 0 to the X at 6, the second to the end, where find
    // gives npos and substr stops at the last byte.
    size_t at = 0;
    for (double value : values) {
        const size_t next = files.first.find('X', at + 1);
        const std::string word = files.first.substr(at, next - at);
        // The condition has to stay the same as the one that built expectedWhole, or the two
        // strings fall out of step.
        wholeWords += value != 0.0 && std::floor(value) == value ? word : "?";
        at = next;
    }
    EXPECT_TRUE(wholeWords == expectedWhole);
}

TEST(WriterPieces, FlashesArcsAndSelectionsMatchTheFormatter) {
    PairedOutput output("pieces-blocks");
    ASSERT_TRUE(output.open());
    const std::vector<double> awkward = awkwardValues();
    const std::vector<double> random = randomValues(4000);
    std::vector<double> values = awkward;
    values.insert(values.end(), random.begin(), random.end());
    for (size_t i = 0; i + 4 <= values.size(); ++i) {
        const double* w = &values[i];
        SCOPED_TRACE(testing::Message()
                     << std::hexfloat << w[0] << " " << w[1] << " " << w[2] << " " << w[3]);
        // Only w[0] and w[1] are used here: the number of letters decides how many values are
        // read.
        auto fast = counted([&] { return writeWords(output.fast, "\r\n", "XY", w, "D03*"); });
        auto general =
            counted([&] { return writeText(output.general, "\r\nX%.0fY%.0fD03*", w[0], w[1]); });
        ASSERT_EQ(fast, general);
        fast = counted([&] { return writeWords(output.fast, "", "XYIJ", w, "D01*"); });
        general = counted([&] {
            return writeText(output.general, "X%.0fY%.0fI%.0fJ%.0fD01*", w[0], w[1], w[2], w[3]);
        });
        // Only equality is asked for, not success. The awkward values put 1e300, -1e300, DBL_MAX
        // and -DBL_MAX side by side, too long for one text, and there both paths have to fail
        // alike.
        ASSERT_EQ(fast, general);
        // The mode text and the four words must go out as one piece, in a single write.
        fast =
            counted([&] { return writeWords(output.fast, "\r\nG75*\r\nG02", "XYIJ", w, "D01*"); });
        general = counted([&] {
            return writeText(output.general, "\r\nG75*\r\nG02X%.0fY%.0fI%.0fJ%.0fD01*", w[0], w[1],
                             w[2], w[3]);
        });
        ASSERT_EQ(fast, general);
    }
    // Both sides of changes in digit count, and INT32_MIN, whose negation does not fit in 32 bits.
    const int32_t integers[] = {INT32_MIN,
                                INT32_MIN + 1,
                                -1000000000,
                                -999999999,
                                -10,
                                -9,
                                -1,
                                0,
                                1,
                                2,
                                9,
                                10,
                                99,
                                100,
                                999,
                                1000,
                                99999,
                                100000,
                                999999999,
                                1000000000,
                                INT32_MAX - 1,
                                INT32_MAX};
    std::mt19937 random32(7);
    std::vector<int32_t> codes(std::begin(integers), std::end(integers));
    std::string expected;
    for (int32_t i = 0; i < 2000; ++i) {
        // The engine yields 32 unsigned bits; the cast spreads them over negative and positive
        // codes.
        codes.push_back(static_cast<int32_t>(random32()));
    }
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        auto fast = counted([&] { return writeIntegerWord(output.fast, "\r\nG54D", code, "*"); });
        auto general = counted([&] { return writeText(output.general, "\r\nG54D%d*", code); });
        ASSERT_EQ(fast, general);
        // The C library's %d is exact on every platform: a reference for both.
        char reference[32];
        std::snprintf(reference, sizeof(reference), "\r\nG54D%d*", code);
        expected += reference;
    }
    // A second loop rather than a second call in the first one: the G54D texts have to stay one
    // unbroken run in the file, because the search at the end looks for them as a single string.
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        auto fast = counted([&] { return writeIntegerWord(output.fast, "D0", code, "*"); });
        auto general = counted([&] { return writeText(output.general, "D0%d*", code); });
        ASSERT_EQ(fast, general);
    }
    using General = int32_t (*)(WriterContext*);
    // Each literal stands beside the writeText call that yields the same bytes. A percent sign is
    // doubled only in the format; the literal is written as it is.
    const std::pair<const char*, General> literals[] = {
        {"\r\n", [](WriterContext* c) { return writeText(c, "\r\n"); }},
        {"\r\nG01", [](WriterContext* c) { return writeText(c, "\r\nG01"); }},
        {"D02*", [](WriterContext* c) { return writeText(c, "D0%d*", 2); }},
        {"\r\nG36*", [](WriterContext* c) { return writeText(c, "\r\nG36*"); }},
        {"\r\n%LPD*%", [](WriterContext* c) { return writeText(c, "\r\n%%LPD*%%"); }},
        {"%LPD*%", [](WriterContext* c) { return writeText(c, "%%LPD*%%"); }},
        {"\r\n%LPC*%", [](WriterContext* c) { return writeText(c, "\r\n%%LPC*%%"); }},
        {"", [](WriterContext* c) { return writeText(c, nullptr); }},
    };
    for (const auto& literal : literals) {
        SCOPED_TRACE(literal.first);
        const auto fast = counted([&] { return writeLiteral(output.fast, literal.first); });
        const auto general = counted([&] { return literal.second(output.general); });
        ASSERT_EQ(fast, general);
    }
    const auto files = output.finish();
    EXPECT_TRUE(files.first == files.second) << firstDifference(files.first, files.second);
    EXPECT_NE(files.first.find(expected), std::string::npos) << "the selections, by snprintf";
}

// What cannot be formed is not written, and a failed write is -5, as with writeText.
TEST(WriterPieces, TextsThatCannotBeFormedOrWritten) {
    PairedOutput output("pieces-failures");
    ASSERT_TRUE(output.open());
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first four rows put a value that is not finite in each of the four places, the later
    // ones after numbers that can be printed, so a piece written word by word would be caught.
    const double unprintable[][4] = {
        {nan, 0.0, 0.0, 0.0},
        {0.0, inf, 0.0, 0.0},
        {1.0, 2.0, -inf, 3.0},
        {1.0, 2.0, 3.0, nan},
        // Three 301-digit numbers do not fit one text of 799 characters; two do.
        {1e300, 1e300, 1e300, 0.0},
        {1.0, -1e300, DBL_MAX, -1e300},
    };
    for (const auto& w : unprintable) {
        auto fast = counted([&] { return writeWords(output.fast, "", "XYIJ", w, "D01*"); });
        auto general = counted([&] {
            return writeText(output.general, "X%.0fY%.0fI%.0fJ%.0fD01*", w[0], w[1], w[2], w[3]);
        });
        // Zero writes matters as much as the status: no half of a block, such as "X1Y2", may reach
        // the file.
        EXPECT_EQ(fast, piece(kStatusWriteFailed, 0));
        EXPECT_EQ(general, fast);
    }
    // 302 and 303 characters, 605 in all, stay below the limit.
    const double two[2] = {1e300, -1e300};
    EXPECT_EQ(writeWords(output.fast, "", "XY", two, ""), kStatusOk);
    EXPECT_EQ(writeText(output.general, "X%.0fY%.0f", two[0], two[1]), kStatusOk);
    const double one = 12.5;
    // Set again before each call, so that each of the three functions meets a failing write.
    krnTestFailWrite(1);
    EXPECT_EQ(writeWords(output.fast, "", "X", &one, ""), kStatusWriteFailed);
    krnTestFailWrite(1);
    EXPECT_EQ(writeIntegerWord(output.fast, "D0", 1, "*"), kStatusWriteFailed);
    krnTestFailWrite(1);
    EXPECT_EQ(writeLiteral(output.fast, "\r\n"), kStatusWriteFailed);
    krnTestReset();
    const auto files = output.finish();
    // The failing calls went to the fast side alone, so equal files also show that they left no
    // bytes behind.
    EXPECT_TRUE(files.first == files.second);
}

// The draw block against the texts it stands for: "\r\n" (or "\r\nG01" for the
// first draw after an arc), the changed axes as "X%.0f" and "Y%.0f", then the
// D code, with nothing at all when neither axis changed; the last point and
// the arc flag carried from block to block as the writer does.
TEST(WriterPieces, DrawBlocksMatchTheFormatter) {
    PairedOutput output("pieces-draw-blocks");
    ASSERT_TRUE(output.open());
    std::vector<double> values = awkwardValues();
    const std::vector<double> random = randomValues(6000);
    values.insert(values.end(), random.begin(), random.end());
    std::mt19937 choices(31);
    // A model of the state the context carries. It has to start as a new context does; the first
    // pair, 0.0 and -0.0, compares equal to it and so must write nothing.
    double lastX = 0.0;
    double lastY = 0.0;
    int32_t arc = 0;
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        // Repeated axes and points, to leave out one word or the whole block.
        const uint32_t pick = choices();
        // X repeats when pick divides by 5, Y when it divides by 7, and both at 35, which gives an
        // empty block.
        const double x = pick % 5 == 0 ? lastX : values[i];
        const double y = pick % 7 == 0 ? lastY : values[i + 1];
        // The test for 11 comes first: a pick of 33 gives D3 although it also divides by 3.
        const int32_t dCode = pick % 11 == 0 ? 3 : (pick % 3 == 0 ? 2 : 1);
        // Sets the flag in the context and in the model together, as if an arc had just been
        // written.
        if (pick % 13 == 0) {
            output.fast->circularInterpolation = 1;
            arc = 1;
        }
        SCOPED_TRACE(testing::Message() << std::hexfloat << x << " " << y << " D" << dCode);
        const auto fast = counted([&] { return writeCoordinates(output.fast, x, y, dCode); });
        // Captures by reference, so the changes to lastX, lastY and arc outlive the call. The
        // number of writes is compared too: four for a block with both axes, three with one, none
        // when nothing changed.
        const auto general = counted([&]() -> int32_t {
            const bool newX = x != lastX;
            const bool newY = y != lastY;
            if (!newX && !newY) {
                return kStatusOk;
            }
            int32_t status;
            // Only a D1 draw that moves clears the flag; after a D2, a D3 or an empty block it
            // still waits for the next draw.
            if (dCode == 1 && arc == 1) {
                arc = 0;
                status = writeText(output.general, "\r\nG01");
            } else {
                status = writeText(output.general, "\r\n");
            }
            if (status == kStatusOk && newX) {
                lastX = x;
                status = writeText(output.general, "X%.0f", x);
            }
            if (status == kStatusOk && newY) {
                lastY = y;
                status = writeText(output.general, "Y%.0f", y);
            }
            return status == kStatusOk ? writeText(output.general, "D0%d*", dCode) : status;
        });
        ASSERT_EQ(fast, general);
        // Checked after each block, because a wrong last point would otherwise show only in some
        // later block.
        ASSERT_EQ(output.fast->lastX, lastX);
        ASSERT_EQ(output.fast->lastY, lastY);
        ASSERT_EQ(output.fast->circularInterpolation, arc);
    }
    const auto files = output.finish();
    EXPECT_TRUE(files.first == files.second) << firstDifference(files.first, files.second);
}
