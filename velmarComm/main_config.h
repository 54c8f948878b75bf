#pragma once
// The scale service's settings: the three port records read from config.ini.
#include <array>

#include "velmarComm/CommData.h"
#include "velmarComm/ConfigFile.h"

namespace velmar {

// The settings of the three port records; live fields are left as constructed.
std::array<CommData, 3> LoadPorts(const ConfigFile& ini);

}  // namespace velmar
