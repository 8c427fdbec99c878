#include "web_server.h"

#include <winsock2.h>

#include <string>
#include <vector>

#include "output.h"
#include "support/files.h"
#include "support/module.h"
#include "support/text.h"
#include "win32/handles.h"
#include "win32/process.h"

namespace {

constexpr DWORD kPluginWaitMs = 1500;
constexpr std::size_t kMaxRequestBytes = 16384;
constexpr DWORD kReceiveTimeoutMs = 5000;

class Socket {
public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }
  SOCKET release() {
    const SOCKET s = s_;
    s_ = INVALID_SOCKET;
    return s;
  }

private:
  SOCKET s_;
};

SRWLOCK g_lock = SRWLOCK_INIT;  // guards the two below
SOCKET g_listener = INVALID_SOCKET;
bool g_stopped = false;
SRWLOCK g_pluginLock = SRWLOCK_INIT;    // plugin runs share include.aqx
SRWLOCK g_runningLock = SRWLOCK_INIT;   // guards the two below
std::vector<ProcessHandles> g_running;  // plugin runs that outlived their page's wait
bool g_pluginsStopped = false;
UniqueHandle g_job;  // the plugins' job, when they run in one; closed when they stop
unsigned short g_port = 0;
void (*g_onNoPort)() = nullptr;

bool Stopped() {
  AcquireSRWLockShared(&g_lock);
  const bool stopped = g_stopped;
  ReleaseSRWLockShared(&g_lock);
  return stopped;
}

std::string Field(const std::string& key, long long value) {
  return " " + key + "=" + std::to_string(value);
}

// Ends a plugin run that still runs, as the server does when its plugin system stops.
void EndPlugin(const ProcessHandles& plugin) {
  if (WaitForSingleObject(plugin.process.get(), 0) != WAIT_TIMEOUT) return;
  TerminateProcess(plugin.process.get(), 1);
  WaitForSingleObject(plugin.process.get(), 5000);
  Log("end-plugin" + Field("pid", GetCurrentProcessId()) + Field("t", LogMs()) +
      Field("plugin", plugin.id));
  Say("ended plugin process " + std::to_string(plugin.id));
}

struct Response {
  int status = 200;
  std::string body;
  std::string location;  // for a redirect
};

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 400:
      return "Bad Request";
    case 503:
      return "Service Unavailable";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Internal Server Error";
  }
}

// The response file is ANSI text, so the pages say which code page it is.
std::string Page(const std::string& title, const std::string& content) {
  char charset[32];
  wsprintfA(charset, "windows-%u", GetACP());
  return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"" + std::string(charset) +
         "\">\r\n<title>" + title + "</title>\r\n</head>\r\n<body>\r\n" + content +
         "</body>\r\n</html>\r\n";
}

Response RootPage() {
  return {200,
          Page("Ardentel",
               "<h1>Ardentel</h1>\r\n<p>The server is running.</p>\r\n"
               "<p>Plugins: <a href=\"/kestrin/\">Kestrin</a></p>\r\n"),
          ""};
}

