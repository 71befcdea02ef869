// Aperture definitions and the aperture table: templates, modifier lists and
// their separators, malformed definitions, redefinition in place, lookup, and
// allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/status.h"
#include "kernel/pixelcore.h"
#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "support/support.h"
#include "support/text_reader.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// A context over `text` set up as the parse driver sets it up; the stream
// stands before the first character.
struct Reader : testsupport::TextReader {
    using TextReader::TextReader;

    // Reads an AD statement given from its two letters on, as the driver
    // does: the stream on the second letter, an entry appended, then parsed.
    int32_t define() {
        advance(&context.stream);
        advance(&context.stream);
        int32_t status = appendAperture(&context);
        if (status != 1) {
            return status;
        }
        return parseApertureDefinition(&context);
    }
};

using Parse = testsupport::TextParse;

int32_t tableSize(const ParserContext& context) {
    int32_t count = 0;
    for (Aperture* entry = context.firstAperture; entry != nullptr; entry = entry->next) {
        ++count;
    }
    return count;
}

void expectModifiers(const Aperture* entry, const std::vector<double>& expected) {
    ASSERT_EQ(entry->modifierCount, static_cast<int32_t>(expected.size()));
    if (expected.empty()) {
        EXPECT_EQ(entry->modifiers, nullptr);
        return;
    }
    ASSERT_NE(entry->modifiers, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(entry->modifiers[i], expected[i]) << "modifier " << i;
    }
}

struct DefinitionCase {
    const char* text;
    int32_t dCode;
    char shape;        // 0 for a macro aperture
    const char* name;  // the macro name, null for a standard aperture
    std::vector<double> modifiers;
    char standsOn;
};

const DefinitionCase kDefinitions[] = {
    {"ADD10C,0.05*%", 10, 'C', nullptr, {0.05}, '*'},
    {"add10c,0.05*%", 10, 'c', nullptr, {0.05}, '*'},
    // Modifiers are separated by any run of X, x, "," and white space.
    {"ADD11R,0.06X0.03*%", 11, 'R', nullptr, {0.06, 0.03}, '*'},
    {"ADD11R,0.06x0.03*%", 11, 'R', nullptr, {0.06, 0.03}, '*'},
    {"ADD11R,0.06,0.03*%", 11, 'R', nullptr, {0.06, 0.03}, '*'},
    {"ADD11R,0.06 0.03*%", 11, 'R', nullptr, {0.06, 0.03}, '*'},
    {"ADD11R, 0.06 X\r\n0.03 *%", 11, 'R', nullptr, {0.06, 0.03}, '*'},
    {"ADD11O,0.06X0.03X0.01*%", 11, 'O', nullptr, {0.06, 0.03, 0.01}, '*'},
    {"ADD12c,.1*%", 12, 'c', nullptr, {0.1}, '*'},
    {"ADD13P*%", 13, 'P', nullptr, {}, '%'},
    // Anything but a single shape letter names a macro; white space is dropped.
    {"ADD20DONUT,0.5X0.25*%", 20, 0, "DONUT", {0.5, 0.25}, '*'},
    {"ADD20DON UT,0.5*%", 20, 0, "DONUT", {0.5}, '*'},
    {"ADD21CIRC,1*%", 21, 0, "CIRC", {1.0}, '*'},
    {"ADD22T,1*%", 22, 0, "T", {1.0}, '*'},
    {"ADD23Cx,1*%", 23, 0, "Cx", {1.0}, '*'},
    {"ADD24,1*%", 24, 0, "", {1.0}, '*'},
    {"ADD25ABCDEFGHIJKLMNOPQRSTUVWXYZ*%", 25, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", {}, '%'},
    // A value is the sum of signed numbers written side by side.
    {"ADD14C,0.5-0.25*%", 14, 'C', nullptr, {0.25}, '*'},
    {"ADD15C,-0.5*%", 15, 'C', nullptr, {-0.5}, '*'},
    {"ADD16C,- 0.5*%", 16, 'C', nullptr, {-0.5}, '*'},
    {"ADD16C,+0.5*%", 16, 'C', nullptr, {0.5}, '*'},
    {"ADD16C,1+2-0.5X-1*%", 16, 'C', nullptr, {2.5, -1.0}, '*'},
    // Values equal to a list marker are shifted off it.
    {"ADD17C,100000*%", 17, 'C', nullptr, {100000.0001}, '*'},
    {"ADD17C,100001*%", 17, 'C', nullptr, {100001.0001}, '*'},
    {"ADD17C,99999.5+0.5*%", 17, 'C', nullptr, {100000.0001}, '*'},
    // A fifth digit of the D code is left to the template.
    {"ADD123456C,0.1*%", 1234, 0, "56C", {0.1}, '*'},
    // White space and stray "*" before the D letter; white space in the code.
    {"AD *\n D10C,0.1*%", 10, 'C', nullptr, {0.1}, '*'},
    {"ADD1 0C,0.1*%", 10, 'C', nullptr, {0.1}, '*'},
};

TEST(Apertures, Definitions) {
    for (const DefinitionCase& c : kDefinitions) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        ASSERT_EQ(reader.define(), 1);
        const Aperture* entry = reader.context.lastAperture;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->dCode, c.dCode);
        EXPECT_EQ(entry->shape, c.shape);
        if (c.name == nullptr) {
            EXPECT_EQ(entry->name, nullptr);
        } else {
            ASSERT_NE(entry->name, nullptr);
            EXPECT_STREQ(entry->name, c.name);
        }
        EXPECT_EQ(entry->macroValues, nullptr);
        expectModifiers(entry, c.modifiers);
        EXPECT_EQ(currentChar(&reader.context.stream), c.standsOn);
    }
}

