// Read-ahead of the pixelcore stand-in: every caller sees what unbuffered reads
// gave it, the same counts, bytes and positions, whatever the sizes and seeks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

// Drives krnRead, krnSeek and, on some handles, krnWrite over files of known bytes, checking each
// outcome against an independent source: the original string, the in-memory Model, or a second
// handle opened for writing. Contents and random operations come from fixed seeds, so a failing
// run can be repeated. The path is the same throughout: bytes go to a temp file, krnOpen gives a
// handle, calls move its position, and counts, data and position are compared. The position a
// handle reports has to be the caller's, not how far the read-ahead has got.
constexpr int32_t kReadFlags = kOpenText | kOpenReadOnly;
constexpr int32_t kBufferBytes = 64 * 1024;  // the read-ahead of one handle

// The standard fixes the output of std::mt19937, so a size and a seed give the same bytes on any
// platform. The low eight bits are kept, so zeros, CR and LF can occur and a text translation or a
// stop at a zero would show.
std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Binary append keeps a CR LF as given, and fclose flushes the stdio buffer, so the bytes are in
// the file before the next krnRead. A failed assertion returns from this function only, not from
// the test that called it.
void appendTo(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// The file as unbuffered reads, writes and seeks would leave it and report them.
struct Model {
    std::string bytes;
    // May lie beyond the end of bytes after a seek; read and write each handle that case.
    size_t position = 0;

    // count must not be negative, as the cast to size_t would make it huge. With 10 bytes,
    // position 8 and count 5 it copies 2, returns 2 and leaves position at 10.
    int32_t read(char* out, int32_t count) {
        // The end check comes first because bytes.size() - position is unsigned and would wrap for
        // a position past the end.
        size_t got = position >= bytes.size()
                         ? 0
                         : std::min(static_cast<size_t>(count), bytes.size() - position);
        std::copy_n(bytes.data() + position, got, out);
        position += got;
        return static_cast<int32_t>(got);
    }
    // A write past the end fills the gap with zeros: 5 bytes, position 8 and "ab" give 10 bytes,
    // with 5 to 7 zero.
    void write(const std::string& text) {
        // Growing comes before replace, which throws when position is beyond the size. Once the
        // range exists, replace swaps equal lengths and leaves the bytes behind it in place.
        if (bytes.size() < position + text.size()) {
            bytes.resize(position + text.size(), '\0');
        }
        bytes.replace(position, text.size(), text);
        position += text.size();
    }
    // An origin that is neither start nor current counts from the end. In a file of 100 bytes,
    // -100 from the end gives 0 and -101 is refused with position unchanged; a target past the end
    // is accepted.
    int32_t seek(int32_t offset, int32_t origin) {
        // The sum is taken in 64 bits, so a large offset cannot overflow before it is tested for
        // being negative.
        int64_t base = origin == kSeekStart     ? 0
                       : origin == kSeekCurrent ? static_cast<int64_t>(position)
                                                : static_cast<int64_t>(bytes.size());
        if (base + offset < 0) {
            return kStatusCannotOpen;
        }
        position = static_cast<size_t>(base + offset);
        return static_cast<int32_t>(position);
    }
};

// Random reads of every scale (around the read-ahead's size too), seeks of
// every origin, tells and, on a handle open for writing, writes: each result
// against the model's.
void checkAgainstModel(const std::string& path, int32_t flags, uint32_t seed, int32_t steps) {
    Model model;
    model.bytes = testsupport::readFile(path);
    int32_t file = krnOpen(path.c_str(), flags, kPermitRead | kPermitWrite);
    ASSERT_GE(file, 0);
    std::mt19937 random(seed);
    const int32_t sizes[] = {0,
                             1,
                             2,
                             3,
                             7,
                             100,
                             1023,
                             1024,
                             1025,
                             4096,
                             kBufferBytes - 1,
                             kBufferBytes,
                             kBufferBytes + 1,
                             3 * kBufferBytes};
    const int32_t length = static_cast<int32_t>(model.bytes.size());
    std::vector<char> got(3 * kBufferBytes + 1), expected(got.size());
    for (int32_t step = 0; step < steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Of ten values, 0 to 2 read up to 2999 bytes, 3 to 5 read a size from the table, 6 and 7
        // seek, 8 tells, and 9 writes, or tells when the handle is not open for writing.
        uint32_t choice = random() % 10;
        if (choice < 6) {
            int32_t count = choice < 3 ? static_cast<int32_t>(random() % 3000)
                                       : sizes[random() % (sizeof sizes / sizeof sizes[0])];
            int32_t want = model.read(expected.data(), count);
            ASSERT_EQ(krnRead(file, got.data(), count), want);
            // Only the first want bytes count; those behind them are left from earlier steps.
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + want, expected.begin()));
        } else if (choice < 8) {
            int32_t origin = static_cast<int32_t>(random() % 3);
            // For a length of 700 this gives -350 to 2349, so some seeks fall before the start and
            // some past the end. The added 2000 also keeps the divisor above zero for an empty
            // file.
            int32_t offset = static_cast<int32_t>(random() % (length + 2000)) - length / 2;
            ASSERT_EQ(krnSeek(file, offset, origin), model.seek(offset, origin));
        } else if (choice < 9 || (flags & kOpenReadWrite) == 0) {
            ASSERT_EQ(krnSeek(file, 0, kSeekCurrent), static_cast<int32_t>(model.position));
        } else {
            // The step number makes each write distinct, so one that lands in the wrong place
            // shows in the final comparison. The text is 2 to 43 bytes long here.
            std::string text = "W" + std::to_string(step) + std::string(random() % 40, '#');
            model.write(text);
            ASSERT_EQ(krnWrite(file, text.data(), static_cast<int32_t>(text.size())),
                      static_cast<int32_t>(text.size()));
        }
    }
    // The handle is closed before the file is read back, so that writes still held in a buffer
    // have reached it.
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(testsupport::readFile(path), model.bytes);
}

