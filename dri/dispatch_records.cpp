#include "dri/dispatch_records.h"

namespace {
void NoopEntry() {}

constexpr DispatchRecord MakeNoopRecord() {
    DispatchRecord record{};
    record.header = kClassicSlotCount;
    for (DispatchEntry& slot : record.slots) slot = NoopEntry;
    record.trailer = nullptr;
    return record;
}

constexpr DispatchRecord kNoopRecord = MakeNoopRecord();
}  // namespace

const DispatchRecord& NoopDispatchRecord() {
    return kNoopRecord;
}
