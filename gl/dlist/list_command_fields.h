// Field layouts of recorded nodes, worked out from the parameter types of a
// command (each argument of a fixed node at the next offset from 4 that is a
// multiple of its own size), and the calls list entries make.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "gl/core/current_context.h"
#include "gl/dlist/display_list_entries.h"

template <typename... A>
constexpr std::array<uint32_t, sizeof...(A)> FixedFieldOffsets() {
    std::array<uint32_t, sizeof...(A)> offsets{};
    uint32_t at = 4;
    size_t i = 0;
    ((at = (at + sizeof(A) - 1) / sizeof(A) * sizeof(A), offsets[i++] = at, at += sizeof(A)), ...);
    return offsets;
}

// The node size: the end of the last field raised to a multiple of 4.
template <typename... A>
constexpr uint32_t FixedNodeBytes() {
    uint32_t at = 4;
    ((at = (at + sizeof(A) - 1) / sizeof(A) * sizeof(A) + sizeof(A)), ...);
    return (at + 3) & ~uint32_t{3};
}

// The type of argument I of a parameter list.
template <size_t I, typename... A>
using ArgType = std::tuple_element_t<I, std::tuple<A...>>;

// An entry of a list table as the function type it has, and back.
template <typename Fn>
Fn* As(ListEntry entry) {
    return reinterpret_cast<Fn*>(entry);
}

template <typename Fn>
ListEntry Entry(Fn* function) {
    return reinterpret_cast<ListEntry>(function);
}

// The compile-and-execute entry that passes its arguments unchanged: the
// command's exec entry, then its compile slot.
template <int Op, typename Fn>
struct PassThrough;

template <int Op, typename... A>
struct PassThrough<Op, void(A...)> {
    static void CompileExec(A... args) {
        GLContext* context = GetCurrentContext();
        As<void(A...)>(ListExecEntry(context, Op))(args...);
        As<void(A...)>(ListRecordEntry(context, Op))(args...);
    }
};
