// Aperture macros: reading AM names and bodies into the macro list, redefinition,
// lookup by name, and the evaluation of a body into an aperture's value list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

constexpr double M = kPrimitiveEnd;

using Values = std::vector<double>;

// A macro whose body is the given text, as the AM reader would store it.
struct TestMacro {
    std::string text;
    ApertureMacro record = {};

    explicit TestMacro(const std::string& body, const char* name = "TEST") : text(body) {
        text.push_back('\0');
        record.body = &text[0];
        record.bodyLength = static_cast<int32_t>(body.size());
        record.name = const_cast<char*>(name);
        record.nameLength = static_cast<int32_t>(std::strlen(name));
    }
};

// A macro aperture with the given modifiers; owns what evaluation allocates.
struct TestAperture {
    Values modifiers;
    Aperture record = {};

    explicit TestAperture(Values mods) : modifiers(std::move(mods)) {
        record.dCode = 10;
        record.modifierCount = static_cast<int32_t>(modifiers.size());
        record.modifiers = modifiers.empty() ? nullptr : modifiers.data();
    }
    ~TestAperture() { krnFree(record.macroValues); }
    Values values() const {
        if (record.macroValues == nullptr) {
            return {};
        }
        return Values(record.macroValues, record.macroValues + record.macroValueCount);
    }
};

struct Evaluation {
    int32_t status;
    Values values;
    bool hasArray;
};

Evaluation evaluate(const std::string& body, const Values& modifiers) {
    TestMacro macro(body);
    TestAperture aperture(modifiers);
    const int32_t status = evaluateMacro(&aperture.record, &macro.record);
    return {status, aperture.values(), aperture.record.macroValues != nullptr};
}

std::string show(const Values& values) {
    std::string text;
    for (double v : values) {
        char item[40];
        std::snprintf(item, sizeof(item), "%s%.10g", text.empty() ? "" : ", ", v);
        text += item;
    }
    return "{" + text + "}";
}

}  // namespace

// ---- evaluation ------------------------------------------------------------------

TEST(MacroEvaluation, BodiesGiveTheirValueLists) {
    struct Case {
        const char* body;
        Values modifiers;
        Values expected;
    };
    Values twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back(i * 1.5);
    }
    // clang-format off
    const Case cases[] = {
        // Two primitives, each closed by its marker.
        {"1,1,$1,0,0*1,0,$2,0,0*", {0.5, 0.25}, {1, 1, 0.5, 0, 0, M, 1, 0, 0.25, 0, 0, M}},
        // Precedence with one running sum ($1 = 2).
        {"1+$1x3*", {2}, {7, M}},
        {"2x3x4*", {}, {24, M}},
        {"10-$1x3*", {2}, {4, M}},
        {"$1/4*", {2}, {0.5, M}},
        {"-$1*", {2}, {-2, M}},
        {"1-$1x2*", {2}, {-3, M}},
        {"$1/2x4*", {2}, {4, M}},
        {"3-4-5*", {}, {-6, M}},
        {"8/2/2*", {}, {2, M}},
        {"2x3+4x5*", {}, {26, M}},
        // Empty expressions between commas are skipped.
        {"1,,2*", {}, {1, 2, M}},
        {",,1*", {}, {1, M}},
        // Multi-digit variables; a second variable in the same expression is added.
        {"$10*", twelve, {15, M}},
        {"$12$3*", twelve, {18 + 4.5, M}},
        // Operands side by side are added.
        {"$1.5*", {2}, {2.5, M}},
        {"2$1*", {2}, {4, M}},
        // The number conversion stops where a number cannot go on.
        {"1.2.3*", {}, {1.2, M}},
        {".5*", {}, {0.5, M}},
        {"007*", {}, {7, M}},
        // Reserved values are shifted whether written or computed.
        {"100000*", {}, {100000.0001, M}},
        {"100001*", {}, {100001.0001, M}},
        {"100002*", {}, {100002.0001, M}},
        {"99999+1*", {}, {100000.0001, M}},
        {"$1*", {100002}, {100002.0001, M}},
        // Comment primitives (code 0, white space already removed) are passed
        // over wherever a primitive starts, also first and last in the body.
        {"0Roundedrectangle*1,1,$1,0,0*", {0.5}, {1, 1, 0.5, 0, 0, M}},
        {"1,1,0.5,0,0*0Padoutline*1,1,1,0,0*", {}, {1, 1, 0.5, 0, 0, M, 1, 1, 1, 0, 0, M}},
        {"0$1Radius,corner*0*1,0,2,0,0*0end", {}, {1, 0, 2, 0, 0, M}},
        // A code written 0.5 or 00 is no comment code of its own: read as numbers.
        {"0.5,1*", {}, {0.5, 1, M}},
        // A "0" inside an expression is a number, not a comment.
        {"1,0,0.5,0,0*", {}, {1, 0, 0.5, 0, 0, M}},
        // A body that ends without its last "*" keeps the last expression.
        {"1,1,0.5", {}, {1, 1, 0.5}},
        {"", {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Evaluation result = evaluate(c.body, c.modifiers);
        EXPECT_EQ(result.status, kStatusOk) << c.body;
        ASSERT_EQ(result.values.size(), c.expected.size())
            << c.body << " gave " << show(result.values);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(result.values[i], c.expected[i], 1e-9) << c.body << " value " << i;
        }
    }
    // The reserved shift is exact, not a rounding: 100000 must never be stored.
    EXPECT_NE(evaluate("100000*", {}).values[0], kListEnd);
    EXPECT_NE(evaluate("99999+1*", {}).values[0], kListEnd);
}

