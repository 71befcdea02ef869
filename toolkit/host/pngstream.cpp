// Streaming PNG output on zlib, the image data deflated in bands of rows side
// by side on several threads.
//
// The rows arrive one at a time; every band of about a quarter megabyte of
// them is deflated on its own, primed with the 32 KB before it as the
// dictionary, so that it finds the same matches as one stream over the whole
// image would. Bands end on a byte boundary (a sync flush) and their outputs,
// written in order as IDAT chunks, join into one zlib stream whose Adler-32
// is combined from the bands'. Where the bands fall follows from the image's
// width alone, so the file is the same byte for byte on any number of threads.
#include "pngstream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr size_t kBandBytes = size_t{1} << 18;  // raw image data a band holds
constexpr size_t kWindow = 32768;               // deflate's dictionary
constexpr int32_t kMostThreads = 8;

// One band: its raw rows (each after its filter byte), the 32 KB of image
// data before it, and once deflated its output and Adler-32.
struct Band {
    std::vector<uint8_t> dictionary;
    std::vector<uint8_t> raw;
    // Deflate's output: memory the system hands out untouched, of which
    // only what the output fills is ever written.
    std::unique_ptr<uint8_t[]> deflated;
    size_t room = 0;
    size_t deflatedSize = 0;
    bool last = false;
    bool done = false;
    bool failed = false;
    uLong adler = 1;
};

// A raw deflate stream kept from band to band (its quarter megabyte of
// state is set up once a thread).
struct Deflater {
    z_stream z;
    bool ready = false;

