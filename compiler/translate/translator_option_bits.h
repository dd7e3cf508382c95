// The translator options a device sets: each is one capability bit of the
// back-end context.
#pragma once

#include <cstdint>

#include "compiler/translate/translator_options.h"

struct BackendContext;

struct TranslatorOptionBit {
    TranslatorOption option;
    uint8_t byte;
    uint8_t bit;
};

// The rows of the option table, in table order.
const TranslatorOptionBit* TranslatorOptionBits(uint32_t* count);

// The option word of a translator working for the context: the options
// whose capability bit is set; 0 without a context.
uint64_t TranslatorOptionsFromContext(const BackendContext* context);
