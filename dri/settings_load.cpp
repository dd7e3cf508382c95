// Loads the settings record: defaults, the always-read keys and, in the
// settings override state, every key of the table.
#include "dri/settings_load.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLookupBufferSize = 64;
constexpr size_t kLineBufferSize = 322;  // 321 characters and the terminator
constexpr size_t kKeyTokenSize = 256;    // 255 characters and the terminator
constexpr size_t kValueTokenSize = 72;   // 71 characters and the terminator

constexpr const char* kEchoVariable = "ZIV_dumpEnvVariables";
constexpr const char* kUserNameKey = "ZIV_userName";
constexpr const char* kPanelKey = "Software\\Quelt\\Display\\mirnxol\\3D";
constexpr const char* kCommandBufferLevelVariable = "PELO_commandBufferLevel";

// Copies value into buffer, at most size bytes, and terminates the buffer.
void CopyValue(char* buffer, size_t size, const char* value) {
    const size_t length = strnlen(value, size - 1);
    std::memcpy(buffer, value, length);
    buffer[length] = '\0';
}

// Copies the token starting at *cursor into out (cut to outSize - 1
// characters) and moves *cursor past the whole token. False when the line
// holds no further token.
bool NextToken(const char** cursor, char* out, size_t outSize) {
    const char* p = *cursor;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return false;
    size_t n = 0;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) {
        if (n + 1 < outSize) out[n++] = *p;
        ++p;
    }
    out[n] = '\0';
    *cursor = p;
    return true;
}

bool LookupInFile(const char* settingsFile, const char* key, char* buffer, size_t size) {
    FILE* file = std::fopen(settingsFile, "r");
    if (file == nullptr) return false;
    char line[kLineBufferSize];
    char keyToken[kKeyTokenSize];
    char valueToken[kValueTokenSize];
    bool found = false;
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        const char* cursor = line;
        if (!NextToken(&cursor, keyToken, sizeof(keyToken))) continue;
        if (!NextToken(&cursor, valueToken, sizeof(valueToken))) continue;
        if (std::strcmp(keyToken, key) == 0) {
            CopyValue(buffer, size, valueToken);
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

// String values live until the process ends. Each copy is chained into a
// process-wide list so it stays reachable whatever the record holds later.
std::atomic<void*> g_stringCopies{nullptr};

char* KeepStringCopy(const char* text) {
    size_t length = std::strlen(text);
    auto* block = static_cast<char*>(std::malloc(sizeof(void*) + length + 1));
    if (block == nullptr) return nullptr;
    void* head = g_stringCopies.load(std::memory_order_relaxed);
    do {
        std::memcpy(block, &head, sizeof(head));
    } while (!g_stringCopies.compare_exchange_weak(head, block, std::memory_order_release,
                                                   std::memory_order_relaxed));
    char* copy = block + sizeof(void*);
    std::memcpy(copy, text, length + 1);
    return copy;
}

void ApplyTableKey(uint8_t* values, const SettingsKeyRow& row, const char* text, bool echo) {
    uint8_t* slot = values + row.offset;
    switch (row.type) {
        case SettingType::Int: {
            long parsed = std::strtol(text, nullptr, 0);
            int32_t stored = static_cast<int32_t>(static_cast<uint32_t>(parsed));
            std::memcpy(slot, &stored, sizeof(stored));
            if (echo) std::fprintf(stderr, "ENV %s = %ld\n", row.name, parsed);
            break;
        }
        case SettingType::Bool: {
            int on = std::strtol(text, nullptr, 0) != 0 ? 1 : 0;
            slot[0] = static_cast<uint8_t>(on);
            if (echo) std::fprintf(stderr, "ENV %s = %d\n", row.name, on);
            break;
        }
        case SettingType::String: {
            const char* copy = KeepStringCopy(text);
            std::memcpy(slot, &copy, sizeof(copy));
            if (echo) std::fprintf(stderr, "ENV %s = %s\n", row.name, text);
            break;
        }
    }
}

void ApplyPanelString(const char* settingsFile) {
    int digits[5] = {1, 0, 0, 0, 0};
    char buffer[kLookupBufferSize];
    if (LookupSettingIn(settingsFile, kPanelKey, buffer, sizeof(buffer)) &&
        std::strlen(buffer) >= 5) {
        for (int i = 0; i < 5; ++i) {
            unsigned char c = static_cast<unsigned char>(buffer[i]);
            digits[i] = std::isdigit(c) ? c - '0' : 0;
        }
    }
    SetIntSetting(Setting::ZIV_vsyncXol, digits[4]);
    SetIntSetting(Setting::ZIV_maxAnisotropy, digits[0] == 3 ? digits[3] : 0);
}

void ApplyCommandBufferLevel() {
    const char* level = secure_getenv(kCommandBufferLevelVariable);
    if (level == nullptr) return;
    char firstTwo[3] = {};
    std::strncpy(firstTwo, level, 2);
    switch (std::strtol(firstTwo, nullptr, 10)) {
        case 1:
            SetIntSetting(Setting::ZIV_commandBufferUseLimit, 512);
            break;
        case 2:
            SetIntSetting(Setting::ZIV_commandBufferUseLimit, 1024);
            break;
        case 3:
            SetIntSetting(Setting::ZIV_commandBufferUseLimit, 2048);
            break;
        case 4:
            SetIntSetting(Setting::ZIV_commandBufferUseLimit, 4096);
            break;
        default:
            break;
    }
}

}  // namespace

bool LookupSettingIn(const char* settingsFile, const char* key, char* buffer, size_t size) {
    if (key == nullptr || buffer == nullptr || size == 0) return false;
    if (const char* value = secure_getenv(key)) {
        CopyValue(buffer, size, value);
        return true;
    }
    return LookupInFile(settingsFile, key, buffer, size);
}

bool LookupSetting(const char* key, char* buffer, size_t size) {
    return LookupSettingIn(kSettingsFilePath, key, buffer, size);
}

bool CheckSettingsOverride(const char* userName) {
#ifdef PELO7_USERNAME_SUM
    if (userName == nullptr) return false;
    unsigned long long sum = 0;
    for (const char* p = userName; *p != '\0'; ++p) sum += static_cast<unsigned char>(*p);
    return sum == static_cast<unsigned long long>(PELO7_USERNAME_SUM);
#else
    (void)userName;
    return false;
#endif
}

bool LoadSettingsFrom(const char* settingsFile) {
    SettingsRecord* record = GetSettingsRecord();
    if (record->loaded == 1) return true;
    std::memcpy(record->values, SettingsDefaults(), kSettingsValuesSize);
    record->loaded = 1;

    bool echo = secure_getenv(kEchoVariable) != nullptr;

    char buffer[kLookupBufferSize];
    bool override = LookupSettingIn(settingsFile, kUserNameKey, buffer, sizeof(buffer)) &&
                    CheckSettingsOverride(buffer);

    ApplyPanelString(settingsFile);

    if (override) {
        const SettingsKeyRow* table = SettingsKeyTable();
        for (size_t i = 0; i < SettingsKeyCount(); ++i) {
            if (LookupSettingIn(settingsFile, table[i].name, buffer, sizeof(buffer))) {
                ApplyTableKey(record->values, table[i], buffer, echo);
            }
        }
    }

    ApplyCommandBufferLevel();
    return true;
}

bool LoadSettings() {
    return LoadSettingsFrom(kSettingsFilePath);
}