TEST(PixelcoreReads, EveryReadSizeGivesTheFileAsItIs) {
    // Lengths around the read-ahead's size and its multiples, and reads of
    // every scale through each; a read at the end gives 0, and again 0.
    const int32_t lengths[] = {0,
                               1,
                               1023,
                               kBufferBytes - 1,
                               kBufferBytes,
                               kBufferBytes + 1,
                               2 * kBufferBytes,
                               3 * kBufferBytes + 17};
    const int32_t counts[] = {1,
                              2,
                              3,
                              7,
                              1000,
                              1024,
                              1025,
                              kBufferBytes - 1,
                              kBufferBytes,
                              kBufferBytes + 1,
                              2 * kBufferBytes + 3,
                              4 * kBufferBytes};
    for (int32_t length : lengths) {
        // The seed depends on the length, so the files differ in content as well as in size.
        const std::string bytes = randomBytes(static_cast<size_t>(length), 7u + length);
        const std::string path = testsupport::writeTempFile("reads-sizes.gbr", bytes);
        for (int32_t count : counts) {
            SCOPED_TRACE(std::to_string(length) + " bytes read " + std::to_string(count) +
                         " at a time");
            int32_t file = krnOpen(path.c_str(), kReadFlags, kPermitRead);
            ASSERT_GE(file, 0);
            std::string seen;
            std::vector<char> window(static_cast<size_t>(count));
            for (;;) {
                int32_t got = krnRead(file, window.data(), count);
                size_t left = bytes.size() - seen.size();
                // Demands full reads, short only at the end: 1023 bytes read 1000 at a time give
                // 1000, 23 and 0. Being fatal, it also stops a negative or too large count before
                // the append below uses it.
                ASSERT_EQ(got, static_cast<int32_t>(std::min(left, window.size())));
                if (got == 0) {
                    break;
                }
                seen.append(window.data(), static_cast<size_t>(got));
            }
            EXPECT_EQ(seen, bytes);
            EXPECT_EQ(krnRead(file, window.data(), count), 0);
            // The reads that returned 0 must not have moved the position beyond the length.
            EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), length);
            EXPECT_EQ(krnClose(file), 1);
        }
        unlink(path.c_str());
    }
}

TEST(PixelcoreReads, RandomReadsSeeksAndWritesMatchUnbufferedOnes) {
    const std::string bytes = randomBytes(5 * kBufferBytes + 321, 11);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Written anew for each seed, because the read-write run below changes the file.
        const std::string path = testsupport::writeTempFile("reads-model.gbr", bytes);
        checkAgainstModel(path, kReadFlags, seed, 400);
        checkAgainstModel(path, kOpenReadWrite, seed + 100, 400);
        unlink(path.c_str());
    }
    // Short files, where every read ends at the end.
    for (size_t length : {0u, 1u, 5u, 700u}) {
        const std::string path =
            testsupport::writeTempFile("reads-model-short.gbr", randomBytes(length, 3));
        checkAgainstModel(path, kReadFlags, 9, 200);
        checkAgainstModel(path, kOpenReadWrite, 10, 200);
        unlink(path.c_str());
    }
}

