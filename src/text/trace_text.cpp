#include "text/trace_text.h"

#include "text/digits.h"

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

// A time field, which a wrong clock must not turn into a run of digits.
std::uint32_t Field(int value) { return value < 0 ? 0 : static_cast<std::uint32_t>(value); }

// A logfmt value: quoted when empty or when it holds a blank, "=", a quote
// or a backslash, with the last two escaped by a backslash, so that every
// Windows path comes back whole. A control character, which no Windows path
// holds, becomes "?", so that an event stays one line.
void AppendValue(std::string& line, std::string_view value) {
  const bool quoted = value.empty() || value.find_first_of(" =\"\\") != std::string_view::npos;
  if (quoted) line += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') line += '\\';
    line += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  if (quoted) line += '"';
}

}  // namespace

TraceValue::TraceValue(const std::wstring& text) : text_(Utf8(text)) {}

TraceValue::TraceValue(std::uint32_t number) { AppendDigits(text_, number); }

TraceValue ProcessValue(ProcessId pid) {
  return pid != 0 ? TraceValue(std::uint32_t{pid}) : TraceValue("-");
}

std::string TraceLineText(const LocalTime& t, ProcessId writer, std::string_view event,
                          std::span<const std::string_view> keys,
                          std::span<const TraceValue> values) {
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
  std::string line = "time=";
  for (const auto& field : fields) {
    AppendDigits(line, Field(field.value), field.width);
    line += field.after;
  }
  line += "pid=";
  AppendDigits(line, writer);
  line += " event=";
  line += event;
  for (std::size_t i = 0; i < values.size() && i < keys.size(); ++i) {
    if (values[i].absent()) continue;
    line += ' ';
    line += keys[i];
    line += '=';
    AppendValue(line, values[i].text());
  }
  line += "\r\n";
  return line;
}
