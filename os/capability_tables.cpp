#include "os/capability_tables.h"

// Placeholder until the per-product fills exist: accepts the supported
// product family / platform type pairs and sets no bits.
bool FillCapabilityTables(int productFamily, int platformType, DeviceIdentity&, FeatureTable*,
                          WorkaroundTable*) {
    switch (productFamily) {
        case 13: case 14: case 15: return platformType == 1 || platformType == 2;
        case 16: return platformType == 1;
        case 17: return platformType == 2;
        case 18: return platformType == 1 || platformType == 2;
        default: return false;
    }
}