TEST(Apertures, MalformedDefinitions) {
    const char* texts[] = {
        // Exponents, a sign or a letter without digits.
        "ADD18C,1e-3*%",
        "ADD18C,-*%",
        "ADD18C,0.1A*%",
        "ADD18C,0.1,+*%",
        "ADD18R,0.1X-X0.2*%",
        // D code 0 or missing.
        "ADD0C,0.1*%",
        "ADDC,0.1*%",
        "ADD*%",
        // The input ending inside the template or the list.
        "ADD10C",
        "ADD10C,0.5",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Reader reader(text);
        EXPECT_EQ(reader.define(), 0);
    }
}

// "AD" followed by anything but white space, "*" and a D word is no aperture
// definition: nothing is added and the character is read again.
TEST(Apertures, LettersADWithoutADWord) {
    struct {
        const char* text;
        char standsOn;
    } const cases[] = {
        {"ADX10C*%", 'D'},
        {"AD,Pcbnew*%", 'D'},
        {"AD*%\n\n", '*'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        EXPECT_EQ(reader.define(), 2);
        EXPECT_EQ(reader.context.firstAperture, nullptr);
        EXPECT_EQ(reader.context.lastAperture, nullptr);
        EXPECT_EQ(currentChar(&reader.context.stream), c.standsOn);
    }
    {
        // An earlier entry stays as it was.
        Reader reader("ADD10C,0.1*%ADX*%");
        ASSERT_EQ(reader.define(), 1);
        Aperture* first = reader.context.firstAperture;
        advance(&reader.context.stream);
        EXPECT_EQ(reader.define(), 2);
        EXPECT_EQ(reader.context.firstAperture, first);
        EXPECT_EQ(reader.context.lastAperture, first);
        EXPECT_EQ(first->next, nullptr);
    }
}

// Attribute statements carry free text in which the driver meets the letters
// "AD"; the parse goes on past them.
TEST(Apertures, AttributeTextDoesNotEndTheParse) {
    Parse parse(testsupport::readFile(testsupport::fixturePath("reader/x2_attribute_text.gbr")));
    EXPECT_EQ(parse.status, 1);
    ASSERT_EQ(tableSize(parse.context), 2);
    EXPECT_EQ(parse.context.firstAperture->dCode, 10);
    EXPECT_EQ(parse.context.lastAperture->dCode, 11);
    ASSERT_NE(parse.context.currentAperture, nullptr);
    EXPECT_EQ(parse.context.currentAperture->dCode, 11);
    EXPECT_EQ(vecObjectCount(parse.context.drawing), 1);
}

// One modifier number is held in 29 characters; a longer one is malformed.
TEST(Apertures, ModifierNumberLength) {
    const std::string longest = "0." + std::string(26, '0') + "1";
    ASSERT_EQ(longest.size(), 29u);
    {
        Reader reader("ADD10C," + longest + "*%");
        ASSERT_EQ(reader.define(), 1);
        expectModifiers(reader.context.lastAperture, {1e-27});
    }
    {
        Reader reader("ADD10C,-" + longest + "*%");
        EXPECT_EQ(reader.define(), 0);
    }
    {
        Reader reader("ADD10C,0" + longest + "*%");
        EXPECT_EQ(reader.define(), 0);
    }
}

// Past 20 values the modifier buffer grows; every value is kept in order.
TEST(Apertures, LongModifierList) {
    std::string text = "ADD30MANY,";
    std::vector<double> expected;
    for (int i = 1; i <= 45; ++i) {
        text += (i > 1 ? "X" : "") + std::to_string(i);
        expected.push_back(i);
    }
    Reader reader(text + "*%");
    ASSERT_EQ(reader.define(), 1);
    expectModifiers(reader.context.lastAperture, expected);
}

// A redefined D code keeps its place; the table does not grow, and what the
// old definition held (template, modifiers, evaluated macro) is gone.
TEST(Apertures, RedefinitionReusesTheEntry) {
    Parse parse("%ADD10C,0.1*%\n%ADD11R,0.1X0.2*%\n%ADD10O,0.3X0.4*%\n");
    EXPECT_EQ(tableSize(parse.context), 2);
    Aperture* first = parse.context.firstAperture;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dCode, 10);
    EXPECT_EQ(first->shape, 'O');
    expectModifiers(first, {0.3, 0.4});
    EXPECT_EQ(parse.context.lastAperture->dCode, 11);
    EXPECT_EQ(parse.context.lastAperture->next, nullptr);
    EXPECT_EQ(first->next, parse.context.lastAperture);
    EXPECT_EQ(parse.context.lastAperture->prev, first);

    Parse macro("%AMBOX*21,1,$1,$1,0,0,0*%\n%ADD10BOX,0.5*%\nD10*\n%ADD10C,0.1*%\n");
    Aperture* entry = macro.context.firstAperture;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(tableSize(macro.context), 1);
    EXPECT_EQ(entry->shape, 'C');
    EXPECT_EQ(entry->name, nullptr);
    EXPECT_EQ(entry->macroValues, nullptr);
    EXPECT_EQ(entry->macroValueCount, 0);
    expectModifiers(entry, {0.1});
    EXPECT_EQ(macro.context.currentAperture, entry);
}

