#include "compiler/translate/translator_option_bits.h"

#include "compiler/ilopt/backend_context.h"

namespace {

constexpr TranslatorOptionBit kOptionBits[] = {
#define TRANSLATOR_OPTION_BIT(option, byte, bit) {TranslatorOption::option, byte, bit},
#include "compiler/translate/translator_option_bits.inc"
#undef TRANSLATOR_OPTION_BIT
};

}  // namespace

const TranslatorOptionBit* TranslatorOptionBits(uint32_t* count) {
    *count = sizeof(kOptionBits) / sizeof(kOptionBits[0]);
    return kOptionBits;
}

uint64_t TranslatorOptionsFromContext(const BackendContext* context) {
    if (context == nullptr) return 0;
    uint64_t options = 0;
    for (const TranslatorOptionBit& row : kOptionBits)
        if (context->CapabilityBit(row.byte, row.bit))
            options |= uint64_t{1} << static_cast<uint32_t>(row.option);
    return options;
}
