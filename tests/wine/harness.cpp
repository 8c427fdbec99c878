#include "harness.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "text/command_line.h"

std::string PanelBytes() { return ReadFileBytes(ModuleFolder() + L"panel.html") + "\r\n"; }

const std::string kRestartBytes =
    "Restarting Ardentel... Please click <a href=\"../\">here</a> in a few seconds to check if it "
    "has already been restarted.\r\n";

RunResult WaitProcess(const ProcessHandles& process, double startMs, DWORD timeoutMs) {
  RunResult r;
  r.startMs = startMs;
  r.pid = process.id;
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

ScopedRegistryValue::ScopedRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name,
                                         const std::wstring& value)
    : root_(root), key_(key), name_(name ? name : L""), hasName_(name != nullptr) {
  wchar_t old[4096];
  DWORD size = sizeof old;
  had_ = RegGetValueW(root_, key_.c_str(), hasName_ ? name_.c_str() : nullptr, RRF_RT_REG_SZ,
                      nullptr, old, &size) == ERROR_SUCCESS;
  if (had_) old_ = old;
  ok_ = Set(value);
}

ScopedRegistryValue::~ScopedRegistryValue() {
  if (had_) {
    Set(old_);
  } else {
    RegDeleteKeyValueW(root_, key_.c_str(), hasName_ ? name_.c_str() : nullptr);
  }
}

bool ScopedRegistryValue::Set(const std::wstring& value) const {
  return RegSetKeyValueW(
             root_, key_.c_str(), hasName_ ? name_.c_str() : nullptr, REG_SZ, value.c_str(),
             static_cast<DWORD>(value.size() + 1) * DWORD{sizeof(wchar_t)}) == ERROR_SUCCESS;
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

unsigned short FreeLoopbackPort() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
  unsigned short port = 0;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (s != INVALID_SOCKET &&
      bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return port;
}

unsigned short HostLayout::ServeOnFreePort() {
  port_ = FreeLoopbackPort();
  if (port_) WriteFileBytes(host_ + L"standin.port", std::to_string(port_) + "\r\n");
  return port_;
}

std::wstring HostLayout::AddServerFolder(const std::wstring& name) {
  const std::wstring folder = root_ + name + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  CopyFileW((ModuleFolder() + L"standin.exe").c_str(), (folder + L"Ardentel.exe").c_str(), FALSE);
  WriteFileBytes(folder + L"standin.port", std::to_string(FreeLoopbackPort()) + "\r\n");
  return folder;
}

unsigned short HostLayout::StartServingHost(const std::wstring& arguments) {
  if (!ServeOnFreePort() || !StartHost(arguments)) return 0;
  return Log("listen", 1, 10000).size() == 1 ? port_ : 0;
}

std::vector<std::string> HostLayout::ClosedTitles() const {
  std::vector<std::string> titles;
  for (const std::string& close : Log("close")) titles.push_back(FieldOf(close, "title"));
  return titles;
}

std::vector<std::string> HostLayout::TraceLines(std::size_t minLines, DWORD timeoutMs) const {
  return LogLines(plugin_ + L"kestrin.log", "", minLines, timeoutMs);
}

std::string TraceEvent(const std::string& traceLine) {
  const std::size_t event = traceLine.find(" event=");
  return event == std::string::npos ? traceLine : traceLine.substr(event + 7);
}

std::vector<std::string> HostLayout::TraceEvents(const std::string& prefix) const {
  std::vector<std::string> events;
  for (const std::string& line : TraceLines()) {
    std::string event = TraceEvent(line);
    if (event.rfind(prefix, 0) == 0) events.push_back(std::move(event));
  }
  return events;
}

std::string HostLayout::NewServerEvent(DWORD timeoutMs) const {
  std::vector<std::string> events;
  WaitUntil([&] { return !(events = TraceEvents("server-")).empty(); }, timeoutMs);
  return events.empty() ? std::string() : events.back();
}

std::vector<LogfmtRecord> HostLayout::TraceRecords() const {
  std::vector<LogfmtRecord> records;
  const std::wstring out = root_ + L"trace-records.txt";
  DeleteFileW(out.c_str());
  const std::string log = WineUnixPath(plugin_ + L"kestrin.log");
  const std::string outUnix = WineUnixPath(out);
  if (log.empty() || outUnix.empty()) {
    ADD_FAILURE() << "not under Wine: no node to read the trace with";
    return records;
  }
  std::wstring node = FromUtf8(KESTRIN_NODE);
  std::replace(node.begin(), node.end(), L'/', L'\\');
  RunUnix(node, L"\"" + FromUtf8(LOGFMT_READER) + L"\" \"" + FromUtf8(log) + L"\" \"" +
                    FromUtf8(outUnix) + L"\"");
  if (!WaitUntil([&] { return IsFile(out); }, 20000)) {
    ADD_FAILURE() << "the logfmt reader wrote nothing; run npm ci in tests/logfmt";
    return records;
  }
  const std::string text = ReadFileBytes(out);
  EXPECT_TRUE(ParseLogfmtRecords(text, records)) << text;
  return records;
}

std::string TraceWriter(const std::string& traceLine) {
  const std::size_t pid = traceLine.find(" pid=");
  if (pid == std::string::npos) return std::string();
  return traceLine.substr(pid + 5, traceLine.find(' ', pid + 1) - pid - 5);
}

std::vector<std::wstring> FileNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const UniqueFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find.get(), &found));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<DWORD> HostLayout::Running(const wchar_t* exeName) const {
  return ProcessesUnder(root_, exeName);
}