TEST(Apertures, FindAperture) {
    EXPECT_EQ(findAperture(nullptr, 10), nullptr);
    Parse parse("%ADD10C,0.1*%\n%ADD12R,0.1X0.2*%\n%ADD11O,0.3X0.4*%\n");
    Aperture* first = parse.context.firstAperture;
    ASSERT_EQ(tableSize(parse.context), 3);
    EXPECT_EQ(findAperture(first, 10), first);
    EXPECT_EQ(findAperture(first, 11), parse.context.lastAperture);
    EXPECT_EQ(findAperture(first, 12), first->next);
    EXPECT_EQ(findAperture(first, 13), nullptr);
    EXPECT_EQ(findAperture(first, 0), nullptr);
}

TEST(Apertures, AppendWithoutMemoryKeepsTheTable) {
    Reader reader("\n\n\n\n\n\n\n");
    ASSERT_EQ(appendAperture(&reader.context), 1);
    Aperture* last = reader.context.lastAperture;
    krnTestReset();
    krnTestFailAllocation(1);
    EXPECT_EQ(appendAperture(&reader.context), -1);
    krnTestReset();
    EXPECT_EQ(reader.context.lastAperture, last);
    EXPECT_EQ(last->next, nullptr);
}

// Every allocation of a definition that grows both its buffers failing in
// turn: the definition reports -1 and nothing leaks.
TEST(Apertures, AllocationFailures) {
    std::string text = "ADD26ABCDEFGHIJKLMNOPQRSTUVWXYZ,";
    for (int i = 1; i <= 25; ++i) {
        text += (i > 1 ? "X" : "") + std::to_string(i);
    }
    text += "*%\n";
    bool completed = false;
    for (int32_t nth = 1; nth < 50 && !completed; ++nth) {
        SCOPED_TRACE(nth);
        int32_t baseline = krnTestLiveBlocks();
        {
            Reader reader(text);
            krnTestReset();
            krnTestFailAllocation(nth);
            int32_t status = reader.define();
            completed = krnTestAllocationCount() < nth;
            krnTestReset();
            EXPECT_EQ(status, completed ? 1 : -1);
        }
        EXPECT_EQ(krnTestLiveBlocks(), baseline);
    }
    EXPECT_TRUE(completed);
}

}  // namespace
