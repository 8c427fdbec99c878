#pragma once

#include <cstdint>

class Platform;

// Seconds between two tick readings. The unsigned difference stays right
// when the counter wraps at 2^32 or passes 2^31 during the wait.
float ElapsedSeconds(std::uint32_t start, std::uint32_t now);

// Holds for more than `seconds` while pumping the process's events. Checks
// before the first pump, so a wait that is already over handles nothing.
void WaitSeconds(Platform& os, float seconds);