std::wstring HostLayout::AddServiceWrapper() const {
  const std::wstring wrapper = root_ + L"service_wrapper.exe";
  CopyFileW((ModuleFolder() + L"service_wrapper.exe").c_str(), wrapper.c_str(), FALSE);
  return wrapper;
}

std::wstring HostLayout::ServerServiceCommand(const std::wstring& arguments) const {
  return QuotedCommandLine(host_ + L"Ardentel.exe", arguments);
}

std::wstring HostLayout::WrappedServiceCommand(const std::wstring& program,
                                               const std::wstring& arguments) const {
  return QuotedCommandLine(AddServiceWrapper(), QuotedCommandLine(program, arguments));
}

std::vector<std::string> HostLayout::WrapperLog(const std::string& prefix, std::size_t minLines,
                                                DWORD timeoutMs) const {
  return LogLines(root_ + L"wrapper.log", prefix, minLines, timeoutMs);
}

namespace {

int g_serviceCount = 0;

// What the destructor waits for a stop it asked for.
constexpr DWORD kServiceStopWaitMs = 10000;

// The pid and the time: a name left behind by an earlier run that ended half
// way, under a pid handed out again, is not met.
std::wstring UniqueServiceName() {
  return L"KestrinTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++g_serviceCount) + L"-" + std::to_wstring(GetTickCount64() % 1000000);
}

}  // namespace

TestService::TestService(const std::wstring& binPath, const std::wstring& folder)
    : name_(UniqueServiceName()),
      folder_(folder),
      manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE)),
      service_(manager_ ? CreateServiceW(
                              manager_.get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              binPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                        : nullptr) {
  if (!service_)
    ADD_FAILURE() << (manager_ ? "CreateServiceW" : "OpenSCManagerW") << " failed: error "
                  << GetLastError();
}

TestService::~TestService() {
  if (!service_) return;
  const DWORD state = Status().dwCurrentState;
  if (state != SERVICE_STOPPED && state != 0 && Stop() == ERROR_SUCCESS)
    WaitFor(SERVICE_STOPPED, kServiceStopWaitMs);
  DeleteService(service_.get());
  // One that would not stop is marked for deletion, and goes once its
  // process is ended here.
  KillProcessesUnder(folder_);
}

DWORD TestService::Start() const {
  return StartServiceW(service_.get(), 0, nullptr) ? ERROR_SUCCESS : GetLastError();
}

DWORD TestService::Stop() const {
  SERVICE_STATUS status;
  return ControlService(service_.get(), SERVICE_CONTROL_STOP, &status) ? ERROR_SUCCESS
                                                                       : GetLastError();
}

SERVICE_STATUS_PROCESS TestService::Status() const {
  SERVICE_STATUS_PROCESS status{};
  DWORD size = 0;
  if (!QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO,
                            reinterpret_cast<BYTE*>(&status), sizeof status, &size)) {
    status = SERVICE_STATUS_PROCESS{};
  }
  return status;
}

SERVICE_STATUS_PROCESS TestService::WaitFor(DWORD state, DWORD timeoutMs) const {
  SERVICE_STATUS_PROCESS status{};
  WaitUntil([&] { return (status = Status()).dwCurrentState == state; }, timeoutMs);
  return status;
}

std::string ServerRun::Line(const std::string& kind) const {
  for (const std::string& line : lines) {
    if (line.rfind(kind + " ", 0) == 0) return line;
  }
  return std::string();
}

std::vector<ServerRun> ServerRuns(const std::vector<std::string>& logLines) {
  std::vector<ServerRun> runs;
  for (const std::string& line : logLines) {
    const std::string pid = FieldOf(line, "pid");
    if (line.rfind("start ", 0) == 0) {
      runs.push_back({{line}});
      continue;
    }
    // The latest server with this pid that has not exited yet.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      if (FieldOf(run->lines.front(), "pid") == pid && run->Line("exit").empty() &&
          run->Line("already-running").empty()) {
        run->lines.push_back(line);
        break;
      }
    }
  }
  return runs;
}

