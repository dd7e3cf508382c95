// The surface-format table of the hardware layer: one 32-bit entry per
// hardware surface format. Bits 22 to 30 of an entry hold the format code
// that the OpenCL renderbuffer export reports; kReportHardwareFormat there
// means that the hardware format number itself is reported.
#pragma once

#include <cstdint>

inline constexpr uint32_t kReportHardwareFormat = 509;

// The entry of a hardware surface format (0 for a number outside the table).
uint32_t HwSurfaceFormatEntry(int32_t hardwareFormat);
// The sharing code of a hardware surface format, from its entry.
uint32_t HwSurfaceFormatSharingCode(int32_t hardwareFormat);
