// The writer's number formatting: %d, %f and %.0f as the Gerber output needs
// them, identical on every platform, and the bound of one formatted text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "sdk/status.h"
#include "pixelcore/testing.h"
#include "support/support.h"
#include "writer/writer.h"

namespace {

// Formats from tables, and some the compiler's printf checks would reject.
int32_t formatUnchecked(char* text, int32_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t status = formatTextList(text, capacity, format, arguments);
    va_end(arguments);
    return status;
}

std::string formatted(const char* format, double value) {
    char text[kWriterTextBytes];
    EXPECT_EQ(formatUnchecked(text, sizeof(text), format, value), kStatusOk)
        << format << " " << value;
    return text;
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
    {"%f", 123.456, "123.456000"},
    {"%f", 0.013888888888888888, "0.013889"},
    {"%f", 1e20, "100000000000000000000.000000"},
    {"%.3f", 0.0005, "0.001"},
};

}  // namespace

TEST(WriterFormat, RealNumbersRoundHalvesAwayFromZero) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(std::string(c.format) + " of " + std::to_string(c.value));
        EXPECT_EQ(formatted(c.format, c.value), c.expected);
    }
}

TEST(WriterFormat, HugeIntegersArePrintedExactly) {
    // Every double this large is an integer; all its digits are printed.
    char reference[400];
    std::snprintf(reference, sizeof(reference), "%.0f", 1e300);
    EXPECT_EQ(formatted("%.0f", 1e300), reference);
    EXPECT_EQ(formatted("%.0f", -1e300), std::string("-") + reference);
    EXPECT_EQ(std::strlen(reference), 301u);
}

TEST(WriterFormat, IntegersTextAndPercentSigns) {
    char text[kWriterTextBytes];
    ASSERT_EQ(formatText(text, sizeof(text), "\r\n%%ADD%dC,%f*%%", 10, 2.0), kStatusOk);
    EXPECT_STREQ(text, "\r\n%ADD10C,2.000000*%");
    ASSERT_EQ(formatText(text, sizeof(text), "D0%d*|%d|%d", 2, -7, INT32_MIN), kStatusOk);
    EXPECT_STREQ(text, "D02*|-7|-2147483648");
    ASSERT_EQ(
        formatText(text, sizeof(text), "X%.0fY%.0fI%.0fJ%.0fD01*", 10000.0, 22000.0, -2000.0, 0.0),
        kStatusOk);
    EXPECT_STREQ(text, "X10000Y22000I-2000J0D01*");
    ASSERT_EQ(formatText(text, sizeof(text), nullptr), kStatusOk);
    EXPECT_STREQ(text, "");
}

TEST(WriterFormat, UnprintableTextsFailAndLeaveNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    char text[kWriterTextBytes];
    const double unprintable[] = {nan, inf, -inf};
    for (double value : unprintable) {
        std::strcpy(text, "stale");
        EXPECT_EQ(formatText(text, sizeof(text), "X%.0f", value), kStatusWriteFailed) << value;
        EXPECT_STREQ(text, "");
        EXPECT_EQ(formatText(text, sizeof(text), "%f", value), kStatusWriteFailed) << value;
    }
    // Conversions outside the writer's subset are refused, not guessed at.
    const char* unsupported[] = {"%s", "%x", "trailing %", "%5d", "%.3d", "%l"};
    for (const char* format : unsupported) {
        EXPECT_EQ(formatUnchecked(text, sizeof(text), format, 1), kStatusWriteFailed) << format;
    }
}

TEST(WriterFormat, TextMustFitTheBuffer) {
    char text[10];
    EXPECT_EQ(formatText(text, sizeof(text), "%d", 123456789), kStatusOk);  // 9 + terminator
    EXPECT_STREQ(text, "123456789");
    EXPECT_EQ(formatText(text, sizeof(text), "%d", 1234567890), kStatusWriteFailed);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(formatText(text, sizeof(text), "%f", 1234.0), kStatusWriteFailed);  // 11 chars
}

// writeText hands each text to the file in one piece; one that does not fit in
// 799 characters is not written at all, and a failed kernel write is -5.
TEST(WriterFormat, WriteTextBoundsAndWriteFailures) {
    const std::string path = testsupport::tempPath("write_text.gbr");
    std::remove(path.c_str());
    WriterContext* context = new WriterContext();
    context->outputFile = krnOpen(path.c_str(), 0x4302, 0x80);
    ASSERT_GE(context->outputFile, 0);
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
    krnClose(context->outputFile);
    delete context;
    char reference[400];
    std::snprintf(reference, sizeof(reference), "%.0f", 1e300);
    EXPECT_EQ(testsupport::readFile(path), std::string(reference) + "\r\nend");
}
