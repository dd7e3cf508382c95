#include "OpenGL/source/core/glsl/program/varying_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "OpenGL/source/core/glsl/program/binary_stream.h"

namespace {

constexpr int32_t kUserVarying = 1;
constexpr int32_t kRegisterWritten = 7;
constexpr int32_t kMaxKind = 30;

// Kinds 10-11 and 12-13 (the two colour pairs) as the kinds 5 and 6 they
// merge into.
int32_t MergedKind(int32_t kind) {
    if (kind == 10 || kind == 11) return 5;
    if (kind == 12 || kind == 13) return 6;
    return kind;
}

uint32_t WordRegisterOf(uint32_t word) {
    return (word >> 2) & 0x3FFFFFu;
}

// Removes the first "[N]" of `name` into *value. 0: none, 1: removed, -1:
// a negative subscript.
int32_t TakeSubscript(std::string* name, int32_t* value) {
    const size_t open = name->find('[');
    if (open == std::string::npos) return 0;
    const size_t close = name->find(']', open);
    if (close == std::string::npos) return 0;
    const long parsed = std::strtol(name->c_str() + open + 1, nullptr, 10);
    if (parsed < 0) return -1;
    *value = static_cast<int32_t>(std::min<long>(parsed, INT32_MAX));
    name->erase(open, close - open + 1);
    return 1;
}

std::string DotsToSemicolons(std::string name) {
    std::replace(name.begin(), name.end(), '.', ';');
    return name;
}

void TransferDescriptor(BinaryStream* stream, VariableDescriptor* d) {
    // Twenty-two 32-bit words, in the descriptor's field order.
    int32_t words[22] = {d->componentType,
                         d->secondType,
                         d->vectorSize,
                         d->rows,
                         d->elementCount,
                         d->outerCount,
                         d->rowMajor,
                         d->tag,
                         d->auxiliary,
                         d->interpolation,
                         d->invariant,
                         d->location,
                         d->index,
                         d->componentTotal,
                         d->precision,
                         d->binding,
                         d->layoutOffset,
                         d->memoryQualifiers,
                         d->imageFormat,
                         d->isArray,
                         static_cast<int32_t>(d->structArrays),
                         d->innerCount};
    BinaryStream::Transfer(stream, words, sizeof(words));
    if (!stream->Reading() || !stream->ok) return;
    *d = VariableDescriptor{words[0],
                            words[1],
                            words[2],
                            words[3],
                            words[4],
                            words[5],
                            static_cast<uint8_t>(words[6]),
                            words[7],
                            words[8],
                            words[9],
                            static_cast<uint8_t>(words[10]),
                            words[11],
                            words[12],
                            words[13],
                            words[14],
                            static_cast<uint8_t>(words[15]),
                            words[16],
                            words[17],
                            words[18],
                            static_cast<uint8_t>(words[19]),
                            static_cast<uint32_t>(words[20]),
                            words[21]};
}

void TransferEntry(BinaryStream* stream, VaryingEntry* e) {
    e->TransferLeadingFields(stream, 3 | kVaryingUnread);
    BinaryStream::Field(stream, &e->modeB);
    BinaryStream::Field(stream, &e->modeA);
    BinaryStream::Field(stream, &e->tag);
    if (stream->Reading() && (e->modeB < 0 || e->modeB > 3 || e->modeA < 0 || e->modeA > 2)) {
        stream->ok = false;
    }
}

}  // namespace

int32_t VaryingUsageOfKind(int32_t kind, int32_t element) {
    static constexpr int32_t kUsage[] = {1, 2, 3, -1, 4, 6, 7, 10, 11, 5, 6, 8, 7, 9, 22, 21, 20};
    if (kind == 3) return 12 + element;
    if (kind >= 0 && kind <= 16) return kUsage[kind];
    if (kind >= 17 && kind <= kMaxKind) return kind + 6;
    return 0;
}

std::string VaryingEntry::DisplayName(bool isOutput, int32_t stage) const {
    const size_t first = name.find(';');
    if (first == std::string::npos) return name;
    if (name.find(";gl_") != std::string::npos) {
        // Built-in blocks: the tessellation control outputs and the
        // tessellation evaluation and geometry inputs keep their block.
        const bool block = stage == 1 ? isOutput : (stage == 2 || stage == 3) && !isOutput;
        if (!block) return name.substr(name.rfind(';') + 1);
    }
    std::string shown = name.substr(first + 1);
    const size_t next = shown.find(';');
    if (next != std::string::npos) shown[next] = '.';
    return shown;
}

