// A list of a few plain values (pointers, small records) that stays inside
// its owner until it outgrows the in-place slots; only longer lists take
// the heap. The emission pass keeps the operands and arguments of one
// operation in these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

template <typename T, size_t N>
class InPlaceList {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by copying");

  public:
    InPlaceList() = default;
    // `count` value-initialised entries.
    explicit InPlaceList(size_t count) { resize(count); }
    InPlaceList(const InPlaceList&) = delete;
    InPlaceList& operator=(const InPlaceList&) = delete;

    void push_back(const T& value) {
        if (size_ < N) {
            inPlace_[size_] = value;
        } else {
            if (size_ == N) heap_.assign(inPlace_, inPlace_ + N);
            heap_.push_back(value);
        }
        ++size_;
    }
    // Grows only: the new entries are value-initialised.
    void resize(size_t count) {
        if (count <= size_) return;
        if (count > N) {
            if (size_ <= N) heap_.assign(inPlace_, inPlace_ + size_);
            heap_.resize(count, T{});
        } else {
            std::fill(inPlace_ + size_, inPlace_ + count, T{});
        }
        size_ = count;
    }

    T* data() { return size_ > N ? heap_.data() : inPlace_; }
    const T* data() const { return size_ > N ? heap_.data() : inPlace_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    operator std::span<T const>() const { return {data(), size_}; }

  private:
    T inPlace_[N];
    std::vector<T> heap_;
    size_t size_ = 0;
};
