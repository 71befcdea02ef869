// The character stream: refills at the 1024-byte boundary, the one-step look-back,
// reading past the end, and the integer and real number readers.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

// A stream over a temporary file holding `content`, opened as the parse driver does.
struct OpenStream {
    ParserContext context = {};
    int32_t file = -1;

    explicit OpenStream(const std::string& content) {
        static int counter = 0;
        std::string path =
            testsupport::writeTempFile("stream" + std::to_string(counter++) + ".gbr", content);
        file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        EXPECT_GE(file, 0);
        EXPECT_EQ(openStream(&context.stream, file), kStatusOk);
        resetBuffer(&context.stream);
        fillBuffer(&context.stream);
    }
    ~OpenStream() {
        krnFree(context.stream.buffer);
        krnClose(file);
    }
    CharStream* stream() { return &context.stream; }
    void skip(int count) {
        for (int i = 0; i < count; ++i) {
            advance(&context.stream);
        }
    }
};

TEST(Stream, OpensWithTheFileLengthAndNothingRead) {
    OpenStream s("G04 x*\n");
    EXPECT_EQ(s.stream()->bufferSize, kStreamWindow);
    EXPECT_EQ(s.stream()->remaining, 7);
    EXPECT_EQ(s.stream()->position, -1);
    EXPECT_EQ(s.stream()->previousChar, 0);
    EXPECT_EQ(advance(s.stream()), 'G');
    EXPECT_EQ(s.stream()->remaining, 6);
    EXPECT_EQ(advance(s.stream()), '0');
    EXPECT_EQ(s.stream()->previousChar, 'G');
    EXPECT_EQ(currentChar(s.stream()), '0');
}

TEST(Stream, ReadingPastTheEndGivesNulsAndANegativeCount) {
    // Past the end inside the first window (zero padding), and past the end
    // of a file that fills the window exactly (a refill that reads nothing).
    for (size_t length : {size_t{3}, size_t{kStreamWindow}}) {
        OpenStream s(std::string(length, 'A'));
        s.skip(static_cast<int>(length));
        EXPECT_EQ(s.stream()->remaining, 0) << length;
        EXPECT_EQ(advance(s.stream()), '\0') << length;
        EXPECT_LE(s.stream()->remaining, -1) << length;
        EXPECT_EQ(advance(s.stream()), '\0') << length;
        EXPECT_LT(s.stream()->remaining, -1) << length;
    }
}

TEST(Stream, RefillContinuesWithTheNextWindow) {
    std::string content(kStreamWindow, 'a');
    content += "bcd";
    OpenStream s(content);
    s.skip(kStreamWindow);
    EXPECT_EQ(currentChar(s.stream()), 'a');
    EXPECT_EQ(advance(s.stream()), 'b');
    EXPECT_EQ(s.stream()->position, 0);
    EXPECT_EQ(s.stream()->previousChar, 'a');
    EXPECT_EQ(s.stream()->remaining, 2);
    EXPECT_EQ(advance(s.stream()), 'c');
    EXPECT_EQ(advance(s.stream()), 'd');
    EXPECT_EQ(advance(s.stream()), '\0');
    EXPECT_LT(s.stream()->remaining, 0);
}

TEST(Stream, StepBackAfterARefillPutsThePreviousWindowsLastCharacterBack) {
    std::string content(kStreamWindow - 1, ' ');
    content += "Z*tail";
    OpenStream s(content);
    s.skip(kStreamWindow);
    ASSERT_EQ(currentChar(s.stream()), 'Z');
    ASSERT_EQ(advance(s.stream()), '*');
    ASSERT_EQ(s.stream()->position, 0);
    int32_t remaining = s.stream()->remaining;

    EXPECT_EQ(stepBack(s.stream()), kStatusOk);
    EXPECT_EQ(s.stream()->insertedCount, 1);
    EXPECT_EQ(s.stream()->position, 0);
    EXPECT_EQ(currentChar(s.stream()), 'Z');
    EXPECT_EQ(s.stream()->remaining, remaining + 1);
    // The new window follows the character put back, unchanged.
    EXPECT_EQ(advance(s.stream()), '*');
    EXPECT_EQ(advance(s.stream()), 't');
    EXPECT_EQ(s.stream()->remaining, remaining - 1);
}

