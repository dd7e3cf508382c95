#include "compiler/native/backend_option_defaults.h"

#include <initializer_list>

namespace {

template <typename Record, uint32_t N>
void ApplyOverrides(const OptionOverrides::Entry (&entries)[OptionOverrides::kProgramTypes][N],
                    uint32_t type, Record* record) {
    if (type >= OptionOverrides::kProgramTypes) return;
    for (uint32_t i = 0; i < N; ++i) {
        if (!entries[type][i].enabled) continue;
        if (i < Record::kEnables)
            record->enables[i] = static_cast<uint8_t>(entries[type][i].value);
        else
            record->integers[i - Record::kEnables] = entries[type][i].value;
    }
}

}  // namespace

void SetDefaultIlOptions(int32_t coreFamily, uint32_t clientMode, uint32_t programType,
                         uint32_t compileMode, bool capabilityFlag,
                         const OptionOverrides* overrides, IlOptionRecord* record) {
    uint8_t* e = record->enables;
    const bool early = coreFamily == 9 || coreFamily == 10;
    const bool optimising = compileMode == 1 || compileMode == 2;
    const uint8_t keep12 = e[12];
    for (uint32_t i = 1; i < IlOptionRecord::kEnables; ++i) e[i] = 1;
    e[12] = keep12;
    e[7] = !(clientMode == 3 || programType == 5);
    e[11] = e[7] && !(capabilityFlag && (programType == 1 || programType == 3));
    e[14] = e[15] = optimising;
    e[16] = clientMode == 3;
    e[18] = e[20] = 0;
    e[19] = clientMode == 2;
    e[21] = clientMode == 2 && (programType == 0 || programType == 2);
    e[22] = early && clientMode == 3;
    e[26] = e[27] = e[29] = !(early && clientMode == 3);
    record->integers[0] = 512;
    record->integers[1] = 32;
    record->integers[2] = 1;
    record->integers[3] = 0;
    if (overrides != nullptr) ApplyOverrides(overrides->il, programType, record);
    e[0] = 1;
}

void SetDefaultPassOptions(int32_t coreFamily, uint32_t clientMode, uint32_t programType,
                           bool isVec4, uint32_t compileMode, const OptionOverrides* overrides,
                           PassOptionRecord* record) {
    uint8_t* e = record->enables;
    const bool early = coreFamily == 9 || coreFamily == 10;
    const bool optimising = compileMode == 1 || compileMode == 2;
    const bool vertexLike =
        programType == 0 || programType == 1 || programType == 3 || programType == 4;
    const uint8_t keep48 = e[48];
    for (uint32_t i = 1; i < PassOptionRecord::kEnables; ++i) e[i] = 1;
    e[48] = keep48;
    for (uint32_t i : {1u, 2u, 3u, 4u, 5u, 15u, 16u, 17u, 22u, 23u, 24u, 26u, 27u})
        e[i] = optimising;
    e[6] = clientMode != 3 && optimising;
    e[7] = programType == 2 && compileMode == 1 && !isVec4;
    e[8] = coreFamily == 10 && programType == 5 && !isVec4;
    e[13] = e[41] = programType != 5;
    const uint8_t late14 =
        early ? (!isVec4 && (programType == 2 || programType == 5) && compileMode == 1) : !isVec4;
    for (uint32_t i : {14u, 28u, 30u, 34u, 36u}) e[i] = late14;
    e[18] = (clientMode == 0 || clientMode == 2) && (programType == 0 || programType == 2);
    e[19] = programType == 5 && !isVec4;
    e[20] =
        early ? (!isVec4 && (programType == 2 || programType == 5)) : (!isVec4 && clientMode != 3);
    e[21] = vertexLike && optimising && isVec4;
    for (uint32_t i : {25u, 29u, 32u, 35u, 52u, 53u}) e[i] = 0;
    e[31] = programType == 5 && compileMode == 1;
    e[33] = vertexLike && isVec4;
    e[42] = e[44] = e[50] = clientMode == 3;
    if (coreFamily >= 12) e[48] = 1;
    e[49] = clientMode == 2 && (programType == 0 || programType == 2);
    e[54] = programType == 5;
    if (!early && clientMode == 1 && (programType == 0 || programType == 1 || programType == 4) &&
        !isVec4)
        record->integers[0] = 1;
    else if ((programType == 2 || programType == 5) && !isVec4)
        record->integers[0] = 5;
    else
        record->integers[0] = 0;
    if (programType != 5) record->integers[1] = 5;
    if (overrides != nullptr) ApplyOverrides(overrides->pass, programType, record);
    e[0] = 1;
}
