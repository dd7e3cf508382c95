#include "compiler/native/arch_register_map.h"

#include <new>

uint32_t ArchRegisterMap::Encode(uint32_t regClass, uint32_t index) const {
    switch (regClass) {
        case 0x00:
        case 0x10:
        case 0x40:
        case 0x60:
        case 0x80:
        case 0xa0:
        case 0xb0:
        case 0xc0:
        case 0xf0:
            return regClass;
        case 0x20:
        case 0x30:
        case 0x70:
        case 0x90:
            return (regClass | index) & 0xff;
        case 0x50:
            return family >= 11 ? ((regClass | index) & 0xff) : 0;
        case 0xd0:
            return family >= 10 ? ((regClass | index) & 0xff) : 0;
        default:
            return 0;
    }
}

CompilerStatus CreateArchRegisterMap(ArchRegisterMap** out, const PlatformRecord& platform) {
    *out = nullptr;
    ArchRegisterMap* map = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
            map = new (std::nothrow) ArchRegisterMap9();
            break;
        case 10:
            map = new (std::nothrow) ArchRegisterMap10();
            break;
        case 11:
        case 12:
        case kCoreFamilyNext:
            map = new (std::nothrow) ArchRegisterMap11();
            break;
        default:
            return kStatusFailed;
    }
    if (map == nullptr) return kStatusOutOfMemory;
    ++map->referenceCount;
    const CompilerStatus status = map->Initialise();
    if (!StatusSucceeded(status)) {
        if (--map->referenceCount == 0) delete map;
        return status & ~1u;
    }
    *out = map;
    return status;
}

void ReleaseArchRegisterMapRef(ArchRegisterMap** slot) {
    if (*slot != nullptr && --(*slot)->referenceCount == 0) delete *slot;
    *slot = nullptr;
}

CompilerStatus CreatePassContextObject(uint32_t, uint32_t value, PassContextObject** out) {
    *out = nullptr;
    PassContextObject* object = new (std::nothrow) PassContextObject();
    if (object == nullptr) return kStatusOutOfMemory;
    object->value = value;
    object->factor = 1;
    object->referenceCount = 1;
    const CompilerStatus status = object->Initialise();
    if (!StatusSucceeded(status)) {
        delete object;
        return status & ~1u;
    }
    *out = object;
    return status;
}

void ReleasePassContextObjectRef(PassContextObject** slot) {
    if (*slot != nullptr && --(*slot)->referenceCount == 0) delete *slot;
    *slot = nullptr;
}
