// The keys a complete settings file holds, in the order the game writes them:
// written out here so that the tests do not take them from the writer itself.
#pragma once
#include <string>
#include <vector>

std::vector<std::string> complete_config_keys();
