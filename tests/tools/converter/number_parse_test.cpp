// The shared 32-bit number reader and the key tables.

#include "tools/converter/number_parse.h"

#include <gtest/gtest.h>

#include "tools/converter/key_table.h"

namespace pelo7::converter {
namespace {

struct NumberCase {
    const char* text;
    NumberBase base;
    std::uint32_t want;
};

TEST(NumberParse, ReadsLikeAnUnsigned32BitStrtoul) {
    const NumberCase cases[] = {
        {"10", NumberBase::Prefixed, 10},
        {"010", NumberBase::Prefixed, 8},
        {"0x10", NumberBase::Prefixed, 16},
        {"0XfF", NumberBase::Prefixed, 255},
        {"0x", NumberBase::Prefixed, 0},  // the 0 is read, the x stops it
        {"0xg", NumberBase::Prefixed, 0},
        {"09", NumberBase::Prefixed, 0},  // 9 is no octal digit
        {"0", NumberBase::Prefixed, 0},
        {"", NumberBase::Prefixed, 0},
        {"abc", NumberBase::Prefixed, 0},
        {"12abc", NumberBase::Prefixed, 12},
        {" \t42", NumberBase::Prefixed, 42},
        {"+7", NumberBase::Prefixed, 7},
        {"-1", NumberBase::Prefixed, 0xFFFFFFFFu},
        {"-0x10", NumberBase::Prefixed, 0xFFFFFFF0u},
        {"4294967295", NumberBase::Prefixed, 0xFFFFFFFFu},
        {"4294967296", NumberBase::Prefixed, 0xFFFFFFFFu},
        {"-4294967296", NumberBase::Prefixed, 0xFFFFFFFFu},
        {"0x123456789", NumberBase::Prefixed, 0xFFFFFFFFu},
        {"99999999999999999999999", NumberBase::Prefixed, 0xFFFFFFFFu},
        {"010", NumberBase::Decimal, 10},
        {"0x10", NumberBase::Decimal, 0},
        {"2\\General", NumberBase::Decimal, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_u32(c.text, c.base), c.want) << '"' << c.text << '"';
    }
}

TEST(KeyTable, GroupsHoldTheirKeys) {
    EXPECT_EQ(key_table(KeyGroup::General).size(), 17u);
    EXPECT_EQ(key_table(KeyGroup::PortGeneral).size(), 9u);
    EXPECT_EQ(key_table(KeyGroup::Panel).size(), 8u);
    EXPECT_EQ(key_table(KeyGroup::SerialBus).size(), 6u);
    EXPECT_EQ(key_table(KeyGroup::Timing).size(), 11u);

    const KeyRow* order = find_key(KeyGroup::General, "portorder");
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->kind, KeyKind::Text);
    EXPECT_EQ(key_group_base(KeyGroup::General) + order->offset, 152u);
    EXPECT_EQ(order->width, 2u);
    const KeyRow* name = find_key(KeyGroup::PortGeneral, "Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->width, 50u);
    const KeyRow* dab = find_key(KeyGroup::SerialBus, "DdcDab");
    ASSERT_NE(dab, nullptr);
    EXPECT_EQ(key_group_base(KeyGroup::SerialBus) + dab->offset, 380u);
    EXPECT_EQ(dab->start_value, 0xFFFFFFFFu);
    const KeyRow* delta = find_key(KeyGroup::Timing, "DELTA");
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(key_group_base(KeyGroup::Timing) + delta->offset, 432u);
    EXPECT_EQ(delta->width, 2u);
    EXPECT_EQ(find_key(KeyGroup::General, "SplashScreenFile"), nullptr);
    EXPECT_EQ(find_key(KeyGroup::General, "PortOrder "), nullptr);
}

}  // namespace
}  // namespace pelo7::converter
