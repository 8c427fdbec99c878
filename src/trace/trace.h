// kestrin.log in the plugin's folder: what Stop, Restart and the restart's
// waiter did, and page writes that did not go as planned, one event a line
// (text/trace_text.h), for the administrator and the log tools that read
// such files; the events and their keys are in events.h. Before a line
// would take the file past 1 MiB, it becomes kestrin.log.1, replacing an
// older one. A trace that cannot be written changes nothing else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "text/trace_text.h"
#include "trace/events.h"

inline constexpr wchar_t kTraceFileName[] = L"kestrin.log";
inline constexpr wchar_t kOlderTraceSuffix[] = L".1";
inline constexpr std::uint64_t kTraceBoundBytes = 1024 * 1024;
// A line waits this long at most for a writer before it: a stop or a
// restart must not wait on its own record.
inline constexpr std::uint32_t kTraceTurnWaitMs = 1000;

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
