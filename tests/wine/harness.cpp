#include "harness.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <sstream>

std::wstring BuildDir() {
  wchar_t path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring s(path, n);
  return s.substr(0, s.rfind(L'\\') + 1);
}

long long NowMs() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return t.QuadPart * 1000 / f.QuadPart;
}

HANDLE StartProcess(const std::wstring& exe, const std::wstring& arguments) {
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

RunResult WaitProcess(HANDLE process, long long startMs, DWORD timeoutMs) {
  RunResult r;
  r.startMs = startMs;
  if (!process) return r;
  r.ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
  r.endMs = NowMs();
  if (!r.ended) TerminateProcess(process, 99);
  GetExitCodeProcess(process, &r.exitCode);
  CloseHandle(process);
  return r;
}

namespace {

void DeleteTree(const std::wstring& dir) {
  std::wstring from = dir;
  if (!from.empty() && from.back() == L'\\') from.pop_back();
  from.push_back(L'\0');
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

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
  CopyFileW((BuildDir() + L"Kestrin.exe").c_str(), (plugin_ + L"Kestrin.exe").c_str(), FALSE);
  CopyFileW((BuildDir() + L"standin.exe").c_str(), (host_ + L"Ardentel.exe").c_str(), FALSE);
  // These tests need only the windows; the web part would take port 8080.
  WriteFileBytes(host_ + L"standin.port", "0\r\n");
}

HostLayout::~HostLayout() {
  // A restart leaves a new host behind that may not own its windows yet.
  KillProcessesUnder(root_);
  KillHostWindows();
  DeleteTree(root_);
}

void HostLayout::StartHost(const std::wstring& arguments) {
  HANDLE p = StartProcess(host_ + L"Ardentel.exe", arguments);
  if (p) CloseHandle(p);
  const bool service = arguments.find(L"/NT") != std::wstring::npos ||
                       arguments.find(L"/service-only") != std::wstring::npos;
  const bool main = arguments.find(L"/service-only") == std::wstring::npos;
  // A cold Wine session can take about ten seconds over its first window.
  for (int i = 0; i < 800; ++i) {
    if ((!main || WindowExists("Ardentel")) && (!service || WindowExists("Ardentel - NT Service")))
      return;
    Sleep(25);
  }
}

RunResult HostLayout::RunKestrin(const std::wstring& request, DWORD timeoutMs) {
  const long long start = NowMs();
  return WaitProcess(StartProcess(plugin_ + L"Kestrin.exe", request), start, timeoutMs);
}

std::vector<std::string> HostLayout::Log(const std::string& prefix, std::size_t minLines,
                                         DWORD timeoutMs) const {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(host_ + L"standin.log"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    if (lines.size() >= minLines || NowMs() >= deadline) return lines;
    Sleep(50);
  }
}

void KillProcessesUnder(const std::wstring& folder) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                           FALSE, entry.th32ProcessID);
    if (!p) continue;
    wchar_t image[4096];
    DWORD size = 4096;
    if (QueryFullProcessImageNameW(p, 0, image, &size) &&
        CompareStringOrdinal(image, static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL) {
      TerminateProcess(p, 0);
      WaitForSingleObject(p, 5000);
    }
    CloseHandle(p);
  }
  CloseHandle(snapshot);
}

bool WindowExists(const char* title) { return FindWindowA(nullptr, title) != nullptr; }

void KillHostWindows() {
  for (int i = 0; i < 100; ++i) {
    HWND w = FindWindowA(nullptr, "Ardentel");
    if (!w) w = FindWindowA(nullptr, "Ardentel - NT Service");
    if (!w) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (p) {
      TerminateProcess(p, 0);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
    Sleep(20);
  }
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  return hex;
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
