#include "compiler/il/il_table_serialization.h"

#include <cstdlib>
#include <cstring>

namespace {

// Writes (or, without a cursor, only counts) the fields of one table body.
class Out {
  public:
    Out(uint8_t** cursor, uint32_t& counter) : cursor_(cursor), counter_(counter) {}
    void U8(uint8_t v) { Put(&v, 1); }
    void U32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Put(b, 4);
    }
    void Words(const uint32_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) U32(words[i]);
    }
    void Bytes(const void* bytes, uint32_t n) { Put(static_cast<const uint8_t*>(bytes), n); }

  private:
    void Put(const uint8_t* bytes, uint32_t n) {
        if (cursor_ != nullptr) {
            memcpy(*cursor_, bytes, n);
            *cursor_ += n;
        }
        counter_ += n;
    }
    uint8_t** cursor_;
    uint32_t& counter_;
};

// Reads fields of one table body; a read past the remaining bytes fails.
class In {
  public:
    In(const uint8_t*& cursor, uint32_t& remaining, uint32_t& counter)
        : cursor_(cursor), remaining_(remaining), counter_(counter) {}
    bool Has(uint64_t n) const { return ok_ && remaining_ >= n; }
    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }
    uint8_t U8() {
        uint8_t v = 0;
        Get(&v, 1);
        return v;
    }
    uint32_t U32() {
        uint8_t b[4] = {};
        Get(b, 4);
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    void Words(uint32_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) words[i] = U32();
    }
    void Bytes(void* out, uint32_t n) { Get(static_cast<uint8_t*>(out), n); }

  private:
    void Get(uint8_t* out, uint32_t n) {
        if (!ok_ || remaining_ < n) {
            ok_ = false;
            memset(out, 0, n);
            return;
        }
        memcpy(out, cursor_, n);
        cursor_ += n;
        remaining_ -= n;
        counter_ += n;
    }
    const uint8_t*& cursor_;
    uint32_t& remaining_;
    uint32_t& counter_;
    bool ok_ = true;
};

CompilerStatus StatusOf(bool ok) {
    return ok ? kStatusOk : kStatusFailed;
}

void EmitRange(const ILIndexRange& range, Out& out) {
    out.U32(range.lowest);
    out.U32(range.highest);
}

void EmitSet(const ILIndexSet& set, Out& out) {
    EmitRange(set, out);
    out.U32(set.capacity);
    out.U32(set.count);
    const bool list = set.ordinals != nullptr;
    out.U8(list ? 1 : 0);
    if (list && set.count != 0) out.Words(set.ordinals, set.count);
    const bool map = set.map != nullptr;
    out.U8(map ? 1 : 0);
    if (map && set.highest != 0xFFFFFFFFu) {
        // Every word up to the highest member lies inside the map.
        const uint32_t words = set.highest + 1;
        for (uint32_t i = 0; i < words; ++i)
            out.U32(i < set.MapSize() ? static_cast<uint32_t>(set.map[i]) : 0xFFFFFFFFu);
    }
}

void EmitEntries(const ILRegisterTable& table, Out& out) {
    const uint32_t n = table.EntryCount();
    out.U32(n);
    uint8_t entry[ILEntryArray::kMaxEntrySize];
    for (uint32_t i = 0; i < n; ++i) {
        table.CopyEntry(entry, i);
        out.Bytes(entry, table.EntrySize());
    }
}

void EmitInput(const ILInputTable& t, Out& out) {
    EmitSet(t, out);
    EmitEntries(t, out);
    out.U8(t.indexable);
    out.U8(t.usage15Or16);
    out.U32(t.usage27Register);
    out.U32(t.usage25Register);
    out.U32(t.indexedRangeLow);
    out.U32(t.indexedRangeHigh);
    out.U32(t.indexedCount);
}

void EmitOutput(const ILOutputTable& t, Out& out) {
    EmitSet(t, out);
    EmitEntries(t, out);
    out.U8(t.indexable);
    out.U8(t.pointSize);
    out.U32(t.indexedRangeLow);
    out.U32(t.indexedRangeHigh);
    out.U32(t.indexedSpan);
    out.Words(t.usage9Registers, ILOutputTable::kUsage9Slots);
    out.Words(t.spareList, ILOutputTable::kSpareListSize);
    out.Words(t.outputList, ILOutputTable::kOutputListSize);
    out.U32(t.firstUsage15Or16Register);
    out.U32(t.firstUsage14Register);
    out.U32(t.GetOutputListCount());
    out.U32(t.GetSpareOutputListCount());
}

