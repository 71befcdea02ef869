// The writer's number formatting through writeText: %d, %f, %.Nf and %.0f as
// the Gerber output needs them, identical on every platform, against the C
// library's exact digits; the bound of one text and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/status.h"
#include "support/support.h"
#include "writer/writer.h"

namespace {

// writeText called through a pointer: the compiler checks the formats of
// direct calls only, and these come from tables or are meant to be refused.
using WriteTextCall = int32_t (*)(WriterContext*, const char*, ...);
const WriteTextCall writeUnchecked = writeText;

// Texts written by writeText into a file of their own.
class TextFile {
public:
    explicit TextFile(const std::string& name)
        : path_(testsupport::tempPath(name)), context_(new WriterContext()) {
        context_->outputFile = krnOpen(path_.c_str(), 0x4302, 0x80);
    }
    ~TextFile() {
        if (context_->outputFile >= 0) {
            krnClose(context_->outputFile);
        }
        delete context_;
        std::remove(path_.c_str());
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool open() const { return context_->outputFile >= 0; }
    WriterContext* context() { return context_; }
    // Closes the file; what was written to it.
    std::string finish() {
        krnClose(context_->outputFile);
        context_->outputFile = -1;
        return testsupport::readFile(path_);
    }

private:
    std::string path_;
    WriterContext* context_;
};

struct Written {
    int32_t status;
    int32_t writes;  // krnWrite calls
    std::string text;
};

// One writeText of `format` and `arguments` alone in a file.
template <typename... Arguments>
Written written(const std::string& format, Arguments... arguments) {
    TextFile file("format.gbr");
    EXPECT_TRUE(file.open());
    krnTestReset();
    const int32_t status = writeUnchecked(file.context(), format.c_str(), arguments...);
    const int32_t writes = krnTestWriteCount();
    return {status, writes, file.finish()};
}

std::string formatted(const char* format, double value) {
    const Written w = written(format, value);
    EXPECT_EQ(w.status, kStatusOk) << format << " " << value;
    EXPECT_EQ(w.writes, 1);
    return w.text;
}

// What the writer prints with `decimals` digits, from the C library's exact
// decimal expansion of the value rounded by hand: the digit after the last one
// kept decides, so exact halves go away from zero. A negative value keeps its
// "-" even when it rounds to zero; a zero has none.
std::string reference(double value, int32_t decimals) {
    static char exact[1500];
    std::snprintf(exact, sizeof(exact), "%.1100f", std::fabs(value));  // every digit there is
    std::string digits(exact);
    const size_t point = digits.find('.');
    std::string kept = digits.substr(0, point) + digits.substr(point + 1, decimals);
    if (digits[point + 1 + decimals] >= '5') {
        size_t at = kept.size();
        while (at > 0 && kept[at - 1] == '9') {
            kept[--at] = '0';
        }
        if (at == 0) {
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[at - 1];
        }
    }
    if (decimals > 0) {
        kept.insert(kept.size() - decimals, ".");
    }
    return (value < 0.0 ? "-" : "") + kept;
}

struct RealCase {
    const char* format;
    double value;
    const char* expected;
};

// Exact halves round away from zero (the C library of this target rounds them
// to even), a negative value that rounds to zero keeps its "-", and the
// decision is made on the exact binary value, not on a sum that may round.
const RealCase kRealCases[] = {
    {"%.0f", 1234.5, "1235"},
    {"%.0f", 2.5, "3"},
    {"%.0f", -2.5, "-3"},
    {"%.0f", 0.5, "1"},
    {"%.0f", -0.5, "-1"},
    {"%.0f", 1234.4999, "1234"},
    {"%.0f", 0.49999999999999994, "0"},                // floor(x + 0.5) would give 1
    {"%.0f", 4503599627370497.0, "4503599627370497"},  // x + 0.5 would round to even
    {"%.0f", 2147483647.5, "2147483648"},              // the carry out of 31 bits
    {"%.0f", -2147483648.5, "-2147483649"},
    {"%.0f", -0.0004, "-0"},
    {"%.0f", -0.0, "0"},  // a zero is not negative, whatever its sign bit
    {"%f", -0.0, "0.000000"},
    {"%.0f", 0.0, "0"},
    {"%.0f", 9999.99991, "10000"},
    {"%.0f", -12000.0, "-12000"},
    {"%.0f", 1e19, "10000000000000000000"},
    {"%.0f", 1e20, "100000000000000000000"},
    {"%f", 1.0, "1.000000"},
    {"%f", 2.5, "2.500000"},
    {"%f", 0.0078125, "0.007813"},  // exactly half a millionth past 0.007812
    {"%f", -0.0078125, "-0.007813"},
    {"%f", 0.0234375, "0.023438"},               // 3/128: another exact half
    {"%f", 0.00781249999999999913, "0.007812"},  // the double just below 1/128
    {"%f", 0.0000004, "0.000000"},
    {"%f", -0.0000004, "-0.000000"},
    {"%f", 0.9999996, "1.000000"},  // the carry into the integer part
    {"%f", 2147483647.9999996, "2147483648.000000"},
    {"%f", 123.456, "123.456000"},
    {"%f", 0.013888888888888888, "0.013889"},
    {"%f", 1e20, "100000000000000000000.000000"},
    {"%f", 4294967296.0078125, "4294967296.007813"},  // an exact half beyond 32 bits
    {"%.3f", 0.0005, "0.001"},
    {"%.9f", 0.0000000005, "0.000000001"},
    {"%.9f", 0.9999999996, "1.000000000"},
};

// Values where rounding is easy to get wrong, and random ones: coordinates as
// the geometry makes them, exact halves of each number of decimals, whole
// numbers near the 31- and 64-bit bounds and arbitrary bit patterns.
std::vector<double> testValues() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  0.0625,
                                  62.5,
                                  1e-300,
                                  4.9e-324,
                                  2147483647.0,
                                  2147483647.5,
                                  2147483648.0,
                                  -2147483648.0,
                                  4294967295.5,
                                  4294967296.0,
                                  1e15 + 0.5,
                                  9007199254740993.0,
                                  1e19,
                                  1.8446744073709552e19,
                                  1e20,
                                  -1e20,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::max()};
    std::mt19937_64 random(20261226);
    std::uniform_real_distribution<double> coordinate(-300000.0, 300000.0);
    std::uniform_int_distribution<int64_t> whole(-3000000000LL, 3000000000LL);
    std::uniform_int_distribution<int32_t> power(0, 9);
    std::uniform_int_distribution<uint64_t> bits;
    for (int32_t i = 0; i < 8000; ++i) {
        switch (i % 4) {
            case 0:
                values.push_back(coordinate(random));
                break;
            case 1: {
                // (n + 1/2) / 2^k: a half of some last digit, exactly.
                const double scale = std::ldexp(1.0, -power(random));
                values.push_back((static_cast<double>(whole(random)) + 0.5) * scale);
                break;
            }
            case 2:
                values.push_back(static_cast<double>(whole(random)) / 1000.0);
                break;
            default: {
                double value;
                const uint64_t pattern = bits(random);
                std::memcpy(&value, &pattern, sizeof(value));
                values.push_back(std::isfinite(value) ? value : 1.0);
                break;
            }
        }
    }
    return values;
}

}  // namespace

