// The writer's aperture table: apertureForSize tries the entry it found last
// before it searches, and must give what a search from the first entry gives
// (D code, table, selection state) over sizes that repeat, alternate, are
// equal under == without being the same bits, never equal anything, or fill
// the table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "sdk/status.h"
#include "writer/writer.h"

namespace {

constexpr double kKeyScale = 0.013888888888888888;

// The table as a plain search from the first entry keeps it.
struct ReferenceTable {
    std::vector<double> keys;
    int32_t currentDCode = 0;
    int32_t apertureChanged = 0;

    int32_t lookUp(double size, bool disc, bool drawing) {
        double key = size * kKeyScale;
        if (disc) {
            key = -key;
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                const int32_t dCode = static_cast<int32_t>(i) + kFirstApertureCode;
                if (drawing) {
                    apertureChanged = currentDCode == dCode ? 0 : 1;
                    currentDCode = dCode;
                }
                return dCode;
            }
        }
        if (keys.size() >= static_cast<size_t>(kWriterApertureSlots)) {
            return kStatusWriteFailed;
        }
        keys.push_back(key);
        apertureChanged = 1;
        return static_cast<int32_t>(keys.size()) - 1 + kFirstApertureCode;
    }
};

void expectSameTable(const WriterContext& context, const ReferenceTable& reference) {
    ASSERT_EQ(context.apertureCount, static_cast<int32_t>(reference.keys.size()));
    for (int32_t i = 0; i < context.apertureCount; ++i) {
        // Bit for bit: NaN keys and the sign of zero included.
        EXPECT_EQ(std::signbit(context.apertureKeys[i]), std::signbit(reference.keys[i])) << i;
        if (std::isnan(reference.keys[i])) {
            EXPECT_TRUE(std::isnan(context.apertureKeys[i])) << i;
        } else {
            EXPECT_EQ(context.apertureKeys[i], reference.keys[i]) << i;
        }
    }
}

}  // namespace

TEST(WriterApertureKeys, LookupsMatchASearchFromTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double sizes[] = {0.0, -0.0, 10.0, 10.0, 7.0,  10.0,   7.0,   7.0,  nan,
                            nan, 10.0, 0.0,  -0.0, 25.4, 1e-300, -10.0, 10.0, 3.0};
    std::mt19937 random(990);
    std::vector<double> sequence(std::begin(sizes), std::end(sizes));
    // Runs of a few sizes as a board gives them, then enough new ones to fill
    // the table, and lookups of a full table.
    for (int32_t i = 0; i < 3000; ++i) {
        sequence.push_back(static_cast<double>(random() % 12) * 2.5);
    }
    for (int32_t i = 0; i < 1100; ++i) {
        sequence.push_back(100.0 + i);
        sequence.push_back(static_cast<double>(random() % 12) * 2.5);
    }
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "definitions pass" : "drawing pass");
        auto context = std::make_unique<WriterContext>();
        ReferenceTable reference;
        context->drawingPass = pass;
        for (size_t i = 0; i < sequence.size(); ++i) {
            const uint32_t pick = random();
            // Filled circles take negated keys: the same size as a disc and as a ring.
            context->filled = (pick & 1) != 0 ? 1 : 0;
            context->circleMode = (pick & 2) != 0 ? 1 : 0;
            const bool disc = context->filled == 1 && context->circleMode == 1;
            const int32_t expected = reference.lookUp(sequence[i], disc, pass == 1);
            ASSERT_EQ(apertureForSize(context.get(), sequence[i]), expected) << "lookup " << i;
            if (expected > 0) {
                ASSERT_EQ(context->apertureChanged, reference.apertureChanged) << "lookup " << i;
                ASSERT_EQ(context->currentDCode, pass == 1 ? reference.currentDCode : 0);
            }
        }
        expectSameTable(*context, reference);
        EXPECT_EQ(context->apertureCount, kWriterApertureSlots);
    }
}
