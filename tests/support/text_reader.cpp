/*
 * Puts the text into a temporary file and opens it for a parser context. TextReader does the
 * set-up step by step and stops with the first buffer filled, whereas TextParse hands the file to
 * parseGerber and keeps its status for the test to judge.
 */
#include "support/text_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sdk/pixelcore.h"
#include "support/support.h"

namespace testsupport {

static int32_t openText(const std::string& text, std::string* path) {
    // Numbered names let several readers exist at once.
    static int counter = 0;
    *path = writeTempFile("reader" + std::to_string(counter++) + ".gbr", text);
    return krnOpen(path->c_str(), kOpenText | kOpenReadOnly, kPermitRead);
}

TextReader::TextReader(const std::string& text) {
    file = openText(text, &path);
    // EXPECT records a failure but lets the constructor go on.
    EXPECT_GE(file, 0);
    context.ownsDrawing = 1;
    context.emitObjects = 1;
    EXPECT_EQ(setUpContext(&context), 1);
    resetGraphicsState(&context.state, 1);
    EXPECT_EQ(openStream(&context.stream, file), 1);
    resetBuffer(&context.stream);
    fillBuffer(&context.stream);
}

TextReader::~TextReader() {
    tearDownContext(&context);
    krnClose(file);
    std::remove(path.c_str());
}

TextParse::TextParse(const std::string& text) {
    file = openText(text, &path);
    EXPECT_GE(file, 0);
    context.ownsDrawing = 1;
    context.emitObjects = 1;
    status = parseGerber(&context, file);
}

TextParse::~TextParse() {
    krnClose(file);
    tearDownContext(&context);
    std::remove(path.c_str());
}

}  // namespace testsupport
