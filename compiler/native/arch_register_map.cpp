#include "compiler/native/arch_register_map.h"

#include <new>

#include "compiler/native/container_ops.h"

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
        case kNextCoreFamily:
            map = new (std::nothrow) ArchRegisterMap11();
            break;
        default:
            return kStatusFailed;
    }
    return AdoptAndInitialise(map, out);
}

void ReleaseArchRegisterMapRef(ArchRegisterMap** slot) {
    ReleaseReference(*slot);
}

CompilerStatus CreatePassContextObject(uint32_t, uint32_t value, PassContextObject** out) {
    PassContextObject* object = new (std::nothrow) PassContextObject();
    if (object != nullptr) object->value = value;
    return AdoptAndInitialise(object, out);
}

void ReleasePassContextObjectRef(PassContextObject** slot) {
    ReleaseReference(*slot);
}