uint32_t VaryingEntry::GetNameLength(bool isOutput, int32_t stage) const {
    return static_cast<uint32_t>(DisplayName(isOutput, stage).size()) + 1;
}

uint64_t VaryingEntry::BinarySize() const {
    // 88 descriptor bytes, 29 of counts, flag, kind, modes and tag.
    return 117 + 4 + name.size() + 4 * words.size();
}

void VaryingEntry::TransferLeadingFields(BinaryStream* stream, uint8_t highestFlags) {
    TransferDescriptor(stream, &descriptor);
    BinaryStream::String(stream, &name);
    BinaryStream::Field(stream, &flags);
    if (stream->Reading() && flags > highestFlags) stream->ok = false;
    uint64_t count = words.size();
    if (!BinaryStream::Count(stream, &count, 4)) return;
    if (stream->Reading()) words.assign(static_cast<size_t>(count), 0);
    for (uint32_t& word : words) BinaryStream::Field(stream, &word);
    BinaryStream::Field(stream, &kind);
    if (stream->Reading() && (kind < 0 || kind > kMaxKind)) stream->ok = false;
}

void VaryingEntry::WriteBinary(BinaryStream* stream) {
    TransferEntry(stream, this);
}

void VaryingEntry::ReadBinary(BinaryStream* stream) {
    TransferEntry(stream, this);
}

VaryingTable::VaryingTable() {
    std::fill(std::begin(usageOfRegister), std::end(usageOfRegister), 1);
    std::fill(std::begin(registerState), std::end(registerState), kRegisterWritten);
}

void VaryingTable::Reset() {
    nameMap.clear();
    longestName = 0;
    entries.clear();
    std::fill(std::begin(usageOfRegister), std::end(usageOfRegister), 1);
    std::fill(std::begin(componentExtent), std::end(componentExtent), 0);
    std::fill(std::begin(registerState), std::end(registerState), kRegisterWritten);
    // A relink starts packing afresh: a stale next-free position would shift
    // the system values and the pass-through slot count of the new link.
    highestRegister = 0;
    highestComponent = 0;
}

void VaryingTable::Restore(std::vector<VaryingEntry> restored) {
    Reset();
    entries = std::move(restored);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        nameMap.emplace(name, static_cast<int32_t>(i));
        longestName = std::max<uint32_t>(longestName, static_cast<uint32_t>(name.size() + 1));
    }
}

void VaryingTable::AddOrUpdate(const std::string& name, const VariableDescriptor& descriptor,
                               int32_t element, uint32_t word, int32_t kind, int32_t tag,
                               bool output, int32_t stage, bool merge) {
    const int32_t effective = merge ? MergedKind(kind) : kind;
    VaryingEntry* entry = nullptr;
    if (kind == kUserVarying) {
        entry = FindByName(name, nullptr);
    } else {
        // Front and back colours share an entry only where the table merges
        // them (the last stage's, read by the fragment stage as one colour);
        // a stage before a geometry or tessellation stage keeps four.
        for (VaryingEntry& existing : entries) {
            if ((merge ? MergedKind(existing.kind) : existing.kind) == effective) {
                entry = &existing;
                break;
            }
        }
    }
    if (entry == nullptr) {
        const int32_t index = static_cast<int32_t>(entries.size());
        VaryingEntry made{name, descriptor, {}, effective, tag};
        made.modeB = descriptor.interpolation;
        made.modeA = descriptor.auxiliary;
        made.flags = static_cast<uint8_t>((name.find(';') != std::string::npos ? 1 : 0) |
                                          (descriptor.unnamedBlockMember != 0 ? 2 : 0));
        entries.push_back(std::move(made));
        nameMap.emplace(name, index);
        longestName = std::max<uint32_t>(longestName, static_cast<uint32_t>(name.size() + 1));
        entry = &entries.back();
        maxNameLength = std::max(maxNameLength, entry->GetNameLength(output, stage));
    } else if (entry->descriptor.structArrays == 0) {
        // A member met first through its whole structure may learn its
        // structure arrays from its own declaration.
        entry->descriptor.structArrays = descriptor.structArrays;
    }
    if (element >= 0) {
        if (entry->words.size() <= static_cast<size_t>(element)) {
            entry->words.resize(static_cast<size_t>(element) + 1, 0);
        }
        entry->words[element] = word;
    }
    // Only the 32 registers have summaries; a word past them is skipped.
    const uint32_t r = WordRegisterOf(word);
    if (r >= kRegisters) return;
    const int32_t c = static_cast<int32_t>(word & 3u);
    componentExtent[r] = std::max(componentExtent[r], c + descriptor.vectorSize);
    registerState[r] = kRegisterWritten;
    usageOfRegister[r] = VaryingUsageOfKind(kind, element);
    modeBOfRegister[r] = descriptor.interpolation;
    modeAOfRegister[r] = descriptor.auxiliary;
    registerTag[r] = tag;
}

