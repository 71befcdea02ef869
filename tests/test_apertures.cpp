// Aperture definitions and the aperture table: templates, modifier lists and
// their separators, malformed definitions, redefinition in place, lookup, and
// allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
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

// The index takes the codes a definition can give, 1 to 9999, and only those;
// lookups of any other code find nothing.
TEST(Apertures, IndexRange) {
    Reader reader("\n\n\n\n\n\n\n");
    for (int32_t dCode : {0, -5, 10000, INT32_MAX}) {
        ASSERT_EQ(appendAperture(&reader.context), 1);
        reader.context.lastAperture->dCode = dCode;
        EXPECT_EQ(indexAperture(&reader.context, reader.context.lastAperture), 0) << dCode;
    }
    for (int32_t dCode : {1, 9999}) {
        ASSERT_EQ(appendAperture(&reader.context), 1);
        reader.context.lastAperture->dCode = dCode;
        EXPECT_EQ(indexAperture(&reader.context, reader.context.lastAperture), 1) << dCode;
        EXPECT_EQ(lookupAperture(&reader.context, dCode), reader.context.lastAperture);
    }
    EXPECT_EQ(reader.context.apertureIndexSize, 10000);
    for (int32_t dCode : {0, -1, 2, 9998, 10000, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(lookupAperture(&reader.context, dCode), nullptr) << dCode;
    }
}

namespace {

// What a definition leaves in the table, as a plain model keeps it.
struct ModelEntry {
    std::string shape;  // the template as written
    std::string modifier;
};

// The template of a random definition: mostly shape letters, sometimes a
// macro name (no macro is defined, so the aperture is current but draws nothing).
std::string randomTemplate(std::mt19937* random) {
    static const char* const kTemplates[] = {"C", "R", "O", "P", "c", "r", "BOX", "THERMAL"};
    return kTemplates[(*random)() % 8];
}

// A D code to define: often one of a few (so that most definitions are
// redefinitions), often any code, sometimes one at an edge of the index's growth.
int32_t randomDefinedCode(std::mt19937* random) {
    static const int32_t kEdges[] = {1, 9, 63, 64, 65, 127, 128, 9983, 9984, 9999};
    switch ((*random)() % 3) {
        case 0:
            return 10 + static_cast<int32_t>((*random)() % 30);
        case 1:
            return 1 + static_cast<int32_t>((*random)() % 9999);
        default:
            return kEdges[(*random)() % 10];
    }
}

// A D code to select: a defined one, any code, or one no definition can give.
template <typename Value>
int32_t randomSelectedCode(std::mt19937* random, const std::map<int32_t, Value>& model) {
    static const int32_t kOdd[] = {0, -1, 10000, 12345, 65535, INT32_MAX, INT32_MIN};
    const uint32_t pick = (*random)() % 10;
    if (pick < 6 && !model.empty()) {
        auto entry = model.begin();
        std::advance(entry, (*random)() % model.size());
        return entry->first;
    }
    if (pick < 8) {
        return 1 + static_cast<int32_t>((*random)() % 9999);
    }
    return kOdd[(*random)() % 7];
}

void expectEntry(const Aperture* entry, const ModelEntry& model) {
    ASSERT_NE(entry, nullptr);
    if (model.shape.size() == 1) {
        EXPECT_EQ(entry->shape, model.shape[0]);
        EXPECT_EQ(entry->name, nullptr);
    } else {
        EXPECT_EQ(entry->shape, 0);
        ASSERT_NE(entry->name, nullptr);
        EXPECT_EQ(std::string(entry->name), model.shape);
    }
    ASSERT_EQ(entry->modifierCount, 1);
    EXPECT_EQ(entry->modifiers[0], std::strtod(model.modifier.c_str(), nullptr));
}

}  // namespace

// Random definitions, most of them redefinitions, and selections of defined,
// undefined and impossible codes, against a model: after every selection the
// current aperture is the model's; every few steps the list holds the model's
// entries in the order of first definition, and the index finds for every code
// what the model has and what the walk along the list finds.
TEST(Apertures, IndexLookupMatchesAModelOfTheTable) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        struct Step {
            bool define;
            int32_t dCode;
            ModelEntry entry;
        };
        std::vector<Step> steps;
        std::string text;
        std::map<int32_t, ModelEntry> planned;
        for (int32_t n = 0; n < 4000; ++n) {
            Step step;
            step.define = random() % 2 == 0;
            if (step.define) {
                step.dCode = randomDefinedCode(&random);
                char modifier[32];
                std::snprintf(modifier, sizeof(modifier), "0.%04d", n);
                step.entry = ModelEntry{randomTemplate(&random), modifier};
                text += "ADD" + std::to_string(step.dCode) + step.entry.shape + "," +
                        step.entry.modifier + "*%";
                planned[step.dCode] = step.entry;
            } else {
                step.dCode = randomSelectedCode(&random, planned);
            }
            steps.push_back(step);
        }

        Reader reader(text + "\n\n\n\n\n\n");
        std::map<int32_t, ModelEntry> model;
        std::vector<int32_t> order;
        int32_t current = 0;
        bool first = true;
        for (size_t n = 0; n < steps.size(); ++n) {
            const Step& step = steps[n];
            if (step.define) {
                if (!first) {
                    advance(&reader.context.stream);  // past the "*" to the "%"
                }
                first = false;
                ASSERT_EQ(reader.define(), 1) << "step " << n;
                if (model.count(step.dCode) == 0) {
                    order.push_back(step.dCode);
                }
                model[step.dCode] = step.entry;
            } else {
                selectCurrentAperture(&reader.context, step.dCode);
                if (model.count(step.dCode) != 0) {
                    current = step.dCode;
                }
            }
            if (current == 0) {
                ASSERT_EQ(reader.context.currentAperture, nullptr) << "step " << n;
            } else {
                ASSERT_NE(reader.context.currentAperture, nullptr) << "step " << n;
                ASSERT_EQ(reader.context.currentAperture->dCode, current) << "step " << n;
                expectEntry(reader.context.currentAperture, model[current]);
            }
            if (n % 500 != 499) {
                continue;
            }
            std::vector<int32_t> listed;
            for (Aperture* e = reader.context.firstAperture; e != nullptr; e = e->next) {
                listed.push_back(e->dCode);
                expectEntry(e, model[e->dCode]);
            }
            ASSERT_EQ(listed, order) << "step " << n;
            for (int32_t dCode = -2; dCode <= 10002; ++dCode) {
                const Aperture* found = lookupAperture(&reader.context, dCode);
                ASSERT_EQ(found != nullptr, model.count(dCode) != 0) << "D" << dCode;
                if (found != nullptr || random() % 64 == 0) {
                    ASSERT_EQ(found, findAperture(reader.context.firstAperture, dCode))
                        << "D" << dCode;
                }
            }
        }
    }
}

