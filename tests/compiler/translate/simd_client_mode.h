// A program whose parent optimiser has a given client mode.
#pragma once

#include <cstdint>

class BackEndProgram;

namespace simd_test {

class ClientModeProgram {
  public:
    explicit ClientModeProgram(int32_t mode);
    ~ClientModeProgram();
    ClientModeProgram(const ClientModeProgram&) = delete;
    ClientModeProgram& operator=(const ClientModeProgram&) = delete;
    BackEndProgram* get();
    bool ok() const { return ok_; }

  private:
    struct Parts;
    Parts* parts_;
    bool ok_ = false;
};

}  // namespace simd_test
