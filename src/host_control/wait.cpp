#include "host_control/wait.h"

#include "platform/platform.h"

float ElapsedSeconds(std::uint32_t start, std::uint32_t now) {
  const std::uint32_t ms = now - start;
  return static_cast<float>(static_cast<double>(ms) / 1000.0);
}

void WaitSeconds(Platform& os, float seconds) {
  const std::optional<std::uint32_t> start = os.Ticks();
  if (!start) return;
  for (;;) {
    const std::optional<std::uint32_t> now = os.Ticks();
    if (!now) return;
    if (ElapsedSeconds(*start, *now) > seconds) return;
    os.PumpEvents();
  }
}
