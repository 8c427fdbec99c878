#include "harness.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

RunResult WaitProcess(const ProcessHandles& process, double startMs, DWORD timeoutMs) {
  RunResult r;
  r.startMs = startMs;
  if (!process) return r;
  r.ended = WaitForSingleObject(process.process.get(), timeoutMs) == WAIT_OBJECT_0;
  r.endMs = SteadyMs();
  if (!r.ended) {
    TerminateProcess(process.process.get(), 99);
    WaitForSingleObject(process.process.get(), 5000);
  }
  GetExitCodeProcess(process.process.get(), &r.exitCode);
  return r;
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size > 0) {
    old_.resize(size);
    const DWORD n = GetEnvironmentVariableW(name, old_.data(), size);
    had_ = n < size;
    old_.resize(had_ ? n : 0);
  }
  SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

namespace {

int g_layoutCount = 0;

}  // namespace

HostLayout::HostLayout(const std::wstring& hostName) {
  KillHostWindows();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  root_ = std::wstring(temp) + L"kestrin-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++g_layoutCount) + L"\\";
  host_ = root_ + hostName + L"\\";
  plugin_ = host_ + L"plugins\\kestrin\\";
  CreateDirectoryW(root_.c_str(), nullptr);
  CreateDirectoryW(host_.c_str(), nullptr);
  CreateDirectoryW((host_ + L"plugins").c_str(), nullptr);
  CreateDirectoryW(plugin_.c_str(), nullptr);
  CopyFileW((ModuleFolder() + L"Kestrin.exe").c_str(), (plugin_ + L"Kestrin.exe").c_str(), FALSE);
  CopyFileW((ModuleFolder() + L"standin.exe").c_str(), (host_ + L"Ardentel.exe").c_str(), FALSE);
  // These tests need only the windows; the web part would take a port.
  WriteFileBytes(host_ + L"standin.port", "0\r\n");
}

HostLayout::~HostLayout() {
  // A restart leaves a new host behind that may not own its windows yet.
  KillProcessesUnder(root_);
  KillHostWindows();
  DeleteTree(root_);
}

bool HostLayout::StartHost(const std::wstring& arguments, const std::wstring& exeName) {
  if (!StartProcess(host_ + exeName, arguments)) return false;
  const bool service = arguments.find(L"/NT") != std::wstring::npos ||
                       arguments.find(L"/service-only") != std::wstring::npos;
  const bool main = arguments.find(L"/service-only") == std::wstring::npos;
  // A cold Wine session can take about ten seconds over its first window.
  return WaitForHostWindows(main, service, 20000);
}

bool WaitForHostWindows(bool main, bool service, DWORD timeoutMs) {
  const double deadline = SteadyMs() + timeoutMs;
  for (;;) {
    if ((!main || WindowExists("Ardentel")) && (!service || WindowExists("Ardentel - NT Service")))
      return true;
    if (SteadyMs() >= deadline) return false;
    Sleep(25);
  }
}

RunResult HostLayout::RunKestrin(const std::wstring& request, DWORD timeoutMs) {
  const double start = SteadyMs();
  return WaitProcess(StartProcess(plugin_ + L"Kestrin.exe", request), start, timeoutMs);
}

std::vector<std::string> HostLayout::Log(const std::string& prefix, std::size_t minLines,
                                         DWORD timeoutMs) const {
  return LogLines(host_ + L"standin.log", prefix, minLines, timeoutMs);
}

std::vector<std::string> LogLines(const std::wstring& path, const std::string& prefix,
                                  std::size_t minLines, DWORD timeoutMs) {
  const double deadline = SteadyMs() + timeoutMs;
  for (;;) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    if (lines.size() >= minLines || SteadyMs() >= deadline) return lines;
    Sleep(50);
  }
}

void KillProcessesUnder(const std::wstring& folder) {
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const UniqueHandle p(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                    entry.th32ProcessID));
    if (!p) continue;
    wchar_t image[4096];
    DWORD size = 4096;
    if (QueryFullProcessImageNameW(p.get(), 0, image, &size) &&
        CompareStringOrdinal(image, static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL) {
      TerminateProcess(p.get(), 0);
      WaitForSingleObject(p.get(), 5000);
    }
  }
}

bool WindowExists(const char* title) { return FindWindowA(nullptr, title) != nullptr; }

void KillHostWindows() {
  for (int i = 0; i < 100; ++i) {
    HWND w = FindWindowA(nullptr, "Ardentel");
    if (!w) w = FindWindowA(nullptr, "Ardentel - NT Service");
    if (!w) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    const UniqueHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (p) {
      TerminateProcess(p.get(), 0);
      WaitForSingleObject(p.get(), 5000);
    }
    Sleep(20);
  }
}

std::string FieldOf(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return std::string();
  const std::size_t from = at + key.size() + 2;
  // The free-text fields stand last and may hold blanks.
  if (key == "line" || key == "title") return line.substr(from);
  const std::size_t to = line.find(' ', from);
  return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string WineUnixPath(const std::wstring& path) {
  typedef char* (*UnixNameFunction)(LPCWSTR);
  static const auto unixName = reinterpret_cast<UnixNameFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return std::string();
  char* name = unixName(path.c_str());
  if (!name) return std::string();
  std::string unixPath(name);
  HeapFree(GetProcessHeap(), 0, name);
  return unixPath;
}

void RunUnix(const std::wstring& program, const std::wstring& arguments) {
  StartProcess(L"Z:" + program, arguments);
}

long long TimeOf(const std::string& logLine) {
  const std::string text = FieldOf(logLine, "t");
  char* end = nullptr;
  const long long t = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end) {
    ADD_FAILURE() << "no time in the log line: " << logLine;
    return -1;
  }
  return t;
}
