#include "tools/converter/config_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/converter/block_bytes.h"
#include "tools/converter/block_layout.h"
#include "tools/converter/file_io.h"
#include "tools/converter/key_table.h"
#include "tools/converter/number_parse.h"
#include "tools/converter/splash_bitmap.h"
#include "tools/converter/text_util.h"

namespace pelo7::converter {
namespace {

// Longest line the reader accepts; a longer one ends the reading.
constexpr std::size_t kMaxLineChars = 255;
constexpr std::size_t kMaxStoredText = kTextFieldBytes - 1;

using LineHandler = void (*)(ParseRecord&, std::string_view after, std::string_view line);
using FieldHandler = void (*)(ParseRecord&, std::string_view after);

struct LineRow {
    std::string_view word;
    LineHandler handler;
};

struct FieldRow {
    std::string_view word;
    FieldHandler handler;
};

std::string_view stored_text(std::span<const std::uint8_t> block, std::size_t offset) {
    const char* text = reinterpret_cast<const char*>(block.data() + offset);
    std::size_t n = 0;
    while (n < kTextFieldBytes && text[n] != '\0') ++n;
    return {text, n};
}

// Writes text NUL-terminated into a 50-byte field, cut to 49 characters.
void store_text(std::span<std::uint8_t> block, std::size_t offset, std::string_view text) {
    std::fill_n(block.begin() + offset, kTextFieldBytes, std::uint8_t{0});
    std::size_t n = std::min(text.size(), kMaxStoredText);
    std::memcpy(block.data() + offset, text.data(), n);
}

// Splits "key,value" at the first comma; both parts must be present.
bool split_key_value(std::string_view text, std::string_view& key, std::string_view& value) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    key = text.substr(0, comma);
    value = text.substr(comma + 1);
    return !key.empty() && !value.empty();
}

void set_key_value(ParseRecord& record, KeyGroup group, std::string_view key,
                   std::string_view value) {
    const KeyRow* row = find_key(group, key);
    if (row == nullptr) return;
    value = trim_blanks(value);
    std::size_t offset = key_group_base(group) + row->offset;
    if (row->kind == KeyKind::Text) {
        // Text keys keep the field's remaining bytes and add no terminator.
        std::size_t n = std::min(value.size(), row->width);
        std::memcpy(record.block.data() + offset, value.data(), n);
    } else {
        store_le(record.block, offset, parse_u32(value, NumberBase::Prefixed), row->width);
    }
}

void store_key_line(ParseRecord& record, KeyGroup group, std::string_view text) {
    std::string_view key, value;
    if (split_key_value(text, key, value)) set_key_value(record, group, key, value);
}

// --- port level -----------------------------------------------------------

void parse_port_key(ParseRecord& record, std::string_view text) {
    store_key_line(record, KeyGroup::PortGeneral, text);
}

void parse_panel_key(ParseRecord& record, std::string_view text) {
    store_key_line(record, KeyGroup::Panel, text);
}

void parse_dvo_key(ParseRecord& record, std::string_view text) {
    store_key_line(record, KeyGroup::SerialBus, text);
}

void parse_dtd_key(ParseRecord& record, std::string_view text) {
    std::string_view rest = text;
    std::string_view id_field = next_field(rest, '\\');
    if (id_field.empty()) return;
    if (parse_u32(id_field, NumberBase::Decimal) != 1) {
        print_line("ERROR: Invalid DTD id");
        return;
    }
    store_key_line(record, KeyGroup::Timing, rest);
}

void parse_attribute(ParseRecord& record, std::string_view text) {
    std::size_t comma = text.find(',');
    std::string_view id_text = text.substr(0, comma);
    std::string_view value_text =
        comma == std::string_view::npos ? std::string_view{} : trim_blanks(text.substr(comma + 1));
    std::uint32_t id = parse_u32(id_text, NumberBase::Prefixed);
    if (id == 0 || value_text.empty()) {
        print_line("ERROR: Invalid Attrib Id specified");
        return;
    }
    std::uint32_t count = load_le(record.block, kAttributeCountOffset, 4);
    if (count >= kMaxAttributePairs) {
        print_line("ERROR: Too many Attrib pairs specified, the list holds 10");
        return;
    }
    std::size_t pair = kAttributeListOffset + 8 * count;
    store_le(record.block, pair, id, 4);
    store_le(record.block, pair + 4, parse_u32(value_text, NumberBase::Prefixed), 4);
    store_le(record.block, kAttributeCountOffset, count + 1, 4);
}

constexpr FieldRow kPortRows[] = {
    {"General", parse_port_key}, {"Dtd", parse_dtd_key},    {"FPInfo", parse_panel_key},
    {"Dvo", parse_dvo_key},      {"Attr", parse_attribute},
};

// --- configuration level ---------------------------------------------------

void parse_config_name(ParseRecord& record, std::string_view text) {
    std::string_view token = next_field(text, ',');
    if (token.empty()) return;
    store_text(record.block, kConfigNameOffset, trim_blanks(token));
}

void parse_general_key(ParseRecord& record, std::string_view text) {
    if (text.empty()) return;
    text.remove_prefix(1);  // the separator after the group word, whatever it is
    store_key_line(record, KeyGroup::General, text);
}

void parse_port_line(ParseRecord& record, std::string_view text) {
    std::string_view rest = text;
    std::uint32_t port = parse_u32(next_field(rest, '\\'), NumberBase::Decimal);
    // Only the first "PortOrder" port has a record; its character names it.
    int first_port =
        static_cast<int>(static_cast<std::int8_t>(record.block[kPortOrderOffset])) - '0';
    if (port == 0 || static_cast<std::int64_t>(port) != first_port) {
        print_line("Warning: ignored port id:");
        return;
    }
    if (rest.empty()) return;
    for (const auto& row : kPortRows) {
        if (!starts_with_ignore_case(rest, row.word)) continue;
        std::string_view after = rest.substr(row.word.size());
        if (!after.empty()) after.remove_prefix(1);
        row.handler(record, after);
    }
}

constexpr FieldRow kConfigRows[] = {
    {"Name", parse_config_name},
    {"General", parse_general_key},
    {"Port", parse_port_line},
};

// --- line level --------------------------------------------------------------

void ignore_line(ParseRecord&, std::string_view, std::string_view) {}

void parse_config_line(ParseRecord& record, std::string_view after, std::string_view line) {
    if (after.find_first_not_of('\\') == std::string_view::npos) return;
    std::string_view rest = line;
    std::string_view section = next_field(rest, '\\');
    std::uint32_t id = parse_u32(next_field(rest, '\\'), NumberBase::Prefixed);
    // One configuration record serves every line: the last id wins, the first
    // section word stays.
    store_le(record.block, kConfigIdOffset, id, 4);
    if (stored_text(record.block, kSectionWordOffset).empty()) {
        store_text(record.block, kSectionWordOffset, section);
    }
    if (rest.empty()) return;
    for (const auto& row : kConfigRows) {
        if (starts_with_ignore_case(rest, row.word)) {
            row.handler(record, rest.substr(row.word.size()));
        }
    }
}

void parse_splash_line(ParseRecord& record, std::string_view after, std::string_view) {
    std::string_view token = next_field(after, ',');
    if (token.empty()) return;
    std::string path(trim_blanks(token));
    std::size_t splash_bytes = record.block.size() - kBlockFixedBytes;
    read_splash_bitmap(record.block.subspan(kSplashAreaOffset, splash_bytes), path);
}

constexpr LineRow kLineRows[] = {
    {"PcfVersion", ignore_line},   {"ConfigId", ignore_line},
    {"All\\", parse_config_line},  {"Config\\", parse_config_line},
    {"MX40\\", parse_config_line}, {"SplashScreenFile", parse_splash_line},
};

void dispatch_line(ParseRecord& record, std::string_view line) {
    for (const auto& row : kLineRows) {
        if (starts_with_ignore_case(line, row.word)) {
            row.handler(record, line.substr(row.word.size()), line);
        }
    }
}

// Reads one line without its line feed (and a carriage return before it).
// Returns false at the end of the file or when the line is too long.
bool read_line(std::FILE* file, std::string& line, bool& at_end) {
    line.clear();
    int c = EOF;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
        if (line.size() > kMaxLineChars + 1) return false;
    }
    at_end = c == EOF;
    if (!any) return false;
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return line.size() <= kMaxLineChars;
}

}  // namespace

