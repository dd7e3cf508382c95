#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "compiler/backend/shader_container.h"

namespace {

uint32_t Bit(uint32_t i) {
    return i < 32 ? 1u << i : 0u;
}

bool HasEntries(const DeclTable& table) {
    return GetEntryCount(&table) != 0;
}

}  // namespace

void StageInterfaceRecord::Reset(StageInterfaceRecord* r) {
    r->highestRegister = 0;
    r->entryCount = 0;
    r->texCoordLikeCount = 0;
    for (uint32_t i = 0; i < kInterfaceRegisters; ++i) {
        r->rankOfRegister[i] = -1;
        r->registerOfRank[i] = -1;
    }
    for (uint8_t* bytes : {r->isPosition, r->usage28, r->usage21, r->isFrontColour0,
                           r->isBackColour0, r->isFrontColour1, r->isBackColour1, r->isSystemValue,
                           r->isTexCoord, r->usage25or27, r->usage25, r->usage26}) {
        std::memset(bytes, 0, kInterfaceRegisters);
    }
    r->firstTexCoordRegister = -1;
    r->texCoordRankMask = r->texCoordRegisterMask = 0;
    r->hasUsage20or22 = r->hasPosition = r->hasFrontColour0 = 0;
    r->hasUsage28 = r->hasUsage30 = r->hasPointSize = 0;
    std::memset(r->constantRegisterPairs, 0, sizeof(r->constantRegisterPairs));
    r->constantPairsComplete = 1;
    r->constantRegisterMask = r->constantRegisterListLength = r->constantPairCount = 0;
    std::memset(r->textureSlotUsed, 0, sizeof(r->textureSlotUsed));
    r->textureSlotCount = r->textureSlotMask = r->textureSlotsDeclared = 0;
    r->samplerCount = 0;
    for (int32_t& slot : r->constantBuffers) slot = -1;
    r->constantBufferCount = r->constantBufferMask = 0;
    for (int32_t& slot : r->imageSlotUsed) slot = -1;
    r->imageSlotCount = r->imageSlotMask = 0;
    r->hasUsage15 = r->hasUsage16 = 0;
    r->usage15Register = r->usage15Component = 0;
    r->usage16Register = r->usage16Component = 0;
    r->allComponentsUsage14 = 0;
    r->allComponentsUsage14Register = 0;
    r->hasUsage26 = 0;
    r->usage20Bits = r->usage22Bits = 0;
}

bool StageInterfaceRecord::AddRegister(StageInterfaceRecord* rec, uint32_t r, uint32_t k,
                                       const DeclTable* table, uint32_t* counter) {
    if (r >= kInterfaceRegisters || k >= kInterfaceRegisters) return false;
    rec->entryCount += 1;
    rec->registerOfRank[k] = static_cast<int32_t>(r);
    rec->rankOfRegister[r] = static_cast<int32_t>(k);
    for (uint32_t c = 0; c < 4; ++c) {
        switch (GetComponentUsage(table, r, c)) {
            case kUsagePosition:
                rec->isPosition[k] = rec->hasPosition = 1;
                break;
            case kUsagePointSize:
                rec->hasPointSize = 1;
                break;
            case kUsageTexCoord:
                if (rec->firstTexCoordRegister == -1) {
                    rec->firstTexCoordRegister = static_cast<int32_t>(r);
                    rec->firstTexCoordSet = static_cast<int32_t>(GetComponentValue(table, r, 0));
                }
                rec->isTexCoord[k] = 1;
                rec->texCoordRankMask |= Bit(k);
                rec->texCoordRegisterMask |= Bit(r);
                break;
            case kUsageFrontColour0:
                rec->isFrontColour0[k] = rec->hasFrontColour0 = 1;
                break;
            case kUsageFrontColour1:
                rec->isFrontColour1[k] = 1;
                break;
            case kUsageBackColour0:
                rec->isBackColour0[k] = 1;
                break;
            case kUsageBackColour1:
                rec->isBackColour1[k] = 1;
                break;
            case 20:
                rec->usage20Bits |= *counter;
                *counter <<= 1;
                rec->hasUsage20or22 = 1;
                break;
            case 22:
                rec->usage22Bits |= *counter;
                *counter <<= 1;
                rec->hasUsage20or22 = 1;
                break;
            case 21:
                rec->usage21[k] = 1;
                break;
            case 28:
                rec->usage28[k] = rec->hasUsage28 = 1;
                break;
            case 30:
                rec->hasUsage30 = 1;
                break;
            case 25:
                rec->usage25[k] = 1;
                [[fallthrough]];
            case 27:
                rec->usage25or27[k] = 1;
                rec->texCoordLikeCount += 1;
                break;
            case 26:
                rec->usage26[k] = rec->hasUsage26 = 1;
                break;
            default:
                break;
        }
    }
    if (rec->isPosition[k] || rec->usage28[k] || rec->usage21[k]) rec->isSystemValue[k] = 1;
    const uint32_t mask = GetComponentMask(table, r);
    for (uint32_t c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        const uint32_t usage = GetComponentUsage(table, r, c);
        if (usage == kUsageFog) {
            rec->hasUsage15 = 1;
            rec->usage15Register = static_cast<int32_t>(r);
            rec->usage15Component = static_cast<int32_t>(c);
            break;
        }
        if (usage == kUsage16) {
            rec->hasUsage16 = 1;
            rec->usage16Register = static_cast<int32_t>(r);
            rec->usage16Component = static_cast<int32_t>(c);
            break;
        }
    }
    if (mask == 15) {
        bool all14 = true;
        for (uint32_t c = 0; c < 4; ++c)
            all14 &= GetComponentUsage(table, r, c) == kUsageFrontColour1;
        if (all14) {
            rec->allComponentsUsage14 = 1;
            rec->allComponentsUsage14Register = static_cast<int32_t>(r);
        }
    }
    return true;
}

