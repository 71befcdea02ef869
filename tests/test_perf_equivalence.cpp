// The fast paths give what the plain ones gave: real words against the platform's
// strtod, bit for bit, over a table of awkward texts and many random ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

// What readReal must return for a word: strtod's prefix, reserved values shifted.
double expectedReal(const std::string& text) {
    std::string compact;
    for (char c : text) {
        if (!isBlank(c)) {
            compact += c;
        }
    }
#if defined(_WIN32)
    // mingw's strtod keeps the sign of a text that holds no number ("-", "-."),
    // where C converts nothing and gives a plain zero, as the reader does.
    char* end = nullptr;
    double value = strtod(compact.c_str(), &end);
    if (end == compact.c_str()) {
        value = 0.0;
    }
#else
    double value = strtod(compact.c_str(), nullptr);
#endif
    if (value == kRealNoNumber || value == kRealNoMemory) {
        value -= 0.00001;
    }
    return value;
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reads every word of `words` as "X<word>*" from one file, as the coordinate
// reader does (at most 20 characters), and compares each result with strtod's
// bit for bit. White space only in words of up to 20 characters.
void expectWordsMatchStrtod(const std::vector<std::string>& words, const std::string& name) {
    std::string content;
    for (const std::string& word : words) {
        content += "X" + word + "*\n";
    }
    content += "M02*\n";  // the last byte of the file is never part of a number
    std::string path = testsupport::writeTempFile(name, content);
    int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ASSERT_GE(file, 0);
    ParserContext context = {};
    ASSERT_EQ(openStream(&context.stream, file), kStatusOk);
    resetBuffer(&context.stream);
    fillBuffer(&context.stream);
    for (const std::string& word : words) {
        while (advance(&context.stream) != 'X') {
            ASSERT_GT(context.stream.remaining, 0) << "lost the word " << word;
        }
        double value = readReal(&context, 20);
        double expected = expectedReal(word.substr(0, 20));
        EXPECT_TRUE(sameBits(value, expected))
            << "'" << word << "': " << value << " against strtod's " << expected;
        // The reader stops on the last character it took: before the '*', or
        // after 20 characters of a longer word.
        char next = word.size() > 20 ? word[20] : '*';
        EXPECT_EQ(advance(&context.stream), next) << word;
    }
    krnFree(context.stream.buffer);
    krnClose(file);
}

TEST(FastReals, PrefixSemanticsOfStrtod) {
    // Signs, points and digits in every order the reader lets through: only
    // the prefix strtod accepts counts, and a sign of a zero is kept.
    const std::vector<std::string> words = {
        "0",
        "-0",
        "+0",
        "-0.0",
        "0.",
        ".5",
        "-.5",
        "+.5",
        ".",
        "-",
        "+",
        "-.",
        "+-5",
        "-+5",
        "--5",
        "++5",
        "1.2.3",
        "5-3",
        "5+3",
        "1..2",
        "12.50",
        "+12.50",
        "-1",
        "-9",
        "-1.0",
        "-9.000",
        "-1.5",
        "-8.99999",
        "1 2 3",
        "- 1",
        "007",
        "0.1",
        "0.2",
        "0.3",
        "2.675",
        "1.005",
        "123456789012345",
        "1234567890123456",
        "12345678901234567890",
        "9007199254740993",
        "0.000000000000001",
        "0.0000000000000000001",
        "99999999999999.9",
        "3.14159265358979",
        "4503599627370497.5",
        "-0.000001",
        "1.7976931348623157",
        "000000000000000000001",
        ".0000000000000000000001",
        "2.2250738585072014",
        "0.1234567890123456789",
    };
    expectWordsMatchStrtod(words, "fastreal-table.gbr");
}

TEST(FastReals, RandomWordsMatchStrtod) {
    // Mostly coordinate-like words, some of them with stray signs and points.
    std::mt19937 random(20261222);
    const char alphabet[] = "0123456789012345678901234567890123456789.-+";
    std::vector<std::string> words;
    for (int i = 0; i < 20000; ++i) {
        std::string word;
        int length = 1 + static_cast<int>(random() % 20);
        if (i % 2 == 0) {
            // A sign, digits, a point and digits.
            if (random() % 2 == 0) {
                word += "-";
            }
            int point = static_cast<int>(random() % static_cast<unsigned>(length + 1));
            for (int k = 0; k < length; ++k) {
                word += k == point ? '.' : static_cast<char>('0' + random() % 10);
            }
        } else {
            for (int k = 0; k < length; ++k) {
                word += alphabet[random() % (sizeof alphabet - 1)];
            }
        }
        words.push_back(word);
    }
    expectWordsMatchStrtod(words, "fastreal-random.gbr");
}

}  // namespace
