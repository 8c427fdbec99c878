#include "trace/trace.h"

#include "platform/plugin_paths.h"

namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(const std::wstring& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(text[i]);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
        text[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<std::uint16_t>(text[++i]) - 0xdc00);
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// value in decimal with at least `width` digits, zeros in front.
void AppendDigits(std::string& text, std::uint32_t value, int width = 1) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < width);
  while (count > 0) text += digits[--count];
}

// A time field, which a wrong clock must not turn into a run of digits.
std::uint32_t Field(int value) { return value < 0 ? 0 : static_cast<std::uint32_t>(value); }

}  // namespace

TraceEvent& TraceEvent::Add(std::string_view key, std::string_view value) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
  // Quoted where a blank would end it; a path holds no quote, and any other
  // value that does gets it doubled. A control character, which no Windows
  // path holds, becomes "?", so that an event stays one line.
  const bool quoted = value.empty() || value.find_first_of(" \"") != std::string_view::npos;
  if (quoted) text_ += '"';
  for (const char c : value) {
    if (c == '"') text_ += '"';
    text_ += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  if (quoted) text_ += '"';
  return *this;
}

TraceEvent& TraceEvent::Add(std::string_view key, const std::wstring& value) {
  return Add(key, std::string_view(Utf8(value)));
}

TraceEvent& TraceEvent::Add(std::string_view key, std::uint32_t number) {
  std::string digits;
  AppendDigits(digits, number);
  return Add(key, std::string_view(digits));
}

TraceEvent& TraceEvent::AddProcess(std::string_view key, ProcessId pid) {
  return pid ? Add(key, std::uint32_t{pid}) : Add(key, std::string_view("-"));
}

std::string TraceLine(const LocalTime& t, ProcessId pid, const TraceEvent& event) {
  const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
  // Each field, then the character that follows it.
  const struct {
    int value, width;
    char after;
  } fields[] = {{t.year, 4, '-'},
                {t.month, 2, '-'},
                {t.day, 2, 'T'},
                {t.hour, 2, ':'},
                {t.minute, 2, ':'},
                {t.second, 2, '.'},
                {t.millisecond, 3, t.utcOffsetMinutes < 0 ? '-' : '+'},
                {offset / 60, 2, ':'},
                {offset % 60, 2, ' '}};
  std::string line;
  for (const auto& field : fields) {
    AppendDigits(line, Field(field.value), field.width);
    line += field.after;
  }
  line += "pid=";
  AppendDigits(line, pid);
  line += ' ';
  line += event.text();
  line += "\r\n";
  return line;
}

void Trace(Platform& os, const TraceEvent& event) {
  const std::wstring path = PluginDir + kTraceFileName;
  const std::string line = TraceLine(os.Now(), os.CurrentProcess(), event);
  os.WithFileTurn(path, [&] {
    const std::optional<std::uint64_t> size = os.FileSize(path);
    if (size && *size + line.size() > kTraceBoundBytes) {
      os.MoveFileReplacing(path, path + kOlderTraceSuffix);
    }
    os.AppendToFile(path, line);
  });
}
