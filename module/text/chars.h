// The character classes of Gerber text, one definition for every part of the
// module: the readers, the writer and the filter ask the same questions of
// ASCII bytes, whatever the locale.
#pragma once

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An upper-case ASCII letter: command letters, once upper() has been applied.
inline bool isLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// Carriage return, line feed, space and tab.
inline bool isBlank(char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Command letters and words may be written in either case.
inline char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
