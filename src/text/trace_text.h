// The text of kestrin.log's lines, each one logfmt record, as log tools
// read them:
//
//   time=2026-12-13T18:30:24.123+01:00 pid=4242 event=close window=main server_pid=4100
//
// The local time with its UTC offset, the process that wrote the line, the
// event and its fields, in UTF-8 with CR LF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

// One field's value as UTF-8 text, not yet quoted; or none, where the key
// does not apply to this line and is left out.
class TraceValue {
public:
  explicit TraceValue(std::string_view text) : text_(text) {}
  explicit TraceValue(const char* text) : text_(text) {}
  explicit TraceValue(const std::wstring& text);
  explicit TraceValue(std::uint32_t number);
  static TraceValue None() {
    TraceValue none("");
    none.absent_ = true;
    return none;
  }
  const std::string& text() const { return text_; }
  bool absent() const { return absent_; }

private:
  std::string text_;
  bool absent_ = false;
};

// A process id, or "-" for none.
TraceValue ProcessValue(ProcessId pid);

// The whole line, with its CR LF: each value after its key, in order.
std::string TraceLineText(const LocalTime& time, ProcessId writer, std::string_view event,
                          std::span<const std::string_view> keys,
                          std::span<const TraceValue> values);
