#pragma once

// Small text helpers of the configuration parser. Case folding is ASCII
// only, so both builds of the converter behave the same whatever the locale.

#include <string_view>

namespace pelo7::converter {

// Removes spaces and tabs at both ends.
std::string_view trim_blanks(std::string_view text);

bool equals_ignore_case(std::string_view a, std::string_view b);

// True when word is a prefix of text, ignoring case; an empty text matches
// nothing.
bool starts_with_ignore_case(std::string_view text, std::string_view word);

// Takes the next field of text separated by delim, skipping leading
// delimiters, and leaves text just past the one delimiter that ends the
// field (or empty). Returns an empty field when only delimiters are left.
std::string_view next_field(std::string_view& text, char delim);

}  // namespace pelo7::converter
