// kestrin.log in the plugin's folder: what Stop, Restart and the restart's
// waiter did, and page writes that did not go as planned, one event a line,
// for the administrator who wants to know what happened and when:
//
//   2026-12-13T18:30:24.123+01:00 pid=4242 close window=main pid=4100
//
// Local time with its UTC offset, this process, the event and its fields,
// in UTF-8 with CR LF. A value with a blank is quoted. Before a line would
// take the file past 1 MiB, it becomes kestrin.log.1, replacing an older one.
// A trace that cannot be written changes nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

inline constexpr wchar_t kTraceFileName[] = L"kestrin.log";
inline constexpr wchar_t kOlderTraceSuffix[] = L".1";
inline constexpr std::uint64_t kTraceBoundBytes = 1024 * 1024;

// An event and its fields, in the order they are added.
class TraceEvent {
public:
  explicit TraceEvent(std::string_view name) : text_(name) {}
  TraceEvent& Add(std::string_view key, std::string_view value);
  TraceEvent& Add(std::string_view key, const std::wstring& value);  // as UTF-8
  TraceEvent& Add(std::string_view key, std::uint32_t number);
  // A process id, or "-" for none.
  TraceEvent& AddProcess(std::string_view key, ProcessId pid);
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

// The whole line, with its CR LF.
std::string TraceLine(const LocalTime& time, ProcessId pid, const TraceEvent& event);

// Appends the event to PluginDir's kestrin.log.
void Trace(Platform& os, const TraceEvent& event);
