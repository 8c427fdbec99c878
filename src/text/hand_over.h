// The restart's hand-over to its waiter: the text that a restart puts into
// the waiter's environment and the waiter reads back. It names the switch
// to start the new server with and handles that the waiter inherits, as
// numbers: "<switch> <closes-sent event> <restart process> <server
// process>...". The waiter takes the numbers for handles it owns, so only
// a whole text made this way is taken, and the unit tests and the fuzzer
// read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A restart closes at most two windows, so the old server is at most two processes.
inline constexpr std::size_t kMaxServerProcesses = 2;

struct HandOver {
  std::wstring hostSwitch;       // "/NT" or "/1"
  std::uint32_t closesSent = 0;  // an event, set once the close requests are sent
  std::uint32_t restart = 0;     // the restart's own process
  std::uint32_t servers[kMaxServerProcesses] = {};  // the old server's processes
  std::size_t serverCount = 0;                      // 1 or 2

  bool operator==(const HandOver&) const = default;
};

std::wstring FormatHandOver(const HandOver& handOver);

// The hand-over a text holds, or nothing unless it is whole: one of the two
// switches, then three or four numbers from 1 to 2^32 - 1, each after one
// blank, nothing more, and shorter than 128 characters. Anything else, such
// as a stray variable in the server's environment, hands over nothing.
std::optional<HandOver> ParseHandOver(std::wstring_view text);