    explicit Deflater(int level) {
        std::memset(&z, 0, sizeof z);
        ready = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ready) {
            deflateEnd(&z);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

bool deflateBand(Deflater* deflater, Band* band) {
    z_stream& z = deflater->z;
    if (!deflater->ready || deflateReset(&z) != Z_OK) {
        return false;
    }
    bool ok = band->dictionary.empty() ||
              deflateSetDictionary(&z, band->dictionary.data(),
                                   static_cast<uInt>(band->dictionary.size())) == Z_OK;
    // A sync flush ends a band with at most an empty stored block (5 bytes)
    // and a few bits beyond what deflateBound allows for.
    const size_t bound = deflateBound(&z, static_cast<uLong>(band->raw.size())) + 64;
    if (band->room < bound) {
        band->deflated.reset(new (std::nothrow) uint8_t[bound]);
        band->room = band->deflated ? bound : 0;
        if (!band->deflated) {
            return false;
        }
    }
    z.next_in = band->raw.data();
    z.avail_in = static_cast<uInt>(band->raw.size());
    z.next_out = band->deflated.get();
    z.avail_out = static_cast<uInt>(band->room);
    const int result = ok ? deflate(&z, band->last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    ok = ok && (band->last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0;
    band->deflatedSize = band->room - z.avail_out;
    band->adler = adler32(1L, band->raw.data(), static_cast<uInt>(band->raw.size()));
    return ok;
}

void bigEndian(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

}  // namespace

// The bands on their way: filled here, deflated by the workers (or here when
// the image is a single band), written in order.
struct PngEncoder {
    int level = 4;
    size_t rowBytes = 0;  // with the filter byte
    size_t bandRows = 1;
    int32_t threads = 1;  // that may deflate, this one included
    uLong adler = 1;      // of the bands written
    bool headerWritten = false;
    std::unique_ptr<Band> filling;             // the band the rows go into
    std::deque<std::unique_ptr<Band>> bands;   // handed on, oldest first
    std::vector<std::unique_ptr<Band>> spare;  // written, their memory kept for the next
    std::unique_ptr<Deflater> own;             // for bands deflated on this thread
    std::vector<uint8_t> tail;                 // the last 32 KB of image data handed on
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable work;   // a band is waiting, or the encoder stops
    std::condition_variable ready;  // a band is done
    size_t next = 0;                // bands[next] is the first not yet taken
    bool stopping = false;

    ~PngEncoder() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    void run() {
        Deflater deflater(level);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || next < bands.size(); });
            if (next >= bands.size()) {
                return;
            }
            Band* band = bands[next++].get();
            lock.unlock();
            const bool ok = deflateBand(&deflater, band);
            lock.lock();
            band->failed = !ok;
            band->done = true;
            ready.notify_all();
        }
    }
};

// A chunk whose data is `head`, `body` and `foot` one after the other.
static bool writeChunk(PngStream* stream, const char* type, const uint8_t* head, size_t headSize,
                       const uint8_t* body = nullptr, size_t bodySize = 0,
                       const uint8_t* foot = nullptr, size_t footSize = 0) {
    const size_t size = headSize + bodySize + footSize;
    if (size > 0x7FFFFFFFu) {
        stream->error = "chunk too large";
        return false;
    }
    uint8_t start[8];
    bigEndian(static_cast<uint32_t>(size), start);
    std::memcpy(start + 4, type, 4);
    uLong crc = crc32(0L, start + 4, 4);
    const uint8_t* parts[3] = {head, body, foot};
    const size_t sizes[3] = {headSize, bodySize, footSize};
    bool ok = std::fwrite(start, 1, 8, stream->file) == 8;
    for (int i = 0; i < 3 && ok; ++i) {
        if (sizes[i] > 0) {
            crc = crc32(crc, parts[i], static_cast<uInt>(sizes[i]));
            ok = std::fwrite(parts[i], 1, sizes[i], stream->file) == sizes[i];
        }
    }
    uint8_t end[4];
    bigEndian(static_cast<uint32_t>(crc), end);
    if (!ok || std::fwrite(end, 1, 4, stream->file) != 4) {
        stream->error = "write failed";
        return false;
    }
    return true;
}

uint32_t pixelsPerMetre(int32_t dotsPerInch) {
    return dotsPerInch > 0 ? static_cast<uint32_t>(std::lround(dotsPerInch / 0.0254)) : 0;
}

bool pngBegin(PngStream* stream, std::FILE* file, int32_t width, int32_t height,
              uint32_t resolution) {
    pngRelease(stream);
    stream->file = file;
    stream->width = width;
    stream->height = height;
    stream->rowsWritten = 0;
    stream->finished = false;
    stream->error.clear();
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * 3 + 1 > INT32_MAX) {
        stream->error = "image size out of range";
        return false;
    }
    try {
        stream->encoder = new PngEncoder;
    } catch (const std::bad_alloc&) {
        stream->error = "out of memory";
        return false;
    }
    PngEncoder* encoder = stream->encoder;
    encoder->level = std::max(0, std::min(9, static_cast<int>(stream->compression)));
    encoder->rowBytes = static_cast<size_t>(width) * 3 + 1;
    encoder->bandRows = std::max<size_t>(1, kBandBytes / encoder->rowBytes);
    const size_t bands = (static_cast<size_t>(height) + encoder->bandRows - 1) / encoder->bandRows;
    const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    encoder->threads = static_cast<int32_t>(std::max<size_t>(
        1,
        std::min<size_t>(bands, static_cast<size_t>(std::min(kMostThreads, std::max(1, cores))))));

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    bigEndian(static_cast<uint32_t>(width), header);
    bigEndian(static_cast<uint32_t>(height), header + 4);
    header[8] = 8;   // bits per channel
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filters (all rows unfiltered: flat areas of a
                     // board compress best so)
    header[12] = 0;  // not interlaced
    if (std::fwrite(kSignature, 1, 8, file) != 8) {
        stream->error = "write failed";
        return false;
    }
    if (!writeChunk(stream, "IHDR", header, sizeof header)) {
        return false;
    }
    if (resolution > 0) {
        uint8_t physical[9];
        bigEndian(resolution, physical);
        bigEndian(resolution, physical + 4);
        physical[8] = 1;  // per metre
        if (!writeChunk(stream, "pHYs", physical, sizeof physical)) {
            return false;
        }
    }
    return true;
}

// Writes the bands done at the front (all of them, waiting, when `all`);
// false when one failed or the file refused its bytes.
static bool writeBands(PngStream* stream, bool all) {
    PngEncoder* encoder = stream->encoder;
    for (;;) {
        std::unique_ptr<Band> band;
        {
            std::unique_lock<std::mutex> lock(encoder->mutex);
            if (encoder->bands.empty()) {
                return true;
            }
            const bool full = encoder->bands.size() > 2 * static_cast<size_t>(encoder->threads);
            if (all || full) {
                encoder->ready.wait(lock, [&] { return encoder->bands.front()->done; });
            } else if (!encoder->bands.front()->done) {
                return true;
            }
            band = std::move(encoder->bands.front());
            encoder->bands.pop_front();
            --encoder->next;
        }
        if (band->failed) {
            stream->error = "deflate failed";
            return false;
        }
        // The zlib header before the first band, the Adler-32 of the whole
        // image data after the last.
        uint8_t header[2] = {0x78, 0};
        size_t headerSize = 0;
        if (!encoder->headerWritten) {
            const int levelBits = encoder->level <= 1 ? 0 : (encoder->level <= 5 ? 1 : 2);
            header[1] = static_cast<uint8_t>(levelBits << 6);
            header[1] = static_cast<uint8_t>(header[1] + 31 - (header[0] * 256 + header[1]) % 31);
            headerSize = 2;
            encoder->headerWritten = true;
        }
        encoder->adler =
            adler32_combine(encoder->adler, band->adler, static_cast<z_off_t>(band->raw.size()));
        uint8_t check[4];
        bigEndian(static_cast<uint32_t>(encoder->adler), check);
        if (!writeChunk(stream, "IDAT", header, headerSize, band->deflated.get(),
                        band->deflatedSize, check, band->last ? 4 : 0)) {
            return false;
        }
        band->raw.clear();
        band->deflatedSize = 0;
        band->last = band->done = band->failed = false;
        std::lock_guard<std::mutex> lock(encoder->mutex);
        encoder->spare.push_back(std::move(band));
    }
}

// Hands the band being filled on: to the workers, or deflated here.
static bool handOn(PngStream* stream, std::unique_ptr<Band> band) {
    PngEncoder* encoder = stream->encoder;
    // The next band's dictionary: the last 32 KB of image data so far.
    std::vector<uint8_t>& tail = encoder->tail;
    const size_t raw = band->raw.size();
    if (raw >= kWindow) {
        tail.assign(band->raw.end() - static_cast<std::ptrdiff_t>(kWindow), band->raw.end());
    } else {
        tail.insert(tail.end(), band->raw.begin(), band->raw.end());
        if (tail.size() > kWindow) {
            tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(kWindow));
        }
    }
    if (encoder->threads <= 1) {
        if (!encoder->own) {
            encoder->own.reset(new Deflater(encoder->level));
        }
        band->failed = !deflateBand(encoder->own.get(), band.get());
        band->done = true;
        {
            std::lock_guard<std::mutex> lock(encoder->mutex);
            encoder->bands.push_back(std::move(band));
            ++encoder->next;
        }
        return writeBands(stream, false);
    }
    {
        std::lock_guard<std::mutex> lock(encoder->mutex);
        encoder->bands.push_back(std::move(band));
    }
    encoder->work.notify_one();
    if (encoder->workers.size() + 1 < static_cast<size_t>(encoder->threads)) {
        try {
            encoder->workers.emplace_back([encoder] { encoder->run(); });
        } catch (const std::exception&) {
            if (encoder->workers.empty()) {
                encoder->threads = 1;  // no thread to be had: deflate here
                std::unique_ptr<Band> waiting;
                {
                    std::lock_guard<std::mutex> lock(encoder->mutex);
                    waiting = std::move(encoder->bands.back());
                    encoder->bands.pop_back();
                }
                return handOn(stream, std::move(waiting));
            }
        }
    }
    return writeBands(stream, false);
}