TEST(Stream, StepBackAtTheVeryStartHasNothingToGoBackTo) {
    OpenStream s("G04*\n\n\n");
    advance(s.stream());
    EXPECT_EQ(stepBack(s.stream()), kStatusSkipped);
    EXPECT_EQ(currentChar(s.stream()), 'G');
    EXPECT_EQ(s.stream()->remaining, 6);
}

TEST(Stream, StepBackInsideTheWindow) {
    OpenStream s("ABC");
    s.skip(2);
    EXPECT_EQ(stepBack(s.stream()), kStatusOk);
    EXPECT_EQ(currentChar(s.stream()), 'A');
    EXPECT_EQ(s.stream()->remaining, 2);
    EXPECT_EQ(advance(s.stream()), 'B');
}

TEST(Stream, StepBackWithoutMemoryReleasesTheWindow) {
    // The step back at a window start needs a scratch block and a larger window.
    for (int32_t failing : {1, 2}) {
        int32_t live = krnTestLiveBlocks();
        {
            std::string content(kStreamWindow, ' ');
            content += "*X";
            OpenStream s(content);
            s.skip(kStreamWindow + 1);
            krnTestFailAllocation(failing);
            EXPECT_EQ(stepBack(s.stream()), kStatusNoMemory) << failing;
            krnTestFailAllocation(0);
            if (failing == 2) {
                EXPECT_EQ(s.stream()->buffer, nullptr);
                // A stream without a window is at its end, never a crash.
                EXPECT_EQ(advance(s.stream()), '\0');
                EXPECT_LT(s.stream()->remaining, 0);
                EXPECT_EQ(currentChar(s.stream()), '\0');
            }
        }
        EXPECT_EQ(krnTestLiveBlocks(), live) << failing;
    }
}

TEST(Stream, SkipBlanks) {
    struct Case {
        const char* content;
        int32_t advances;
        int32_t expected;
        char reached;
    };
    const Case cases[] = {
        {"A  \r\n\tB*", 1, 1, 'A'},  // already on a non-blank
        {"A  \r\n\tB*", 2, 1, 'B'},
        {"A   ", 2, 0, ' '},       // the file ends on white space
        {"\x08 X", 1, 1, '\x08'},  // other control characters are not white space
    };
    for (const Case& c : cases) {
        OpenStream s(c.content);
        s.skip(c.advances);
        EXPECT_EQ(skipBlanks(&s.context), c.expected) << c.content;
        EXPECT_EQ(currentChar(s.stream()), c.reached) << c.content;
    }
}

// Each number reader is called on the letter in front of the number.
struct IntegerCase {
    const char* content;
    int32_t maxDigits;
    int32_t expected;
    char standsOn;  // the current character after the read
    char nextChar;  // what the caller's next advance reads
};

TEST(Stream, ReadInteger) {
    const IntegerCase cases[] = {
        {"G01*", 2, 1, '1', '*'},
        {"G123*", 2, 12, '2', '3'},                // stops at the maximum
        {"D*\n", 10, kStatusNotGerber, 'D', '*'},  // no digit: back on the letter
        {"D 1\r\n0 *", 10, 10, ' ', '*'},          // white space inside is skipped
        {"D-5*", 10, kStatusNotGerber, 'D', '-'},  // a sign is not part of an integer
        {"D0000000012*", 10, 12, '2', '*'},
        {"D2147483647*", 10, INT32_MAX, '7', '*'},
        {"D2147483648*", 10, INT32_MAX, '8', '*'},  // saturates instead of overflowing
        {"D9999999999*", 10, INT32_MAX, '9', '*'},
        {"D12345678901*", 10, 1234567890, '0', '1'},
        {"G1\x80*", 2, 1, '1', '\x80'},  // bytes above 0x7F are not digits
        {"D12", 10, 1, '1', '2'},        // the last byte of the file is not taken
        {"D1", 10, kStatusNotGerber, 'D', '1'},
    };
    for (const IntegerCase& c : cases) {
        OpenStream s(c.content);
        s.skip(1);
        EXPECT_EQ(readInteger(&s.context, c.maxDigits), c.expected) << c.content;
        EXPECT_EQ(currentChar(s.stream()), c.standsOn) << c.content;
        EXPECT_EQ(advance(s.stream()), c.nextChar) << c.content;
    }
}

struct RealCase {
    const char* content;
    int32_t maxChars;
    double expected;
    char standsOn;
};

