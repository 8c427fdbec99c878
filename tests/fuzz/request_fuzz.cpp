// libFuzzer target over the portable request handling: the argument text of
// a raw command line, the routing of RunPlugin, the stop and restart
// sequences, the trace they write and the restart's hand-over text, against
// the recording fake (its clock advances on every reading, so no real time
// passes).
//
// Input: the raw command line in UTF-8, optionally followed by a NUL byte and
// a scripted world (a Windows command line cannot hold a NUL, so the split is
// unambiguous). Without the NUL part the host's main window exists. World
// bytes, each missing byte read as 0:
//   4  main window handle (int32, little endian)
//   4  service window handle
//   4  first tick reading (uint32)
//   2  tick step per reading (uint16; 0 counts as 1)
//   1  flags: 1 write fails, 2 start fails, 4 timeGetTime unbound,
//      8 panel resource missing, 16 the host's executable missing,
//      32 no server process can be opened, 64 the restart's waiter cannot
//      start, 128 this run is a waiter handed the argument text as its
//      hand-over
//   .. the executable's full path in UTF-8 (empty: a usual install path)
//   1  after a NUL, more flags: 1 the host's executable is no program,
//      2 the page is written in place, 4 the trace cannot be written,
//      8 the main window does not answer its close, 16 the service window
//      is gone before its close, 32 the old server does not end by itself,
//      64 nor can it be ended, 128 whether this runs in a job is unknown
//   1  then the waiter's world, for the second of the old server's
//      processes (501, handle 16, mark 24) and more: 1 it does not end by
//      itself, 2 nor can it be ended, 4 the first's program cannot be read,
//      8 the second runs another program, 16 the first was never asked to
//      close (mark 20 unset), 32 nor the second, 64 the hand-over comes
//      from another process than the waiter's parent
//   1  then the service control manager's: 1 the server (500) runs as the
//      service "Ardentel" (not in a waiter's world), 2 whose account may
//      not stop or start it, 4 that takes no stop, 8 whose stop is refused
//      when asked, 16 whose start is refused, 32 that never reports that it
//      stopped; a waiter handed ":Ardentel" sees it stop at 1500 on its
//      clock but for 32
// Bytes that are not valid UTF-8 become lone surrogates U+DC80..U+DCFF, which
// a Windows command line can carry too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "folders/plugin_paths.h"
#include "host_control/sequences.h"
#include "platform/host_interface.h"
#include "response/response.h"
#include "text/command_line.h"
#include "text/hand_over.h"
#include "text/path_text.h"
#include "trace/events.h"
#include "trace/trace.h"

