// The host and kernel records keep the byte layout the host and the kernels
// were built with; the static_asserts beside each record check the offsets,
// this checks the build really is 32-bit.
#include <gtest/gtest.h>

#include "sdk/records.h"

TEST(Records, PointersAreThirtyTwoBits) {
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(DrawingRecord), 765u);
    EXPECT_EQ(sizeof(BitmapRecord), 156u);
    EXPECT_EQ(sizeof(ObjectDescriptor), 124u);
}