void EmitIndexedTemp(const ILIndexedTempTable& t, Out& out) {
    EmitSet(t, out);
    EmitEntries(t, out);
    out.U8(t.indexable);
}

void EmitResource(const ILResourceTable& t, Out& out) {
    EmitSet(t, out);
    EmitEntries(t, out);
}

template <typename T, typename Emit>
CompilerStatus WriteForm(const T* table, uint8_t*& cursor, uint32_t& counter, Emit emit) {
    if (cursor == nullptr || table == nullptr) return kStatusFailed;
    Out out(&cursor, counter);
    emit(*table, out);
    return kStatusOk;
}

template <typename T, typename Emit>
CompilerStatus SizeForm(const T* table, uint32_t& counter, Emit emit) {
    if (table == nullptr) return kStatusFailed;
    Out out(nullptr, counter);
    emit(*table, out);
    return kStatusOk;
}

bool ParseRange(ILIndexRange& range, In& in) {
    const uint32_t lowest = in.U32();
    const uint32_t highest = in.U32();
    if (!in.Ok()) return false;
    range.lowest = lowest;
    range.highest = highest;
    return true;
}

bool ParseSet(ILIndexSet& set, In& in) {
    // Everything is read and checked before the set changes, so a refused
    // input leaves a consistent set behind.
    const uint32_t lowest = in.U32();
    const uint32_t highest = in.U32();
    const uint32_t capacity = in.U32();
    const uint32_t count = in.U32();
    const uint8_t listFlag = in.U8();
    if (!in.Ok()) return false;
    if (capacity > kILMaxSerializedCapacity || count > capacity) return false;
    uint32_t* list = nullptr;
    if (listFlag == 1) {
        if (!in.Has(uint64_t{count} * 4)) return false;
        // An empty ordinal list still marks the set as finalised.
        list = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (count != 0 ? count : 1)));
        if (list == nullptr) return false;
        in.Words(list, count);
    }
    const uint8_t mapFlag = in.U8();
    // Map words 0 ... highest belong to the set whenever it has a map.
    const uint64_t words = highest != 0xFFFFFFFFu ? uint64_t{highest} + 1 : 0;
    bool ok = in.Ok() && words <= kILMaxSerializedCapacity;
    if (ok && mapFlag == 1) ok = set.map != nullptr && in.Has(words * 4);
    if (ok && set.map != nullptr)
        ok = set.ReserveMap(static_cast<uint32_t>(words > capacity ? words : capacity));
    if (!ok) {
        free(list);
        return false;
    }
    set.lowest = lowest;
    set.highest = highest;
    set.capacity = capacity;
    set.count = count;
    free(set.ordinals);
    set.ordinals = list;
    if (mapFlag == 1)
        for (uint64_t i = 0; i < words; ++i) set.map[i] = static_cast<int32_t>(in.U32());
    return in.Ok();
}

bool ParseEntries(ILRegisterTable& table, In& in) {
    const uint32_t n = in.U32();
    if (!in.Ok()) return false;
    const uint32_t size = table.EntrySize();
    if (n > table.capacity && n > table.EntryCount()) return false;
    if (!in.Has(uint64_t{n} * size)) return false;
    if (n != 0 && !table.HasEntries()) return false;
    uint8_t entry[ILEntryArray::kMaxEntrySize];
    for (uint32_t i = 0; i < n; ++i) {
        in.Bytes(entry, size);
        table.StoreEntryForRead(i, entry);
    }
    // The table then holds exactly the entries that were written.
    table.SetEntryCountForRead(n);
    return in.Ok();
}

template <typename T, typename Parse>
CompilerStatus ReadForm(T* table, const uint8_t*& cursor, uint32_t& remaining, uint32_t& counter,
                        Parse parse) {
    if (cursor == nullptr || table == nullptr) return kStatusFailed;
    In in(cursor, remaining, counter);
    return StatusOf(parse(*table, in) && in.Ok());
}

uint32_t Clamp(uint32_t v, uint32_t limit) {
    return v < limit ? v : limit;
}

}  // namespace

CompilerStatus WriteIndexRange(const ILIndexRange* range, uint8_t*& cursor, uint32_t& counter) {
    return WriteForm(range, cursor, counter, EmitRange);
}
CompilerStatus SizeIndexRange(const ILIndexRange* range, uint32_t& counter) {
    return SizeForm(range, counter, EmitRange);
}
CompilerStatus ReadIndexRange(ILIndexRange* range, const uint8_t*& cursor, uint32_t& remaining,
                              uint32_t& counter) {
    return ReadForm(range, cursor, remaining, counter, ParseRange);
}

