#include "text/hand_over.h"

#include <iterator>

#include "platform/host_interface.h"
#include "text/digits.h"

namespace {

// Far more than the longest whole one: a switch and four 10-digit numbers.
constexpr std::size_t kMaxLength = 127;

// One blank, then the number.
void AppendNumber(std::wstring& text, std::uint32_t value) {
  text += L' ';
  AppendDigits(text, value);
}

// Digits up to the next blank or the end, as a handle's number: at least one
// digit, no sign, within 32 bits and not 0.
std::optional<std::uint32_t> ReadNumber(std::wstring_view& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != L' '; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - L'0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (i == 0 || value == 0) return std::nullopt;
  text.remove_prefix(i);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::wstring FormatHandOver(const HandOver& handOver) {
  std::wstring text = handOver.hostSwitch;
  AppendNumber(text, handOver.closesSent);
  AppendNumber(text, handOver.restart);
  for (std::size_t i = 0; i < handOver.serverCount; ++i) AppendNumber(text, handOver.servers[i]);
  return text;
}

std::optional<HandOver> ParseHandOver(std::wstring_view text) {
  if (text.size() > kMaxLength) return std::nullopt;
  const std::size_t blank = text.find(L' ');
  HandOver handOver;
  handOver.hostSwitch = text.substr(0, blank);
  if (handOver.hostSwitch != kServiceSwitch && handOver.hostSwitch != kPlainSwitch)
    return std::nullopt;
  std::uint32_t numbers[2 + kMaxServerProcesses];
  std::size_t count = 0;
  text.remove_prefix(handOver.hostSwitch.size());
  while (!text.empty()) {
    if (count == std::size(numbers)) return std::nullopt;
    text.remove_prefix(1);  // the blank
    const std::optional<std::uint32_t> number = ReadNumber(text);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
  }
  if (count < 3) return std::nullopt;
  handOver.closesSent = numbers[0];
  handOver.restart = numbers[1];
  for (std::size_t i = 2; i < count; ++i) handOver.servers[handOver.serverCount++] = numbers[i];
  return handOver;
}
