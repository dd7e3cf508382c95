// The per-screen settings pass and the per-application flags it reads.
#pragma once

#include <cstdint>

#include "dri/settings.h"

// Reads the "_oglapp_" key of the running program ("/proc/self/exe").
// True with the flags when the key exists; false with flags 0 otherwise.
bool ReadApplicationFlags(int32_t* flags);

// The same for the program whose executable path is given, with the key
// looked up in settingsFile: the program name is the text after the last "/".
bool ReadApplicationFlagsForPath(const char* settingsFile, const char* executablePath,
                                 int32_t* flags);

// The per-screen pass with the application flags already read.
void AdjustSettingsWithFlags(const HardwareDescription& hardware, const ApplicationFlags& app,
                             int32_t* versionOverride);