// Starts Kestrin the way the server starts a plugin and returns what it left in
// include.aqx. `state` tells the console and the log how the run went.
Response PluginPage(const std::string& query, std::string* state) {
  const std::wstring folder = ModuleFolder() + L"plugins\\kestrin\\";
  const std::wstring exe = folder + L"Kestrin.exe";
  AcquireSRWLockExclusive(&g_pluginLock);
  // Checked and started under one lock, so that StopPlugins misses no run.
  AcquireSRWLockExclusive(&g_runningLock);
  ProcessHandles plugin;
  if (!g_pluginsStopped) {
    // Into the job before it runs a single instruction.
    plugin = StartProcess(exe, FromAnsi(query),
                          {.currentFolder = folder.c_str(),
                           .creationFlags = g_job ? DWORD{CREATE_SUSPENDED} : DWORD{0}});
    if (plugin && g_job) {
      if (!AssignProcessToJobObject(g_job.get(), plugin.process.get()))
        Say("could not put plugin process " + std::to_string(plugin.id) + " in the job");
      ResumeThread(plugin.thread.get());
    }
  }
  const bool stopped = g_pluginsStopped;
  ReleaseSRWLockExclusive(&g_runningLock);
  if (stopped) {
    ReleaseSRWLockExclusive(&g_pluginLock);
    *state = "stopped";
    return {503, Page("Ardentel - Kestrin", "<p>The plugin system has stopped.</p>\r\n"), ""};
  }
  if (!plugin) {
    ReleaseSRWLockExclusive(&g_pluginLock);
    *state = "not-started error=" + std::to_string(GetLastError());
    return {500, Page("Ardentel - Kestrin", "<p>Kestrin.exe could not be started.</p>\r\n"), ""};
  }
  const bool ended = WaitForSingleObject(plugin.process.get(), kPluginWaitMs) == WAIT_OBJECT_0;
  bool exists = false;
  const std::string content = ReadFileBytes(folder + L"include.aqx", &exists);
  ReleaseSRWLockExclusive(&g_pluginLock);
  *state = std::string(ended ? "ended" : "running") + Field("plugin", plugin.id) +
           Field("bytes", static_cast<long long>(content.size()));
  if (!ended) {
    ProcessHandles late;  // when the plugin system stopped during this run's wait
    AcquireSRWLockExclusive(&g_runningLock);
    if (g_pluginsStopped) {
      late = std::move(plugin);
    } else {
      g_running.push_back(std::move(plugin));
    }
    ReleaseSRWLockExclusive(&g_runningLock);
    if (late) EndPlugin(late);
  }
  return {200,
          Page("Ardentel - Kestrin", "<p><a href=\"/\">Ardentel</a> &gt; Kestrin</p>\r\n" +
                                         (exists ? content : "<p>(no include.aqx)</p>\r\n")),
          ""};
}

