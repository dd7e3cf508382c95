#pragma once

// The one number reader of the converter, so that every build gives the
// same 32-bit results whatever the width of the platform's long.

#include <cstdint>
#include <string_view>

namespace pelo7::converter {

enum class NumberBase {
    Prefixed,  // hexadecimal after "0x", octal after a leading 0, else decimal
    Decimal,
};

// Reads an unsigned 32-bit number: leading white space is skipped, an
// optional sign follows, reading stops at the first character that does not
// fit the base. No digits give 0; a minus sign negates modulo 2^32; a value
// beyond 32 bits gives 0xFFFFFFFF.
std::uint32_t parse_u32(std::string_view text, NumberBase base);

}  // namespace pelo7::converter
