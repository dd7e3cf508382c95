// The preprocessor's string table: every identifier, operator and string it
// meets is interned once and handled as an integer atom from then on. The
// fixed atoms double as the preprocessor's token codes.
#pragma once

#include <cstdint>

enum PpToken : int32_t {
    kPpAndAnd = 257,
    kPpSubAssign = 259,
    kPpModAssign = 260,
    kPpAddAssign = 261,
    kPpDivAssign = 262,
    kPpMulAssign = 263,
    kPpEqual = 264,
    kPpXorXor = 265,
    kPpError = 266,
    kPpFloatConst = 267,
    kPpGreaterEqual = 268,
    kPpShiftRight = 269,
    kPpIdentifier = 270,
    kPpIntConst = 271,
    kPpUintConst = 272,
    kPpLessEqual = 273,
    kPpShiftLeft = 274,
    kPpDecrement = 275,
    kPpNotEqual = 276,
    kPpOrOr = 277,
    kPpIncrement = 278,
    kPpStringConst = 279,
    kPpTypeIdentifier = 280,
    kPpShiftRightAssign = 281,
    kPpShiftLeftAssign = 282,
    kPpAndAssign = 283,
    kPpOrAssign = 284,
    kPpXorAssign = 285,
    kPpLessColon = 286,
    kPpColonGreater = 287,
    kPpLessPercent = 288,
    kPpPercentGreater = 289,
    kPpPaste = 290,
    kPpPasteMarker = 291,
};

struct AtomSlot {
    int32_t offset;
    int32_t atom;
};

struct AtomTable {
    char* pool;
    int32_t poolUsed;
    int32_t poolSize;
    AtomSlot* slots;
    int32_t slotCount;
    int32_t slotsInUse;
    int32_t collisions[4];
    int32_t* atomStrings;
    int32_t* atomOrders;
    int32_t nextAtom;
    int32_t atomCapacity;

    // 1 on success, 0 when an allocation fails.
    static int Init(AtomTable* table, int32_t slotCount);
    static void Free(AtomTable* table);
    // The atom of `text`, made when new; 0 when memory runs out.
    static int32_t Intern(AtomTable* table, const char* text);
    static int32_t AddFixedAtom(AtomTable* table, const char* text, int32_t atom);
    static const char* Text(const AtomTable* table, int32_t atom);
    static int32_t Order(const AtomTable* table, int32_t atom);
};

const char* GetAtomString(const AtomTable* table, int32_t atom);