namespace {

#define CHECK(condition)                          \
  do {                                            \
    if (!(condition)) Fail(__LINE__, #condition); \
  } while (0)

[[noreturn]] void Fail(int line, const char* what) {
  std::fprintf(stderr, "request_fuzz.cpp:%d: property broken: %s\n", line, what);
  std::abort();
}

// UTF-8 to UTF-16 code units, as GetCommandLineW would hold them.
std::wstring Utf16(std::string_view bytes) {
  std::wstring out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    unsigned length = b < 0x80         ? 1
                      : (b >> 5) == 6  ? 2
                      : (b >> 4) == 14 ? 3
                      : (b >> 3) == 30 ? 4
                                       : 0;
    std::uint32_t code = length == 1 ? b : length == 2 ? b & 0x1f : length == 3 ? b & 0x0f : b & 7;
    bool valid = length != 0 && i + length <= bytes.size();
    for (unsigned k = 1; valid && k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
      valid = (c >> 6) == 2;
      code = (code << 6) | (c & 0x3f);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kLeast[length] && code <= 0x10ffff && (code >> 11) != 0x1b;
    if (!valid) {
      out += static_cast<wchar_t>(0xdc00 + b);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out += static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
    } else {
      out += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return out;
}

struct World {
  WindowHandle main = 0x10040;
  WindowHandle service = 0;
  std::uint32_t firstTick = 0;
  std::uint32_t tickStep = 1;
  unsigned flags = 0;
  std::wstring modulePath = L"C:\\Program Files\\Ardentel\\plugins\\kestrin\\Kestrin.exe";
  unsigned moreFlags = 0;  // see the header
  unsigned waiterFlags = 0;
  unsigned serviceFlags = 0;
};

World ReadWorld(std::string_view bytes) {
  World w;
  std::size_t at = 0;
  auto next = [&](int count) {
    std::uint32_t value = 0;
    for (int k = 0; k < count; ++k, ++at) {
      if (at < bytes.size())
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at])} << (8 * k);
    }
    return value;
  };
  w.main = static_cast<WindowHandle>(next(4));
  w.service = static_cast<WindowHandle>(next(4));
  w.firstTick = next(4);
  w.tickStep = next(2);
  if (w.tickStep == 0) w.tickStep = 1;
  w.flags = next(1);
  if (at >= bytes.size()) return w;
  // Flags added later follow the path and a NUL, so older inputs keep their worlds.
  const std::string_view rest = bytes.substr(at);
  const std::size_t nul = rest.find('\0');
  w.modulePath = Utf16(rest.substr(0, nul));
  if (nul != std::string_view::npos && nul + 1 < rest.size())
    w.moreFlags = static_cast<unsigned char>(rest[nul + 1]);
  if (nul != std::string_view::npos && nul + 2 < rest.size())
    w.waiterFlags = static_cast<unsigned char>(rest[nul + 2]);
  if (nul != std::string_view::npos && nul + 3 < rest.size())
    w.serviceFlags = static_cast<unsigned char>(rest[nul + 3]);
  return w;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::wstring& s, std::wstring_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Any text comes back whole as the request after a program name and one
// blank; of any command line, the request is a tail.
void CheckArgumentText(const std::wstring& text) {
  CHECK(EndsWith(text, ArgumentText(text)));
  CHECK(ArgumentText(L"Kestrin.exe " + text) == text);
  CHECK(ArgumentText(L"\"C:\\Program Files\\A\\plugins\\k\\Kestrin.exe\" " + text) == text);
  if (text.find(L'"') == std::wstring::npos) {
    CHECK(ArgumentText(QuotedCommandLine(text, L"/NT")) == L"/NT");
  }
}

// A hand-over that is taken reads back from its own text, and that text is
// the one a stop or restart would write; anything else is refused whole,
// with a reason.
void CheckHandOver(const std::wstring& text) {
  const HandOverRead read = ParseHandOver(text);
  if (!read) {
    CHECK(*read.refused != '\0');
    return;
  }
  const HandOver& handOver = *read.handOver;
  CHECK(handOver.hostSwitch == L"/NT" || handOver.hostSwitch == L"/1" ||
        handOver.hostSwitch.empty());
  CHECK(handOver.serverCount >= 1 && handOver.serverCount <= kMaxServerProcesses);
  // Each a number that a handle of this process may have, and each once.
  std::vector<std::uint32_t> numbers = {handOver.closesSent, handOver.request};
  for (std::size_t i = 0; i < handOver.serverCount; ++i) {
    numbers.push_back(handOver.servers[i].process);
    numbers.push_back(handOver.servers[i].asked);
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    CHECK(numbers[i] != 0 && numbers[i] % 4 == 0 && numbers[i] < 0x80000000u);
    for (std::size_t j = 0; j < i; ++j) CHECK(numbers[i] != numbers[j]);
  }
  const std::wstring again = FormatHandOver(handOver);
  CHECK(ParseHandOver(again).handOver == handOver);
  CHECK(again == text);
}

// One logfmt value at the start of text, up to a blank or the end: bare, or
// quoted with only \\ and \" escaped. Its length, or 0 when it is neither.
std::size_t ValueLength(std::string_view text) {
  if (text.empty() || text[0] != '"') {
    const std::size_t end = text.find(' ');
    const std::string_view bare = text.substr(0, end);
    return bare.empty() || bare.find_first_of("\"\\=") != std::string_view::npos ? 0 : bare.size();
  }
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) return 0;
      ++i;
    } else if (text[i] == '"') {
      return i + 1 < text.size() && text[i + 1] != ' ' ? 0 : i + 1;
    }
  }
  return 0;
}

