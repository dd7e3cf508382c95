// PCI identification files served from a fixture directory.
#pragma once

#include <cstddef>

namespace simk {

// buf with the fixture path when path lies under "/sys/bus/pci/devices" and
// a fixture root is set; path itself otherwise (also when buf is too small).
const char* rewrite_pci_path(const char* path, char* buf, size_t size);

}  // namespace simk
