// The corpus of real boards through the entry points: every file loads as a
// vector drawing without leaking, identifies as Gerber, and a parse-only run
// adds nothing to its drawing. And each real board loads as its reference in
// tests/ref says (object counts by kind, extents, a digest of every object's
// description), so that a change in what a board loads as does not pass
// unseen; GERBER_UPDATE_REFS=1 (scripts/update-refs) writes the references anew.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/records.h"
#include "sdk/vectorcore.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string comes back;
// "corpus/x.gbr" gives "x.gbr".
std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A drawing of the caller's, as a host holds one.
struct Drawing {
    DrawingRecord record = {};
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function, which
    // a constructor does not allow.
    Drawing() { EXPECT_EQ(vecInit(&record), 1); }
    ~Drawing() { vecFree(&record); }
    // Not copyable: two copies of the record would each be passed to vecFree by their destructors.
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

TEST(CorpusLoad, EveryFileLoadsAsAVectorDrawing) {
    for (const std::string& path : testsupport::corpusFiles()) {
        SCOPED_TRACE(baseName(path));
        // Counted anew for each file, so that a leak is reported under the file that caused it and
        // does not spill over to the next.
        int32_t baseline = krnTestLiveBlocks();
        {
            // The inner block ends the drawing's life, and so runs vecFree, before the blocks are
            // counted again; without it the drawing's own blocks would look like a leak.
            Drawing drawing;
            LoadRequest request;
            memset(&request, 0, sizeof(request));
            request.fileName = path.c_str();
            request.mode = kLoadVector;
            request.drawing = &drawing.record;
            EXPECT_EQ(fltLoad(&request), 1);
            EXPECT_GT(vecObjectCount(&drawing.record), 0);
            EXPECT_GE(vecLayerCount(&drawing.record), 1);
        }
        EXPECT_EQ(krnTestLiveBlocks(), baseline);
        EXPECT_EQ(krnTestOpenFiles(), 0);
    }
}

TEST(CorpusLoad, EveryFileIdentifies) {
    for (const std::string& path : testsupport::corpusFiles()) {
        SCOPED_TRACE(baseName(path));
        int32_t baseline = krnTestLiveBlocks();
        int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        // A fatal assertion ends the whole test here, so the files after one that cannot be opened
        // are not tried.
        ASSERT_GE(file, 0);
        ImageInfo info;
        memset(&info, 0, sizeof(info));
        InfoRequest request;
        memset(&request, 0, sizeof(request));
        request.file = file;
        request.info = &info;
        // These sizes and resolutions are arbitrary inputs that must come back unchanged in the
        // image information below.
        request.width = 320;
        request.height = 200;
        request.sizeMode = 2;
        request.horizontal = 96;
        request.vertical = 72;
        int32_t status = fltInfo(&request);
        EXPECT_EQ(status, 1);
        // This test opened the file, so it closes it, and does so before the count, which then
        // covers the open as well as the identification.
        krnClose(file);
        EXPECT_EQ(krnTestLiveBlocks(), baseline);
        // The expectation above has already recorded the failure. Only the format code is checked
        // then, still 0 from the memset, and the remaining fields are skipped.
        if (status != 1) {
            // The image information is written only for a file that draws.
            EXPECT_EQ(info.formatCode, 0);
            continue;
        }
        EXPECT_EQ(info.formatCode, 169);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 200);
        EXPECT_EQ(info.bitsPerPixel, 24);
        // 320 pixels of 24 bits are 320 * 3 = 960 bytes a row, and there are 200 rows: 192000
        // bytes.
        EXPECT_EQ(info.imageSize, 960 * 200);
        EXPECT_STREQ(info.compression, "None");
        EXPECT_EQ(info.horizontal, 96);
        EXPECT_EQ(info.vertical, 72);
    }
}

// Identification interprets everything but adds no object.
TEST(CorpusLoad, ParseOnlyAddsNoObject) {
    for (const std::string& path : testsupport::corpusFiles()) {
        SCOPED_TRACE(baseName(path));
        Drawing drawing;
        int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        ASSERT_GE(file, 0);
        ParserContext context = {};
        context.ownsDrawing = 0;
        // This flag makes the run parse-only. The drawing is still handed over, so that an object
        // added in spite of it would show in the count.
        context.emitObjects = 0;
        context.drawing = &drawing.record;
        EXPECT_EQ(parseGerber(&context, file), 1);
        // Together with the object count of 0 this shows that the drawing operations were reached
        // and interpreted, not that the parser stopped early.
        EXPECT_EQ(context.state.drewSomething, 1);
        EXPECT_EQ(vecObjectCount(&drawing.record), 0);
        krnClose(file);
        // The drawing is the caller's: detached before the teardown.
        context.drawing = nullptr;
        tearDownContext(&context);
    }
}

