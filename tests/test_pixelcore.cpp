// The pixelcore stand-in as its callers rely on it: counted memory, fault
// injection, file flags and positions, bitmap geometry, rows and device contexts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pixelcore/pixelcore_ext.h"
#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

// Truncate together with create gives an empty file whether or not the path existed, so a test
// that opens one path again and again starts from no content each time.
constexpr int32_t kWriteFlags = kOpenText | kOpenTruncate | kOpenCreate | kOpenReadWrite;

int32_t openForWriting(const std::string& path) {
    return krnOpen(path.c_str(), kWriteFlags, kPermitWrite);
}

// Hands back krnWrite's own result: the number of bytes taken, or kStatusWriteFailed. The length
// is narrowed to int32_t, so a text must stay below 2 GiB; the longest one here is 1 MiB.
int32_t writeText(int32_t file, const std::string& text) {
    return krnWrite(file, text.data(), static_cast<int32_t>(text.size()));
}

// A bitmap record as the module gets one: a fresh krnAlloc block, not zeroed.
BitmapRecord garbageRecord() {
    BitmapRecord record;
    // The fill leaves a non-null pixels pointer and non-zero counts, so a field that krnInitBitmap
    // forgets to set shows up as a wrong value instead of passing as a lucky zero.
    memset(&record, 0xAB, sizeof(record));
    return record;
}

// ---- memory -------------------------------------------------------------------

TEST(Memory, ReallocKeepsTheContentsAndTheBlockCount) {
    krnTestReset();
    // Live blocks are compared with this sample rather than with zero, so blocks already held
    // elsewhere in the process do not disturb the test.
    int32_t live = krnTestLiveBlocks();
    char* block = static_cast<char*>(krnAlloc(20));
    ASSERT_NE(block, nullptr);
    memcpy(block, "0123456789abcdefghij", 20);
    // Grow far enough that the block has to move, then shrink below the original.
    block = static_cast<char*>(krnRealloc(block, 1 << 20));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 20), "0123456789abcdefghij");
    block = static_cast<char*>(krnRealloc(block, 5));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 5), "01234");
    EXPECT_EQ(krnTestLiveBlocks(), live + 1);
    // A zero-size realloc must not free the block behind the caller's back.
    block = static_cast<char*>(krnRealloc(block, 0));
    ASSERT_NE(block, nullptr);
    krnFree(block);
    EXPECT_EQ(krnTestLiveBlocks(), live);
    // One krnAlloc and three krnRealloc calls make four attempts; krnFree is not counted.
    EXPECT_EQ(krnTestAllocationCount(), 4);
}

