#include "gl/texture/surface_format_capabilities.h"

#include <array>

namespace {

std::array<uint32_t, kSurfaceFormatCodeCount> MakeTable() {
    std::array<uint32_t, kSurfaceFormatCodeCount> table{};
    table.fill(kSurfaceFormatUnsupported);
    return table;
}

std::array<uint32_t, kSurfaceFormatCodeCount> g_capabilities = MakeTable();

}  // namespace

uint32_t* SurfaceFormatCapabilityTable() {
    return g_capabilities.data();
}
