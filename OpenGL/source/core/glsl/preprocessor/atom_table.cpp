#include "OpenGL/source/core/glsl/preprocessor/atom_table.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kPoolStart = 16384;
constexpr int32_t kDefaultSlots = 2047;

int32_t PrimaryHash(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const int32_t c = static_cast<signed char>(*p);
        const int32_t shifted = static_cast<int32_t>(h) >> 2;
        h = static_cast<uint32_t>(shifted) ^ (h * 13507u + static_cast<uint32_t>(c) * 197u);
    }
    return static_cast<int32_t>(h);
}

int32_t StepHash(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const int32_t c = static_cast<signed char>(*p);
        const int32_t shifted = static_cast<int32_t>(h) >> 1;
        h = static_cast<uint32_t>(shifted) ^ (h * 729u + static_cast<uint32_t>(c) * 37u);
    }
    return static_cast<int32_t>(h);
}

int32_t Mirror(int32_t n) {
    uint32_t value = static_cast<uint32_t>(n);
    int digits = 0;
    uint32_t reversed = 0;
    while (value != 0) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
        ++digits;
    }
    if (digits < 20) reversed <<= (20 - digits);
    return static_cast<int32_t>(reversed);
}

bool GrowAtoms(AtomTable* table, int32_t size) {
    auto* strings = static_cast<int32_t*>(
        std::realloc(table->atomStrings, sizeof(int32_t) * static_cast<size_t>(size)));
    if (strings == nullptr) return false;
    table->atomStrings = strings;
    auto* orders = static_cast<int32_t*>(
        std::realloc(table->atomOrders, sizeof(int32_t) * static_cast<size_t>(size)));
    if (orders == nullptr) return false;
    table->atomOrders = orders;
    for (int32_t i = table->atomCapacity; i < size; ++i) strings[i] = orders[i] = 0;
    table->atomCapacity = size;
    return true;
}

int32_t FindSlot(const AtomTable* table, const char* text) {
    const int32_t size = table->slotCount;
    int32_t slot = (PrimaryHash(text) & 0x7FFFFFFF) % size;
    auto matches = [&](int32_t s) {
        const AtomSlot& entry = table->slots[s];
        return entry.offset == 0 || std::strcmp(table->pool + entry.offset, text) == 0;
    };
    if (matches(slot)) return slot;
    const int32_t step = StepHash(text);
    for (int k = 0; k < 3; ++k) {
        slot = static_cast<int32_t>((static_cast<uint32_t>(slot) + static_cast<uint32_t>(step)) &
                                    0x7FFFFFFF) %
               size;
        if (matches(slot)) {
            if (table->slots[slot].offset == 0) const_cast<AtomTable*>(table)->collisions[k]++;
            return slot;
        }
    }
    return -1;
}

bool InitFixed(AtomTable* table);

int32_t AddString(AtomTable* table, const char* text) {
    int32_t slot;
    while ((slot = FindSlot(table, text)) < 0) {
        AtomTable old = *table;
        std::memset(table, 0, sizeof(*table));
        if (!AtomTable::Init(table, 2 * old.slotCount + 1)) {
            AtomTable::Free(table);
            *table = old;
            return -1;
        }
        for (int32_t atom = table->nextAtom; atom < old.nextAtom; ++atom) {
            AtomTable::AddFixedAtom(table, old.pool + old.atomStrings[atom], atom);
        }
        AtomTable::Free(&old);
    }
    AtomSlot& entry = table->slots[slot];
    if (entry.offset == 0) {
        const int32_t length = static_cast<int32_t>(std::strlen(text));
        if (table->poolUsed + length + 1 >= table->poolSize) {
            int32_t size = 2 * table->poolSize;
            if (size < table->poolUsed + length + 1) size = table->poolUsed + length + 1;
            auto* pool = static_cast<char*>(std::realloc(table->pool, static_cast<size_t>(size)));
            if (pool == nullptr) return slot;
            table->pool = pool;
            table->poolSize = size;
        }
        ++table->slotsInUse;
        std::memcpy(table->pool + table->poolUsed, text, static_cast<size_t>(length) + 1);
        entry.offset = table->poolUsed;
        entry.atom = 0;
        table->poolUsed += length + 1;
    }
    return slot;
}

