// Hardware identification: the table of supported device ids and the
// identification run of device creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/platform_types.h"

// Per-id properties beyond product family, platform type and variant code.
enum IdentificationFlags : uint8_t {
    kIdExtraFlag = 1u << 0,            // DeviceIdentity extra flag 3 (product family 14)
    kIdClearsFeature55Bit2 = 1u << 1,  // feature byte 55 bit 2 cleared after the fill
    kIdForcesGttMapping = 1u << 2,     // sets "ZIV_forceGttResourceMapping" to 1
};

struct IdentificationEntry {
    uint16_t deviceId;
    uint8_t productFamily;  // 13-18
    uint8_t platformType;   // 1 or 2
    uint8_t variantCode;    // 0, 1, 3, 9, 10, 11 or 14
    uint8_t role;           // device role of families 14 and 15: 0 none, 1 or 2
    uint8_t flags;          // IdentificationFlags
};

inline constexpr size_t kIdentificationEntryCount = 55;
inline constexpr int kIdentifyUnsupported = 11;
inline constexpr uint16_t kPciRevisionFallback = 4;

const IdentificationEntry* IdentificationTable();
// The entry of a device id, or null when the id is not supported.
const IdentificationEntry* FindIdentificationEntry(uint16_t deviceId);
// The device role of an id (0 for ids without one or outside the table).
int DeviceRoleOf(uint16_t deviceId);
// 13, 15 -> 9; 14 -> 10; 16, 17 -> 11; 18 -> 12; anything else 0.
int CoreFamilyOfProduct(int productFamily);
// Half the online processors when that half is 1 to 4, else 2.
uint32_t ProcessorValue(long onlineProcessors);
// The revision byte of the PCI device with this id under
// "/sys/bus/pci/devices", or kPciRevisionFallback.
uint16_t ReadPciRevision(uint16_t deviceId);

// Identifies the device, fills the platform record and both tables and writes
// the renderer name. Returns 0, or kIdentifyUnsupported.
int IdentifyHardware(int fd, PlatformRecord* platform, FeatureTable* features,
                     WorkaroundTable* workarounds, uint16_t deviceId, char* rendererName);