TEST(PixelcoreReads, AGrowingFileShowsItsNewBytes) {
    // The read-ahead handle against one that reads through (open for writing),
    // step by step: whether a read at the end sees bytes added after it is the
    // platform's to say, and both handles must say the same.
    const std::string first = randomBytes(5000, 21), second = randomBytes(3000, 22);
    const std::string path = testsupport::writeTempFile("reads-growing.gbr", first);
    int32_t file = krnOpen(path.c_str(), kReadFlags, kPermitRead);
    int32_t reference = krnOpen(path.c_str(), kOpenReadWrite, kPermitRead | kPermitWrite);
    ASSERT_GE(file, 0);
    ASSERT_GE(reference, 0);
    std::vector<char> window(8000), expected(8000);
    // Reads the same count through both handles, then compares counts, bytes and positions, and
    // returns the count of the read-ahead handle. It uses EXPECT because a fatal assertion cannot
    // stand in a function that returns a value.
    auto readBoth = [&](int32_t count) {
        int32_t want = krnRead(reference, expected.data(), count);
        int32_t got = krnRead(file, window.data(), count);
        EXPECT_EQ(got, want) << "reading " << count;
        // A negative want is a status, not a length, so the bytes are compared only when it is not
        // negative.
        EXPECT_TRUE(want < 0 ||
                    std::equal(expected.begin(), expected.begin() + want, window.begin()));
        EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), krnSeek(reference, 0, kSeekCurrent));
        return got;
    };
    // Read ahead to the old end, then the file grows: a read across the old
    // end gives the whole request, as one unbuffered read does.
    EXPECT_EQ(readBoth(1000), 1000);
    appendTo(path, second);
    EXPECT_EQ(readBoth(4500), 4500);
    // From position 1000, the 4500 bytes are the last 4000 of first and 500 of second; the next
    // read finds the remaining 2500.
    EXPECT_EQ(std::string(window.data(), 4500), (first + second).substr(1000, 4500));
    // At the end: 0, then (where the platform shows it) what was added after it.
    EXPECT_EQ(readBoth(8000), 2500);
    EXPECT_EQ(readBoth(8000), 0);
    appendTo(path, "G04 more*\r\n");
    // The count is not fixed here: the platform may show the 11 added bytes or none, and readBoth
    // checks only that the handles agree.
    readBoth(8000);
    readBoth(8000);
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(krnClose(reference), 1);
    unlink(path.c_str());
}

TEST(PixelcoreReads, BadCallsAndClosedHandlesAreRefused) {
    const std::string bytes = randomBytes(3 * kBufferBytes, 31);
    const std::string path = testsupport::writeTempFile("reads-bad.gbr", bytes);
    int32_t file = krnOpen(path.c_str(), kReadFlags, kPermitRead);
    ASSERT_GE(file, 0);
    char byte = 0;
    EXPECT_EQ(krnRead(file, nullptr, 1), kStatusInvalid);
    EXPECT_EQ(krnRead(file, &byte, -1), kStatusInvalid);
    EXPECT_EQ(krnRead(file, &byte, 0), 0);
    // The refused calls and the empty read have not moved the position, so this gives the first
    // byte.
    ASSERT_EQ(krnRead(file, &byte, 1), 1);
    EXPECT_EQ(byte, bytes[0]);
    // A seek before the start fails and leaves the position where it was.
    EXPECT_EQ(krnSeek(file, -5, kSeekCurrent), kStatusCannotOpen);
    // One byte was delivered, so the position is 1 however much was read ahead.
    EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), 1);
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(krnRead(file, &byte, 1), kStatusInvalid);
    EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), kStatusInvalid);

    // The next file under the same descriptor number starts without the old
    // one's read-ahead.
    const std::string other = randomBytes(100, 32);
    const std::string otherPath = testsupport::writeTempFile("reads-bad-next.gbr", other);
    int32_t next = krnOpen(otherPath.c_str(), kReadFlags, kPermitRead);
    ASSERT_GE(next, 0);
    std::vector<char> window(200);
    // Asks for more than the 100 bytes there are, so leftovers of the longer first file would show
    // in the count as well as in the bytes.
    ASSERT_EQ(krnRead(next, window.data(), 200), 100);
    EXPECT_EQ(std::string(window.data(), 100), other);
    EXPECT_EQ(krnClose(next), 1);
    unlink(path.c_str());
    unlink(otherPath.c_str());
}

TEST(PixelcoreReads, HandlesOnDifferentThreadsReadTheirOwnFiles) {
    constexpr int kThreads = 6;
    std::vector<std::string> paths, contents;
    for (int i = 0; i < kThreads; ++i) {
        // Sizes run from 65536 to 393281 bytes, each with its own seed, so bytes that crossed from
        // one handle to another would not match.
        contents.push_back(randomBytes(static_cast<size_t>(kBufferBytes * (i + 1) + 13 * i),
                                       40u + static_cast<uint32_t>(i)));
        paths.push_back(testsupport::writeTempFile("reads-thread-" + std::to_string(i) + ".gbr",
                                                   contents.back()));
    }
    std::vector<std::string> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop goes on changing it. Each thread writes only its
        // own element of seen, which needs no lock.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 4; ++round) {
                int32_t file = krnOpen(paths[i].c_str(), kReadFlags, kPermitRead);
                if (file < 0) {
                    return;
                }
                std::string bytes;
                char window[1024];
                int32_t got;
                // The count changes with round and thread: thread 0 asks for 1, 332, 663 and 994
                // bytes in turn. The remainder plus 1 is at most 1024, the size of window.
                while ((got = krnRead(file, window, 1 + (round * 331 + i) % 1024)) > 0) {
                    bytes.append(window, static_cast<size_t>(got));
                }
                krnClose(file);
                seen[i] = bytes;
            }
        });
    }
    // All threads are joined before seen is read, so their writes to it are complete and visible
    // here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], contents[i]) << "thread " << i;
        unlink(paths[i].c_str());
    }
}

}  // namespace