TEST(MacroEvaluation, MalformedBodiesFailAndKeepTheValuesBeforeTheError) {
    struct Case {
        std::string body;
        Values modifiers;
        Values kept;
    };
    // clang-format off
    const Case cases[] = {
        {"$3*", {1, 2}, {}},
        {"$0*", {1}, {}},
        {"$*", {1}, {}},
        {"1+*", {}, {}},  // a dangling operator
        {"1,+,2*", {}, {1}},
        {"1,a*", {}, {1}},
        // Text after a real primitive code is no expression.
        {"1,1,0.5,0,0*1Padoutline*1,1,1,0,0*", {}, {1, 1, 0.5, 0, 0, M}},
        {"$1*", {}, {}},  // no modifiers at all
        // An operand whose number text would not fit its 30-byte buffer.
        {"1," + std::string(29, '0') + "1*", {}, {1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Evaluation result = evaluate(c.body, c.modifiers);
        EXPECT_EQ(result.status, kStatusNothing) << c.body;
        EXPECT_TRUE(result.hasArray) << c.body << ": the array exists, possibly empty";
        EXPECT_EQ(show(result.values), show(c.kept)) << c.body;
    }
    // 29 characters are still a number.
    const Evaluation longest = evaluate(std::string(28, '0') + "1*", {});
    EXPECT_EQ(longest.status, kStatusOk);
    EXPECT_EQ(show(longest.values), show({1, M}));
}

TEST(MacroEvaluation, UpperCaseXMultipliesAsLowerCaseXDoes) {
    struct Case {
        const char* body;
        Values modifiers;
        Values expected;
    };
    // clang-format off
    const Case cases[] = {
        {"$1X2*", {2}, {4, M}},
        {"2X3X4*", {}, {24, M}},
        {"2x3X4*", {}, {24, M}},
        {"1+$1X3*", {2}, {7, M}},
        {"10-$1X3*", {2}, {4, M}},
        {"$1/2X4*", {2}, {4, M}},
        // An EAGLE octagon pad (OC8) of 0.06: the diameter is 1.08239 x 0.06.
        {"5,1,8,0,0,1.08239X$1,22.5*", {0.06}, {5, 1, 8, 0, 0, 1.08239 * 0.06, 22.5, M}},
        // A second circle of diameter 1.8 + 1 x 0 + 0.1.
        {"1,1,2,0,0*1,0,1.8+1X0+0.1,0,0*", {}, {1, 1, 2, 0, 0, M, 1, 0, 1.9, 0, 0, M}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Evaluation result = evaluate(c.body, c.modifiers);
        EXPECT_EQ(result.status, kStatusOk) << c.body;
        ASSERT_EQ(result.values.size(), c.expected.size())
            << c.body << " gave " << show(result.values);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(result.values[i], c.expected[i], 1e-12) << c.body << " value " << i;
        }
    }
    // A lone "X" is still no operand.
    EXPECT_EQ(evaluate("1,X*", {}).status, kStatusNothing);
}

TEST(MacroEvaluation, VariableDefinitionsSetValuesForWhatFollows) {
    struct Case {
        const char* body;
        Values modifiers;
        Values expected;
    };
    // clang-format off
    const Case cases[] = {
        {"$2=$1x2*1,1,$2,0,0*", {0.5}, {1, 1, 1, 0, 0, M}},
        // In order, each with the values in force.
        {"$1=$1+1*$1=$1x2*1,1,$1,0,0*", {1}, {1, 1, 4, 0, 0, M}},
        // A primitive before a definition keeps the value it had.
        {"1,1,$1,0,0*$1=2*1,1,$1,0,0*", {0.5}, {1, 1, 0.5, 0, 0, M, 1, 1, 2, 0, 0, M}},
        // A variable the aperture does not supply, defined by the macro.
        {"$3=0.25*1,1,$3,0,0*", {}, {1, 1, 0.25, 0, 0, M}},
        {"$4=$1x2*", {1}, {}},
        // Definitions among comments, the last one without its "*".
        {"0c*$1=3*0d*1,1,$1,0,0*$1=4", {}, {1, 1, 3, 0, 0, M}},
        // The rounded rectangle of am_arith_assign_no_mo, turned by 30 degrees:
        // half-size corner offsets made of sine and cosine.
        {"21,1,$1-$3,$2,0,0,$4*$1=$1-$3*$2=$2-$3*$1=$1/2*$2=$2/2*$4=$1X$5*$5=$2X$5*"
         "$1=$1X$6*$2=$2X$6*1,1,$3,$1-$5,$4+$2*",
         {0.1, 0.06, 0.03, 30, 0.5, 0.866025},
         {21, 1, 0.07, 0.06, 0, 0, 30, M,
          1, 1, 0.03, 0.035 * 0.866025 - 0.015 * 0.5, 0.035 * 0.5 + 0.015 * 0.866025, M}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Evaluation result = evaluate(c.body, c.modifiers);
        EXPECT_EQ(result.status, kStatusOk) << c.body;
        ASSERT_EQ(result.values.size(), c.expected.size())
            << c.body << " gave " << show(result.values);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(result.values[i], c.expected[i], 1e-12) << c.body << " value " << i;
        }
    }
}

TEST(MacroEvaluation, MalformedDefinitionsFailAndKeepTheValuesBeforeThem) {
    struct Case {
        std::string body;
        Values modifiers;
        Values kept;
    };
    // clang-format off
    const Case cases[] = {
        {"$2=$3*", {1}, {}},               // $3 is not defined
        {"$3=1*1,1,$2,0,0*", {1}, {1, 1}},  // nor is $2
        {"$1=*", {1}, {}},
        {"$1=2,3*1,1,1,0,0*", {}, {}},
        {"$0=1*", {}, {}},
        {"$123456=1*", {}, {}},
        // Only at the start of a primitive is "=" a definition.
        {"1,$1=2*", {1}, {1}},
        {"1,1,1,0,0*$1=1+*", {}, {1, 1, 1, 0, 0, M}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Evaluation result = evaluate(c.body, c.modifiers);
        EXPECT_EQ(result.status, kStatusNothing) << c.body;
        EXPECT_EQ(show(result.values), show(c.kept)) << c.body;
    }
}

TEST(MacroEvaluation, DefinitionsLeaveTheAperturesOwnValuesAlone) {
    TestMacro macro("$1=$1+1*1,1,$1,0,0*");
    TestAperture first({1});
    TestAperture second({5});
    ASSERT_EQ(evaluateMacro(&first.record, &macro.record), kStatusOk);
    ASSERT_EQ(evaluateMacro(&second.record, &macro.record), kStatusOk);
    EXPECT_EQ(show(first.values()), show({1, 1, 2, 0, 0, M}));
    EXPECT_EQ(show(second.values()), show({1, 1, 6, 0, 0, M}));
    EXPECT_EQ(first.modifiers[0], 1.0);
    // Evaluated again, the aperture starts from its own modifiers once more.
    ASSERT_EQ(evaluateMacro(&first.record, &macro.record), kStatusOk);
    EXPECT_EQ(show(first.values()), show({1, 1, 2, 0, 0, M}));
    // Without a table to keep it in, a definition cannot be taken.
    macro.record.readPos = 0;
    EXPECT_EQ(nextMacroValue(&first.record, &macro.record, nullptr), kListMalformed);
}

TEST(MacroEvaluation, NoMemoryForTheVariablesOfADefinition) {
    krnTestReset();
    const int32_t before = krnTestLiveBlocks();
    {
        TestMacro macro("$2=1*1,1,$2,0,0*");
        TestAperture aperture({0.5});
        krnTestFailAllocation(2);  // after the value array
        EXPECT_EQ(evaluateMacro(&aperture.record, &macro.record), kStatusNoMemory);
        EXPECT_EQ(aperture.record.macroValues, nullptr);
        EXPECT_EQ(aperture.record.macroValueCount, 0);
    }
    {
        // The table's growth for a higher variable fails.
        TestMacro macro("$1=1*$9=2*1,1,$9,0,0*");
        TestAperture aperture({});
        krnTestFailAllocation(3);
        EXPECT_EQ(evaluateMacro(&aperture.record, &macro.record), kStatusNoMemory);
        EXPECT_EQ(aperture.record.macroValues, nullptr);
    }
    krnTestReset();
    EXPECT_EQ(krnTestLiveBlocks(), before);
}

TEST(MacroEvaluation, VariablesHaveAtMostFiveDigits) {
    Values many(200000);
    many[12344] = 7.0;
    EXPECT_EQ(show(evaluate("$12345*", many).values), show({7, M}));
    const Evaluation six = evaluate("$123456*", many);
    EXPECT_EQ(six.status, kStatusNothing);
    EXPECT_TRUE(six.values.empty());
}

TEST(MacroEvaluation, DivisionByZeroIsStoredAsDoubleArithmeticGivesIt) {
    const Evaluation result = evaluate("1/0,0/0,1-2/0*", {});
    EXPECT_EQ(result.status, kStatusOk);
    ASSERT_EQ(result.values.size(), 4u);
    EXPECT_TRUE(std::isinf(result.values[0]) && result.values[0] > 0);
    EXPECT_TRUE(std::isnan(result.values[1]));
    EXPECT_TRUE(std::isinf(result.values[2]) && result.values[2] < 0);
}

TEST(MacroEvaluation, ManyValuesGrowTheArray) {
    std::string body;
    Values expected;
    for (int i = 1; i <= 45; ++i) {
        body += std::to_string(i) + (i % 5 == 0 ? "*" : ",");
        expected.push_back(i);
        if (i % 5 == 0) {
            expected.push_back(M);
        }
    }
    const Evaluation result = evaluate(body, {});
    EXPECT_EQ(result.status, kStatusOk);
    EXPECT_EQ(show(result.values), show(expected));
}

TEST(MacroEvaluation, ReevaluationReplacesTheValuesAndStartsAtTheBeginning) {
    TestMacro macro("1,2*");
    TestAperture aperture({});
    ASSERT_EQ(evaluateMacro(&aperture.record, &macro.record), kStatusOk);
    macro.record.readPos = 3;
    const int32_t before = krnTestLiveBlocks();
    ASSERT_EQ(evaluateMacro(&aperture.record, &macro.record), kStatusOk);
    EXPECT_EQ(show(aperture.values()), show({1, 2, M}));
    EXPECT_EQ(krnTestLiveBlocks(), before) << "the old array is released";
}

TEST(MacroEvaluation, NoMemoryForTheValues) {
    krnTestReset();
    const int32_t before = krnTestLiveBlocks();
    {
        TestMacro macro("1,2*");
        TestAperture aperture({});
        krnTestFailAllocation(1);
        EXPECT_EQ(evaluateMacro(&aperture.record, &macro.record), kStatusNoMemory);
        EXPECT_EQ(aperture.record.macroValues, nullptr);
        EXPECT_EQ(aperture.record.macroValueCount, 0);
    }
    {
        // The growth past 20 values fails: the array is released, not kept half full.
        std::string body;
        for (int i = 0; i < 30; ++i) {
            body += "1,";
        }
        TestMacro macro(body + "1*");
        TestAperture aperture({});
        krnTestFailAllocation(2);
        EXPECT_EQ(evaluateMacro(&aperture.record, &macro.record), kStatusNoMemory);
        EXPECT_EQ(aperture.record.macroValues, nullptr);
    }
    krnTestReset();
    EXPECT_EQ(krnTestLiveBlocks(), before);
}

TEST(MacroEvaluation, NextValueWalksTheBodyAndEndsWithTheEndMarker) {
    TestMacro macro("5,,6*7*");
    TestAperture aperture({});
    const Values expected = {5, 6, M, 7, M, kListEnd, kListEnd};
    for (double value : expected) {
        EXPECT_EQ(nextMacroValue(&aperture.record, &macro.record, nullptr), value);
    }
}

// ---- lookup ------------------------------------------------------------------------

TEST(MacroLookup, NamesMatchExactlyAndCaseSensitively) {
    TestMacro donut("1*", "DONUT");
    TestMacro don("1*", "DON");
    TestMacro empty("1*", "");
    donut.record.next = &don.record;
    don.record.next = &empty.record;
    EXPECT_EQ(findMacro(&donut.record, "DONUT"), &donut.record);
    EXPECT_EQ(findMacro(&donut.record, "DON"), &don.record);
    EXPECT_EQ(findMacro(&donut.record, ""), &empty.record);
    EXPECT_EQ(findMacro(&donut.record, "donut"), nullptr);
    EXPECT_EQ(findMacro(&donut.record, "DONUTS"), nullptr);
    EXPECT_EQ(findMacro(&donut.record, "DO"), nullptr);
    EXPECT_EQ(findMacro(&don.record, "DONUT"), nullptr) << "the walk starts at the given record";
    EXPECT_EQ(findMacro(nullptr, "DONUT"), nullptr);
    EXPECT_EQ(findMacro(&donut.record, nullptr), nullptr);
}

// ---- reading AM ----------------------------------------------------------------------

namespace {

// A context whose stream stands on the "M" of "%AM" at the start of `content`,
// as the parse driver leaves it before appendMacro and parseApertureMacro.
struct AmReader {
    ParserContext context = {};
    int32_t file = -1;

    explicit AmReader(const std::string& content) {
        static int counter = 0;
        const std::string path =
            testsupport::writeTempFile("am" + std::to_string(counter++) + ".gbr", content);
        file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        EXPECT_GE(file, 0);
        EXPECT_EQ(openStream(&context.stream, file), kStatusOk);
        resetBuffer(&context.stream);
        fillBuffer(&context.stream);
        advance(&context.stream);  // '%'
        advance(&context.stream);  // 'A'
        advance(&context.stream);  // 'M'
    }
    ~AmReader() {
        tearDownContext(&context);
        krnClose(file);
    }
    // Both steps of the driver; the first status other than 1, or 1.
    int32_t read() {
        const int32_t status = appendMacro(&context);
        return status != kStatusOk ? status : parseApertureMacro(&context);
    }
    // Moves on to the "M" of the next "%AM".
    void nextAm() {
        while (context.stream.remaining > 0 && currentChar(&context.stream) != 'M') {
            advance(&context.stream);
        }
    }
    int32_t macroCount() const {
        int32_t count = 0;
        for (ApertureMacro* m = context.firstMacro; m != nullptr; m = m->next) {
            ++count;
        }
        return count;
    }
};

std::string nameOf(const ApertureMacro* macro) {
    return macro->name ? macro->name : "<none>";
}
std::string bodyOf(const ApertureMacro* macro) {
    return macro->body ? macro->body : "<none>";
}

}  // namespace

TEST(MacroDefinition, NameAndBodyAreReadWithoutWhiteSpace) {
    struct Case {
        const char* text;
        const char* name;
        const char* body;
    };
    // clang-format off
    const Case cases[] = {
        {"%AMDONUT*1,1,$1,0,0*1,0,$2,0,0*%", "DONUT", "1,1,$1,0,0*1,0,$2,0,0*"},
        {"%AMDON UT\r\n*1, 1,\r\n$1 ,0,0*\t%", "DONUT", "1,1,$1,0,0*"},
        {"%AM*1,1,1,0,0*%", "", "1,1,1,0,0*"},
        {"%AMEMPTY*%", "EMPTY", ""},
        // The body may hold what evaluation later rejects; it is stored as text.
        {"%AMC*0 Pad outline*$4=$1x2*%", "C", "0Padoutline*$4=$1x2*"},
    };
    // clang-format on
    for (const Case& c : cases) {
        AmReader reader(c.text);
        ASSERT_EQ(reader.read(), kStatusOk) << c.text;
        const ApertureMacro* macro = reader.context.lastMacro;
        EXPECT_EQ(nameOf(macro), c.name) << c.text;
        EXPECT_EQ(macro->nameLength, static_cast<int32_t>(std::strlen(c.name)));
        EXPECT_EQ(bodyOf(macro), c.body) << c.text;
        EXPECT_EQ(macro->bodyLength, static_cast<int32_t>(std::strlen(c.body)));
        EXPECT_EQ(currentChar(&reader.context.stream), '%') << c.text;
    }
}

TEST(MacroDefinition, LongNamesAndBodiesGrowAndStayTerminated) {
    const std::string name(45, 'N');
    std::string body;
    for (int i = 0; i < 25; ++i) {
        body += "1,2*";
    }
    AmReader reader("%AM" + name + "*" + body + "%");
    ASSERT_EQ(reader.read(), kStatusOk);
    const ApertureMacro* macro = reader.context.lastMacro;
    EXPECT_EQ(nameOf(macro), name);
    EXPECT_EQ(macro->nameLength, 45);
    EXPECT_EQ(macro->bodyLength, 100);
    EXPECT_EQ(std::string(macro->body, 100), body);
    EXPECT_EQ(macro->body[100], '\0');
}

TEST(MacroDefinition, TheEndOfTheInputEndsTheNameOrTheBody) {
    {
        AmReader reader("%AMX*1,1,1,0,0*");
        ASSERT_EQ(reader.read(), kStatusOk);
        EXPECT_EQ(bodyOf(reader.context.lastMacro), "1,1,1,0,0*");
    }
    {
        AmReader reader("%AMXYZ");
        ASSERT_EQ(reader.read(), kStatusOk);
        EXPECT_EQ(nameOf(reader.context.lastMacro), "XYZ");
        EXPECT_EQ(bodyOf(reader.context.lastMacro), "");
    }
}

TEST(MacroDefinition, PercentOrCommaInTheNameIsMalformed) {
    for (const char* text : {"%AMDO%NUT*1*%", "%AMDO,NUT*1*%", "%AM%", "%AM,*1*%"}) {
        AmReader reader(text);
        EXPECT_EQ(reader.read(), kStatusNothing) << text;
    }
}

TEST(MacroDefinition, RedefinitionReusesTheRecordAndDropsOnlyTheBoundValues) {
    AmReader reader("%AMA*1,1,$1,0,0*%\n%AMB*1*%\n%AMA*1,0,$1,0.1,0*%");
    ASSERT_EQ(reader.read(), kStatusOk);
    reader.nextAm();
    ASSERT_EQ(reader.read(), kStatusOk);
    ApertureMacro* first = reader.context.firstMacro;
    ApertureMacro* second = reader.context.lastMacro;

    // Two apertures evaluated from A; the second one is bound last.
    TestAperture early({0.5});
    TestAperture late({0.25});
    first->boundAperture = &early.record;
    ASSERT_EQ(evaluateMacro(&early.record, first), kStatusOk);
    first->boundAperture = &late.record;
    ASSERT_EQ(evaluateMacro(&late.record, first), kStatusOk);

    reader.nextAm();
    ASSERT_EQ(reader.read(), kStatusOk);
    EXPECT_EQ(reader.macroCount(), 2);
    EXPECT_EQ(reader.context.firstMacro, first);
    EXPECT_EQ(reader.context.lastMacro, second);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(bodyOf(first), "1,0,$1,0.1,0*");
    EXPECT_EQ(first->readPos, 0);

    EXPECT_EQ(show(early.values()), show({1, 1, 0.5, 0, 0, M})) << "not bound: values kept";
    EXPECT_EQ(late.record.macroValues, nullptr);
    EXPECT_EQ(late.record.macroValueCount, 0);
    ASSERT_EQ(evaluateMacro(&late.record, first), kStatusOk);
    EXPECT_EQ(show(late.values()), show({1, 0, 0.25, 0.1, 0, M}));
}

TEST(MacroDefinition, NoMemoryForRecordNameOrBody) {
    krnTestReset();
    const int32_t before = krnTestLiveBlocks();
    {
        AmReader reader("%AMX*1*%");
        krnTestFailAllocation(1);
        EXPECT_EQ(appendMacro(&reader.context), kStatusNoMemory);
        EXPECT_EQ(reader.context.firstMacro, nullptr);
        EXPECT_EQ(reader.context.lastMacro, nullptr);
    }
    {
        AmReader reader("%AMX*1*%");
        ASSERT_EQ(appendMacro(&reader.context), kStatusOk);
        krnTestFailAllocation(1);  // the name buffer
        EXPECT_EQ(parseApertureMacro(&reader.context), kStatusNothing);
    }
    {
        AmReader reader("%AMX*1*%");
        ASSERT_EQ(appendMacro(&reader.context), kStatusOk);
        krnTestFailAllocation(2);  // the body buffer
        EXPECT_EQ(parseApertureMacro(&reader.context), kStatusNoMemory);
    }
    {
        AmReader reader("%AMX*" + std::string(30, '1') + "*%");
        ASSERT_EQ(appendMacro(&reader.context), kStatusOk);
        krnTestFailAllocation(3);  // the body's first growth
        EXPECT_EQ(parseApertureMacro(&reader.context), kStatusNoMemory);
        EXPECT_EQ(reader.context.lastMacro->body, nullptr);
        EXPECT_EQ(reader.context.lastMacro->bodyLength, 0);
    }
    {
        AmReader reader("%AM" + std::string(30, 'N') + "*1*%");
        ASSERT_EQ(appendMacro(&reader.context), kStatusOk);
        krnTestFailAllocation(2);  // the name's first growth
        EXPECT_EQ(parseApertureMacro(&reader.context), kStatusNothing);
    }
    krnTestReset();
    EXPECT_EQ(krnTestLiveBlocks(), before) << "teardown releases every record and text";
}

// ---- through the parse driver and the aperture selection ------------------------------

namespace {

// A whole parse that only interprets (no objects), kept open for inspection.
struct ParsedFile {
    ParserContext context = {};
    int32_t file = -1;
    int32_t status = 0;

    explicit ParsedFile(const std::string& path) {
        file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        EXPECT_GE(file, 0) << path;
        context.ownsDrawing = 1;
        context.emitObjects = 0;
        status = parseGerber(&context, file);
    }
    ~ParsedFile() {
        tearDownContext(&context);
        krnClose(file);
    }
    Values valuesOf(int32_t dCode) {
        const Aperture* entry = findAperture(context.firstAperture, dCode);
        if (entry == nullptr || entry->macroValues == nullptr) {
            return {};
        }
        return Values(entry->macroValues, entry->macroValues + entry->macroValueCount);
    }
};

}  // namespace

TEST(MacroSelection, RedefinitionReevaluatesOnlyTheApertureEvaluatedLast) {
    ParsedFile parsed(testsupport::fixturePath("macros/redefined_macro.gbr"));
    EXPECT_EQ(show(parsed.valuesOf(10)), show({1, 1, 0.5, 0, 0, M}));
    EXPECT_EQ(show(parsed.valuesOf(11)), show({1, 1, 0.25, 0.1, 0, M}));
}

TEST(MacroSelection, AMacroDefinedAfterTheFirstSelectionIsFoundAtTheNext) {
    ParsedFile parsed(testsupport::fixturePath("macros/late_macro.gbr"));
    EXPECT_EQ(show(parsed.valuesOf(10)), show({1, 1, 0.5, 0, 0, M}));
    EXPECT_EQ(show(parsed.valuesOf(11)), show({})) << "names are case-sensitive";
    EXPECT_EQ(parsed.status, 1) << "the second flash of D10 draws";
}

TEST(MacroSelection, EachApertureOfAMacroWithDefinitionsGetsItsOwnValues) {
    const std::string path = testsupport::writeTempFile(
        "definitions.gbr",
        "%FSLAX23Y23*%%MOIN*%\n%AMD*$1=$1x2*1,1,$1,0,0*%\n%ADD10D,0.5*%%ADD11D,0.25*%\n"
        "D10*X0Y0D03*D11*X1000Y0D03*D10*X2000Y0D03*M02*\n");
    ParsedFile parsed(path);
    EXPECT_EQ(parsed.status, 1);
    EXPECT_EQ(show(parsed.valuesOf(10)), show({1, 1, 1, 0, 0, M}));
    EXPECT_EQ(show(parsed.valuesOf(11)), show({1, 1, 0.5, 0, 0, M}));
    const Aperture* entry = findAperture(parsed.context.firstAperture, 10);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->modifiers[0], 0.5) << "the definition changes no modifier";
}

TEST(MacroSelection, WhiteSpaceAndLineBreaksInsideABodyAreIgnored) {
    ParsedFile parsed(testsupport::fixturePath("macros/spread_body.gbr"));
    TestMacro compact("1,1,$1,0.1,0.2*1,0,$2,0,0*");
    TestAperture aperture({0.5, 0.25});
    ASSERT_EQ(evaluateMacro(&aperture.record, &compact.record), kStatusOk);
    EXPECT_EQ(show(parsed.valuesOf(10)), show(aperture.values()));
    EXPECT_EQ(show(parsed.valuesOf(10)), show({1, 1, 0.5, 0.1, 0.2, M, 1, 0, 0.25, 0, 0, M}));
}
