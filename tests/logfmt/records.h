// The records that read.mjs prints, for the C++ tests that read kestrin.log
// through it: each key with its value as the logfmt reader gave it back.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

struct LogfmtValue {
  char type = 's';  // s: a string; b: true or false; n: null
  std::string text;
  bool operator==(const LogfmtValue&) const = default;
  friend void PrintTo(const LogfmtValue& v, std::ostream* out) {
    *out << (v.type == 's' ? "" : v.type == 'b' ? "(bool)" : "(null)") << v.text;
  }
};

using LogfmtRecord = std::map<std::string, LogfmtValue>;

// Records from read.mjs's output; false when a line is not of its form.
inline bool ParseLogfmtRecords(const std::string& output, std::vector<LogfmtRecord>& records) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line == "record") {
      records.emplace_back();
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (records.empty() || tab == std::string::npos || line.size() < tab + 3 ||
        line[tab + 2] != '\t')
      return false;
    std::string text;
    for (std::size_t i = tab + 3; i + 1 < line.size(); i += 2)
      text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    records.back()[line.substr(0, tab)] = {line[tab + 1], text};
  }
  return true;
}