bool pngWriteRowBgr(PngStream* stream, const uint8_t* bgr) {
    PngEncoder* encoder = stream->encoder;
    if (encoder == nullptr || stream->rowsWritten >= stream->height) {
        return false;
    }
    try {
        if (!encoder->filling) {
            {
                std::lock_guard<std::mutex> lock(encoder->mutex);
                if (!encoder->spare.empty()) {
                    encoder->filling = std::move(encoder->spare.back());
                    encoder->spare.pop_back();
                }
            }
            if (!encoder->filling) {
                encoder->filling.reset(new Band);
            }
            encoder->filling->dictionary = encoder->tail;
            encoder->filling->raw.reserve(encoder->bandRows * encoder->rowBytes);
        }
        std::vector<uint8_t>& raw = encoder->filling->raw;
        const size_t at = raw.size();
        raw.resize(at + encoder->rowBytes);
        uint8_t* out = raw.data() + at;
        *out++ = 0;  // no filter
        const uint8_t* end = bgr + static_cast<size_t>(stream->width) * 3;
        for (; bgr != end; bgr += 3, out += 3) {
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
        ++stream->rowsWritten;
        if (raw.size() >= encoder->bandRows * encoder->rowBytes ||
            stream->rowsWritten == stream->height) {
            encoder->filling->last = stream->rowsWritten == stream->height;
            return handOn(stream, std::move(encoder->filling));
        }
    } catch (const std::bad_alloc&) {
        stream->error = "out of memory";
        return false;
    }
    return true;
}

bool pngFinish(PngStream* stream) {
    if (stream->encoder == nullptr || stream->rowsWritten != stream->height) {
        return false;
    }
    stream->finished = writeBands(stream, true) && writeChunk(stream, "IEND", nullptr, 0);
    return stream->finished;
}

void pngRelease(PngStream* stream) {
    delete stream->encoder;
    stream->encoder = nullptr;
}
