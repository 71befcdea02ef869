// Streaming PNG output for Windows builds, which have no libpng: image data in
// stored (uncompressed) deflate blocks, one IDAT chunk per row as rows arrive.
#include <cmath>
#include <cstring>

#include "../pngstream.h"

namespace {

constexpr uint32_t kStoredBlockMax = 65535;  // a stored deflate block holds at most this

// CRC-32 of PNG chunks (polynomial 0xEDB88320), byte by byte through a table.
struct CrcTable {
    uint32_t entries[256];
};

const CrcTable& crcTable() {
    static const CrcTable table = [] {
        CrcTable made{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            made.entries[n] = c;
        }
        return made;
    }();
    return table;
}

uint32_t crcUpdate(uint32_t crc, const uint8_t* data, size_t size) {
    const CrcTable& table = crcTable();
    for (size_t i = 0; i < size; ++i) {
        crc = table.entries[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

void adlerUpdate(PngStream* stream, const uint8_t* data, size_t size) {
    uint32_t a = stream->adler & 0xFFFFu;
    uint32_t b = stream->adler >> 16;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    stream->adler = (b << 16) | a;
}

void putBigEndian(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value >> 24));
    out->push_back(static_cast<uint8_t>(value >> 16));
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

// Writes one chunk: length, type, data, CRC of type and data.
bool writeChunk(PngStream* stream, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> head;
    putBigEndian(&head, static_cast<uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
    uint32_t crc = crcUpdate(0xFFFFFFFFu, head.data() + 4, 4);
    crc = crcUpdate(crc, data.data(), data.size()) ^ 0xFFFFFFFFu;
    std::vector<uint8_t> tail;
    putBigEndian(&tail, crc);
    if (std::fwrite(head.data(), 1, head.size(), stream->file) != head.size() ||
        (!data.empty() && std::fwrite(data.data(), 1, data.size(), stream->file) != data.size()) ||
        std::fwrite(tail.data(), 1, tail.size(), stream->file) != tail.size()) {
        stream->error = "write failed";
        return false;
    }
    return true;
}

// Appends `size` bytes as non-final stored blocks.
void storeBlocks(std::vector<uint8_t>* out, const uint8_t* data, size_t size) {
    while (size > 0) {
        const uint32_t length =
            size < kStoredBlockMax ? static_cast<uint32_t>(size) : kStoredBlockMax;
        out->push_back(0x00);  // BFINAL 0, BTYPE 00 (stored)
        out->push_back(static_cast<uint8_t>(length));
        out->push_back(static_cast<uint8_t>(length >> 8));
        out->push_back(static_cast<uint8_t>(~length));
        out->push_back(static_cast<uint8_t>(~length >> 8));
        out->insert(out->end(), data, data + length);
        data += length;
        size -= length;
    }
}

}  // namespace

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
    stream->adler = 1;
    if (file == nullptr || width <= 0 || height <= 0) {
        stream->error = "no image to write";
        stream->file = nullptr;
        return false;
    }
    // Filter byte 0 (none) before each row's pixels.
    stream->rgb.assign(static_cast<size_t>(width) * 3 + 1, 0);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fwrite(signature, 1, sizeof signature, file) != sizeof signature) {
        stream->error = "write failed";
        stream->file = nullptr;
        return false;
    }
    std::vector<uint8_t> header;
    putBigEndian(&header, static_cast<uint32_t>(width));
    putBigEndian(&header, static_cast<uint32_t>(height));
    header.push_back(8);  // bits per sample
    header.push_back(2);  // colour type: RGB
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering
    header.push_back(0);  // not interlaced
    bool ok = writeChunk(stream, "IHDR", header);
    if (ok && resolution > 0) {
        std::vector<uint8_t> physical;
        putBigEndian(&physical, resolution);
        putBigEndian(&physical, resolution);
        physical.push_back(1);  // per metre
        ok = writeChunk(stream, "pHYs", physical);
    }
    if (!ok) {
        stream->file = nullptr;
    }
    return ok;
}

bool pngWriteRowBgr(PngStream* stream, const uint8_t* bgr) {
    if (stream->file == nullptr || stream->rowsWritten >= stream->height) {
        return false;
    }
    uint8_t* out = stream->rgb.data() + 1;
    for (int32_t x = 0; x < stream->width; ++x) {
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
        out += 3;
        bgr += 3;
    }
    std::vector<uint8_t> data;
    if (stream->rowsWritten == 0) {
        data.push_back(0x78);  // zlib: deflate, 32 KiB window
        data.push_back(0x01);  // no dictionary, check bits
    }
    storeBlocks(&data, stream->rgb.data(), stream->rgb.size());
    adlerUpdate(stream, stream->rgb.data(), stream->rgb.size());
    if (!writeChunk(stream, "IDAT", data)) {
        return false;
    }
    ++stream->rowsWritten;
    return true;
}

bool pngFinish(PngStream* stream) {
    if (stream->file == nullptr || stream->rowsWritten != stream->height) {
        return false;
    }
    // An empty final stored block ends the deflate stream; the Adler-32 of
    // every row ends the zlib stream.
    std::vector<uint8_t> data = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    putBigEndian(&data, stream->adler);
    stream->finished = writeChunk(stream, "IDAT", data) && writeChunk(stream, "IEND", {});
    return stream->finished;
}

void pngRelease(PngStream* stream) {
    stream->file = nullptr;
}
