// kestrin.log in the plugin's folder: what Stop, Restart and the restart's
// waiter did, and page writes that did not go as planned, one event a line,
// for the administrator and the log tools that read such files. Each line
// is one logfmt record:
//
//   time=2026-12-13T18:30:24.123+01:00 pid=4242 event=close window=main server_pid=4100
//
// The local time with its UTC offset, the process that wrote the line, the
// event and its fields (events.h), in UTF-8 with CR LF. Before a line would
// take the file past 1 MiB, it becomes kestrin.log.1, replacing an older
// one. A trace that cannot be written changes nothing else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "trace/events.h"

inline constexpr wchar_t kTraceFileName[] = L"kestrin.log";
inline constexpr wchar_t kOlderTraceSuffix[] = L".1";
inline constexpr std::uint64_t kTraceBoundBytes = 1024 * 1024;

// One field's value as UTF-8 text, not yet quoted.
class TraceValue {
public:
  explicit TraceValue(std::string_view text) : text_(text) {}
  explicit TraceValue(const char* text) : text_(text) {}
  explicit TraceValue(const std::wstring& text);
  explicit TraceValue(std::uint32_t number);
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

// A process id, or "-" for none.
TraceValue ProcessValue(ProcessId pid);

// The whole line, with its CR LF: the values in the order of the event's keys.
std::string TraceLine(const LocalTime& time, ProcessId writer, Event event,
                      std::span<const TraceValue> values);

// Appends the line to PluginDir's kestrin.log.
void AppendTrace(Platform& os, Event event, std::span<const TraceValue> values);

// Trace<Event::kClose>(os, "main", ProcessValue(pid)): the values in the
// order of the event's keys, checked against them when compiled.
template <Event kEvent, typename... Values>
void Trace(Platform& os, const Values&... values) {
  static_assert(
      sizeof...(Values) >= KeysOf(kEvent).required && sizeof...(Values) <= KeysOf(kEvent).count,
      "a value for each of the event's keys, in events.h");
  const TraceValue list[] = {TraceValue(values)...};
  AppendTrace(os, kEvent, list);
}