// Each trace line is one line and one logfmt record: the fake's time and
// process, a known event, then that event's keys in order, each once.
void CheckTraceFile(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    CHECK(end != std::string::npos);
    const std::string line = bytes.substr(at, end - at);
    CHECK(line.find_first_of("\r\n") == std::string::npos);
    CHECK(StartsWith(line, FakePlatform::kTracePrefix));
    std::string_view rest = std::string_view(line).substr(std::strlen(FakePlatform::kTracePrefix));
    const EventKeys* event = nullptr;
    for (const EventKeys& known : kEvents) {
      if (rest.substr(0, rest.find(' ')) == known.name) event = &known;
    }
    CHECK(event != nullptr);
    rest.remove_prefix(event->name.size());
    std::size_t keys = 0;  // the event's keys passed so far
    while (!rest.empty()) {
      CHECK(rest[0] == ' ');
      rest.remove_prefix(1);
      // The next key written; only keys that apply at times may be left out.
      std::size_t k = keys;
      while (k < event->count && !StartsWith(std::string(rest), std::string(event->keys[k]) + "="))
        ++k;
      CHECK(k < event->count && (k == keys || keys >= event->required));
      rest.remove_prefix(event->keys[k].size() + 1);
      keys = k + 1;
      const std::size_t length = ValueLength(rest);
      CHECK(length != 0);
      rest.remove_prefix(length);
    }
    CHECK(keys >= event->required);
    at = end + 2;
  }
}

bool TimesOut(const FakePlatform& os, WindowHandle window) {
  const auto reply = os.closeReplies.find(window);
  return reply != os.closeReplies.end() && !reply->second.handled &&
         reply->second.error == kErrorTimeout;
}

// What the stop and restart logs hold after the response write: the close
// requests, in order, each after the full wait and its own clock reading,
// and no later than needed; one that is not answered moves the clock by
// its whole wait. Where a waiter took over, the old server's process is
// marked as asked just before its first close.
std::size_t CheckCloses(const std::vector<std::string>& s, const World& w, const FakePlatform& os,
                        std::size_t i, unsigned waitMs, const std::string& mark) {
  const bool clockBound = (w.flags & 4) == 0;
  unsigned long minimum = waitMs;
  bool marked = false;
  for (const WindowHandle window : {w.main, w.service}) {
    if (window <= 0) continue;
    if (!mark.empty() && !marked) {
      CHECK(i < s.size() && s[i++] == mark);
      marked = true;
    }
    CHECK(i < s.size());
    const std::string prefix = "close " + std::to_string(window) + " after ";
    CHECK(StartsWith(s[i], prefix));
    const unsigned long waited = std::stoul(s[i].substr(prefix.size()));
    if (clockBound) {
      CHECK(waited > minimum);
      CHECK(waited <= minimum + 3u * w.tickStep);
      minimum = waited;
      if (TimesOut(os, window)) minimum += kCloseAnswerWaitMs;
    } else {
      CHECK(waited == 0);
    }
    ++i;
  }
  return i;
}

