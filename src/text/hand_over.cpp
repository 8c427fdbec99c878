#include "text/hand_over.h"

#include <algorithm>
#include <iterator>

#include "platform/host_interface.h"
#include "text/digits.h"

namespace {

// Far more than the longest whole one: a switch, six 10-digit numbers and
// the longest service name.
constexpr std::size_t kMaxLength = 511;
constexpr std::size_t kMaxServiceName = 256;
constexpr wchar_t kServiceMark = L':';
// Handles of a process, never a pseudo handle, lie below this.
constexpr std::uint64_t kPseudoHandles = 0x80000000u;

// One blank, then the number.
void AppendNumber(std::wstring& text, std::uint32_t value) {
  text += L' ';
  AppendDigits(text, value);
}

// Digits up to the next blank or the end: at least one, no sign, no zero in
// front. Past 32 bits reads as 2^32, which no handle has.
std::optional<std::uint64_t> ReadNumber(std::wstring_view& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != L' '; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[i] - L'0'),
                                    std::uint64_t{UINT32_MAX} + 1);
  }
  if (i == 0 || (i > 1 && text[0] == L'0')) return std::nullopt;
  text.remove_prefix(i);
  return value;
}

// Why a number is no handle of this process; "" when it may be one.
const char* NotAHandle(std::uint64_t number) {
  if (number >= kPseudoHandles) return number > UINT32_MAX ? "not-a-handle" : "pseudo-handle";
  return number == 0 || number % 4 != 0 ? "not-a-handle" : "";
}

HandOverRead Refused(const char* why) { return {std::nullopt, why}; }

}  // namespace

std::wstring FormatHandOver(const HandOver& handOver) {
  std::wstring text = handOver.hostSwitch.empty() ? kStartNothing : handOver.hostSwitch;
  AppendNumber(text, handOver.closesSent);
  AppendNumber(text, handOver.request);
  for (std::size_t i = 0; i < handOver.serverCount; ++i) {
    AppendNumber(text, handOver.servers[i].process);
    AppendNumber(text, handOver.servers[i].asked);
  }
  if (!handOver.service.empty()) text += std::wstring(L" ") + kServiceMark + handOver.service;
  return text;
}

HandOverRead ParseHandOver(std::wstring_view text) {
  if (text.empty()) return Refused("empty");
  if (text.size() > kMaxLength) return Refused("too-long");
  HandOver handOver;
  const std::wstring_view action = text.substr(0, text.find(L' '));
  if (action != kServiceSwitch && action != kPlainSwitch && action != kStartNothing)
    return Refused("unknown-switch");
  if (action != kStartNothing) handOver.hostSwitch = action;
  std::uint32_t numbers[2 + 2 * kMaxServerProcesses];
  std::size_t count = 0;
  text.remove_prefix(action.size());
  while (!text.empty()) {
    if (text.size() > 1 && text[1] == kServiceMark) {
      handOver.service = text.substr(2);
      if (handOver.service.empty() || handOver.service.size() > kMaxServiceName ||
          handOver.service.find_first_of(L"\\/") != std::wstring::npos)
        return Refused("not-a-service-name");
      break;
    }
    if (count == std::size(numbers)) return Refused("too-many-handles");
    text.remove_prefix(1);  // the blank
    const std::optional<std::uint64_t> number = ReadNumber(text);
    if (!number) return Refused("not-a-number");
    if (const char* why = NotAHandle(*number); *why) return Refused(why);
    if (std::find(numbers, numbers + count, *number) != numbers + count)
      return Refused("handle-twice");
    numbers[count++] = static_cast<std::uint32_t>(*number);
  }
  // Each process comes with its mark.
  if (count < 4 || count % 2 != 0) return Refused("too-few-handles");
  handOver.closesSent = numbers[0];
  handOver.request = numbers[1];
  for (std::size_t i = 2; i < count; i += 2)
    handOver.servers[handOver.serverCount++] = {numbers[i], numbers[i + 1]};
  return {handOver};
}