bool InitFixed(AtomTable* table) {
    if (AtomTable::AddFixedAtom(table, "<undefined>", 0) < 0) return false;
    for (int32_t i = 1; i < 291; ++i) table->atomStrings[i] = table->atomStrings[0];
    for (const char* c = "~!%^&*()-+=|,.<>/?;:[]{}#"; *c != '\0'; ++c) {
        const char text[2] = {*c, '\0'};
        AtomTable::AddFixedAtom(table, text, static_cast<unsigned char>(*c));
    }
    static const struct {
        int32_t atom;
        const char* text;
    } kFixed[] = {{257, "&&"},
                  {259, "-="},
                  {260, "%="},
                  {261, "+="},
                  {262, "/="},
                  {263, "*="},
                  {264, "=="},
                  {265, "^^"},
                  {267, "<float-const>"},
                  {268, ">="},
                  {269, ">>"},
                  {270, "<ident>"},
                  {271, "<int-const>"},
                  {272, "<uint-const>"},
                  {273, "<="},
                  {274, "<<"},
                  {275, "--"},
                  {276, "!="},
                  {277, "||"},
                  {278, "++"},
                  {279, "<string-const>"},
                  {280, "<type-ident>"},
                  {281, ">>="},
                  {282, "<<="},
                  {283, "&="},
                  {284, "|="},
                  {285, "^="},
                  {286, "<:"},
                  {287, ":>"},
                  {288, "<%"},
                  {289, "%>"},
                  {290, "##"}};
    for (const auto& entry : kFixed) AtomTable::AddFixedAtom(table, entry.text, entry.atom);
    return AtomTable::Intern(table, "<*** end fixed atoms ***>") == 291;
}

}  // namespace

int AtomTable::Init(AtomTable* table, int32_t slotCount) {
    std::memset(table, 0, sizeof(*table));
    if (slotCount <= 0) slotCount = kDefaultSlots;
    table->pool = static_cast<char*>(std::malloc(kPoolStart));
    table->slots =
        static_cast<AtomSlot*>(std::calloc(static_cast<size_t>(slotCount), sizeof(AtomSlot)));
    if (table->pool == nullptr || table->slots == nullptr) {
        Free(table);
        return 0;
    }
    table->pool[0] = '\0';
    table->poolUsed = 1;
    table->poolSize = kPoolStart;
    table->slotCount = slotCount;
    if (!GrowAtoms(table, 1024) || !InitFixed(table)) {
        Free(table);
        return 0;
    }
    return 1;
}

void AtomTable::Free(AtomTable* table) {
    std::free(table->pool);
    std::free(table->slots);
    std::free(table->atomStrings);
    std::free(table->atomOrders);
    std::memset(table, 0, sizeof(*table));
}

int32_t AtomTable::AddFixedAtom(AtomTable* table, const char* text, int32_t atom) {
    const int32_t slot = AddString(table, text);
    if (slot < 0) return -1;
    if (table->nextAtom >= table->atomCapacity || atom >= table->atomCapacity) {
        int32_t size = 2 * table->atomCapacity;
        if (size < atom + 1) size = atom + 1;
        if (!GrowAtoms(table, size)) return -1;
    }
    table->atomStrings[atom] = table->slots[slot].offset;
    table->slots[slot].atom = atom;
    while (table->nextAtom <= atom) {
        table->atomOrders[table->nextAtom] = Mirror(table->nextAtom);
        ++table->nextAtom;
    }
    return atom;
}

int32_t AtomTable::Intern(AtomTable* table, const char* text) {
    const int32_t slot = AddString(table, text);
    if (slot < 0) return 0;
    if (table->slots[slot].atom != 0) return table->slots[slot].atom;
    if (table->nextAtom >= table->atomCapacity && !GrowAtoms(table, 2 * table->nextAtom)) {
        return 0;
    }
    const int32_t atom = table->nextAtom;
    table->atomStrings[atom] = -1;
    table->atomOrders[atom] = Mirror(atom);
    ++table->nextAtom;
    table->atomStrings[atom] = table->slots[slot].offset;
    table->slots[slot].atom = atom;
    return atom;
}

const char* AtomTable::Text(const AtomTable* table, int32_t atom) {
    return table->pool + table->atomStrings[atom];
}

int32_t AtomTable::Order(const AtomTable* table, int32_t atom) {
    if (atom <= 0 || atom >= table->nextAtom) return 0;
    return table->atomOrders[atom];
}

const char* GetAtomString(const AtomTable* table, int32_t atom) {
    if (atom == 0) return "<null atom>";
    if (atom == -1) return "<EOF>";
    if (atom < 0 || atom >= table->nextAtom) return "<invalid atom>";
    const int32_t offset = table->atomStrings[atom];
    if (offset <= 0 || offset >= table->poolUsed) return "<internal error: bad soffset>";
    return table->pool + offset;
}
