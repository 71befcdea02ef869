// Micro benchmarks of the inner loops of a load and a save: the character stream,
// the number readers, the drawing store and the writer's text formatting.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/vectorcore.h"
#include "writer/writer.h"

namespace {

// A file of `content` in the temporary directory, removed with the record.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/gerber-micro-XXXXXX";
        int descriptor = mkstemp(name);
        path = name;
        if (descriptor >= 0) {
            ssize_t written = write(descriptor, content.data(), content.size());
            (void)written;
            close(descriptor);
        }
    }
    ~TempFile() { unlink(path.c_str()); }
};

// A stream opened on `file` and rewound, as the parse driver opens it.
bool rewindStream(ParserContext* context, int32_t file) {
    krnFree(context->stream.buffer);
    context->stream.buffer = nullptr;
    if (openStream(&context->stream, file) != 1) {
        return false;
    }
    resetBuffer(&context->stream);
    fillBuffer(&context->stream);
    return true;
}

std::string repeated(const std::string& piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

// advance over a whole file, refills included.
void streamAdvance(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    TempFile data(repeated("X123456Y-98765D01*\n", bytes));
    int32_t file = krnOpen(data.path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ParserContext context{};
    for (auto _ : state) {
        if (!rewindStream(&context, file)) {
            state.SkipWithError("cannot open the stream");
            break;
        }
        char sum = 0;
        while (context.stream.remaining > 0) {
            sum = static_cast<char>(sum ^ advance(&context.stream));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    krnFree(context.stream.buffer);
    krnClose(file);
}
BENCHMARK(streamAdvance)->Arg(1 << 16)->Arg(1 << 20);

// Every word of a coordinate file read with the reader the parser uses for it.
template <bool real>
void readNumbers(benchmark::State& state) {
    const std::string piece = real ? "X123456789*" : "D1234567*";
    const int32_t words = 20000;
    TempFile data(repeated(piece, piece.size() * words) + "*");
    int32_t file = krnOpen(data.path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    ParserContext context{};
    for (auto _ : state) {
        if (!rewindStream(&context, file)) {
            state.SkipWithError("cannot open the stream");
            break;
        }
        advance(&context.stream);  // on the first letter
        double sum = 0;
        for (int32_t i = 0; i < words; ++i) {
            sum += real ? readReal(&context, 20) : readInteger(&context, 10);
            advance(&context.stream);  // "*"
            advance(&context.stream);  // the next letter
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * words);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * words *
                            static_cast<int64_t>(piece.size()));
    krnFree(context.stream.buffer);
    krnClose(file);
}
void readRealWords(benchmark::State& state) {
    readNumbers<true>(state);
}
void readIntegerWords(benchmark::State& state) {
    readNumbers<false>(state);
}
BENCHMARK(readRealWords);
BENCHMARK(readIntegerWords);

bool freshDrawing(DrawingRecord* drawing) {
    std::memset(drawing, 0, sizeof *drawing);
    return vecInit(drawing) == 1 && vecPrepareDrawing(drawing) == 1;
}

// Lines added to a fresh drawing through the emission routine, then released;
// per object the cost should not grow with the drawing.
void storeLines(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        DrawingRecord drawing;
        if (!freshDrawing(&drawing)) {
            state.SkipWithError("cannot make a drawing");
            break;
        }
        for (int32_t i = 0; i < count; ++i) {
            double x = i % 1000;
            emitLine(&drawing, x, 0.5 * x, x + 1.25, 0.5 * x + 2.5, 3, 3, 0.0, 1);
        }
        vecFree(&drawing);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(storeLines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Polygons of 64 vertices (the kernel copies the vertex array of each).
void storePolygons(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<PointRecord> points(64);
    for (size_t i = 0; i < points.size(); ++i) {
        std::memset(&points[i], 0, sizeof points[i]);
        points[i].x = static_cast<double>(i % 8);
        points[i].y = static_cast<double>(i / 8);
    }
    for (auto _ : state) {
        DrawingRecord drawing;
        if (!freshDrawing(&drawing)) {
            state.SkipWithError("cannot make a drawing");
            break;
        }
        for (int32_t i = 0; i < count; ++i) {
            emitPolygon(&drawing, points.data(), static_cast<int32_t>(points.size()), 0.0, 1);
        }
        vecFree(&drawing);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(storePolygons)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A writer context on a real file in /tmp, removed again afterwards; the
// file is started again now and then, outside the timed loop's cost, to keep
// it small.
class ScratchWriter {
public:
    ScratchWriter() : storage_(1) {  // about 8 KB: not on the stack
        const int descriptor = mkstemp(name_);
        if (descriptor >= 0) {
            close(descriptor);
        }
        context_ = storage_.data();
        std::memset(context_, 0, sizeof *context_);
        context_->outputFile =
            krnOpen(name_, kOpenText | kOpenTruncate | kOpenCreate | kOpenReadWrite, kPermitWrite);
    }
    ~ScratchWriter() {
        krnClose(context_->outputFile);
        unlink(name_);
    }
    WriterContext* context() { return context_; }
    void rewind(benchmark::State& state) {
        state.PauseTiming();
        krnSeek(context_->outputFile, 0, kSeekStart);
        state.ResumeTiming();
    }

private:
    char name_[29] = "/tmp/gerber-micro-out-XXXXXX";
    std::vector<WriterContext> storage_;
    WriterContext* context_ = nullptr;
};

// Coordinate words through writeAxisWord (formed, measured and handed over)
// into a real file handle.
void writeAxisWords(benchmark::State& state) {
    ScratchWriter writer;
    double x = 12345.0;
    int64_t words = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            writeAxisWord(writer.context(), 'X', x);
            x += 1.25;
        }
        words += 1000;
        if (words % 200000 == 0) {
            writer.rewind(state);
        }
    }
    state.SetItemsProcessed(words);
}
BENCHMARK(writeAxisWords);

// Draw blocks through writeCoordinates (four pieces of text each) into a real
// file handle, so the kernel's write path is part of what is timed.
void writeDrawBlocks(benchmark::State& state) {
    ScratchWriter writer;
    double x = 1000.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            writeCoordinates(writer.context(), x, x * 0.5, 1);
            x += 1.0;
        }
        blocks += 1000;
        if (blocks % 100000 == 0) {
            writer.rewind(state);
        }
    }
    state.SetItemsProcessed(blocks);
}
BENCHMARK(writeDrawBlocks);

}  // namespace

BENCHMARK_MAIN();
