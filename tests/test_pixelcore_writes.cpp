// The write count of the pixelcore stand-in: every krnWrite call is counted
// once, whichever way it goes (the short buffered path, a flush, a write
// through, a refusal or an injected failure), from every thread, and a reset
// starts it again from zero.
#include <gtest/gtest.h>

#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <string>
#include <thread>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

constexpr int32_t kWriteFlags = kOpenTruncate | kOpenCreate | kOpenReadWrite;

int32_t writeText(int32_t file, const std::string& text) {
    return krnWrite(file, text.data(), static_cast<int32_t>(text.size()));
}

TEST(PixelcoreWrites, EveryKindOfCallIsCountedOnce) {
    const std::string path = testsupport::tempPath("write-count-kinds.gbr");
    int32_t file = krnOpen(path.c_str(), kWriteFlags, kPermitWrite);
    ASSERT_GE(file, 0);
    int pipeEnds[2];
    // A descriptor krnOpen never saw: written through.
#ifdef _WIN32
    ASSERT_EQ(_pipe(pipeEnds, 4096, _O_BINARY), 0);
#else
    ASSERT_EQ(pipe(pipeEnds), 0);
#endif
    krnTestReset();
    EXPECT_EQ(krnTestWriteCount(), 0);

    std::string expected;
    int32_t calls = 0;
    const std::string big(200000, 'b');
    struct Call {
        const char* what;
        int32_t file;
        const char* data;
        int32_t count;
        int32_t result;
    };
    const Call table[] = {
        {"the first short write, which allocates the buffer", file, "X1", 2, 2},
        {"a short write", file, "Y-20", 4, 4},
        {"the longest short write", file, "0123456789abcdef0123456789abcdef", 32, 32},
        {"one byte past it", file, "0123456789abcdef0123456789abcdefg", 33, 33},
        {"larger than the buffer", file, big.c_str(), 200000, 200000},
        {"nothing", file, "", 0, 0},
        {"a negative count", file, "X", -1, kStatusWriteFailed},
        {"no text", file, nullptr, 3, kStatusWriteFailed},
        {"no text and nothing to write", file, nullptr, 0, 0},
        {"a descriptor of no buffer", pipeEnds[1], "D01*", 4, 4},
        {"no descriptor", -1, "D01*", 4, kStatusWriteFailed},
        {"a descriptor beyond the buffered ones", 5000, "D01*", 4, kStatusWriteFailed},
    };
    for (const Call& call : table) {
        EXPECT_EQ(krnWrite(call.file, call.data, call.count), call.result) << call.what;
        ++calls;
        EXPECT_EQ(krnTestWriteCount(), calls) << call.what;
        if (call.file == file && call.result > 0) {
            expected.append(call.data, static_cast<size_t>(call.count));
        }
    }

    // Injected failures are counted like any other call, and so are the
    // writes after the injection is spent.
    krnTestFailWrite(2);
    EXPECT_EQ(writeText(file, "G01"), 3);
    EXPECT_EQ(writeText(file, "G02"), kStatusWriteFailed);
    EXPECT_EQ(writeText(file, "G03"), 3);
    calls += 3;
    expected += "G01G03";
    EXPECT_EQ(krnTestWriteCount(), calls);
    krnTestFailWritesAfter(5);
    EXPECT_EQ(writeText(file, "abcd"), 4);
    EXPECT_EQ(writeText(file, "efgh"), kStatusWriteFailed);
    EXPECT_EQ(writeText(file, "i"), kStatusWriteFailed);  // the budget stays spent
    calls += 3;
    expected += "abcd";
    EXPECT_EQ(krnTestWriteCount(), calls);
    // Disarming the countdown leaves an armed budget armed, and the other way round.
    krnTestFailWritesAfter(3);
    krnTestFailWrite(0);
    EXPECT_EQ(writeText(file, "abcd"), kStatusWriteFailed);
    krnTestReset();
    calls = 0;
    krnTestFailWrite(2);
    krnTestFailWritesAfter(-1);
    EXPECT_EQ(writeText(file, "ab"), 2);
    EXPECT_EQ(writeText(file, "cd"), kStatusWriteFailed);
    EXPECT_EQ(writeText(file, "ef"), 2);
    calls += 3;
    expected += "abef";
    EXPECT_EQ(krnTestWriteCount(), calls);

    // A reset starts again from zero, and the short path counts from there.
    krnTestReset();
    EXPECT_EQ(krnTestWriteCount(), 0);
    for (int32_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(writeText(file, "XY"), 2);
        expected += "XY";
    }
    EXPECT_EQ(krnTestWriteCount(), 100000);
    EXPECT_EQ(krnClose(file), 1);
    // The descriptor number goes on counting for the next file that gets it.
    file = krnOpen(path.c_str(), kOpenReadWrite, kPermitWrite);
    ASSERT_GE(file, 0);
    EXPECT_EQ(writeText(file, "Z"), 1);
    EXPECT_EQ(krnTestWriteCount(), 100001);
    EXPECT_EQ(krnClose(file), 1);
    expected[0] = 'Z';
    EXPECT_TRUE(testsupport::readFile(path) == expected);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    unlink(path.c_str());
}

TEST(PixelcoreWrites, CallsFromManyThreadsAreAllCounted) {
    // Each thread writes to a handle of its own and to one they share; the
    // shared file holds every piece, each thread's in its order.
    constexpr int kThreads = 6;
    constexpr int kPieces = 20000;
    const std::string sharedPath = testsupport::tempPath("write-count-shared.gbr");
    int32_t shared = krnOpen(sharedPath.c_str(), kWriteFlags, kPermitWrite);
    ASSERT_GE(shared, 0);
    krnTestReset();
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = testsupport::tempPath("write-count-" + std::to_string(t));
            int32_t own = krnOpen(path.c_str(), kWriteFlags, kPermitWrite);
            if (own < 0) {
                ++failures[t];
                return;
            }
            for (int i = 0; i < kPieces; ++i) {
                const std::string piece =
                    std::string(1, static_cast<char>('a' + t)) + std::to_string(i) + ";";
                if (writeText(own, piece) != static_cast<int32_t>(piece.size()) ||
                    writeText(shared, piece) != static_cast<int32_t>(piece.size())) {
                    ++failures[t];
                }
            }
            if (krnClose(own) != 1) {
                ++failures[t];
            }
            unlink(path.c_str());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(krnTestWriteCount(), 2 * kThreads * kPieces);
    EXPECT_EQ(krnClose(shared), 1);
    const std::string text = testsupport::readFile(sharedPath);
    std::vector<int> next(kThreads, 0);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(';', at);
        ASSERT_NE(end, std::string::npos);
        const int t = text[at] - 'a';
        ASSERT_TRUE(t >= 0 && t < kThreads) << "piece at " << at;
        EXPECT_EQ(text.substr(at + 1, end - at - 1), std::to_string(next[t])) << "thread " << t;
        ++next[t];
        at = end + 1;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        EXPECT_EQ(next[t], kPieces) << "thread " << t;
    }
    unlink(sharedPath.c_str());
}

}  // namespace