TEST(Memory, SizeEdgesAndNull) {
    krnTestReset();
    int32_t live = krnTestLiveBlocks();
    // A negative size is refused outright. Converted to an unsigned size it would ask for an
    // enormous block instead.
    EXPECT_EQ(krnAlloc(-1), nullptr);
    EXPECT_EQ(krnAlloc(INT32_MIN), nullptr);
    EXPECT_EQ(krnRealloc(nullptr, -4), nullptr);
    EXPECT_EQ(krnTestLiveBlocks(), live);

    // Zero bytes still yield a real block that counts as live and has to be freed. Together with
    // the realloc of null below, that makes the two extra live blocks.
    void* empty = krnAlloc(0);
    EXPECT_NE(empty, nullptr);
    void* fromNull = krnRealloc(nullptr, 8);
    EXPECT_NE(fromNull, nullptr);
    EXPECT_EQ(krnTestLiveBlocks(), live + 2);

    // A refused realloc leaves the old block valid and still the caller's.
    memcpy(fromNull, "abcdefgh", 8);
    // The result is compared and not stored in fromNull: assigning the null would lose the only
    // pointer to a block that is still live.
    EXPECT_EQ(krnRealloc(fromNull, -1), nullptr);
    EXPECT_EQ(memcmp(fromNull, "abcdefgh", 8), 0);
    EXPECT_EQ(krnTestLiveBlocks(), live + 2);

    krnFree(empty);
    krnFree(fromNull);
    krnFree(nullptr);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

// What the allocation attempts below work on, made before the fault is armed.
struct Scratch {
    void* kept[5] = {};  // blocks to grow, holding "keep"
    // A slot stays null where the attempt was refused or was of another kind, which the cleanup
    // relies on when it passes each slot to krnFree.
    void* made[5] = {};
    BitmapRecord bitmaps[5];  // 4 x 4, no image memory yet
    BitmapRecord noRows;      // a device context needs no image memory for it
    DeviceContextHandle contexts[5] = {};
};

// For each kind of attempt the third of five calls is made to fail. The pattern true, true, false,
// true, true shows both that this kind moves the countdown by one and that the fault disarms
// itself after firing.
TEST(Memory, NthAllocationFailsOnceWithoutSideEffects) {
    // Every kind of allocation attempt advances the same countdown by one.
    struct Attempt {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture; whatever they work on
        // comes in through Scratch and the index.
        bool (*succeeds)(Scratch& s, int i);
    };
    const Attempt attempts[] = {
        {"alloc", [](Scratch& s, int i) { return (s.made[i] = krnAlloc(16)) != nullptr; }},
        {"realloc of null",
         [](Scratch& s, int i) { return (s.made[i] = krnRealloc(nullptr, 16)) != nullptr; }},
        {"realloc",
         [](Scratch& s, int i) {
             // The new pointer goes into a local first. On failure kept[i] still names the old
             // block, which is checked here and freed in the cleanup.
             void* grown = krnRealloc(s.kept[i], 4096);
             if (grown == nullptr) {
                 EXPECT_EQ(memcmp(s.kept[i], "keep", 4), 0);  // the old block is intact
                 return false;
             }
             s.kept[i] = grown;
             return true;
         }},
        {"image memory",
         [](Scratch& s, int i) {
             int32_t status = krnAllocBitmap(&s.bitmaps[i], 1);
             if (status != 1) {
                 EXPECT_EQ(status, kStatusNoMemory);
                 // A failed allocation must leave pixels null, because the cleanup still passes
                 // this record to krnFreeBitmap.
                 EXPECT_EQ(s.bitmaps[i].pixels, nullptr);
             }
             return status == 1;
         }},
        {"device context",
         [](Scratch& s, int i) {
             // The record has height 0, so it needs no image memory and the context itself is the
             // one allocation the countdown sees.
             return (s.contexts[i] = krnCreateBitmapDC(&s.noRows)) != nullptr;
         }},
    };
    for (const Attempt& attempt : attempts) {
        int32_t live = krnTestLiveBlocks();
        Scratch s;
        for (int i = 0; i < 5; ++i) {
            s.kept[i] = krnAlloc(4);
            memcpy(s.kept[i], "keep", 4);
            krnInitBitmap(&s.bitmaps[i], 4, 4, 24);
        }
        krnInitBitmap(&s.noRows, 4, 0, 24);
        // The preparation above has already made five krnAlloc calls. Resetting after them keeps
        // them out of the count, so the 5 expected below covers just the attempts under test.
        krnTestReset();
        krnTestFailAllocation(3);
        std::vector<bool> results;
        for (int i = 0; i < 5; ++i) {
            results.push_back(attempt.succeeds(s, i));
        }
        EXPECT_EQ(results, (std::vector<bool>{true, true, false, true, true})) << attempt.what;
        EXPECT_EQ(krnTestAllocationCount(), 5) << attempt.what;
        for (int i = 0; i < 5; ++i) {
            krnFree(s.kept[i]);
            krnFree(s.made[i]);
            krnFreeBitmap(&s.bitmaps[i]);
            // krnFree accepts null, but krnDeleteBitmapDC reports it as kStatusInvalid, so empty
            // slots are skipped.
            if (s.contexts[i] != nullptr) {
                krnDeleteBitmapDC(s.contexts[i]);
            }
        }
        // Equality with the sample shows that the refused attempt neither leaked a block nor
        // lowered the count for one that was never made.
        EXPECT_EQ(krnTestLiveBlocks(), live) << attempt.what;
    }
    krnTestReset();
}

TEST(Memory, AttemptsAreCountedAndResetDisarms) {
    krnTestReset();
    krnTestFailAllocation(1);
    EXPECT_EQ(krnAlloc(8), nullptr);
    // A refused attempt is counted like a successful one.
    EXPECT_EQ(krnTestAllocationCount(), 1);
    void* block = krnAlloc(8);  // disarmed after firing
    EXPECT_NE(block, nullptr);
    krnTestFailAllocation(1);
    // The reset comes before the armed fault can fire. It also restarts the count, so the 1
    // expected below is the allocation of next alone.
    krnTestReset();
    void* next = krnAlloc(8);
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(krnTestAllocationCount(), 1);
    krnFree(block);
    krnFree(next);
}

TEST(Memory, CountersHoldUnderThreads) {
    krnTestReset();
    int32_t live = krnTestLiveBlocks();
    constexpr int kThreads = 8;
    // Eight threads of 20000 rounds make 160000 attempts. The fault is set for attempt 80000, so
    // it is certain to be reached whichever thread gets there.
    constexpr int kRounds = 20000;
    // One injected failure among all threads' attempts: it must fire exactly once.
    krnTestFailAllocation(kThreads * kRounds / 2);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < kRounds; ++i) {
                void* block = krnAlloc(32);
                if (block == nullptr) {
                    ++failures;
                }
                // Runs after a refused allocation too, with null, which must not lower the live
                // count checked at the end.
                krnFree(block);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(krnTestAllocationCount(), kThreads * kRounds);
    EXPECT_EQ(krnTestLiveBlocks(), live);
    krnTestReset();
}

TEST(Memory, FreedBlocksServeLaterRequestsWhole) {
    // Blocks freed and asked for again in every size around the steps a
    // reused block may come from: each block holds its whole size, no live
    // block is handed out twice, and counts and injected failures are those
    // of fresh blocks.
    krnTestReset();
    const int32_t live = krnTestLiveBlocks();
    // Each entry is a live block and its size. The size doubles as the seed of its fill pattern,
    // so no separate seed has to be stored.
    std::vector<std::pair<unsigned char*, int32_t>> held;
    auto fill = [](unsigned char* block, int32_t size, int32_t seed) {
        for (int32_t i = 0; i < size; ++i) {
            // Neighbouring bytes differ by 7 modulo 256: seed 5 gives 5, 12, 19 and so on. A block
            // that overlaps another or loses its tail is therefore likely to show a mismatch.
            block[i] = static_cast<unsigned char>(seed + i * 7);
        }
    };
    auto intact = [](const unsigned char* block, int32_t size, int32_t seed) {
        for (int32_t i = 0; i < size; ++i) {
            if (block[i] != static_cast<unsigned char>(seed + i * 7)) {
                return false;
            }
        }
        return true;
    };
    // Counted by hand beside the calls, refused ones included, and compared with
    // krnTestAllocationCount at the end; a reused block must count like a fresh one.
    int32_t attempts = 0;
    for (int32_t round = 0; round < 3; ++round) {
        // The conditional binds before the +=, so the step is 1 in the first round and 5 in the
        // later two. The first round visits 1101 sizes, the others 221 each.
        for (int32_t size = 0; size <= 1100; size += round == 0 ? 1 : 5) {
            // Free one block of a nearby size first, so that it may serve this one.
            if (!held.empty() && size % 3 != 0) {
                // Sizes not divisible by three replace the newest block, so the list grows by one
                // at each multiple of three. Size 3 leaves blocks of 2 and 3 bytes; size 4 then
                // frees the 3-byte one before it asks for its own.
                const auto last = held.back();
                held.pop_back();
                ASSERT_TRUE(intact(last.first, last.second, last.second)) << last.second;
                krnFree(last.first);
            }
            unsigned char* block = static_cast<unsigned char*>(krnAlloc(size));
            ++attempts;
            ASSERT_NE(block, nullptr) << size;
            for (const auto& other : held) {
                // Only live blocks are compared. Getting the address of a block that was just
                // freed is allowed and is the reuse this test aims at.
                ASSERT_NE(other.first, block) << size;
            }
            fill(block, size, size);
            held.emplace_back(block, size);
        }
        EXPECT_EQ(krnTestLiveBlocks(), live + static_cast<int32_t>(held.size()));
        // The next attempt fails although freed blocks of its size wait.
        krnFree(held.back().first);
        held.pop_back();
        // The countdown starts at the arming, not at the last reset: 1 means the very next
        // attempt, however many went before.
        krnTestFailAllocation(1);
        EXPECT_EQ(krnAlloc(16), nullptr);
        ++attempts;
        EXPECT_EQ(krnTestLiveBlocks(), live + static_cast<int32_t>(held.size()));
    }
    for (const auto& block : held) {
        EXPECT_TRUE(intact(block.first, block.second, block.second)) << block.second;
        krnFree(block.first);
    }
    EXPECT_EQ(krnTestAllocationCount(), attempts);
    EXPECT_EQ(krnTestLiveBlocks(), live);
    krnTestReset();
}

// ---- files --------------------------------------------------------------------

TEST(Files, OpenFlags) {
    const std::string existing = testsupport::writeTempFile("flags-existing", "old content");
    const std::string missing = testsupport::tempPath("flags-missing");
    const std::string created = testsupport::tempPath("flags-created");
    // Files left by an earlier run would make the missing file openable and give the created one
    // old content, so both are removed first.
    unlink(missing.c_str());
    unlink(created.c_str());
    struct Case {
        const char* what;
        std::string path;
        int32_t flags;
        bool opens;
        const char* contentAfter;  // null: the file must not exist afterwards
    };
    // The cases share files and run in order. Those expecting "old content" must stay ahead of the
    // truncating one, which empties the same file, and a refused open must not create the path
    // that the next case needs missing.
    const Case cases[] = {
        {"read-only of a missing file", missing, kOpenText | kOpenReadOnly, false, nullptr},
        {"read-write of a missing file", missing, kOpenReadWrite, false, nullptr},
        {"read-only keeps the content", existing, kOpenText | kOpenReadOnly, true, "old content"},
        {"read-only ignores truncate", existing, kOpenTruncate, true, "old content"},
        {"read-write keeps the content", existing, kOpenReadWrite, true, "old content"},
        {"create leaves an existing file", existing, kOpenCreate | kOpenReadWrite, true,
         "old content"},
        {"create makes a missing file", created, kOpenCreate | kOpenReadWrite, true, ""},
        {"truncate empties", existing, kWriteFlags, true, ""},
        {"a directory", testsupport::tempPath(""), kOpenText | kOpenReadOnly, false, nullptr},
    };
    for (const Case& c : cases) {
        // Sampled for each case, so a refused open that still leaves a handle behind is caught by
        // the comparison after the branch.
        int32_t files = krnTestOpenFiles();
        int32_t file = krnOpen(c.path.c_str(), c.flags, kPermitRead | kPermitWrite);
        if (c.opens) {
            EXPECT_GE(file, 0) << c.what;
            EXPECT_EQ(krnTestOpenFiles(), files + 1) << c.what;
            EXPECT_EQ(krnClose(file), 1) << c.what;
        } else {
            EXPECT_EQ(file, kStatusCannotOpen) << c.what;
        }
        EXPECT_EQ(krnTestOpenFiles(), files) << c.what;
        if (c.contentAfter != nullptr) {
            EXPECT_EQ(testsupport::readFile(c.path), c.contentAfter) << c.what;
        } else if (c.path != testsupport::tempPath("")) {
            // The directory case also has a null contentAfter, but its path does exist, so it is
            // kept out of this check.
            EXPECT_NE(access(c.path.c_str(), F_OK), 0) << c.what;
        }
    }
    EXPECT_EQ(krnOpen(nullptr, kOpenReadOnly, kPermitRead), kStatusCannotOpen);
    EXPECT_LT(krnClose(-1), 0);
}

TEST(Files, CreatedFileIsTheUsersToReadAndWrite) {
    const std::string path = testsupport::tempPath("created-mode.gbr");
    unlink(path.c_str());
    // The writer asks for write permission only; the file must still be readable.
    int32_t file = openForWriting(path);
    ASSERT_GE(file, 0);
    EXPECT_EQ(writeText(file, "G04 x*\n"), 7);
    EXPECT_EQ(krnClose(file), 1);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Only the owner's bits are compared; what group and others get may depend on the process's
    // umask.
    EXPECT_EQ(status.st_mode & (S_IRUSR | S_IWUSR), static_cast<mode_t>(S_IRUSR | S_IWUSR));
#if defined(_WIN32)
    EXPECT_EQ(_get_osfhandle(file), -1);  // closed for real

    file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ASSERT_GE(file, 0);
    DWORD handleFlags = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    ASSERT_TRUE(GetHandleInformation(handle, &handleFlags));
    EXPECT_EQ(handleFlags & HANDLE_FLAG_INHERIT, 0u);  // child processes do not get it
#else
    // file still holds the old number here. The check must come before the next krnOpen, which may
    // be given the same descriptor again.
    EXPECT_EQ(fcntl(file, F_GETFD), -1);  // closed for real

    file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ASSERT_GE(file, 0);
    // Close-on-exec keeps the descriptor from passing to a program started by exec.
    EXPECT_EQ(fcntl(file, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
#endif
    EXPECT_EQ(writeText(file, "more"), kStatusWriteFailed);  // read-only handle
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(testsupport::readFile(path), "G04 x*\n");
}

TEST(Files, SeekAndReadPositions) {
    const std::string path = testsupport::writeTempFile("positions", "0123456789");
    int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ASSERT_GE(file, 0);
    // krnSeek returns the new position from the start of the file, so seeking to the end gives the
    // length. The next two steps go 10 - 3 = 7 and 7 - 2 = 5.
    EXPECT_EQ(krnSeek(file, 0, kSeekEnd), 10);
    EXPECT_EQ(krnSeek(file, -3, kSeekEnd), 7);
    EXPECT_EQ(krnSeek(file, -2, kSeekCurrent), 5);
    EXPECT_EQ(krnSeek(file, 0, kSeekStart), 0);
    EXPECT_EQ(krnSeek(file, 0, 3), kStatusInvalid);
    EXPECT_LT(krnSeek(file, -1, kSeekStart), 0);

    char buffer[16] = {};
    // Reading "0123" also shows that the two refused seeks above left the position at 0.
    EXPECT_EQ(krnRead(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), 4);
    // Asks for 16 bytes with 6 left: a short read is a success that returns what there was, and
    // only the next call returns 0.
    EXPECT_EQ(krnRead(file, buffer, sizeof(buffer)), 6);
    EXPECT_EQ(krnRead(file, buffer, sizeof(buffer)), 0);  // the end
    EXPECT_EQ(krnRead(file, buffer, 0), 0);
    EXPECT_LT(krnRead(file, nullptr, 4), 0);
    EXPECT_LT(krnRead(file, buffer, -1), 0);
    EXPECT_EQ(krnClose(file), 1);

    EXPECT_LT(krnRead(file, buffer, 4), 0);  // closed handle
    EXPECT_LT(krnSeek(file, 0, kSeekEnd), 0);
}

TEST(Files, PositionsBeyondInt32AreRefusedNotWrapped) {
    // A sparse file of 3 GiB, made directly: its length cannot be an int32 position.
    const std::string path = testsupport::tempPath("huge.gbr");
#if defined(_WIN32)
    int native = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_BINARY, S_IREAD | S_IWRITE);
#else
    int native = open64(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
#endif
    ASSERT_GE(native, 0);
    // 3 GiB is 3221225472, beyond INT32_MAX at 2147483647. The shift is done in int64_t because it
    // would overflow an int.
    bool made = ftruncate64(native, int64_t{3} << 30) == 0;
    close(native);
    if (!made) {
        unlink(path.c_str());
        GTEST_SKIP() << "the temporary file system holds no 3 GiB file";
    }
    // Such a file opens like any other; only its positions past INT32_MAX are refused.
    int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ASSERT_GE(file, 0);
    EXPECT_EQ(krnSeek(file, 100, kSeekStart), 100);
    EXPECT_LT(krnSeek(file, 0, kSeekEnd), 0);
    EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), 100);  // the refused seek did not move
    EXPECT_EQ(krnSeek(file, INT32_MAX, kSeekStart), INT32_MAX);
    // The target lies inside the file, one byte past INT32_MAX, and is refused because the
    // resulting position could not be returned as a positive int32_t.
    EXPECT_LT(krnSeek(file, 1, kSeekCurrent), 0);
    EXPECT_EQ(krnSeek(file, 0, kSeekCurrent), INT32_MAX);
    EXPECT_EQ(krnClose(file), 1);
    unlink(path.c_str());
}

TEST(Files, WriteArguments) {
    const std::string path = testsupport::tempPath("write-arguments");
    int32_t file = openForWriting(path);
    ASSERT_GE(file, 0);
    // Zeroes the write count after the open, so the 5 expected below is the four argument checks
    // plus the large write; refused writes count as well.
    krnTestReset();
    // Null is acceptable when there are no bytes to take from it; with a count of 1 it is an
    // error.
    EXPECT_EQ(krnWrite(file, nullptr, 0), 0);
    EXPECT_EQ(krnWrite(file, nullptr, 1), kStatusWriteFailed);
    EXPECT_EQ(krnWrite(file, "x", -1), kStatusWriteFailed);
    EXPECT_EQ(krnWrite(-1, "x", 1), kStatusWriteFailed);
    // One large write arrives whole.
    std::string big(1 << 20, 'g');
    EXPECT_EQ(writeText(file, big), static_cast<int32_t>(big.size()));
    EXPECT_EQ(krnTestWriteCount(), 5);
    EXPECT_EQ(krnClose(file), 1);
    EXPECT_EQ(testsupport::readFile(path), big);
}

TEST(Files, InjectedWriteFailuresWriteNothing) {
    struct Case {
        const char* what;
        void (*arm)();
        const char* content;  // what reaches the file of the writes "ab", "cde", "f", "gh"
        // One result per piece, in order: the piece's length, or kStatusWriteFailed.
        std::vector<int32_t> results;
    };
    // krnTestFailWrite fails one write and the next succeeds, while a byte limit keeps failing.
    // With 4 bytes, "ab" brings the total to 2 and "cde" would make 5, so it fails; "f" would have
    // fitted but fails too. With 6 bytes, "ab", "cde" and "f" fill the limit exactly and "gh" is
    // refused.
    const Case cases[] = {
        {"second write", [] { krnTestFailWrite(2); }, "abfgh", {2, kStatusWriteFailed, 1, 2}},
        {"first write", [] { krnTestFailWrite(1); }, "cdefgh", {kStatusWriteFailed, 3, 1, 2}},
        {"disarmed", [] { krnTestFailWrite(0); }, "abcdefgh", {2, 3, 1, 2}},
        // The write crossing the limit fails whole; the limit stays spent.
        {"after 4 bytes",
         [] { krnTestFailWritesAfter(4); },
         "ab",
         {2, kStatusWriteFailed, kStatusWriteFailed, kStatusWriteFailed}},
        {"after 6 bytes",
         [] { krnTestFailWritesAfter(6); },
         "abcdef",
         {2, 3, 1, kStatusWriteFailed}},
        {"after 0 bytes",
         [] { krnTestFailWritesAfter(0); },
         "",
         {kStatusWriteFailed, kStatusWriteFailed, kStatusWriteFailed, kStatusWriteFailed}},
        {"limit disarmed", [] { krnTestFailWritesAfter(-1); }, "abcdefgh", {2, 3, 1, 2}},
        {"reset disarms",
         [] {
             krnTestFailWrite(1);
             krnTestFailWritesAfter(0);
             krnTestReset();
         },
         "abcdefgh",
         {2, 3, 1, 2}},
    };
    const std::string path = testsupport::tempPath("injected-writes");
    for (const Case& c : cases) {
        int32_t file = openForWriting(path);
        ASSERT_GE(file, 0);
        krnTestReset();
        c.arm();
        std::vector<int32_t> results;
        for (const char* piece : {"ab", "cde", "f", "gh"}) {
            results.push_back(writeText(file, piece));
        }
        EXPECT_EQ(results, c.results) << c.what;
        EXPECT_EQ(krnTestWriteCount(), 4) << c.what;
        // Disarms before the close, so the expected result of 1 and the next case do not depend on
        // a limit still in force.
        krnTestReset();
        EXPECT_EQ(krnClose(file), 1);
        EXPECT_EQ(testsupport::readFile(path), c.content) << c.what;
    }
}

// ---- bitmaps ------------------------------------------------------------------

TEST(Bitmaps, GeometryOfInitialisedRecords) {
    struct Case {
        int32_t width, height, bits, bytesPerRow;
    };
    // A row is width times bytes per pixel, rounded up to a multiple of 4: 10 pixels at 24 bits
    // take 30 bytes and so 32. For width 89479485 the bit count is 2147507640, past INT32_MAX,
    // although the row is only 268438456 bytes; the calculation must not pass through a 32-bit bit
    // count.
    const Case cases[] = {
        {10, 7, 24, 32},
        {1, 1, 24, 4},
        {4, 2, 24, 12},
        {5, 2, 24, 16},
        {3, 3, 32, 12},
        {0, 5, 24, 0},
        {7, 0, 24, 24},
        // Widths whose bit count overflows int32 but whose row size does not.
        {89479485, 1, 24, 268438456},
        {715827881, 1, 24, 2147483644},
        {INT32_MAX / 4, 1, 32, INT32_MAX / 4 * 4},
    };
    for (const Case& c : cases) {
        BitmapRecord record = garbageRecord();
        ASSERT_EQ(krnInitBitmap(&record, c.width, c.height, c.bits), 1) << c.width;
        EXPECT_EQ(record.size, 156u);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
        EXPECT_EQ(record.bitsPerPixel, c.bits);
        EXPECT_EQ(record.bytesPerRow, c.bytesPerRow) << c.width << " at " << c.bits;
        // Initialising treats the old pointer as garbage: it is overwritten and not freed. Image
        // memory comes only with krnAllocBitmap.
        EXPECT_EQ(record.pixels, nullptr);
        EXPECT_EQ(record.accessCount, 0);
        // Nothing of the stale block survives outside the fields just set.
        EXPECT_EQ(record.hostField, 0);
        EXPECT_EQ(record.xResolution, 0);
        for (uint8_t byte : record.reserved2) {
            ASSERT_EQ(byte, 0);
        }
    }
}

TEST(Bitmaps, RefusedGeometryLeavesAnUnusableEmptyRecord) {
    struct Case {
        int32_t width, height, bits;
    };
    // At 24 bits, 715827882 pixels take 2147483646 bytes, which fits, but rounding up to a
    // multiple of 4 gives 2147483648, one past INT32_MAX. One pixel less is accepted in the test
    // above. At 32 bits, INT32_MAX / 4 + 1 pixels reach the same 2147483648.
    const Case cases[] = {
        {-1, 4, 24},
        {4, -1, 24},
        {4, 4, 8},
        {4, 4, 16},
        {4, 4, 0},
        {INT32_MIN, 4, 24},
        // The smallest widths whose rows no longer fit in int32.
        {715827882, 1, 24},
        {INT32_MAX / 4 + 1, 1, 32},
        {INT32_MAX, 1, 24},
    };
    EXPECT_EQ(krnInitBitmap(nullptr, 4, 4, 24), kStatusInvalid);
    for (const Case& c : cases) {
        BitmapRecord record = garbageRecord();
        EXPECT_EQ(krnInitBitmap(&record, c.width, c.height, c.bits), kStatusInvalid)
            << c.width << "x" << c.height << " at " << c.bits;
        EXPECT_EQ(record.size, 0u);
        EXPECT_EQ(record.pixels, nullptr);
        EXPECT_EQ(record.height, 0);
        EXPECT_EQ(record.bytesPerRow, 0);
        EXPECT_EQ(krnAllocBitmap(&record, 1), kStatusInvalid);
        // Height 0 alone does not cause this refusal, since a properly initialised record without
        // rows does get a context. A refused record has to be told apart from that one.
        EXPECT_EQ(krnCreateBitmapDC(&record), nullptr);
        EXPECT_EQ(krnFillBitmap(&record, 0), kStatusInvalid);
    }
}

TEST(Bitmaps, AbsurdSizesAreRefusedWithNothingAllocated) {
    struct Case {
        int32_t width, height;
    };
    // Images of more than INT32_MAX bytes, including ones whose 32-bit product wraps.
    const Case cases[] = {
        {100000, 100000}, {65536, 65536}, {INT32_MAX / 24, INT32_MAX},
        {1, INT32_MAX},   {30000, 30000},
    };
    // 65536 x 65536 has rows of 196608 bytes and 12884901888 bytes in all, exactly three times
    // 2^32, which a 32-bit product would turn into 0. 30000 x 30000 needs 2700000000 bytes, which
    // fits in uint32_t but is still above the limit.
    for (const Case& c : cases) {
        krnTestReset();
        int32_t live = krnTestLiveBlocks();
        BitmapRecord record = garbageRecord();
        // Initialising succeeds because each row fits in int32_t; the total size is judged only
        // when image memory is asked for.
        ASSERT_EQ(krnInitBitmap(&record, c.width, c.height, 24), 1);
        EXPECT_EQ(krnAllocBitmap(&record, 1), kStatusNoMemory) << c.width << "x" << c.height;
        EXPECT_EQ(record.pixels, nullptr);
        EXPECT_EQ(krnTestLiveBlocks(), live);
        // The size is refused before an allocation is attempted, so such a call does not use up an
        // injected failure either.
        EXPECT_EQ(krnTestAllocationCount(), 0);
        EXPECT_EQ(krnCreateBitmapDC(&record), nullptr);
        // The record serves as a non-null buffer and the count is 0, so nothing would be copied.
        // The refusal comes from the missing image memory.
        EXPECT_EQ(krnGetBitmapRow(&record, &record, 0, 0), kStatusInvalid);
        EXPECT_EQ(krnFreeBitmap(&record), 1);
    }
}

TEST(Bitmaps, RowsAreCopiedBottomUpWithBoundsChecked) {
    int32_t live = krnTestLiveBlocks();
    BitmapRecord record = garbageRecord();
    ASSERT_EQ(krnInitBitmap(&record, 3, 4, 24), 1);  // 9 bytes of pixels, 12 per row
    ASSERT_EQ(krnAllocBitmap(&record, 1), 1);
    EXPECT_EQ(record.imageSize, 48u);
    EXPECT_EQ(krnTestLiveBlocks(), live + 1);
    for (int32_t i = 0; i < 48; ++i) {
        ASSERT_EQ(record.pixels[i], 0) << i;  // zero-filled on request
        // Each byte holds its own offset, so a copied value tells where it came from: byte 5 of
        // row 2 must be 12 * 2 + 5 = 29.
        record.pixels[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(krnAccessBitmap(&record), 1);
    uint8_t row[20];
    for (int32_t r = 0; r < 4; ++r) {
        // 0xEE marks bytes the copy must not touch. It is above 47, the largest pixel value here,
        // so it cannot be mistaken for copied data.
        memset(row, 0xEE, sizeof(row));
        ASSERT_EQ(krnGetBitmapRow(&record, row, r, record.bytesPerRow), 1);
        for (int32_t i = 0; i < 12; ++i) {
            EXPECT_EQ(row[i], 12 * r + i) << "row " << r;  // row 0 is stored first
        }
        EXPECT_EQ(row[12], 0xEE);
    }
    // Shorter requests copy that much; longer ones stop at the row's end.
    memset(row, 0xEE, sizeof(row));
    EXPECT_EQ(krnGetBitmapRow(&record, row, 3, 2), 1);
    EXPECT_EQ(row[0], 36);
    EXPECT_EQ(row[1], 37);
    EXPECT_EQ(row[2], 0xEE);
    memset(row, 0xEE, sizeof(row));
    // Asks for 20 bytes but gets the 12 of the row, padding included, and the call still reports
    // success. The last byte copied is 3 * 12 + 11 = 47.
    EXPECT_EQ(krnGetBitmapRow(&record, row, 3, sizeof(row)), 1);
    EXPECT_EQ(row[11], 47);
    EXPECT_EQ(row[12], 0xEE);

    struct Refused {
        const char* what;
        BitmapRecord* bitmap;
        void* buffer;
        int32_t row, count;
    };
    // Each case spoils one argument of an otherwise valid call, so a refusal can be traced to that
    // argument.
    const Refused refused[] = {
        {"row below", &record, row, -1, 12},      {"row above", &record, row, 4, 12},
        {"null buffer", &record, nullptr, 0, 12}, {"negative count", &record, row, 0, -1},
        {"null record", nullptr, row, 0, 12},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(krnGetBitmapRow(r.bitmap, r.buffer, r.row, r.count), kStatusInvalid) << r.what;
    }
    EXPECT_EQ(krnReleaseBitmap(&record), 1);
    EXPECT_EQ(krnFreeBitmap(&record), 1);
    EXPECT_EQ(krnGetBitmapRow(&record, row, 0, 12), kStatusInvalid);  // no image memory
    // Freeing a record that has no image memory left succeeds and leaves the live count alone.
    EXPECT_EQ(krnFreeBitmap(&record), 1);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

TEST(Bitmaps, FillAllocateAgainAndCarriedFields) {
    int32_t live = krnTestLiveBlocks();
    BitmapRecord record = garbageRecord();
    ASSERT_EQ(krnInitBitmap(&record, 5, 3, 24), 1);
    // Set after krnInitBitmap, which clears these fields. They must then outlast filling, both
    // allocations and the free.
    record.hostField = 0x4D;
    record.xResolution = 300;
    record.yResolution = 600;
    EXPECT_EQ(krnFillBitmap(&record, 0), kStatusInvalid);  // nothing to fill yet
    ASSERT_EQ(krnAllocBitmap(&record, 0), 1);
    // Only the low byte of the value is used: 0x1234 fills with 0x34.
    EXPECT_EQ(krnFillBitmap(&record, 0x1234), 1);
    for (uint32_t i = 0; i < record.imageSize; ++i) {
        ASSERT_EQ(record.pixels[i], 0x34) << i;
    }
    // Allocating again replaces the image memory rather than leaking it.
    ASSERT_EQ(krnAllocBitmap(&record, 1), 1);
    EXPECT_EQ(record.pixels[0], 0);
    EXPECT_EQ(krnTestLiveBlocks(), live + 1);
    EXPECT_EQ(krnAccessBitmap(&record), 1);
    EXPECT_EQ(krnAccessBitmap(&record), 1);
    EXPECT_EQ(record.accessCount, 2);
    EXPECT_EQ(krnReleaseBitmap(&record), 1);
    EXPECT_EQ(krnReleaseBitmap(&record), 1);
    // One release more than there were accesses: it still returns 1, and the count stops at 0
    // instead of going negative.
    EXPECT_EQ(krnReleaseBitmap(&record), 1);
    EXPECT_EQ(record.accessCount, 0);
    // The free must come before the record is initialised again below, because krnInitBitmap
    // clears pixels without freeing what it points to.
    EXPECT_EQ(krnFreeBitmap(&record), 1);
    EXPECT_EQ(record.hostField, 0x4D);
    EXPECT_EQ(record.xResolution, 300);
    EXPECT_EQ(record.yResolution, 600);
    EXPECT_EQ(krnTestLiveBlocks(), live);

    // An empty image is a valid bitmap of 0 bytes.
    ASSERT_EQ(krnInitBitmap(&record, 0, 0, 24), 1);
    EXPECT_EQ(krnAllocBitmap(&record, 1), 1);
    EXPECT_EQ(record.imageSize, 0u);
    // Filling 0 bytes succeeds here, while the fill at the top of the test was refused: that
    // record had rows but no image memory.
    EXPECT_EQ(krnFillBitmap(&record, 0), 1);
    EXPECT_EQ(krnFreeBitmap(&record), 1);
    EXPECT_EQ(krnFreeBitmap(nullptr), kStatusInvalid);
    EXPECT_EQ(krnAccessBitmap(nullptr), kStatusInvalid);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

TEST(Bitmaps, DeviceContextsAreLiveBlocksBoundToTheirBitmap) {
    int32_t live = krnTestLiveBlocks();
    BitmapRecord record = garbageRecord();
    ASSERT_EQ(krnInitBitmap(&record, 6, 2, 24), 1);
    EXPECT_EQ(krnCreateBitmapDC(&record), nullptr);  // rows but no image memory
    ASSERT_EQ(krnAllocBitmap(&record, 1), 1);
    DeviceContextHandle dc = krnCreateBitmapDC(&record);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(krnBitmapOfDC(dc), &record);
    // Two blocks are live, the image memory and the context. Deleting the context below releases
    // only its own block and leaves the bitmap's memory to krnFreeBitmap.
    EXPECT_EQ(krnTestLiveBlocks(), live + 2);
    EXPECT_EQ(krnDeleteBitmapDC(dc), 1);
    EXPECT_EQ(krnTestLiveBlocks(), live + 1);
    EXPECT_EQ(krnFreeBitmap(&record), 1);

    BitmapRecord noRows = garbageRecord();
    ASSERT_EQ(krnInitBitmap(&noRows, 6, 0, 24), 1);
    dc = krnCreateBitmapDC(&noRows);  // nothing to draw into, nothing missing
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(krnDeleteBitmapDC(dc), 1);

    // A null record yields a null context, and a null context maps back to a null bitmap; only the
    // delete has a status with which to report the error.
    EXPECT_EQ(krnCreateBitmapDC(nullptr), nullptr);
    EXPECT_EQ(krnBitmapOfDC(nullptr), nullptr);
    EXPECT_EQ(krnDeleteBitmapDC(nullptr), kStatusInvalid);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

}  // namespace
