// Buffered output of the pixelcore stand-in: what is written in small pieces
// arrives whole and in order, a failing flush is reported, reads see the writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

constexpr int32_t kWriteFlags = kOpenText | kOpenTruncate | kOpenCreate | kOpenReadWrite;

int32_t writeText(int32_t file, const std::string& text) {
    return krnWrite(file, text.data(), static_cast<int32_t>(text.size()));
}

// Pieces of 1 to 61 bytes, as the writer hands them over, with a few pieces
// larger than any buffer among them.
std::vector<std::string> pieces(int32_t count, char tag) {
    std::vector<std::string> result;
    for (int32_t i = 0; i < count; ++i) {
        if (i % 5000 == 2500) {
            result.emplace_back(200000 + i, tag);
        } else {
            result.push_back(std::string(1, tag) + std::to_string(i) +
                             std::string(static_cast<size_t>(i % 50), '.') + "\r\n");
        }
    }
    return result;
}

TEST(PixelcoreBuffering, SmallWritesArriveWholeAndInOrder) {
    const std::string path = testsupport::tempPath("buffered-pieces.gbr");
    int32_t file = krnOpen(path.c_str(), kWriteFlags, kPermitWrite);
    ASSERT_GE(file, 0);
    krnTestReset();
    std::string expected;
    for (const std::string& piece : pieces(20000, 'X')) {
        ASSERT_EQ(writeText(file, piece), static_cast<int32_t>(piece.size()));
        expected += piece;
    }
    // Every call is still a counted krnWrite, however the bytes travel.
    EXPECT_EQ(krnTestWriteCount(), 20000);
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(testsupport::readFile(path), expected);
    unlink(path.c_str());
}

// Short texts are copied in pieces of fixed width that overlap: every length
// from 1 to past the inline limit, each byte different from its neighbours, and
// enough of them that the buffer fills at every offset.
TEST(PixelcoreBuffering, EveryShortLengthArrivesExactly) {
    const std::string path = testsupport::tempPath("buffered-lengths.gbr");
    int32_t file = krnOpen(path.c_str(), kWriteFlags, kPermitWrite);
    ASSERT_GE(file, 0);
    std::string expected;
    uint32_t next = 0;
    for (int32_t round = 0; expected.size() < 3 * 64 * 1024 + 1000; ++round) {
        for (int32_t length = 1; length <= 40; ++length) {
            std::string piece;
            for (int32_t i = 0; i < length; ++i) {
                piece += static_cast<char>('!' + (next++ * 7 + static_cast<uint32_t>(round)) % 90);
            }
            ASSERT_EQ(writeText(file, piece), length);
            expected += piece;
        }
    }
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_TRUE(testsupport::readFile(path) == expected);
    unlink(path.c_str());
}

TEST(PixelcoreBuffering, HandlesOnDifferentThreadsKeepTheirOwnOutput) {
    constexpr int kThreads = 6;
    std::vector<std::string> paths;
    for (int t = 0; t < kThreads; ++t) {
        paths.push_back(testsupport::tempPath("buffered-thread" + std::to_string(t) + ".gbr"));
    }
    std::vector<std::string> expected(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            int32_t file = krnOpen(paths[t].c_str(), kWriteFlags, kPermitWrite);
            if (file < 0) {
                ++failures[t];
                return;
            }
            for (const std::string& piece : pieces(6000, static_cast<char>('a' + t))) {
                if (writeText(file, piece) != static_cast<int32_t>(piece.size())) {
                    ++failures[t];
                }
                expected[t] += piece;
            }
            if (krnClose(file) != 1) {
                ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        EXPECT_TRUE(testsupport::readFile(paths[t]) == expected[t]) << "thread " << t;
        unlink(paths[t].c_str());
    }
}

TEST(PixelcoreBuffering, AFailingFlushFailsTheWriteOrTheClose) {
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full to fail the writes";
    }
    // /dev/full takes no byte: every flush fails, however the output is cut.
    struct Case {
        const char* what;
        std::vector<int32_t> sizes;  // written in turn until one fails
        bool writeFails;             // one of the writes reports the failure
    };
    const Case cases[] = {
        {"less than a buffer: the close reports it", {7, 12, 3}, false},
        {"one write larger than any buffer", {1 << 20}, true},
        {"small writes past a buffer", std::vector<int32_t>(40000, 25), true},
        {"a large write after small ones", {10, 20, 300000}, true},
    };
    for (const Case& c : cases) {
        int32_t files = krnTestOpenFiles();
        int32_t file = krnOpen("/dev/full", kOpenReadWrite, kPermitWrite);
        ASSERT_GE(file, 0) << c.what;
        bool failed = false;
        for (int32_t size : c.sizes) {
            std::string piece(static_cast<size_t>(size), 'g');
            int32_t result = writeText(file, piece);
            if (result == kStatusWriteFailed) {
                failed = true;
                break;
            }
            ASSERT_EQ(result, size) << c.what;
        }
        EXPECT_EQ(failed, c.writeFails) << c.what;
        // Output held back when the writes stopped fails the close; a failure that
        // a write reported already leaves nothing behind to fail it again.
        EXPECT_EQ(krnClose(file), c.writeFails ? 1 : kStatusWriteFailed) << c.what;
        EXPECT_EQ(krnTestOpenFiles(), files) << c.what;
    }

    // Held output fails a read or a seek that has to flush it first.
    int32_t file = krnOpen("/dev/full", kOpenReadWrite, kPermitWrite);
    ASSERT_GE(file, 0);
    char byte = 0;
    EXPECT_EQ(writeText(file, "pending"), 7);
    EXPECT_EQ(krnSeek(file, 0, kSeekStart), kStatusWriteFailed);
    EXPECT_EQ(writeText(file, "pending"), 7);
    EXPECT_EQ(krnRead(file, &byte, 1), kStatusWriteFailed);
    EXPECT_EQ(krnClose(file), 1);
}

