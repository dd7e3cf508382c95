#include "tools/converter/key_table.h"

#include <array>

#include "tools/converter/block_layout.h"
#include "tools/converter/text_util.h"

namespace pelo7::converter {
namespace {

struct GroupedRow {
    KeyGroup group;
    KeyRow row;
};

constexpr GroupedRow kAllRows[] = {
#define KEY(group, name, kind, offset, start, width) \
    {KeyGroup::group, {name, KeyKind::kind, offset, start, width}},
#include "tools/converter/key_tables.inc"
#undef KEY
};

constexpr std::size_t count_rows(KeyGroup group) {
    std::size_t n = 0;
    for (const auto& r : kAllRows) n += r.group == group ? 1 : 0;
    return n;
}

template <KeyGroup G>
constexpr auto rows_of() {
    std::array<KeyRow, count_rows(G)> rows{};
    std::size_t i = 0;
    for (const auto& r : kAllRows) {
        if (r.group == G) rows[i++] = r.row;
    }
    return rows;
}

constexpr auto kGeneralRows = rows_of<KeyGroup::General>();
constexpr auto kPortGeneralRows = rows_of<KeyGroup::PortGeneral>();
constexpr auto kPanelRows = rows_of<KeyGroup::Panel>();
constexpr auto kSerialBusRows = rows_of<KeyGroup::SerialBus>();
constexpr auto kTimingRows = rows_of<KeyGroup::Timing>();

}  // namespace

std::span<const KeyRow> key_table(KeyGroup group) {
    switch (group) {
        case KeyGroup::General:
            return kGeneralRows;
        case KeyGroup::PortGeneral:
            return kPortGeneralRows;
        case KeyGroup::Panel:
            return kPanelRows;
        case KeyGroup::SerialBus:
            return kSerialBusRows;
        case KeyGroup::Timing:
            return kTimingRows;
    }
    return {};
}

std::size_t key_group_base(KeyGroup group) {
    switch (group) {
        case KeyGroup::General:
            return kGeneralOffset;
        case KeyGroup::PortGeneral:
            return kPortRecordOffset;
        case KeyGroup::Panel:
            return kPanelOffset;
        case KeyGroup::SerialBus:
            return kSerialBusOffset;
        case KeyGroup::Timing:
            return kDtdOffset;
    }
    return 0;
}

const KeyRow* find_key(KeyGroup group, std::string_view key) {
    for (const auto& row : key_table(group)) {
        if (equals_ignore_case(row.name, key)) return &row;
    }
    return nullptr;
}

}  // namespace pelo7::converter