HttpAnswer HttpGet(unsigned short port, const std::string& target, DWORD timeoutMs) {
  HttpAnswer answer;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return answer;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string bytes;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(s, request.data(), static_cast<int>(request.size()), 0) ==
            static_cast<int>(request.size())) {
      char buffer[4096];
      for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) bytes.append(buffer, n);
    }
    closesocket(s);
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (bytes.rfind("HTTP/1.1 ", 0) == 0 && headEnd != std::string::npos) {
      answer.status = std::atoi(bytes.c_str() + 9);
      answer.body = bytes.substr(headEnd + 4);
    }
  }
  WSACleanup();
  return answer;
}

FolderWindow::FolderWindow(const char* className, const char* title)
    : className_(className), title_(title), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  thread_.reset(CreateThread(nullptr, 0, Serve, this, 0, &threadId_));
  if (thread_) WaitForSingleObject(ready_.get(), 10000);
  if (window_) SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

FolderWindow::~FolderWindow() {
  if (!thread_) return;
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  WaitForSingleObject(thread_.get(), 5000);
}

long FolderWindow::closeRequests() const { return closes_; }

LRESULT CALLBACK FolderWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    auto* self = reinterpret_cast<FolderWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) InterlockedIncrement(&self->closes_);
  }
  // A folder window closes when asked, as Explorer's do.
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI FolderWindow::Serve(void* param) {
  auto* self = static_cast<FolderWindow*>(param);
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = self->className_.c_str();
  RegisterClassA(&wc);
  const HWND window =
      CreateWindowExA(0, self->className_.c_str(), self->title_.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                      300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  self->window_ = window;
  SetEvent(self->ready_.get());
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (window && IsWindow(window)) DestroyWindow(window);
  UnregisterClassA(self->className_.c_str(), GetModuleHandleW(nullptr));
  return 0;
}

bool HostLayout::StartHost(const std::wstring& arguments, const std::wstring& exeName) {
  const ProcessHandles host = StartProcess(host_ + exeName, arguments);
  if (!host) return false;
  const bool service = arguments.find(L"/NT") != std::wstring::npos ||
                       arguments.find(L"/service-only") != std::wstring::npos;
  const bool main = arguments.find(L"/service-only") == std::wstring::npos;
  // A cold Wine session can take about ten seconds over its first window.
  return WaitForHostWindows(main, service, 20000, host.id);
}

bool WaitUntil(const std::function<bool()>& check, DWORD timeoutMs) {
  const double deadline = SteadyMs() + timeoutMs;
  for (;;) {
    if (check()) return true;
    if (SteadyMs() >= deadline) return false;
    Sleep(25);
  }
}

bool WaitForHostWindows(bool main, bool service, DWORD timeoutMs, DWORD process) {
  const auto exists = [&](const char* title) {
    for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, nullptr, title)) != nullptr;) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (process == 0 || owner == process) return true;
    }
    return false;
  };
  return WaitUntil(
      [&] {
        return (!main || exists("Ardentel")) && (!service || exists("Ardentel - NT Service"));
      },
      timeoutMs);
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
  std::vector<std::string> lines;
  WaitUntil(
      [&] {
        lines.clear();
        std::istringstream in(ReadFileBytes(path));
        for (std::string line; std::getline(in, line);) {
          if (!line.empty() && line.back() == '\r') line.pop_back();  // Kestrin's CR LF
          if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines.size() >= minLines;
      },
      timeoutMs);
  return lines;
}

std::vector<DWORD> ProcessesUnder(const std::wstring& folder, const wchar_t* exeName) {
  std::vector<DWORD> pids;
  for (const PROCESSENTRY32W& entry : RunningProcesses()) {
    if (exeName && CompareStringOrdinal(entry.szExeFile, -1, exeName, -1, TRUE) != CSTR_EQUAL)
      continue;
    const UniqueHandle p(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    wchar_t image[4096];
    DWORD size = 4096;
    if (p && QueryFullProcessImageNameW(p.get(), 0, image, &size) &&
        CompareStringOrdinal(image, static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL) {
      pids.push_back(entry.th32ProcessID);
    }
  }
  return pids;
}

void KillProcessesUnder(const std::wstring& folder) {
  for (const DWORD pid : ProcessesUnder(folder)) {
    const UniqueHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!p) continue;
    TerminateProcess(p.get(), 0);
    WaitForSingleObject(p.get(), 5000);
  }
}

bool WindowExists(const char* title) { return FindWindowA(nullptr, title) != nullptr; }

int CountWindows(const char* title) {
  int count = 0;
  for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, nullptr, title)) != nullptr;) ++count;
  return count;
}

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
