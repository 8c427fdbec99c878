// Runs the real Kestrin.exe under Wine in a throw-away host layout
// <root>\<host>\plugins\kestrin\, with the stand-in server as <host>\Ardentel.exe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32_util.h"  // ReadFileBytes, WriteFileBytes, UniqueHandle

std::wstring BuildDir();  // folder of the test executable and the programs under test
long long NowMs();        // same clock as the stand-in's log

struct RunResult {
  bool ended = false;  // within the timeout
  DWORD exitCode = 0;
  long long startMs = 0;
  long long endMs = 0;
};

// Starts exe with exactly `arguments` as its argument text.
HANDLE StartProcess(const std::wstring& exe, const std::wstring& arguments);
RunResult WaitProcess(HANDLE process, long long startMs, DWORD timeoutMs);

class HostLayout {
public:
  // hostName may hold blanks or characters outside the ANSI code page.
  explicit HostLayout(const std::wstring& hostName = L"host");
  ~HostLayout();
  HostLayout(const HostLayout&) = delete;
  HostLayout& operator=(const HostLayout&) = delete;

  const std::wstring& hostDir() const { return host_; }      // ends in a backslash
  const std::wstring& pluginDir() const { return plugin_; }  // ends in a backslash
  std::wstring responsePath() const { return plugin_ + L"include.aqx"; }

  // Starts the stand-in server and waits until its windows exist.
  void StartHost(const std::wstring& arguments);
  RunResult RunKestrin(const std::wstring& request, DWORD timeoutMs = 15000);
  // Lines of standin.log, waiting up to timeoutMs for `minLines` of them that start with `prefix`.
  std::vector<std::string> Log(const std::string& prefix = "", std::size_t minLines = 0,
                               DWORD timeoutMs = 0) const;

private:
  std::wstring root_, host_, plugin_;
};

// Ends every process that owns a window titled like the host's.
void KillHostWindows();
// Ends every process whose executable lies below folder.
void KillProcessesUnder(const std::wstring& folder);
bool WindowExists(const char* title);

std::string Hex(const std::string& bytes);
// The value of " key=" in a log line: up to the next blank, or the rest for line= and title=.
std::string FieldOf(const std::string& line, const std::string& key);