TEST(WriterFormat, RealNumbersRoundHalvesAwayFromZero) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(std::string(c.format) + " of " + std::to_string(c.value));
        EXPECT_EQ(formatted(c.format, c.value), c.expected);
    }
}

// Every number of decimals the subset prints, over many values, against the
// exact digits of the C library rounded half away from zero.
TEST(WriterFormat, NumbersAreTheExactValueRounded) {
    const std::vector<double> values = testValues();
    const struct {
        const char* format;
        int32_t decimals;
    } formats[] = {{"%.0f|", 0}, {"%.1f|", 1}, {"%.3f|", 3}, {"%f|", 6}, {"%.9f|", 9}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        TextFile file("format-values.gbr");
        ASSERT_TRUE(file.open());
        std::vector<std::string> expected;
        for (double value : values) {
            const std::string text = reference(value, f.decimals);
            // Texts of more than 799 characters are not the writer's (see below).
            if (text.size() + 1 < kWriterTextBytes) {
                ASSERT_EQ(writeUnchecked(file.context(), f.format, value), kStatusOk);
                expected.push_back(text);
            }
        }
        std::istringstream texts(file.finish());
        std::string text;
        size_t index = 0;
        while (std::getline(texts, text, '|') && index < expected.size()) {
            ASSERT_EQ(text, expected[index]) << "value " << index;
            ++index;
        }
        EXPECT_EQ(index, expected.size());
    }
}

TEST(WriterFormat, HugeIntegersArePrintedExactly) {
    // Every double this large is an integer; all its digits are printed.
    char digits[400];
    std::snprintf(digits, sizeof(digits), "%.0f", 1e300);
    EXPECT_EQ(formatted("%.0f", 1e300), digits);
    EXPECT_EQ(formatted("%.0f", -1e300), std::string("-") + digits);
    EXPECT_EQ(std::strlen(digits), 301u);
}

