// A register table created for one test and released when it ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "compiler/il/il_register_table.h"

namespace il_test {

template <typename T>
struct Table {
    explicit Table(uint32_t capacity) { EXPECT_EQ(CreateRegisterTable(capacity, &t), kStatusOk); }
    ~Table() { ReleaseIndexSet(&t); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    T* operator->() { return t; }
    T* t = nullptr;
};

}  // namespace il_test
