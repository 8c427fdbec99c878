// The hand-over from a Stop or a Restart to its waiter: the text that the
// request puts into the waiter's environment and the waiter reads back. It
// names what to start the new server with, "-" for nothing (a stop), and
// the handles that the waiter inherits, as numbers: "<switch> <closes-sent
// event> <request process> <server process> <asked event>...[ :<service>]",
// a process and its mark for each process of the old server, and where the
// server runs as a service, its name, which takes the rest. The waiter takes the
// numbers for handles it owns, so only a whole text made this way is taken,
// and the unit tests and the fuzzer read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The environment variable that carries it, and the name it had before,
// which a waiter still refuses rather than ignores.
inline constexpr wchar_t kHandOverVariable[] = L"KESTRIN_HAND_OVER";
inline constexpr wchar_t kOldHandOverVariable[] = L"KESTRIN_RESTART_WAITER";

// A request closes at most two windows, so the old server is at most two processes.
inline constexpr std::size_t kMaxServerProcesses = 2;
// What a stop hands over in place of a switch: start nothing.
inline constexpr wchar_t kStartNothing[] = L"-";

// A process of the old server, and the event that the request sets just
// before it first asks that process to close.
struct ServerHandles {
  std::uint32_t process = 0;
  std::uint32_t asked = 0;
  bool operator==(const ServerHandles&) const = default;
};

struct HandOver {
  std::wstring hostSwitch;       // "/NT" or "/1"; empty for a stop, which starts nothing
  std::uint32_t closesSent = 0;  // an event, set once the close requests are sent
  std::uint32_t request = 0;     // the process of the Stop or Restart
  ServerHandles servers[kMaxServerProcesses] = {};
  std::size_t serverCount = 0;  // 1 or 2
  std::wstring service;         // the service the server runs as; empty for none

  bool operator==(const HandOver&) const = default;
};

std::wstring FormatHandOver(const HandOver& handOver);

// A hand-over text as read: the hand-over, or why it was refused, as the
// trace says it.
struct HandOverRead {
  std::optional<HandOver> handOver;
  const char* refused = "";
  explicit operator bool() const { return handOver.has_value(); }
};

// Takes only a whole text: "/NT", "/1" or "-", then four or six numbers,
// each after one blank and as FormatHandOver writes it (no sign, no leading
// zero), then maybe a blank, ":" and a service name as Windows allows one
// (1 to 256 characters, no slash or backslash), nothing more, shorter than
// 512 characters. Each number must be one
// a handle of this process can have: a multiple of 4, not 0, below 2^31
// (the pseudo handles, such as the current process's, are at the top of the
// range), and given once. Anything else, such as a stray variable in the
// server's environment, hands over nothing.
HandOverRead ParseHandOver(std::wstring_view text);