// A waiter: it takes the hand-over only from its parent, waits for the
// closes, then for the old server; it ends only processes it was handed,
// that were asked to close, that run its own server and that still ran at
// the bound, and each such one; it lets go of every handle, and starts the
// server only for a restart and only once no old one runs.
void CheckWaiter(const FakePlatform& os, const HandOver& handOver, const World& w,
                 const std::wstring& own) {
  const std::vector<std::string> s = os.ActionSteps();
  const std::vector<std::string> traced = os.TraceSteps();
  std::vector<const FakePlatform::Held*> processes;
  for (std::size_t i = 0; i < handOver.serverCount; ++i) {
    const auto held = os.held.find(handOver.servers[i].process);
    processes.push_back(held == os.held.end() ? nullptr : &held->second);
  }
  // Only the process that started this one, which the fake holds as 8, hands over.
  const bool fromParent = (w.waiterFlags & 64) == 0 && handOver.request == 8;
  if (!traced.empty() && StartsWith(traced[0], "hand-over-refused ")) {
    // Refused: nothing waited for, ended or let go.
    CHECK(os.letGo.empty() && os.forcedAt.empty());
    CHECK(fromParent || traced[0] == "hand-over-refused reason=not-from-parent");
    return;
  }
  CHECK(fromParent);
  CHECK(s.size() >= 2 && s.back() == "end");
  CHECK(s[0] == "wait for " + std::to_string(handOver.closesSent) + " " +
                    std::to_string(handOver.request) + " up to 12000 ms");
  std::size_t oldServerLines = 0;
  bool oldRuns = false;
  for (const std::string& line : traced) {
    if (!StartsWith(line, "old-server-")) continue;
    ++oldServerLines;
    if (!StartsWith(line, "old-server-running ")) continue;
    oldRuns = true;
    // Each reason tells the truth of the process it names.
    const std::size_t at = line.find("server_pid=") + 11;
    const ProcessId pid = static_cast<ProcessId>(std::stoul(line.substr(at)));
    std::size_t k = 0;
    while (k < handOver.serverCount && (!processes[k] || processes[k]->pid != pid)) ++k;
    CHECK(k < handOver.serverCount);
    const auto asked = os.eventSetAt.find(handOver.servers[k].asked);
    const bool wasAsked = asked != os.eventSetAt.end() && asked->second.has_value();
    const bool readable = os.programs.count(pid) == 1;
    if (line.find(" reason=not-asked") != std::string::npos) CHECK(!wasAsked);
    if (line.find(" reason=program-unreadable") != std::string::npos) CHECK(wasAsked && !readable);
    if (line.find(" reason=not-own") != std::string::npos)
      CHECK(wasAsked && readable && os.programs.at(pid) != own);
  }
  CHECK(oldServerLines == handOver.serverCount);
  std::set<ProcessId> ended;
  std::size_t starts = 0;
  for (const std::string& step : s) {
    if (StartsWith(step, "end process ")) {
      const std::uint32_t handle = static_cast<std::uint32_t>(std::stoul(step.substr(12)));
      std::size_t k = 0;
      while (k < handOver.serverCount && handOver.servers[k].process != handle) ++k;
      CHECK(k < handOver.serverCount && processes[k] != nullptr);
      const ProcessId pid = processes[k]->pid;
      // Its own server, asked to close, and not gone by itself by then.
      CHECK(os.programs.count(pid) && os.programs.at(pid) == own);
      const auto asked = os.eventSetAt.find(handOver.servers[k].asked);
      CHECK(asked != os.eventSetAt.end() && asked->second.has_value());
      const std::optional<std::uint32_t> endsAt = os.oldProcesses.at(pid).endsAt;
      CHECK(os.forcedAt.count(pid) == 0 || !endsAt || *endsAt > os.forcedAt.at(pid));
      ended.insert(pid);
    }
    if (StartsWith(step, "start ")) ++starts;
  }
  // Each of its own that never ends by itself, was asked and can be ended, is.
  for (std::size_t k = 0; k < handOver.serverCount; ++k) {
    if (!processes[k] || processes[k]->kind != L"Process") continue;
    const ProcessId pid = processes[k]->pid;
    const auto old = os.oldProcesses.find(pid);
    const auto asked = os.eventSetAt.find(handOver.servers[k].asked);
    if (old == os.oldProcesses.end() || old->second.endsAt || old->second.endError != 0 ||
        asked == os.eventSetAt.end() || !asked->second || !os.programs.count(pid) ||
        os.programs.at(pid) != own)
      continue;
    CHECK(ended.count(pid) == 1);
  }
  // A service is started by its manager, never as a program, and only once
  // it has stopped.
  const bool service = !handOver.service.empty();
  const bool stopped = std::any_of(traced.begin(), traced.end(), [](const std::string& line) {
    return StartsWith(line, "service-stopped ");
  });
  const std::size_t serviceStarts = static_cast<std::size_t>(
      std::count(s.begin(), s.end(), "ask service " + Narrow(handOver.service) + " to start"));
  const bool starting = !handOver.hostSwitch.empty() && !oldRuns;
  CHECK(starts == (starting && !service ? 1u : 0u));
  CHECK(serviceStarts == (starting && service && stopped ? 1u : 0u));
  CHECK(!service || stopped ||
        std::any_of(traced.begin(), traced.end(), [](const std::string& line) {
          return StartsWith(line, "service-not-stopped ");
        }));
  if (!handOver.hostSwitch.empty() && oldRuns)
    CHECK(traced.back() == "not-started reason=old-server-running");
  std::vector<HeldHandle> held;
  for (std::size_t k = 0; k < handOver.serverCount; ++k) {
    held.push_back(handOver.servers[k].process);
    held.push_back(handOver.servers[k].asked);
  }
  held.push_back(handOver.closesSent);
  held.push_back(handOver.request);
  if (starts == 1) {
    CHECK(s[s.size() - 2] ==
          "start " + Narrow(HostDir) + "Ardentel.exe | " + Narrow(handOver.hostSwitch));
    const bool started = (w.flags & 2) == 0;
    CHECK(StartsWith(traced.back(), started ? "server-" : "start-failed "));
    if (started) held.push_back(36);
  }
  // The service's new process, which its watch waited on.
  if (serviceStarts == 1 && (w.serviceFlags & 16) == 0) held.push_back(40);
  CHECK(os.letGo == held);
}