ParseRecord init_parse_record() {
    return ParseRecord{};
}

void init_block(std::span<std::uint8_t> block, ParseRecord& record) {
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    std::memcpy(block.data(), kMarker, kMarkerBytes);
    std::memcpy(block.data() + block.size() - kEndMarkerFromEnd, kMarker, kMarkerBytes);
    for (KeyGroup group :
         {KeyGroup::General, KeyGroup::PortGeneral, KeyGroup::Panel, KeyGroup::SerialBus}) {
        for (const auto& row : key_table(group)) {
            std::size_t offset = key_group_base(group) + row.offset;
            if (row.kind == KeyKind::Text) {
                std::fill_n(block.begin() + offset, row.width, std::uint8_t(row.start_value));
            } else {
                store_le(block, offset, row.start_value, row.width);
            }
        }
    }
    record.block = block;
}

int parse_config_file(const std::string& input_path, ParseRecord& record) {
    std::FILE* file = std::fopen(input_path.c_str(), "rb");
    if (file == nullptr) {
        print_line("ERROR: " + input_path + " is not a valid input file");
        return 2;
    }
    std::string line;
    bool at_end = false;
    while (!at_end && read_line(file, line, at_end)) {
        std::string_view trimmed = trim_blanks(line);
        if (trimmed.empty()) continue;
        print_line(trimmed);
        dispatch_line(record, trimmed);
    }
    std::fclose(file);
    return 0;
}

void finish_block(std::span<std::uint8_t> block) {
    store_le(block, kPortListPointerOffset, 0, 4);
    store_le(block, kSplashPointerOffset, 0, 4);
    for (std::size_t i = 0; i < 2; ++i) {
        std::uint8_t& port = block[kPortOrderOffset + i];
        if (static_cast<std::int8_t>(port) > 5) port = static_cast<std::uint8_t>(port - '0');
    }
    store_le(block, kGeneralFixedValueOffset, kGeneralFixedValue, 4);

    auto get = [&](std::size_t field) { return load_le(block, kDtdOffset + field, 2); };
    auto put = [&](std::size_t field, std::uint32_t v) {
        store_le(block, kDtdOffset + field, v & 0xFFFFu, 2);
    };
    // The blank and sync keys were stored in the fields they complete.
    for (const dtd::Axis& axis : {dtd::kHorizontal, dtd::kVertical}) {
        const std::uint32_t last = (get(axis.active) - 1) & 0xFFFFu;
        put(axis.blank_start, last);
        put(axis.blank_end, get(axis.blank_end) + last);
        put(axis.sync_start, get(axis.sync_start) + last);
        put(axis.sync_end, get(axis.sync_end) + get(axis.sync_start));
        put(axis.total, get(axis.blank_end));
    }
    if (get(dtd::kDelta) != 0) put(dtd::kDelta, get(dtd::kDelta) | 0x8000u);
}

}  // namespace pelo7::converter