// The same through the whole parse: every selection, as Dnn or G54Dnn, is
// followed by a flash, and each definition's circle has a diameter of its own,
// so the flashed circles show which definition was current each time.
TEST(Apertures, SelectionsThroughTheParseFlashTheModelsApertures) {
    std::mt19937 random(7);
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.5*%\nD10*\n";
    std::map<int32_t, double> model = {{10, 0.5}};
    int32_t current = 10;
    std::vector<double> expected;
    for (int32_t n = 1; n <= 3000; ++n) {
        if (random() % 3 == 0) {
            const int32_t dCode = std::max(10, randomDefinedCode(&random));
            char diameter[32];
            std::snprintf(diameter, sizeof(diameter), "%d.%04d", n / 10000, n % 10000);
            text += "%ADD" + std::to_string(dCode) + "C," + diameter + "*%\n";
            model[dCode] = std::strtod(diameter, nullptr);
            continue;
        }
        int32_t dCode = randomSelectedCode(&random, model);
        if (dCode < 10) {
            dCode = 10000 + (dCode < 0 ? 1 : dCode);  // D1 to D9 are operations, not selections
        }
        text += (random() % 2 == 0 ? "D" : "G54D") + std::to_string(dCode) + "*\n";
        if (model.count(dCode) != 0) {
            current = dCode;
        }
        text += "X" + std::to_string(n) + "Y0D03*\n";
        expected.push_back(model[current] * 0.5);
    }
    Parse parse(text + "M02*\n");
    ASSERT_EQ(parse.status, 1);
    const std::vector<std::string> objects = testsupport::describeObjects(parse.context.drawing);
    ASSERT_EQ(objects.size(), expected.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        const size_t at = objects[i].find(" r=");
        ASSERT_NE(at, std::string::npos) << objects[i];
        EXPECT_NEAR(std::strtod(objects[i].c_str() + at + 3, nullptr), expected[i], 1e-9)
            << "flash " << i << ": " << objects[i];
    }
}

// A definition far beyond the index's slots grows it; when that growth fails
// the definition reports -1, and the index and every entry are still given
// back at teardown.
TEST(Apertures, IndexGrowthWithoutMemory) {
    const int32_t baseline = krnTestLiveBlocks();
    {
        Reader reader("ADD10C,0.1*%ADD9999C,0.2*%\n");
        ASSERT_EQ(reader.define(), 1);
        EXPECT_EQ(reader.context.apertureIndexSize, 64);
        advance(&reader.context.stream);
        ASSERT_EQ(appendAperture(&reader.context), 1);
        advance(&reader.context.stream);
        advance(&reader.context.stream);
        krnTestReset();
        krnTestFailAllocation(1);
        EXPECT_EQ(parseApertureDefinition(&reader.context), -1);
        krnTestReset();
        EXPECT_EQ(reader.context.apertureIndex, nullptr);
        EXPECT_EQ(reader.context.apertureIndexSize, 0);
    }
    EXPECT_EQ(krnTestLiveBlocks(), baseline);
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
