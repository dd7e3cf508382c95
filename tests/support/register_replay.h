// Test-only replay of the register commands of a captured batch, as the
// GPU's command streamer runs them: immediate register loads, register loads
// from memory and register stores to memory, in batch order, over the
// simulated device's buffer objects. The objects' own bytes are left as they
// are; the stores are kept beside them, so that a test reads a range of an
// object as a command later in the batch sees it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_decoder.h"

class RegisterReplay {
  public:
    RegisterReplay(int fd, const simk_batch* batch) : fd_(fd), batch_(batch) {
        commands_ = DecodeBatch(batch->bytes, batch->batch_len);
        if (!commands_.error.empty()) error_ = commands_.error;
        for (size_t i = 0; i < commands_.commands.size() && error_.empty(); ++i) Run(i);
    }

    const DecodedBatch& commands() const { return commands_; }
    const std::string& error() const { return error_; }
    // How many stores to memory the batch made.
    size_t stores() const { return stores_.size(); }

    // `length` bytes of object `handle` from `offset` as command `before`
    // (an index into commands()) reads them: the object's bytes with every
    // store of an earlier command over them.
    std::vector<uint8_t> Read(uint32_t handle, uint64_t offset, size_t length,
                              size_t before) const {
        std::vector<uint8_t> bytes(length);
        if (simk_bo_read(fd_, handle, offset, bytes.data(), length) != 0) return {};
        for (const Store& s : stores_) {
            if (s.command >= before || s.handle != handle || s.at < offset ||
                s.at + 4 > offset + length)
                continue;
            std::memcpy(bytes.data() + (s.at - offset), &s.value, 4);
        }
        return bytes;
    }

  private:
    struct Store {
        size_t command;
        uint32_t handle;
        uint64_t at;
        uint32_t value;
    };

    // The object holding GPU address `address` and the offset in it.
    bool Resolve(uint64_t address, uint32_t* handle, uint64_t* offset) const {
        for (size_t i = 0; i < batch_->object_count; ++i) {
            const simk_exec_object& o = batch_->objects[i];
            if (address >= o.gpu_address && address + 4 <= o.gpu_address + o.size) {
                *handle = o.handle;
                *offset = address - o.gpu_address;
                return true;
            }
        }
        return false;
    }

    void Fail(const char* what, size_t index) {
        char text[96];
        std::snprintf(text, sizeof(text), "%s (command %zu)", what, index);
        error_ = text;
    }

    void Run(size_t index) {
        const BatchCommand& c = commands_.commands[index];
        const std::string name = c.name;
        if (name == "register-immediate") {
            registers_[c[1] & 0x03FFFFFCu] = c[2];
            return;
        }
        if (name != "register-from-memory" && name != "register-to-memory") return;
        uint32_t handle = 0;
        uint64_t offset = 0;
        if (!Resolve(c[2], &handle, &offset)) return Fail("address outside every object", index);
        const uint32_t reg = c[1] & 0x03FFFFFCu;
        if (name == "register-to-memory") {
            stores_.push_back({index, handle, offset, registers_[reg]});
            return;
        }
        const std::vector<uint8_t> word = Read(handle, offset, 4, index);
        if (word.size() != 4) return Fail("unreadable load source", index);
        std::memcpy(&registers_[reg], word.data(), 4);
    }

    int fd_;
    const simk_batch* batch_;
    DecodedBatch commands_;
    std::string error_;
    std::map<uint32_t, uint32_t> registers_;
    std::vector<Store> stores_;
};
