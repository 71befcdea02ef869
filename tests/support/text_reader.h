// Parser contexts over a piece of Gerber text: set up as the parse driver sets
// them up, so that tests can call one reader handler directly, or parsed whole.
#pragma once

#include <string>

#include "reader/reader.h"

namespace testsupport {

struct TextReader {
    ParserContext context = {};
    int32_t file = -1;
    std::string path;  // the text's file, removed with the reader

    // The stream stands before the first character of `text`.
    explicit TextReader(const std::string& text);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    char at() { return currentChar(&context.stream); }
    void skip(int count) {
        for (int i = 0; i < count; ++i) {
            advance(&context.stream);
        }
    }
};

// A whole parse of `text` by parseGerber into a drawing the context owns; the
// context is torn down with the object.
struct TextParse {
    ParserContext context = {};
    int32_t file = -1;
    std::string path;
    int32_t status = 0;

    explicit TextParse(const std::string& text);
    ~TextParse();
    TextParse(const TextParse&) = delete;
    TextParse& operator=(const TextParse&) = delete;

    const GraphicsState& state() const { return context.state; }
};

}  // namespace testsupport