// ---- references ----------------------------------------------------------------

// A real board and the file that says what it loads as, e.g. the fixture
// corpus/x.gbr (below tests/fixtures) and the reference corpus/x.txt (below tests/ref).
struct Board {
    std::string fixture;
    std::string reference;
};

// Names the board in test listings and failure messages.
void PrintTo(const Board& board, std::ostream* out) {
    *out << board.fixture;
}

// A path that stat cannot read counts as no directory. Links are followed, so a link to a
// directory is one.
bool isDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The names in a directory, without dot files, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as an empty one; callers
    // that need entries must check for that themselves.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            // This also drops "." and "..", without which the recursion in collectReferences would
            // never end.
            if (entry->d_name[0] != '.') {
                names.push_back(entry->d_name);
            }
        }
        closedir(d);
    }
    // readdir promises no order, so sorting is what keeps the list of boards, and with it the
    // order of the tests, the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The length is checked first: with a shorter text the subtraction would wrap around and
    // compare would throw out_of_range.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A Gerber file of a board directory: anything with an extension but the notes
// (SOURCES.md, ORIGIN.md) and licences beside the layers.
bool isBoardFile(const std::string& name) {
    return name.find('.') != std::string::npos && !endsWith(name, ".md") && !endsWith(name, ".txt");
}

// Swaps the extension for ".txt": "corpus/x.gbr" gives "corpus/x.txt". A dot counts only after the
// last slash, so "boards/a.b/top" gives "boards/a.b/top.txt". Names that differ only in extension,
// such as x.gtl and x.gbl, end up with one reference, which the pairing test reports.
std::string referenceFor(const std::string& fixture) {
    const size_t slash = fixture.rfind('/');
    const size_t dot = fixture.rfind('.');
    return (dot != std::string::npos && dot > slash ? fixture.substr(0, dot) : fixture) + ".txt";
}

// Every file of tests/fixtures/corpus and of each board in tests/fixtures/boards.
std::vector<Board> realBoards() {
    // This runs for the instantiation at the end of the file too, outside any running test, so it
    // makes no assertions: a missing directory just means fewer boards.
    std::vector<std::string> fixtures;
    for (const std::string& path : testsupport::corpusFiles()) {
        fixtures.push_back("corpus/" + baseName(path));
    }
    const std::string boards = testsupport::fixturePath("boards");
    for (const std::string& board : namesIn(boards)) {
        if (!isDirectory(boards + "/" + board)) {
            continue;
        }
        // Layers come from the board's own directory, one level deep; directories below it are not
        // searched.
        for (const std::string& name : namesIn(boards + "/" + board)) {
            if (isBoardFile(name)) {
                fixtures.push_back("boards/" + board + "/" + name);
            }
        }
    }
    std::vector<Board> list;
    for (const std::string& fixture : fixtures) {
        list.push_back({fixture, referenceFor(fixture)});
    }
    return list;
}

// Every reference file below tests/ref, relative to it.
void collectReferences(const std::string& dir, const std::string& prefix,
                       std::vector<std::string>* found) {
    // The recursion carries two paths: dir for reading, and prefix for the result, which must be
    // spelled like Board::reference ("boards/a/top.txt") for the sets to match. Files without
    // ".txt" are passed over and so never count as stale references.
    for (const std::string& name : namesIn(dir)) {
        if (isDirectory(dir + "/" + name)) {
            collectReferences(dir + "/" + name, prefix + name + "/", found);
        } else if (endsWith(name, ".txt")) {
            found->push_back(prefix + name);
        }
    }
}

std::string referencePath(const std::string& reference) {
    return testsupport::sourcePath("tests/ref/" + reference);
}

