// What the About window tests share: Kestrin.exe started as a plugin run, and
// window_probe.exe, which finds a window, reports it or works it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

inline constexpr wchar_t kAboutTitle[] = L"About Kestrin";

// One line of the probe's or the stub's output: its kind and its fields.
struct Record {
  std::string kind;
  std::map<std::string, std::string> fields;

  std::string Text(const std::string& key) const;
  // The field as a number; -99999 when it is missing.
  long Number(const std::string& key) const;
};

std::vector<Record> ParseRecords(const std::string& bytes);

struct ProbeResult {
  DWORD exitCode = 99;
  std::vector<Record> records;

  std::vector<Record> All(const std::string& kind) const;
  // The first window record; an empty record when there is none.
  Record Window() const;
  // The child control with this text; an empty record when there is none.
  Record Child(const std::string& text) const;
};

// Runs window_probe.exe on the top-level window titled `title`; see its
// header for the actions.
ProbeResult Probe(const std::wstring& title, const std::wstring& action,
                  const std::wstring& argument = L"");

// Makes command the program for http and https addresses in this prefix, and
// puts the old ones back afterwards.
class WebHandler {
public:
  explicit WebHandler(const std::wstring& command);
  WebHandler(const WebHandler&) = delete;
  WebHandler& operator=(const WebHandler&) = delete;
  bool ok() const { return http_.ok() && https_.ok(); }

private:
  ScopedRegistryValue http_, https_;
};

// Kestrin.exe started from the plugin folder of a layout, ended when the
// test is over if it has not ended by itself.
class PluginRun {
public:
  PluginRun(const HostLayout& layout, const std::wstring& request,
            const StartOptions& options = {});
  ~PluginRun();
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  long pid() const { return process_ ? static_cast<long>(process_.id) : -1; }
  bool Running() const;
  // Whether it ends within timeoutMs, and then with exit code 0.
  ::testing::AssertionResult EndsCleanlyWithin(DWORD timeoutMs) const;

private:
  ProcessHandles process_;
};
