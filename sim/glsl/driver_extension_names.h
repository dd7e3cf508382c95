// The GL extensions the driver's own extension table enables for an API on
// core family 12 (the command-line front end runs without a device).
#pragma once

#include <set>
#include <string>

enum class CliApi { kCompat, kCore, kEs };

std::set<std::string> DriverExtensionNames(CliApi api);