void Send(SOCKET s, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

DWORD WINAPI ServeConnection(void* param) {
  Socket client(reinterpret_cast<SOCKET>(param));
  const long long arrived = LogMs();
  const DWORD timeout = kReceiveTimeoutMs;
  setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
    const int n = recv(client.get(), buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // Browsers open spare connections and may close them unused.
  if (request.empty()) return 0;

  const std::size_t lineEnd = request.find("\r\n");
  const std::string firstLine = request.substr(0, lineEnd);
  const std::size_t sp1 = firstLine.find(' ');
  const std::size_t sp2 = firstLine.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
  Response response;
  std::string path, query, state = "none";
  if (lineEnd == std::string::npos || sp1 == std::string::npos || sp2 == std::string::npos) {
    response = {400, Page("Bad request", "<p>Bad request.</p>\r\n"), ""};
  } else {
    const std::string method = firstLine.substr(0, sp1);
    const std::string target = firstLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t mark = target.find('?');
    path = target.substr(0, mark);
    const bool hasQuery = mark != std::string::npos;
    if (hasQuery) query = target.substr(mark + 1);
    if (method != "GET") {
      response = {405, Page("Not allowed", "<p>Only GET is served.</p>\r\n"), ""};
    } else if (path == "/") {
      response = RootPage();
    } else if (path == "/kestrin/") {
      response = PluginPage(query, &state);
    } else if (path == "/kestrin") {
      response = {301, "", "/kestrin/" + (hasQuery ? "?" + query : std::string())};
    } else {
      response = {404, Page("Not found", "<p>Not found. <a href=\"/\">Ardentel</a></p>\r\n"), ""};
    }
  }

  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
      "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(response.body.size()) +
      "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
  Say(firstLine.substr(0, 200) + " -> " + std::to_string(response.status) +
      (state == "none" ? "" : ", Kestrin " + state));
  Log("request" + Field("pid", GetCurrentProcessId()) + Field("t", arrived) +
      Field("status", response.status) + " kestrin=" + state.substr(0, state.find(' ')) +
      " path=" + path + " query=" + ToUtf8(FromAnsi(query)));
  // Logged first, so whoever got the page also finds the log line.
  Send(client.get(), head + "\r\n" + response.body);
  shutdown(client.get(), SD_SEND);
  return 0;
}

DWORD WINAPI Listen(void*) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    Say("no Winsock; serving no web page");
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(g_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // One try, as a server that finds its port taken gives up.
  Socket s(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (s.get() == INVALID_SOCKET ||
      bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(s.get(), SOMAXCONN) != 0) {
    const int error = WSAGetLastError();
    if (Stopped()) return 0;
    Say("cannot listen on 127.0.0.1:" + std::to_string(g_port) + " (error " +
        std::to_string(error) + ")");
    Log("listen-failed" + Field("pid", GetCurrentProcessId()) + Field("t", LogMs()) +
        Field("port", g_port) + Field("error", error));
    if (g_onNoPort) g_onNoPort();
    return 0;
  }
  AcquireSRWLockExclusive(&g_lock);
  const bool stopped = g_stopped;
  if (!stopped) g_listener = s.release();
  ReleaseSRWLockExclusive(&g_lock);
  if (stopped) return 0;
  const std::string base = "http://127.0.0.1:" + std::to_string(g_port) + "/";
  Say("serving " + base + ", Kestrin's page " + base + "kestrin/");
  Log("listen" + Field("pid", GetCurrentProcessId()) + Field("t", LogMs()) + Field("port", g_port));

  for (;;) {
    AcquireSRWLockShared(&g_lock);
    const SOCKET listener = g_listener;
    ReleaseSRWLockShared(&g_lock);
    if (listener == INVALID_SOCKET) return 0;
    // StopWebServer closes the listener, which ends a waiting accept.
    Socket client(accept(listener, nullptr, nullptr));
    if (client.get() == INVALID_SOCKET) {
      if (Stopped()) return 0;
      Sleep(50);
      continue;
    }
    HANDLE worker = CreateThread(nullptr, 0, ServeConnection, reinterpret_cast<void*>(client.get()),
                                 0, nullptr);
    if (worker) {
      client.release();
      CloseHandle(worker);
    }
  }
}

}  // namespace

void StartWebServer(unsigned short port, void (*onNoPort)()) {
  g_port = port;
  g_onNoPort = onNoPort;
  HANDLE thread = CreateThread(nullptr, 0, Listen, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
}

void RunPluginsInJob(PluginJob kind) {
  g_job.reset(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  const char* what =
      "plugins run in a job kept for accounting: it ends nothing and lets "
      "nothing out";
  if (kind != PluginJob::kAccountingOnly) {
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    what = "plugins run in a job that allows no breakaway";
  }
  if (kind == PluginJob::kKillOnCloseWithBreakaway) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    what = "plugins run in a job";
  }
  if (!g_job || !SetInformationJobObject(g_job.get(), JobObjectExtendedLimitInformation, &limits,
                                         sizeof limits)) {
    Say("could not make the plugins' job; plugins run outside one");
    g_job.reset();
    return;
  }
  Say(what);
}

void StopPlugins() {
  AcquireSRWLockExclusive(&g_runningLock);
  g_pluginsStopped = true;
  std::vector<ProcessHandles> running = std::move(g_running);
  g_running.clear();
  UniqueHandle job = std::move(g_job);
  ReleaseSRWLockExclusive(&g_runningLock);
  for (const ProcessHandles& plugin : running) EndPlugin(plugin);
  if (!job) return;
  // With kill-on-close, whatever a plugin started inside the job ends with it.
  job.reset();
  Log("close-job" + Field("pid", GetCurrentProcessId()) + Field("t", LogMs()));
  Say("closed the plugins' job");
}

void StopWebServer() {
  AcquireSRWLockExclusive(&g_lock);
  g_stopped = true;
  const SOCKET listener = g_listener;
  g_listener = INVALID_SOCKET;
  ReleaseSRWLockExclusive(&g_lock);
  if (listener == INVALID_SOCKET) return;
  closesocket(listener);
  Log("unlisten" + Field("pid", GetCurrentProcessId()) + Field("t", LogMs()));
  Say("stopped serving; port " + std::to_string(g_port) + " is free");
}