void StageInterfaceRecord::BuildInputs(StageInterfaceRecord* rec, const ShaderContainer* container,
                                       uint32_t inputMask) {
    Reset(rec);
    rec->highestRegister = -1;
    uint32_t counter = 1;
    uint32_t rank = 0;
    const DeclTable& inputs = container->inputs;
    if (HasEntries(inputs)) {
        const uint32_t highest = GetHighestIndex(&inputs);
        for (uint32_t r = 0; r <= highest && r < kInterfaceRegisters; ++r) {
            if (!HasEntry(&inputs, r)) continue;
            bool take = (inputMask & (1u << r)) != 0;
            for (uint32_t c = 0; c < 4 && !take; ++c) take = GetComponentUsage(&inputs, r, c) == 30;
            if (!take) continue;
            rec->highestRegister = static_cast<int32_t>(r);
            AddRegister(rec, r, rank++, &inputs, &counter);
        }
    }
    // Constant registers, listed as pairs (k, k+1) with at least one
    // declared member; a pair with neither is a gap.
    const DeclTable& constants = container->registerType7;
    if (HasEntries(constants)) {
        const uint32_t highest = GetHighestIndex(&constants);
        bool gap = false;
        for (uint32_t k = 0; k <= highest; k += 2) {
            const bool first = HasEntry(&constants, k);
            const bool second = HasEntry(&constants, k + 1);
            rec->constantRegisterMask |= (first ? Bit(k) : 0) | (second ? Bit(k + 1) : 0);
            if (!first && !second) {
                gap = true;
                continue;
            }
            if (rec->constantRegisterListLength + 2 > kInterfaceConstantPairWords) continue;
            rec->constantRegisterPairs[rec->constantRegisterListLength++] = static_cast<int32_t>(k);
            rec->constantRegisterPairs[rec->constantRegisterListLength++] =
                static_cast<int32_t>(k + 1);
            rec->constantPairCount += 1;
        }
        rec->constantPairsComplete = gap ? 0 : 1;
    }
    const DeclTable& textures = container->textures;
    if (HasEntries(textures)) {
        const uint32_t highest = GetHighestIndex(&textures);
        for (uint32_t s = 0; s <= highest && s < kInterfaceTextureSlots; ++s) {
            if (!HasEntry(&textures, s)) continue;
            rec->textureSlotUsed[s] = 1;
            rec->textureSlotsDeclared += 1;
            rec->textureSlotMask |= Bit(s);
        }
        rec->textureSlotCount = highest + 1;
    }
    const DeclTable& images = container->images;
    if (HasEntries(images)) {
        const uint32_t highest = GetHighestIndex(&images);
        for (uint32_t s = 0; s <= highest && s < kInterfaceImageSlots; ++s) {
            if (!HasEntry(&images, s)) continue;
            rec->imageSlotUsed[s] = 1;
            rec->imageSlotMask |= Bit(s);
        }
        rec->imageSlotCount = highest + 1;
    }
    if (HasEntries(container->samplers))
        rec->samplerCount = GetHighestIndex(&container->samplers) + 1;
    const DeclTable& buffers = container->registerType6;
    if (HasEntries(buffers)) {
        const uint32_t highest = GetHighestIndex(&buffers);
        for (uint32_t s = 0; s <= highest && rec->constantBufferCount < kInterfaceConstantBuffers;
             ++s) {
            if (!HasEntry(&buffers, s)) continue;
            rec->constantBuffers[rec->constantBufferCount++] = static_cast<int32_t>(s);
            rec->constantBufferMask |= Bit(s);
        }
    }
}

void StageInterfaceRecord::BuildOutputs(StageInterfaceRecord* rec, const ShaderContainer* container,
                                        uint32_t outputMask) {
    Reset(rec);
    rec->highestRegister = -1;
    uint32_t counter = 1;
    uint32_t rank = 0;
    for (uint32_t r = 0; r < kInterfaceRegisters; ++r) {
        if ((outputMask & (1u << r)) == 0) continue;
        rec->highestRegister = static_cast<int32_t>(r);
        AddRegister(rec, r, rank++, &container->outputs, &counter);
    }
    if (HasEntries(container->samplers))
        rec->samplerCount = GetHighestIndex(&container->samplers) + 1;
}

void StageInterfaceRecord::AddSubroutineTableSlot(StageInterfaceRecord* rec) {
    if ((rec->constantBufferMask & 0x8000) != 0) return;
    if (rec->constantBufferCount < kInterfaceConstantBuffers) {
        rec->constantBuffers[rec->constantBufferCount++] = 15;
    }
    rec->constantBufferMask |= 0x8000;
}

void InsertRegisterInMask(uint32_t* mask, uint32_t* table, uint32_t r) {
    if (r >= 32) return;
    const uint32_t bit = 1u << r;
    if (table == nullptr) {
        *mask |= bit;
        return;
    }
    const uint32_t rank = static_cast<uint32_t>(std::popcount(*mask & (bit - 1)));
    if ((*mask & bit) != 0) {
        table[rank] |= 15;
        return;
    }
    const uint32_t last = static_cast<uint32_t>(std::popcount(*mask));
    *mask |= bit;
    for (uint32_t i = last < 31 ? last : 31; i > rank; --i) table[i] = table[i - 1];
    table[rank] = 15;
}