CompilerStatus WriteIndexSet(const ILIndexSet* set, uint8_t*& cursor, uint32_t& counter) {
    return WriteForm(set, cursor, counter, EmitSet);
}
CompilerStatus SizeIndexSet(const ILIndexSet* set, uint32_t& counter) {
    return SizeForm(set, counter, EmitSet);
}
CompilerStatus ReadIndexSet(ILIndexSet* set, const uint8_t*& cursor, uint32_t& remaining,
                            uint32_t& counter) {
    return ReadForm(set, cursor, remaining, counter, ParseSet);
}

CompilerStatus WriteInputTable(const ILInputTable* table, uint8_t*& cursor, uint32_t& counter) {
    return WriteForm(table, cursor, counter, EmitInput);
}
CompilerStatus SizeInputTable(const ILInputTable* table, uint32_t& counter) {
    return SizeForm(table, counter, EmitInput);
}
CompilerStatus ReadInputTable(ILInputTable* table, const uint8_t*& cursor, uint32_t& remaining,
                              uint32_t& counter) {
    return ReadForm(table, cursor, remaining, counter, [](ILInputTable& t, In& in) {
        if (!ParseSet(t, in) || !ParseEntries(t, in)) return false;
        t.indexable = in.U8() != 0 ? 1 : 0;
        t.usage15Or16 = in.U8() != 0 ? 1 : 0;
        t.usage27Register = in.U32();
        t.usage25Register = in.U32();
        t.indexedRangeLow = in.U32();
        t.indexedRangeHigh = in.U32();
        t.indexedCount = in.U32();
        return in.Ok();
    });
}

CompilerStatus WriteOutputTable(const ILOutputTable* table, uint8_t*& cursor, uint32_t& counter) {
    return WriteForm(table, cursor, counter, EmitOutput);
}
CompilerStatus SizeOutputTable(const ILOutputTable* table, uint32_t& counter) {
    return SizeForm(table, counter, EmitOutput);
}
CompilerStatus ReadOutputTable(ILOutputTable* table, const uint8_t*& cursor, uint32_t& remaining,
                               uint32_t& counter) {
    return ReadForm(table, cursor, remaining, counter, [](ILOutputTable& t, In& in) {
        if (!ParseSet(t, in) || !ParseEntries(t, in)) return false;
        t.indexable = in.U8() != 0 ? 1 : 0;
        t.pointSize = in.U8() != 0 ? 1 : 0;
        t.indexedRangeLow = in.U32();
        t.indexedRangeHigh = in.U32();
        t.indexedSpan = in.U32();
        in.Words(t.usage9Registers, ILOutputTable::kUsage9Slots);
        in.Words(t.spareList, ILOutputTable::kSpareListSize);
        in.Words(t.outputList, ILOutputTable::kOutputListSize);
        t.firstUsage15Or16Register = in.U32();
        t.firstUsage14Register = in.U32();
        t.outputListCount = Clamp(in.U32(), ILOutputTable::kOutputListSize);
        t.spareListCount = Clamp(in.U32(), ILOutputTable::kSpareListSize);
        return in.Ok();
    });
}

CompilerStatus WriteIndexedTempTable(const ILIndexedTempTable* table, uint8_t*& cursor,
                                     uint32_t& counter) {
    return WriteForm(table, cursor, counter, EmitIndexedTemp);
}
CompilerStatus SizeIndexedTempTable(const ILIndexedTempTable* table, uint32_t& counter) {
    return SizeForm(table, counter, EmitIndexedTemp);
}
CompilerStatus ReadIndexedTempTable(ILIndexedTempTable* table, const uint8_t*& cursor,
                                    uint32_t& remaining, uint32_t& counter) {
    return ReadForm(table, cursor, remaining, counter, [](ILIndexedTempTable& t, In& in) {
        if (!ParseSet(t, in) || !ParseEntries(t, in)) return false;
        t.indexable = in.U8() != 0 ? 1 : 0;
        return in.Ok();
    });
}

CompilerStatus WriteResourceTable(const ILResourceTable* table, uint8_t*& cursor,
                                  uint32_t& counter) {
    return WriteForm(table, cursor, counter, EmitResource);
}
CompilerStatus SizeResourceTable(const ILResourceTable* table, uint32_t& counter) {
    return SizeForm(table, counter, EmitResource);
}
CompilerStatus ReadResourceTable(ILResourceTable* table, const uint8_t*& cursor,
                                 uint32_t& remaining, uint32_t& counter) {
    return ReadForm(table, cursor, remaining, counter, [](ILResourceTable& t, In& in) {
        return ParseSet(t, in) && ParseEntries(t, in);
    });
}
