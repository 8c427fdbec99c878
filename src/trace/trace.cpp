#include "trace/trace.h"

#include "folders/plugin_paths.h"

std::string TraceLine(const LocalTime& time, ProcessId writer, Event event,
                      std::span<const TraceValue> values) {
  const EventKeys& keys = KeysOf(event);
  return TraceLineText(time, writer, keys.name, {keys.keys.data(), keys.count}, values);
}

void AppendTrace(Platform& os, Event event, std::span<const TraceValue> values) {
  const std::wstring path = PluginDir + kTraceFileName;
  const std::string line = TraceLine(os.Now(), os.CurrentProcess(), event, values);
  os.WithFileTurn(path, kTraceTurnWaitMs, [&] {
    const std::optional<std::uint64_t> size = os.FileSize(path);
    if (size && *size + line.size() > kTraceBoundBytes) {
      os.MoveFileReplacing(path, path + kOlderTraceSuffix);
    }
    os.AppendToFile(path, line);
  });
}