int32_t VaryingTable::FindIndexByName(const std::string& name) const {
    auto found = nameMap.find(name);
    return found != nameMap.end() ? found->second : -1;
}

VaryingEntry* VaryingTable::FindByName(const std::string& name, int32_t* index) {
    const int32_t at = FindIndexByName(name);
    if (at < 0 || static_cast<size_t>(at) >= entries.size()) return nullptr;
    if (index != nullptr) *index = at;
    return &entries[at];
}

bool VaryingTable::FindByNameWithSubscripts(const std::string& name, VaryingEntry** out,
                                            int32_t* first, int32_t* second, int32_t* length) {
    std::string stripped = name;
    int32_t parsed = TakeSubscript(&stripped, second);
    if (parsed < 0) return false;
    if (parsed > 0) {
        int32_t next = 0;
        const int32_t again = TakeSubscript(&stripped, &next);
        if (again < 0) return false;
        if (again > 0) {
            *first = *second;
            *second = next;
        }
    }
    VaryingEntry* entry = FindByName(stripped, nullptr);
    size_t dot = std::string::npos;
    if (entry == nullptr) {
        dot = stripped.find('.');
        if (dot == std::string::npos) {
            // A bare member name: the last output block member of that name.
            for (VaryingEntry& e : entries) {
                if (e.name.find("_O;") == std::string::npos) continue;
                const size_t cut = e.name.find(';', 4);
                if (cut != std::string::npos &&
                    e.name.compare(cut + 1, std::string::npos, stripped) == 0) {
                    entry = &e;
                }
            }
        } else {
            entry = FindByName("_O;" + DotsToSemicolons(stripped), nullptr);
        }
        if (entry == nullptr) entry = FindByName("_I;" + DotsToSemicolons(stripped), nullptr);
        if (entry == nullptr) return false;
    }
    *out = entry;
    const int32_t l = ArrayElementCount(entry->descriptor);
    const int32_t o = entry->descriptor.outerCount;
    if (length != nullptr) *length = l;
    const bool hasDot = dot != std::string::npos;
    if (*second < 0) return true;
    if (*first < 0) {
        const int32_t s = *second;
        if (!hasDot) return s < l;
        if (s < o) {
            if (l > 1 && o > 1) {
                *first = s;
                *second = -1;
            }
            return true;
        }
        return o <= 1 && s < l;
    }
    return hasDot && *second < l && *first < o;
}

bool VaryingTable::FindByQualifiedName(const std::string& name, VaryingEntry** entry) {
    int32_t first = -1, second = -1;
    return FindByNameWithSubscripts(name, entry, &first, &second, nullptr);
}

VaryingEntry* VaryingTable::FindByLocation(int32_t location, int32_t* index) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].descriptor.location == location) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return &entries[i];
        }
    }
    return nullptr;
}

VaryingEntry* VaryingTable::FindBuiltin(int32_t kind, int32_t* index, bool merge) {
    const int32_t wanted = merge ? MergedKind(kind) : kind;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == wanted) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return &entries[i];
        }
    }
    return nullptr;
}

void VaryingTable::GetName(int32_t index, int32_t size, int32_t* length, char* buffer, bool output,
                           int32_t stage) const {
    if (index < 0 || static_cast<size_t>(index) >= entries.size() || size <= 0) return;
    const VaryingEntry& entry = entries[index];
    const std::string shown = entry.flags != 0 ? entry.DisplayName(output, stage) : entry.name;
    const size_t n = std::min(shown.size(), static_cast<size_t>(size) - 1);
    if (length != nullptr) *length = static_cast<int32_t>(n);
    if (buffer != nullptr) {
        std::memcpy(buffer, shown.data(), n);
        buffer[n] = '\0';
    }
}