// Unset, empty and exactly "0" mean compare; any other value, even "false", means write.
bool updatingReferences() {
    const char* value = std::getenv("GERBER_UPDATE_REFS");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// FNV-1a, 64 bits: the same on every platform and enough to tell two dumps apart.
uint64_t digestOf(const std::vector<std::string>& lines) {
    uint64_t hash = 14695981039346656037ull;
    for (const std::string& line : lines) {
        // The added newline makes line boundaries count, so that {"ab", "c"} and {"a", "bc"}
        // differ. Taking the characters as unsigned keeps bytes above 127 from being sign-extended
        // over the upper bits of the hash.
        for (unsigned char c : line + "\n") {
            hash = (hash ^ c) * 1099511628211ull;
        }
    }
    return hash;
}

// Ten significant digits hide rounding noise in the last bits: 0.1 + 0.2 is written as 0.3. The
// buffer has room to spare, as a sign, ten digits, a point and an exponent take fewer than 20
// characters.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// What a vector load makes of a board, as the lines of its reference file.
struct Summary {
    std::vector<std::string> lines;
    std::vector<std::string> objects;  // every object's description, in order
};

Summary summarise(const Board& board) {
    Summary summary;
    Drawing drawing;
    LoadRequest request;
    memset(&request, 0, sizeof(request));
    const std::string path = testsupport::fixturePath(board.fixture);
    // The request holds a bare pointer into path, which is why path is a named local that outlives
    // the load.
    request.fileName = path.c_str();
    request.mode = kLoadVector;
    request.drawing = &drawing.record;
    // This function returns a value, so a fatal assertion is not possible here; after a failed
    // load the summary goes on with whatever the drawing holds.
    EXPECT_EQ(fltLoad(&request), 1) << board.fixture << " does not load";

    summary.objects = testsupport::describeObjects(&drawing.record);
    std::map<std::string, int> kinds;
    for (const std::string& line : summary.objects) {
        // The kind is the description's first word: "line layer=0 (1,2)->(3,4) ..." is counted
        // under "line". The map keeps the kinds sorted, so the "kind" lines come out in a fixed
        // order.
        ++kinds[line.substr(0, line.find(' '))];
    }
    summary.lines.push_back("objects " + std::to_string(summary.objects.size()));
    summary.lines.push_back("layers " + std::to_string(vecLayerCount(&drawing.record)));
    for (const auto& kind : kinds) {
        summary.lines.push_back("kind " + kind.first + " " + std::to_string(kind.second));
    }
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // A drawing without extents gets a line of its own, so that it cannot be mistaken for one
    // whose extents are all zero.
    if (vecGetExtents(&drawing.record, &minX, &minY, &maxX, &maxY) == 1) {
        summary.lines.push_back("extents " + number(minX) + " " + number(minY) + " " +
                                number(maxX) + " " + number(maxY));
    } else {
        summary.lines.push_back("extents none");
    }
    char digest[24];
    // Padded with zeros to 16 hex digits; with the terminator that is 17 of the 24 characters.
    std::snprintf(digest, sizeof digest, "%016" PRIx64, digestOf(summary.objects));
    summary.lines.push_back(std::string("digest ") + digest);
    return summary;
}

// A reference line's key: its first word, and the kind's name for "kind" lines.
std::string keyOf(const std::string& line) {
    const size_t first = line.find(' ');
    if (line.compare(0, first, "kind") == 0) {
        return line.substr(0, line.find(' ', first + 1));
    }
    return line.substr(0, first);
}

// Key to the rest of the line, for every line but comments and blank ones.
std::map<std::string, std::string> keyed(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> map;
    for (const std::string& line : lines) {
        const std::string key = keyOf(line);
        // The + 1 skips the space after the key. A line that is all key gets an empty value, as
        // substr from beyond its end would throw. If a key comes twice, the later line wins.
        map[key] = key.size() < line.size() ? line.substr(key.size() + 1) : "";
    }
    return map;
}

std::vector<std::string> readReference(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream text(testsupport::readFile(path));
    for (std::string line; std::getline(text, line);) {
        // A reference checked out with CRLF line ends must compare equal. This comes before the
        // test for emptiness, so that a line holding just a carriage return counts as blank.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

bool writeLines(const std::string& path, const std::string& header,
                const std::vector<std::string>& lines) {
    // The error is not looked at here: if the directory is missing, opening the file fails and the
    // function returns false.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Binary mode keeps the line ends as "\n" on every platform, so rewriting a reference does not
    // change them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header;
    for (const std::string& line : lines) {
        out << line << '\n';
    }
    return static_cast<bool>(out);
}

// Cuts four characters without looking at them, so the argument must end in ".txt", as the results
// of referenceFor do.
std::string withoutTxt(const std::string& reference) {
    return reference.substr(0, reference.size() - 4);
}

// gtest takes only letters, digits and underscores in a parameterized test's name:
// "corpus/x-1.txt" becomes "corpus_x_1". The names must also be unique, so two references that
// differ only in punctuation would clash at registration.
std::string testName(const std::string& reference) {
    std::string name = withoutTxt(reference);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

TEST(CorpusRefs, EveryBoardHasAReferenceAndEveryReferenceABoard) {
    const std::vector<Board> boards = realBoards();
    // Without this an empty or misplaced corpus would let the loops below pass with little or
    // nothing to check.
    ASSERT_FALSE(testsupport::corpusFiles().empty()) << "no corpus in tests/fixtures/corpus";
    std::set<std::string> expected;
    for (const Board& board : boards) {
        // insert reports false for a name already in the set, which means two boards would
        // overwrite each other's reference.
        EXPECT_TRUE(expected.insert(board.reference).second)
            << board.fixture << " shares its reference " << board.reference
            << " with another file: rename one of them";
    }
    std::vector<std::string> found;
    collectReferences(testsupport::sourcePath("tests/ref"), "", &found);
    const std::set<std::string> present(found.begin(), found.end());
    const bool updating = updatingReferences();
    for (const Board& board : boards) {
        // In an update run a missing reference is no failure, since LoadsAsItsReferenceSays writes
        // it in the same run.
        if (!updating) {
            EXPECT_TRUE(present.count(board.reference) == 1)
                << board.fixture << " has no reference tests/ref/" << board.reference
                << " (scripts/update-refs writes it)";
        }
    }
    for (const std::string& reference : found) {
        if (expected.count(reference) == 1) {
            continue;
        }
        if (updating) {
            // What is removed comes from collectReferences, so it is a ".txt" file below tests/ref
            // that no board maps to.
            std::remove(referencePath(reference).c_str());
            std::printf("removed tests/ref/%s: no such board\n", reference.c_str());
        } else {
            ADD_FAILURE() << "tests/ref/" << reference << " is the reference of no board"
                          << " (scripts/update-refs removes it)";
        }
    }
}

// Carries no state; it exists so that each board is a test of its own, which can be filtered and
// fails by itself.
class CorpusRef : public ::testing::TestWithParam<Board> {};

TEST_P(CorpusRef, LoadsAsItsReferenceSays) {
    const Board& board = GetParam();
    const Summary summary = summarise(board);
    const std::string path = referencePath(board.reference);
    // An update run writes what the load gave and compares nothing, so its result says only that
    // the file could be written.
    if (updatingReferences()) {
        const std::string header =
            "# What tests/fixtures/" + board.fixture + " loads as (tests/ref/README.md).\n";
        ASSERT_TRUE(writeLines(path, header, summary.lines)) << "cannot write " << path;
        return;
    }
    // An optional directory that receives the object descriptions of each board, passing or not,
    // so that two runs can be compared in full where the digest only tells that they differ.
    if (const char* dumps = std::getenv("GERBER_REF_DUMPS")) {
        writeLines(std::string(dumps) + "/" + withoutTxt(board.reference) + ".objects", "",
                   summary.objects);
    }
    const std::vector<std::string> lines = readReference(path);
    ASSERT_FALSE(lines.empty()) << "no reference tests/ref/" << board.reference
                                << " for tests/fixtures/" << board.fixture
                                << " (scripts/update-refs writes it)";
    // Line by line in the reference's order, then what only the load has.
    const std::map<std::string, std::string> expected = keyed(lines);
    const std::map<std::string, std::string> actual = keyed(summary.lines);
    std::vector<std::string> keys;
    for (const std::string& line : lines) {
        keys.push_back(keyOf(line));
    }
    // Keys that the reference lacks are added at the end, so a new kind of object is reported as
    // well as a missing or changed one.
    for (const std::string& line : summary.lines) {
        if (expected.count(keyOf(line)) == 0) {
            keys.push_back(keyOf(line));
        }
    }
    for (const std::string& key : keys) {
        const auto wanted = expected.find(key);
        const auto got = actual.find(key);
        // A key missing on either side is a failure too. If the reference has "kind arc 3" and the
        // load has no arc, the message reads: the reference says 3, the load gives nothing.
        if (wanted == expected.end() || got == actual.end() || wanted->second != got->second) {
            ADD_FAILURE() << "tests/ref/" << board.reference << ": " << key
                          << ": the reference says "
                          << (wanted == expected.end() ? "nothing" : wanted->second)
                          << ", the load gives " << (got == actual.end() ? "nothing" : got->second);
        }
    }
    // Also true when the load itself failed inside summarise, since its expectation belongs to the
    // same test.
    if (HasFailure()) {
        const std::string dump =
            testsupport::binaryPath("ref-out/" + withoutTxt(board.reference) + ".objects");
        if (writeLines(dump, "", summary.objects)) {
            std::printf("the objects the load gives are in %s\n", dump.c_str());
        }
    }
}

// The list of boards is built once at registration, so files added later in the same run get no
// test.
INSTANTIATE_TEST_SUITE_P(Real, CorpusRef, ::testing::ValuesIn(realBoards()),
                         [](const ::testing::TestParamInfo<Board>& param) {
                             return testName(param.param.reference);
                         });

}  // namespace
