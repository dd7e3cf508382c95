#include "gl/pixel/format_tokens.h"

const TokenLayout TokenLayoutTable[kFormatTokenCount] = {
#include "gl/pixel/token_layout_table.inc"
};

const uint32_t ClientTokenTable[kFormatIndexCount * kTypeIndexCount] = {
#include "gl/pixel/client_token_table.inc"
};