TEST(PixelcoreBuffering, ReadsAndSeeksSeeWhatWasWritten) {
    const std::string path = testsupport::tempPath("buffered-read-write.gbr");
    int32_t file = krnOpen(path.c_str(), kWriteFlags, kPermitRead | kPermitWrite);
    ASSERT_GE(file, 0);
    EXPECT_EQ(writeText(file, "G04 first*\r\n"), 12);
    EXPECT_EQ(writeText(file, "X100Y200D01*\r\n"), 14);
    // The length and the position include the output not yet passed on.
    EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), 26);
    EXPECT_EQ(krnSeek(file, 0, kSeekEnd), 26);
    char text[64] = {};
    EXPECT_EQ(krnRead(file, text, sizeof text), 0);  // at the end
    EXPECT_EQ(krnSeek(file, 0, kSeekStart), 0);
    EXPECT_EQ(krnRead(file, text, 3), 3);
    EXPECT_EQ(std::string(text, 3), "G04");
    // A write after a read lands where the read stopped.
    EXPECT_EQ(writeText(file, "_"), 1);
    EXPECT_EQ(krnRead(file, text, 6), 6);
    EXPECT_EQ(std::string(text, 6), "first*");
    EXPECT_EQ(krnSeek(file, 0, kSeekStart), 0);
    EXPECT_EQ(krnRead(file, text, sizeof text), 26);
    EXPECT_EQ(std::string(text, 26), "G04_first*\r\nX100Y200D01*\r\n");
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(testsupport::readFile(path), "G04_first*\r\nX100Y200D01*\r\n");
    unlink(path.c_str());
}

TEST(PixelcoreBuffering, EveryHandleOpenedForWritingIsBufferedApart) {
    // Two handles of one file: each one's output reaches the file at its close,
    // from the position its own writes reached.
    const std::string path = testsupport::tempPath("buffered-two-handles.gbr");
    int32_t first = krnOpen(path.c_str(), kWriteFlags, kPermitWrite);
    int32_t second = krnOpen(path.c_str(), kOpenReadWrite, kPermitWrite);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(writeText(first, "aaaa"), 4);
    EXPECT_EQ(writeText(second, "bb"), 2);
    EXPECT_EQ(krnClose(first), 1);
    EXPECT_EQ(testsupport::readFile(path), "aaaa");
    EXPECT_EQ(krnClose(second), 1);
    EXPECT_EQ(testsupport::readFile(path), "bbaa");

    // A read-only handle writes nothing and says so at once.
    int32_t reader = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(writeText(reader, "c"), kStatusWriteFailed);
    EXPECT_EQ(krnClose(reader), 1);
    EXPECT_EQ(testsupport::readFile(path), "bbaa");
    unlink(path.c_str());
}

}  // namespace