TEST(WriterFormat, IntegersTextAndPercentSigns) {
    TextFile file("format-integers.gbr");
    ASSERT_TRUE(file.open());
    WriterContext* c = file.context();
    EXPECT_EQ(writeText(c, "\r\n%%ADD%dC,%f*%%|", 10, 2.0), kStatusOk);
    EXPECT_EQ(writeText(c, "D0%d*|%d|%d|%d|", 2, -7, INT32_MIN, INT32_MAX), kStatusOk);
    EXPECT_EQ(writeText(c, "X%.0fY%.0fI%.0fJ%.0fD01*|", 10000.0, 22000.0, -2000.0, 0.0), kStatusOk);
    EXPECT_EQ(writeText(c, nullptr), kStatusOk);
    EXPECT_EQ(file.finish(),
              "\r\n%ADD10C,2.000000*%|D02*|-7|-2147483648|2147483647|X10000Y22000I-2000J0D01*|");
}

// What cannot be formed is not written at all, and is -5.
TEST(WriterFormat, UnprintableTextsFailAndWriteNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double value : {nan, inf, -inf}) {
        SCOPED_TRACE(value);
        for (const char* format : {"X%.0f", "%f", "%.3f"}) {
            SCOPED_TRACE(format);
            const Written w = written(format, value);
            EXPECT_EQ(w.status, kStatusWriteFailed);
            EXPECT_EQ(w.writes, 0);
            EXPECT_EQ(w.text, "");
        }
        const Written w = written("G01D0%dX%.0f", 1, value);  // after text and a number
        EXPECT_EQ(w.status, kStatusWriteFailed);
        EXPECT_EQ(w.writes, 0);
    }
    // Conversions outside the writer's subset are refused, not guessed at.
    const char* unsupported[] = {"%s", "%x", "trailing %", "%5d", "%.3d", "%l", "%.10f", "%.123f"};
    for (const char* format : unsupported) {
        SCOPED_TRACE(format);
        const Written w = written(format, 1);
        EXPECT_EQ(w.status, kStatusWriteFailed);
        EXPECT_EQ(w.writes, 0);
    }
}

// A text has 799 characters at most: one more and nothing is written, whether
// the last characters are plain text, an integer or a number of either size.
TEST(WriterFormat, TextsFitIn799Characters) {
    const std::string pad(790, 'a');
    struct Case {
        std::string format;
        double real;
        int32_t integer;
        size_t length;  // of the text as it would be
    };
    const Case cases[] = {
        {pad + "%d", 0.0, 123456789, 799},
        {pad + "%d", 0.0, 1234567890, 800},
        {pad + "%d", 0.0, -123456789, 800},
        {pad + "%f", 12.0, 0, 799},
        {pad + "%f", 123.0, 0, 800},
        {pad + "%.0f", 999999999.0, 0, 799},
        {pad + "%.0f", -999999999.0, 0, 800},
        {pad.substr(10) + "%.0f", 1e18, 0, 799},  // 19 digits: the 64-bit way
        {pad.substr(10) + "%.0f", 1e19, 0, 800},
        {pad + "123456789", 0.0, 0, 799},
        {pad + "1234567890", 0.0, 0, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.substr(780) + " of " + std::to_string(c.real) + " / " +
                     std::to_string(c.integer));
        const Written w = c.format.find("%d") != std::string::npos ? written(c.format, c.integer)
                                                                   : written(c.format, c.real);
        if (c.length < kWriterTextBytes) {
            EXPECT_EQ(w.status, kStatusOk);
            EXPECT_EQ(w.text.size(), c.length);
        } else {
            EXPECT_EQ(w.status, kStatusWriteFailed);
            EXPECT_EQ(w.writes, 0);
        }
    }
}

// writeText hands each text to the file in one piece; one that does not fit in
// 799 characters is not written at all, and a failed kernel write is -5.
TEST(WriterFormat, WriteTextBoundsAndWriteFailures) {
    TextFile file("write_text.gbr");
    ASSERT_TRUE(file.open());
    WriterContext* context = file.context();
    EXPECT_EQ(writeText(context, "%.0f", 1e300), kStatusOk);  // 301 characters
    EXPECT_EQ(writeText(context, "\r\n"), kStatusOk);
    EXPECT_EQ(writeText(context, "%.0f%.0f%.0f", 1e300, 1e300, 1e300), kStatusWriteFailed);
    EXPECT_EQ(writeText(context, "X%.0f", std::numeric_limits<double>::quiet_NaN()),
              kStatusWriteFailed);
    krnTestFailWrite(1);
    EXPECT_EQ(writeText(context, "lost"), kStatusWriteFailed);
    krnTestReset();
    EXPECT_EQ(writeText(context, nullptr), kStatusOk);
    EXPECT_EQ(writeText(context, "end"), kStatusOk);
    char digits[400];
    std::snprintf(digits, sizeof(digits), "%.0f", 1e300);
    EXPECT_EQ(file.finish(), std::string(digits) + "\r\nend");
}