void CheckRun(const World& w, const std::wstring& request) {
  PluginDir.clear();
  HostDir.clear();
  FakePlatform os;
  if (w.main != 0) os.windows["Ardentel"] = w.main;
  if (w.service != 0) os.windows["Ardentel - NT Service"] = w.service;
  os.arguments = request;
  os.programFolder = FolderOf(w.modulePath);
  if (w.flags & 1) os.pageWrite = {PageWrite::kNotWritten, 5};
  if (w.moreFlags & 2) os.pageWrite = {PageWrite::kWrittenInPlace, 32};
  os.startFails = (w.flags & 2) != 0;
  os.clockBound = (w.flags & 4) == 0;
  if (w.flags & 8) os.panelResource.reset();
  // Where the plugin will look: the folder rules are checked on their own below.
  std::wstring hostExe = os.programFolder;
  if (!hostExe.empty() && hostExe.back() != L'\\') hostExe += L'\\';
  hostExe += L"..\\..\\Ardentel.exe";
  if (w.flags & 16) os.missingFiles.insert(hostExe);
  if (w.moreFlags & 1) os.notPrograms.insert(hostExe);
  if (w.flags & 32) os.unopenableProcesses = {os.serverPid};
  if (w.flags & 64) os.waiterError = 5;
  if (w.moreFlags & 8) os.closeReplies[w.main] = {false, kErrorTimeout, true};
  if (w.moreFlags & 16) os.closeReplies[w.service] = {false, kErrorInvalidWindow, false};
  if (w.moreFlags & 32) os.oldProcesses[500].endsAt.reset();
  if (w.moreFlags & 64) os.oldProcesses[500].endError = 5;
  if (w.moreFlags & 128) os.inJob.reset();
  // The old server runs the program beside this plugin, so the waiter may end it.
  os.programs[500] = hostExe;
  os.programs[501] = hostExe;
  if (w.waiterFlags & 1) os.oldProcesses[501].endsAt.reset();
  if (w.waiterFlags & 2) os.oldProcesses[501].endError = 5;
  if (w.waiterFlags & 4) os.programs.erase(500);
  if (w.waiterFlags & 8) os.programs[501] = L"D:\\Other\\Ardentel.exe";
  if (w.waiterFlags & 16) os.eventSetAt[20].reset();
  if (w.waiterFlags & 32) os.eventSetAt[24].reset();
  if (w.waiterFlags & 64) os.origins[4242].parent = 1;
  // In a waiter's world the service stops; a request, after a refused
  // hand-over, then finds none that runs.
  const bool runsAsService = (w.serviceFlags & 1) && (w.flags & 128) == 0;
  if (runsAsService) os.activeServices = {{{L"Ardentel", os.serverPid}}};
  FakePlatform::Service& service = os.services[L"Ardentel"];
  service.pid = os.serverPid;
  // Stopped for the waiter, which is handed it once the request asked it to stop.
  if (w.flags & 128) service.stoppedAt = 1500;
  if (w.serviceFlags & 2) service.rightsError = 5;
  if (w.serviceFlags & 4) service.controlsAccepted = 0;
  if (w.serviceFlags & 8) service.stopError = 1052;
  if (w.serviceFlags & 16) service.startError = 1058;
  if (w.serviceFlags & 32) service.stoppedAt.reset();
  if (w.flags & 128) os.variables[kHandOverVariable] = request;
  os.clock = w.firstTick;
  os.clockStep = w.tickStep;
  const std::wstring trace = WithFinalBackslash(os.programFolder) + kTraceFileName;
  if (w.moreFlags & 4) os.unwritableFiles.insert(trace);

  RunPlugin(os);

  CHECK(!os.clockOverrun);
  CheckTraceFile(os.appended[trace]);
  for (const auto& [path, bytes] : os.appended) CHECK(path == trace || bytes.empty());
  const std::vector<std::string> s = os.ActionSteps();
  std::vector<std::string> traced = os.TraceSteps();
  if (w.flags & 128) {
    // A waiter writes no page. Given a whole hand-over it waits, ends and
    // starts as handed; given any other, it says so, and the request goes on.
    const HandOverRead read = ParseHandOver(request);
    if (read) CheckWaiter(os, *read.handOver, w, hostExe);
    const bool refused = !traced.empty() && StartsWith(traced[0], "hand-over-refused reason=");
    if (read && !refused) {
      CHECK(os.files.empty());
      return;
    }
    CHECK(refused);
    traced.erase(traced.begin());
  }
  // The request looks for the server first (after a refused hand-over's line).
  const std::size_t first = (w.flags & 128) ? 1 : 0;
  CHECK(os.steps.size() >= first + 2 && os.steps[first] == "find Ardentel");
  CHECK(s.size() >= 1);
  const bool hostAbsent = w.main == 0 && w.service == 0;
  if (hostAbsent || request == L"/About" || request == L"/Config") {
    CHECK(s.size() == 1);
    if (hostAbsent || request == L"/About") {
      CHECK(s[0] == "about");
    } else {
      CHECK(s[0] == "box Kestrin: There is no need to config this plugin");
    }
    CHECK(PluginDir.empty() && HostDir.empty() && os.files.empty());
    CHECK(traced.empty() && os.programReads == 0);
    return;
  }

  const std::wstring& folder = os.programFolder;
  if (!folder.empty()) {
    CHECK(PluginDir.back() == L'\\');
    // A runtime folder never ends in a backslash except at a root such as "C:\".
    if (folder.back() != L'\\') CHECK(PluginDir == folder + L'\\');
    if (folder.back() == L'\\') CHECK(PluginDir == folder);
  }
  CHECK(HostDir == PluginDir + L"..\\..\\");
  CHECK(s.back() == "end");
  const std::string response = "write " + Narrow(PluginDir + L"include.aqx") + " ";

  std::size_t i = 0;
  if (request == L"action=Stop" || request == L"action=Restart") {
    const bool stop = request == L"action=Stop";
    // The trace opens with the request, whatever follows.
    CHECK(!traced.empty() && StartsWith(traced[0], stop ? "stop main=" : "restart main="));
    // A restart that finds no program to start says why and touches nothing.
    if (!stop) {
      CHECK(i < s.size() && s[i++] == "check program " + Narrow(HostDir) + "Ardentel.exe");
      const bool missing = os.missingFiles.count(HostDir + L"Ardentel.exe") != 0;
      const bool notAProgram = os.notPrograms.count(HostDir + L"Ardentel.exe") != 0;
      if (missing || notAProgram) {
        CHECK(i < s.size() &&
              s[i++] ==
                  response + Narrow(missing ? kNotRestartedMessage : kNotAProgramMessage) + "\r\n");
        CHECK(os.readings == 0 && os.pumps == 0);
        CHECK(i + 1 == s.size());
        return;
      }
    }
    // Before the wait, both open the old server's one process for a waiter.
    const bool closable = w.main > 0 || w.service > 0;
    const bool opened = closable && (w.flags & 32) == 0;
    if (opened) CHECK(i < s.size() && s[i++] == "open process 500 wait+limited+end");
    // The clock is bound before the page is written, so its loading is no
    // part of the wait: the first reading comes before the write.
    CHECK(os.tickCallsAtFirstWrite >= 1);
    CHECK(i < s.size() &&
          s[i++] ==
              response + Narrow(std::wstring(stop ? kStopMessage : kRestartMessage)) + "\r\n");
    const std::string hostSwitch = stop ? "-" : w.service > 0 ? "/NT" : "/1";
    // Before the first close, both hand the old server's process to a
    // waiter; without one a restart starts the new server itself.
    bool handedOver = false;
    // The server runs as a service that its manager would stop now, and for
    // a restart start again.
    // Only the own server is stopped through the manager.
    const bool own = os.programs.count(os.serverPid) == 1;
    const bool controlled =
        (w.serviceFlags & 1) && (w.flags & 128) == 0 && own && (w.serviceFlags & 6) == 0;
    if (opened) {
      // This request's own process, for the waiter to check that it is its parent.
      CHECK(i < s.size() && s[i++] == "open process 4242 wait+limited");
      // The hand-over: the switch, the closes' event, the request, the one
      // process with its mark, and the service where the manager takes it.
      const std::string handOver = "start waiter KESTRIN_HAND_OVER=" + hostSwitch + " 4 8 12 16" +
                                   (controlled ? " :Ardentel" : "");
      const bool leaves = os.inJob != false;
      CHECK(i < s.size() && s[i++] == handOver + (leaves ? " leaving the job" : ""));
      // A waiter that the job refuses to let out is tried once more inside it.
      if ((w.flags & 64) && leaves) CHECK(i < s.size() && s[i++] == handOver);
      handedOver = (w.flags & 64) == 0;
      CHECK(os.waiterInherited == (std::vector<HeldHandle>{4, 8, 12, 16}));
    }
    // The manager is asked to stop the service in place of the closes,
    // which follow only where it refuses.
    const bool askedTheManager = handedOver && controlled;
    if (askedTheManager) {
      CHECK(i < s.size() && s[i++] == "signal 16");
      CHECK(i < s.size() && s[i++] == "ask service Ardentel to stop");
    }
    if (!askedTheManager || (w.serviceFlags & 8))
      i = CheckCloses(s, w, os, i, stop ? 3000 : 5000,
                      handedOver && !askedTheManager ? "signal 16" : "");
    if (handedOver) {
      CHECK(i < s.size() && s[i++] == "signal 4");
    } else if (!stop) {
      CHECK(i < s.size() && s[i++] == "start " + Narrow(HostDir) + "Ardentel.exe | " + hostSwitch);
    }
    // A close line only for a window that answered.
    const auto answered = [&](WindowHandle window) {
      const auto reply = os.closeReplies.find(window);
      return window > 0 &&
             SortCloseReply(reply == os.closeReplies.end() ? CloseReply{} : reply->second).answer ==
                 CloseResult::kAnswered;
    };
    for (const std::string& line : traced) {
      if (StartsWith(line, "close window=main ")) CHECK(answered(w.main));
      if (StartsWith(line, "close window=service ")) CHECK(answered(w.service));
    }
  } else {
    CHECK(i < s.size() && s[i++] == "load 101");
    if (os.panelResource) CHECK(i < s.size() && s[i++] == response + "<panel/>\r\n");
    // The panel route writes a trace only when the page did not go as planned.
    const bool planned = !os.panelResource || os.pageWrite.how == PageWrite::kReplaced;
    CHECK(traced.size() == (planned ? 0u : 1u));
  }
  CHECK(i + 1 == s.size());
  for (const auto& [path, text] : os.files) CHECK(path == PluginDir + L"include.aqx");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::wstring commandLine = Utf16(input.substr(0, nul));
  const World world = nul == std::string_view::npos ? World{} : ReadWorld(input.substr(nul + 1));

  CheckArgumentText(commandLine);
  CheckHandOver(commandLine);
  CheckRun(world, ArgumentText(commandLine));
  return 0;
}
