#include "compiler/backend/device_limits.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "compiler/ilopt/backend_context.h"

namespace {

#include "compiler/backend/device_limits_table.inc"

using Assignments = std::initializer_list<std::pair<uint32_t, uint32_t>>;

void Assign(DeviceLimits* out, Assignments values) {
    for (const auto& [word, value] : values) out->w[word] = value;
}

void Start(DeviceLimits* out, const uint32_t (&values)[kDeviceLimitWords]) {
    memcpy(out->w, values, sizeof(out->w));
}

bool Bit(uint8_t byte, uint32_t bit) {
    return ((byte >> bit) & 1) != 0;
}

}  // namespace

void FillDeviceLimitsFamily9(const BackendContext* context, DeviceLimits* out) {
    Start(out, kDeviceLimitsFamily9);
    const uint8_t b0 = context->options[0];
    const uint8_t b1 = context->options[1];
    if (Bit(b0, 4))
        Assign(out, {{0, 1},     {1, 36}, {2, 1},   {3, 36}, {6, 1},   {7, 36}, {8, 1},
                     {9, 36},    {12, 4}, {13, 36}, {10, 4}, {11, 48}, {14, 0}, {15, 36},
                     {19, 1008}, {37, 6}, {38, 6},  {39, 6}, {40, 1},  {42, 6}});
    if (context->CapabilityBit(32, 5)) Assign(out, {{19, 480}});
    if (context->CapabilityBit(31, 5)) Assign(out, {{24, 2097152}});
    if (Bit(b1, 1))
        Assign(out,
               {{21, 64}, {0, 1},  {1, 16}, {2, 1},  {3, 16},  {6, 1},   {7, 16},    {8, 1},
                {9, 16},  {4, 1},  {5, 16}, {12, 4}, {13, 16}, {10, 4},  {11, 16},   {37, 2},
                {41, 2},  {38, 2}, {39, 2}, {40, 1}, {42, 8},  {15, 16}, {17, 3040}, {19, 992}});
    if (Bit(b1, 2))
        Assign(out,
               {{21, 64}, {0, 1},  {1, 36}, {2, 1},  {3, 36},  {6, 1},   {7, 36},    {8, 1},
                {9, 36},  {4, 1},  {5, 32}, {12, 4}, {13, 32}, {10, 4},  {11, 48},   {37, 4},
                {41, 4},  {38, 4}, {39, 4}, {40, 1}, {42, 8},  {15, 32}, {17, 3040}, {19, 992}});
    if (Bit(b1, 7)) Assign(out, {{1, 30}, {9, 30}, {13, 30}, {11, 30}});
}

void FillDeviceLimitsFamily10(const BackendContext* context, DeviceLimits* out) {
    Start(out, kDeviceLimitsFamily10);
    const uint8_t b0 = context->options[0];
    if (Bit(b0, 4))
        Assign(out, {{1, 70},
                     {3, 70},
                     {7, 70},
                     {9, 70},
                     {12, 4},
                     {13, 60},
                     {10, 4},
                     {11, 102},
                     {14, 0},
                     {15, 70},
                     {37, 10},
                     {40, 1}});
    if (Bit(b0, 5)) Assign(out, {{14, 0}, {15, 84}, {37, 12}, {40, 2}, {38, 6}, {39, 6}});
    if (Bit(b0, 7))
        Assign(out,
               {{12, 16}, {13, 280}, {10, 16}, {11, 408}, {14, 0}, {15, 280}, {37, 40}, {40, 4}});
}

void FillDeviceLimitsFamily11(const BackendContext* context, DeviceLimits* out) {
    Start(out, kDeviceLimitsFamily11);
    const uint8_t b0 = context->options[0];
    const uint8_t b2 = context->options[2];
    if (Bit(b2, 0))
        Assign(out, {{37, 16},
                     {38, 8},
                     {39, 8},
                     {40, 2},
                     {1, 80},
                     {3, 80},
                     {7, 80},
                     {9, 80},
                     {14, 0},
                     {15, 112},
                     {17, 12224}});
    else if (Bit(b0, 4))
        Assign(out, {{37, 12}, {38, 6}, {39, 6}, {40, 2}, {14, 0}, {15, 84}, {17, 12224}});
    else if (Bit(b0, 5))
        Assign(out, {{37, 18}, {38, 6}, {39, 6}, {40, 2}, {14, 0}, {15, 126}, {17, 12224}});
    else if (Bit(b0, 6))
        Assign(out, {{37, 23}, {38, 7}, {39, 8}, {40, 3}, {14, 0}, {15, 161}, {17, 24512}});
}

void FillDeviceLimitsFamily12(const BackendContext* context, DeviceLimits* out) {
    Start(out, kDeviceLimitsFamily12);
    const uint8_t b0 = context->options[0];
    const uint8_t b2 = context->options[2];
    if (Bit(b0, 4))
        Assign(out, {{37, 18}, {38, 6}, {39, 6}, {40, 3}, {14, 0}, {15, 84}, {17, 12224}});
    else if (Bit(b0, 6))
        Assign(out, {{37, 23}, {40, 3}, {14, 0}, {15, 161}, {17, 24512}});
    else if (Bit(b2, 1))
        Assign(out, {{37, 18},
                     {38, 6},
                     {39, 6},
                     {40, 3},
                     {42, 6},
                     {14, 0},
                     {15, 108},
                     {1, 112},
                     {3, 112},
                     {7, 112},
                     {9, 112}});
    else if (Bit(b2, 2))
        Assign(out, {{37, 12},
                     {38, 6},
                     {39, 6},
                     {40, 2},
                     {42, 6},
                     {14, 0},
                     {15, 72},
                     {1, 56},
                     {3, 56},
                     {7, 56},
                     {9, 56}});
}