TEST(Stream, ReadReal) {
    const RealCase cases[] = {
        {"X 1 2 3*", 20, 123.0, '3'},
        {"X-1*", 20, -1.00001, '1'},  // never confused with "no memory"
        {"X-9*", 20, -9.00001, '9'},  // never confused with "no number"
        {"X-1.0*", 20, -1.00001, '0'},
        {"X-1.5*", 20, -1.5, '5'},
        {"X+12.50Y0*", 20, 12.5, '0'},
        {"X1.2.3*", 20, 1.2, '3'},
        {"X5-3*", 20, 5.0, '3'},
        {"X-*", 20, 0.0, '-'},
        {"X.5*", 20, 0.5, '5'},
        {"X\r\n-0.25\r\n*", 20, -0.25, '\n'},
        {"X*", 20, kRealNoNumber, 'X'},
        {"XD01*", 20, kRealNoNumber, 'X'},
        {"X12", 20, 1.0, '1'},  // the last byte of the file is not taken
        {"X1", 20, kRealNoNumber, 'X'},
        {"X123456789012345678901234*", 20, 12345678901234567890.0, '0'},
        {"X1234*", 3, 123.0, '3'},
    };
    for (const RealCase& c : cases) {
        OpenStream s(c.content);
        s.skip(1);
        EXPECT_DOUBLE_EQ(readReal(&s.context, c.maxChars), c.expected) << c.content;
        EXPECT_EQ(currentChar(s.stream()), c.standsOn) << c.content;
    }
}

TEST(Stream, NumberCrossingTheRefillBoundaryIsReadWhole) {
    for (int32_t digitsBefore : {1, 2, 3}) {
        std::string content(kStreamWindow - 1 - digitsBefore, ' ');
        content += "X-12345.5Y1*";
        OpenStream s(content);
        s.skip(kStreamWindow - digitsBefore);
        ASSERT_EQ(currentChar(s.stream()), 'X');
        EXPECT_EQ(readReal(&s.context, 20), -12345.5) << digitsBefore;
        EXPECT_EQ(currentChar(s.stream()), '5');
        EXPECT_EQ(advance(s.stream()), 'Y');

        std::string integer(kStreamWindow - 1 - digitsBefore, ' ');
        integer += "D1234*\n";
        OpenStream t(integer);
        t.skip(kStreamWindow - digitsBefore);
        EXPECT_EQ(readInteger(&t.context, 10), 1234) << digitsBefore;
        EXPECT_EQ(advance(t.stream()), '*');
    }
}

TEST(Stream, NumberEndingOnTheLastCharacterOfAWindow) {
    // The character that stops the reader opens a new window, so the step
    // back has to put the number's last digit in front of it.
    std::string content(kStreamWindow - 4, ' ');
    content += "X123*Y";
    OpenStream s(content);
    s.skip(kStreamWindow - 3);
    ASSERT_EQ(currentChar(s.stream()), 'X');
    EXPECT_EQ(readReal(&s.context, 20), 123.0);
    EXPECT_EQ(s.stream()->insertedCount, 1);
    EXPECT_EQ(currentChar(s.stream()), '3');
    EXPECT_EQ(advance(s.stream()), '*');
    EXPECT_EQ(advance(s.stream()), 'Y');
}

TEST(Stream, NumberReadersWithoutMemory) {
    int32_t live = krnTestLiveBlocks();
    {
        // Inside a window the readers need no memory at all.
        OpenStream s("X12*D10*");
        s.skip(1);
        krnTestFailAllocation(1);
        EXPECT_EQ(readReal(&s.context, 20), 12.0);
        s.skip(2);
        EXPECT_EQ(readInteger(&s.context, 10), 10);
        krnTestFailAllocation(0);
    }
    {
        // A failed step back at a window start: the real reader reports it,
        // the integer reader keeps its value and the stream ends there.
        std::string content(kStreamWindow - 4, ' ');
        content += "X123*Y1*";
        OpenStream s(content);
        s.skip(kStreamWindow - 3);
        krnTestFailAllocation(1);
        EXPECT_EQ(readReal(&s.context, 20), kRealNoMemory);
        krnTestFailAllocation(0);

        std::string integer(kStreamWindow - 4, ' ');
        integer += "D123*Y1*";
        OpenStream t(integer);
        t.skip(kStreamWindow - 3);
        krnTestFailAllocation(2);
        EXPECT_EQ(readInteger(&t.context, 10), 123);
        krnTestFailAllocation(0);
        EXPECT_EQ(advance(t.stream()), '\0');
        EXPECT_LT(t.stream()->remaining, 0);
    }
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

}  // namespace
