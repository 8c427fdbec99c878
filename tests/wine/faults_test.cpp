// Faults that the real Kestrin.exe must ride out quietly under Wine: a
// missing host executable, a response file that cannot be written, a host
// that is slow to close, a trace that cannot be written and a program folder
// at a drive root. Every run must end by itself with exit code 0 and in time,
// show no window, write nothing to its standard handles and leave the
// folders as they were, but for its response file and its trace, which says
// what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "harness.h"

namespace {

const std::string kNotRestartedBytes =
    "Ardentel was not restarted: Ardentel.exe was not found in the server's folder.\r\n";
const std::string kNotAProgramBytes =
    "Ardentel was not restarted: Ardentel.exe in the server's folder is not a Windows "
    "program.\r\n";
const char kMain[] = "Ardentel";
const char kService[] = "Ardentel - NT Service";

std::wstring TempPath(const std::wstring& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"kestrin-faults-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         name;
}

struct Watched {
  RunResult run;
  std::vector<std::string> windows;  // visible top-level windows of the process
  std::string output;                // what it wrote to its standard handles
};

struct WindowWatch {
  DWORD pid;
  std::vector<std::string>* seen;
};

BOOL CALLBACK NoteWindow(HWND window, LPARAM param) {
  const WindowWatch& watch = *reinterpret_cast<WindowWatch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != watch.pid || !IsWindowVisible(window)) return TRUE;
  char title[256] = "", cls[256] = "";
  GetWindowTextA(window, title, sizeof title);
  GetClassNameA(window, cls, sizeof cls);
  const std::string seen = std::string(cls) + " '" + title + "'";
  for (const std::string& s : *watch.seen) {
    if (s == seen) return TRUE;
  }
  watch.seen->push_back(seen);
  return TRUE;
}

// Runs exe with `request` as its argument text, its standard handles on a
// file, and looks for its windows every few milliseconds until it ends.
Watched RunWatched(const std::wstring& exe, const std::wstring& request, DWORD timeoutMs) {
  Watched w;
  const std::wstring outPath = TempPath(L"output.txt");
  const double start = SteadyMs();
  ProcessHandles process;
  {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const UniqueHandle out(CreateFileW(outPath.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
      ADD_FAILURE() << "cannot make the output file, error " << GetLastError();
      return w;
    }
    process = StartProcess(exe, request, {.standardHandles = out.get()});
  }
  if (!process) {
    ADD_FAILURE() << "cannot start the program, error " << GetLastError();
    return w;
  }
  WindowWatch watch{process.id, &w.windows};
  while (WaitForSingleObject(process.process.get(), 5) == WAIT_TIMEOUT &&
         SteadyMs() - start < timeoutMs) {
    EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&watch));
  }
  const double left = timeoutMs - (SteadyMs() - start);
  w.run = WaitProcess(process, start, left > 0 ? static_cast<DWORD>(left) : 0);
  w.output = ReadFileBytes(outPath);
  DeleteFileW(outPath.c_str());
  return w;
}

// Ended by itself, with exit code 0, within [minMs, maxMs) of its start;
// nothing shown, nothing printed.
void ExpectQuietEnd(const Watched& w, double minMs, double maxMs) {
  ASSERT_TRUE(w.run.ended) << "still running after the time allowed";
  EXPECT_EQ(0u, w.run.exitCode);
  EXPECT_GE(w.run.endMs - w.run.startMs, minMs);
  EXPECT_LT(w.run.endMs - w.run.startMs, maxMs);
  EXPECT_EQ(std::vector<std::string>{}, w.windows);
  EXPECT_EQ("", w.output);
}

// A wait and at most three seconds beyond it.
void ExpectQuietEnd(const Watched& w, double waitMs) { ExpectQuietEnd(w, waitMs, waitMs + 3000); }

// Every file and folder below dir (which ends in a backslash), files with
// their content, folders as "<folder>"; a missing or unreadable file reads
// as "<unreadable>".
void AddTree(const std::wstring& dir, const std::wstring& relative,
             std::map<std::wstring, std::string>& tree) {
  WIN32_FIND_DATAW found;
  const UniqueFindHandle find(FindFirstFileW((dir + relative + L"*").c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[relative + name] = "<folder>";
      AddTree(dir, relative + name + L"\\", tree);
    } else {
      bool readable = false;
      const std::string bytes = ReadFileBytes(dir + relative + name, &readable);
      tree[relative + name] = readable ? bytes : "<unreadable>";
    }
  } while (FindNextFileW(find.get(), &found));
}

// The tree without the stand-in's log, which every host start and close
// adds to.
std::map<std::wstring, std::string> Tree(const std::wstring& dir) {
  std::map<std::wstring, std::string> tree;
  AddTree(dir, L"", tree);
  tree.erase(L"standin.log");
  return tree;
}

// The host's tree without Kestrin's trace either, which a test reads on its own.
std::map<std::wstring, std::string> TreeWithoutTrace(const std::wstring& hostDir) {
  std::map<std::wstring, std::string> tree = Tree(hostDir);
  tree.erase(L"plugins\\kestrin\\kestrin.log");
  return tree;
}

// The trace's events, each without its time and writer, once the last one
// is there or after timeoutMs.
std::vector<std::string> TraceEventsUntil(const HostLayout& layout, const std::string& last,
                                          DWORD timeoutMs) {
  std::vector<std::string> events;
  WaitUntil(
      [&] {
        events = layout.TraceEvents();
        return !events.empty() && events.back().rfind(last, 0) == 0;
      },
      timeoutMs);
  return events;
}

// Each event starts as expected, in order.
void ExpectEventsStartingWith(const std::vector<std::string>& starts,
                              const std::vector<std::string>& events) {
  ASSERT_EQ(starts.size(), events.size()) << ::testing::PrintToString(events);
  for (std::size_t i = 0; i < starts.size(); ++i)
    EXPECT_EQ(0u, events[i].rfind(starts[i], 0)) << events[i];
}

// What stands as Ardentel.exe in the server's folder. Without the real
// program there, the host runs as running-host.exe.
enum class HostExecutable { kThere, kMissing, kAFolder, kZeros, kText, kEmpty, kDos };

// The bytes of an Ardentel.exe that is no program: a failed download, a
// half-written update.
std::string NotAProgram(HostExecutable executable) {
  switch (executable) {
    case HostExecutable::kZeros:
      return std::string(65536, '\0');
    case HostExecutable::kText:
      return "<html><body>404 Not Found</body></html>\r\n";
    case HostExecutable::kDos: {
      // An MZ header with no Windows header after it, and code that ends at once.
      std::string dos(64, '\0');
      dos[0] = 'M';
      dos[1] = 'Z';
      dos[2] = 68;  // bytes in the last page
      dos[4] = 1;   // pages
      dos[8] = 4;   // header paragraphs
      dos[0x18] = 0x40;
      return dos + "\xB8\x00\x4C\xCD\x21";  // mov ax, 4C00h; int 21h
    }
    default:
      return std::string();
  }
}

struct RestartFaultCase {
  const char* name;
  const wchar_t* hostArguments;
  HostExecutable executable;
  double minRunMs, maxRunMs;
  std::string response;                   // what include.aqx holds at the end
  std::vector<std::string> closedTitles;  // in order
  long long closeDelayMs;                 // the host's, before the next step may come
  bool startsTheHost;
  std::vector<std::string> trace;  // how its events start; "P": the server's pid
};

const RestartFaultCase kRestartFaults[] = {
    // Five seconds of wait, then two close requests of two seconds each.
    {"SlowHost",
     L"/NT /close-delay:2000",
     HostExecutable::kThere,
     9000,
     12000,
     kRestartBytes,
     {kMain, kService},
     2000,
     true,
     {"restart main=P service=P", "waiter waiter_pid=", "close window=main server_pid=P",
      "close window=service server_pid=P",
      "old-server-ended server_pid=P after_ms=", "started server_pid=", "server-up server_pid="}},
    // Well under the five seconds a restart waits: it does not wait at all.
    {"MissingHostExecutable",
     L"/NT",
     HostExecutable::kMissing,
     0,
     2500,
     kNotRestartedBytes,
     {},
     0,
     false,
     {"restart main=P service=P", "not-restarted reason=missing path="}},
    // Only a file can be started.
    {"FolderNamedLikeTheHostExecutable",
     L"/NT",
     HostExecutable::kAFolder,
     0,
     2500,
     kNotRestartedBytes,
     {},
     0,
     false,
     {"restart main=P service=P", "not-restarted reason=missing path="}},
    // The name is there, but Windows could not start it: closing the server
    // would leave it down for good.
    {"ZerosNamedLikeTheHostExecutable",
     L"/NT",
     HostExecutable::kZeros,
     0,
     2500,
     kNotAProgramBytes,
     {},
     0,
     false,
     {"restart main=P service=P", "not-restarted reason=not-a-program path="}},
    {"TextNamedLikeTheHostExecutable",
     L"/NT",
     HostExecutable::kText,
     0,
     2500,
     kNotAProgramBytes,
     {},
     0,
     false,
     {"restart main=P service=P", "not-restarted reason=not-a-program path="}},
    {"EmptyHostExecutable",
     L"/NT",
     HostExecutable::kEmpty,
     0,
     2500,
     kNotAProgramBytes,
     {},
     0,
     false,
     {"restart main=P service=P", "not-restarted reason=not-a-program path="}},
    // Windows cannot start a DOS program as the server either.
    {"DosProgramNamedLikeTheHostExecutable",
     L"/NT",
     HostExecutable::kDos,
     0,
     2500,
     kNotAProgramBytes,
     {},
     0,
     false,
     {"restart main=P service=P", "not-restarted reason=not-a-program path="}},
};

class RestartFault : public ::testing::TestWithParam<RestartFaultCase> {};

TEST_P(RestartFault, RunEndsQuietlyAndClosesAndStartsOnlyWhatItShould) {
  const RestartFaultCase& c = GetParam();
  HostLayout layout;
  std::wstring hostExe = L"Ardentel.exe";
  if (c.executable != HostExecutable::kThere) {
    // The running host has another name, so Ardentel.exe can be gone.
    hostExe = L"running-host.exe";
    ASSERT_TRUE(MoveFileW((layout.hostDir() + L"Ardentel.exe").c_str(),
                          (layout.hostDir() + hostExe).c_str()));
  }
  if (c.executable == HostExecutable::kAFolder) {
    ASSERT_TRUE(CreateDirectoryW((layout.hostDir() + L"Ardentel.exe").c_str(), nullptr));
  } else if (c.executable != HostExecutable::kThere && c.executable != HostExecutable::kMissing) {
    ASSERT_TRUE(WriteFileBytes(layout.hostDir() + L"Ardentel.exe", NotAProgram(c.executable)));
  }
  ASSERT_TRUE(layout.StartHost(c.hostArguments, hostExe));
  // Longer than any response, so that a write that does not replace it shows.
  ASSERT_TRUE(WriteFileBytes(layout.responsePath(), std::string(1000, 'o') + "\r\n"));
  std::map<std::wstring, std::string> expected = Tree(layout.hostDir());
  expected[L"plugins\\kestrin\\include.aqx"] = c.response;
  const std::string serverPid = FieldOf(layout.Log("start").at(0), "pid");

  const Watched w = RunWatched(layout.pluginDir() + L"Kestrin.exe", L"action=Restart", 15000);
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, c.minRunMs, c.maxRunMs));
  EXPECT_EQ(ToHex(c.response), ToHex(ReadFileBytes(layout.responsePath())));

  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_EQ(c.closedTitles, layout.ClosedTitles());
  for (std::size_t i = 0; i < closes.size(); ++i) {
    EXPECT_EQ(ToHex(c.response), FieldOf(closes[i], "response"));
    if (i == 0) {
      EXPECT_GE(TimeOf(closes[i]) - w.run.startMs, 5000);
    } else {
      EXPECT_GE(TimeOf(closes[i]) - TimeOf(closes[i - 1]), c.closeDelayMs);
    }
  }
  if (c.startsTheHost) {
    const std::vector<std::string> starts = layout.Log("start", 2, 5000);
    ASSERT_EQ(2u, starts.size());
    ASSERT_FALSE(closes.empty());
    EXPECT_GE(TimeOf(starts[1]) - TimeOf(closes.back()), c.closeDelayMs);
    EXPECT_TRUE(FieldOf(starts[1], "line").ends_with("\" /NT")) << starts[1];
  } else {
    // Give a start that did happen time to show in the log.
    EXPECT_EQ(1u, layout.Log("start", 2, 1500).size());
    EXPECT_TRUE(WindowExists(kMain));
    EXPECT_TRUE(WindowExists(kService));
  }
  std::vector<std::string> trace = c.trace;
  for (std::string& event : trace) {
    for (std::size_t p; (p = event.find("=P")) != std::string::npos;)
      event.replace(p + 1, 1, serverPid);
  }
  ExpectEventsStartingWith(trace, TraceEventsUntil(layout, trace.back(), 5000));
  if (!c.startsTheHost) {
    const std::vector<LogfmtRecord> records = layout.TraceRecords();
    ASSERT_FALSE(records.empty());
    LogfmtRecord last = records.back();
    EXPECT_EQ(c.response == kNotRestartedBytes ? "missing" : "not-a-program", last["reason"].text);
    EXPECT_EQ(ToUtf8(layout.pluginDir()) + "..\\..\\Ardentel.exe", last["path"].text);
  }
  EXPECT_EQ(expected, TreeWithoutTrace(layout.hostDir()));
}

INSTANTIATE_TEST_SUITE_P(Faults, RestartFault, ::testing::ValuesIn(kRestartFaults),
                         [](const ::testing::TestParamInfo<RestartFaultCase>& info) {
                           return std::string(info.param.name);
                         });

// A file Kestrin writes that it cannot: a folder in its place, an old file
// held open with no sharing, or a read-only old file.
enum class Blocked { kFolder, kLocked, kReadOnly };

struct FileFault {
  const char* name;
  const wchar_t* file;  // in the plugin folder: the page or the trace
  Blocked blocked;
  const wchar_t* request;
  const wchar_t* hostArguments;
  std::vector<std::string> closedTitles;  // in order
  long long waitMs;
  const char* restartSwitch;  // nullptr: nothing may be started
  std::string pageEvent;      // the page's fault as the trace tells it; empty for the trace's
};

const FileFault kFileFaults[] = {
    {"FolderPanel",
     L"include.aqx",
     Blocked::kFolder,
     L"",
     L"/1",
     {},
     0,
     nullptr,
     "page-not-written error=5"},
    {"FolderStop",
     L"include.aqx",
     Blocked::kFolder,
     L"action=Stop",
     L"/1",
     {kMain},
     3000,
     nullptr,
     "page-not-written error=5"},
    {"FolderRestart",
     L"include.aqx",
     Blocked::kFolder,
     L"action=Restart",
     L"/NT",
     {kMain, kService},
     5000,
     "/NT",
     "page-not-written error=5"},
    {"LockedStop",
     L"include.aqx",
     Blocked::kLocked,
     L"action=Stop",
     L"/NT",
     {kMain, kService},
     3000,
     nullptr,
     "page-not-written error=32"},
    {"LockedRestart",
     L"include.aqx",
     Blocked::kLocked,
     L"action=Restart",
     L"/1",
     {kMain},
     5000,
     "/1",
     "page-not-written error=32"},
    // The trace never stands in the way of a stop or a restart.
    {"TraceFolderStop",
     L"kestrin.log",
     Blocked::kFolder,
     L"action=Stop",
     L"/NT",
     {kMain, kService},
     3000,
     nullptr,
     ""},
    {"TraceFolderRestart",
     L"kestrin.log",
     Blocked::kFolder,
     L"action=Restart",
     L"/NT",
     {kMain, kService},
     5000,
     "/NT",
     ""},
    {"ReadOnlyTraceStop",
     L"kestrin.log",
     Blocked::kReadOnly,
     L"action=Stop",
     L"/1",
     {kMain},
     3000,
     nullptr,
     ""},
    {"ReadOnlyTraceRestart",
     L"kestrin.log",
     Blocked::kReadOnly,
     L"action=Restart",
     L"/1",
     {kMain},
     5000,
     "/1",
     ""},
    {"LockedTraceRestart",
     L"kestrin.log",
     Blocked::kLocked,
     L"action=Restart",
     L"/NT",
     {kMain, kService},
     5000,
     "/NT",
     ""},
};

// Whether this process may open the file for writing now.
bool Writable(const std::wstring& path) {
  return static_cast<bool>(UniqueHandle(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                                    nullptr, OPEN_EXISTING, 0, nullptr)));
}

// A file marked read-only, as Windows refuses to write it. Wine runs as
// root here, which a read-only mode does not stop, so the file is made
// immutable on the Linux side too, until the end.
class ReadOnlyFile {
public:
  explicit ReadOnlyFile(const std::wstring& path) : path_(path) {
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string unixPath = WineUnixPath(path_);
    if (unixPath.empty()) return;
    quoted_ = L"\"" + FromUtf8(unixPath) + L"\"";
    RunUnix(L"\\usr\\bin\\chattr", L"+i " + quoted_);
    ok_ = WaitUntil([&] { return !Writable(path_); }, 5000);
  }
  ~ReadOnlyFile() {
    if (!quoted_.empty()) {
      RunUnix(L"\\usr\\bin\\chattr", L"-i " + quoted_);
      WaitUntil([&] { return Writable(path_); }, 5000);
    }
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool ok() const { return ok_; }

private:
  std::wstring path_, quoted_;
  bool ok_ = false;
};

class FileFaultTest : public ::testing::TestWithParam<FileFault> {};

TEST_P(FileFaultTest, SequenceGoesOnAndTheOldFileStaysIntact) {
  const FileFault& c = GetParam();
  const bool page = c.pageEvent.size() > 0;
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(c.hostArguments));
  const std::wstring blocked = layout.pluginDir() + c.file;
  if (c.blocked == Blocked::kFolder) {
    ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
  } else {
    ASSERT_TRUE(WriteFileBytes(blocked, "old lines\r\n"));
  }
  std::unique_ptr<ReadOnlyFile> readOnly;
  if (c.blocked == Blocked::kReadOnly) {
    readOnly = std::make_unique<ReadOnlyFile>(blocked);
    ASSERT_TRUE(readOnly->ok()) << "the file can still be written";
  }
  std::map<std::wstring, std::string> expected = Tree(layout.hostDir());
  UniqueHandle lock;
  if (c.blocked == Blocked::kLocked) {
    lock.reset(CreateFileW(blocked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
  }

  const Watched w = RunWatched(layout.pluginDir() + L"Kestrin.exe", c.request,
                               static_cast<DWORD>(c.waitMs) + 3000);
  const bool restart = c.restartSwitch != nullptr;
  // A waiter may still write its part.
  if (restart) layout.Log("start", 2, 5000);
  if (restart && page) TraceEventsUntil(layout, "server-up", 5000);
  lock.reset();
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, c.waitMs));

  const std::vector<std::string> closes = layout.Log("close");
  std::vector<std::string> titles;
  for (const std::string& close : closes) {
    titles.push_back(FieldOf(close, "title"));
    EXPECT_GE(TimeOf(close) - w.run.startMs, c.waitMs);
  }
  ASSERT_EQ(c.closedTitles, titles);
  if (restart) {
    const std::vector<std::string> starts = layout.Log("start", 2, 5000);
    ASSERT_EQ(2u, starts.size());
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ("\"" + ToUtf8(layout.hostDir()) + "plugins\\kestrin\\..\\..\\Ardentel.exe\" " +
                  c.restartSwitch,
              FieldOf(starts[1], "line"));
    EXPECT_GE(TimeOf(starts[1]), TimeOf(closes.back()));
  } else {
    EXPECT_EQ(1u, layout.Log("start", 2, 500).size());
  }
  if (page) {
    // The page stays as it was; the trace tells why.
    const std::vector<std::string> events = layout.TraceEvents();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), c.pageEvent))
        << ::testing::PrintToString(events);
    EXPECT_EQ(expected, TreeWithoutTrace(layout.hostDir()));
  } else {
    // The trace stays as it was, and nothing appears but the page.
    expected[L"plugins\\kestrin\\include.aqx"] =
        restart ? kRestartBytes : "Ardentel has already exited.\r\n";
    EXPECT_EQ(expected, Tree(layout.hostDir()));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, ::testing::ValuesIn(kFileFaults),
                         [](const ::testing::TestParamInfo<FileFault>& info) {
                           return std::string(info.param.name);
                         });

bool WaitForDrive(const std::wstring& root, bool present) {
  for (int i = 0; i < 100; ++i) {
    if ((GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR) == present) return true;
    Sleep(50);
  }
  return false;
}

// A spare drive letter whose root is `folder`: Wine keeps its drive letters
// as symbolic links in the prefix's dosdevices folder.
class MappedDrive {
public:
  explicit MappedDrive(const std::wstring& folder) {
    std::string devices = WineUnixPath(L"C:\\");  // ".../dosdevices/c:/"
    const std::size_t at = devices.rfind("/c:/");
    const std::string target = WineUnixPath(folder);
    if (at == std::string::npos || target.empty()) return;
    devices.resize(at + 1);
    for (wchar_t letter = L'R'; letter <= L'Y' && root_.empty(); ++letter) {
      const std::wstring drive = std::wstring(1, letter) + L":\\";
      if (GetDriveTypeW(drive.c_str()) != DRIVE_NO_ROOT_DIR) continue;
      const std::string link = devices + static_cast<char>(letter - L'A' + 'a') + ":";
      RunUnix(L"\\bin\\ln", L"-s \"" + FromUtf8(target) + L"\" \"" + FromUtf8(link) + L"\"");
      if (WaitForDrive(drive, true)) {
        root_ = drive;
        link_ = link;
      }
    }
  }
  ~MappedDrive() {
    if (link_.empty()) return;
    RunUnix(L"\\bin\\rm", L"-f \"" + FromUtf8(link_) + L"\"");
    WaitForDrive(root_, false);
  }
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  const std::wstring& root() const { return root_; }  // "R:\", empty when none could be made

private:
  std::wstring root_;
  std::string link_;
};

class DriveRootTest : public ::testing::Test {
protected:
  void SetUp() override {
    KillHostWindows();
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((ModuleFolder() + L"Kestrin.exe").c_str(),
                          (folder_ + L"Kestrin.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((ModuleFolder() + L"standin.exe").c_str(),
                          (folder_ + L"Ardentel.exe").c_str(), FALSE));
    WriteFileBytes(folder_ + L"standin.port", "0\r\n");  // windows only, no web page
    drive_ = std::make_unique<MappedDrive>(folder_);
    ASSERT_FALSE(drive_->root().empty()) << "no spare drive letter could be mapped";
    root_ = drive_->root();
  }
  void TearDown() override {
    if (!root_.empty()) KillProcessesUnder(root_);
    KillProcessesUnder(folder_);
    KillHostWindows();
    drive_.reset();
    DeleteTree(folder_);
  }

  const std::wstring folder_ = TempPath(L"root\\");
  std::unique_ptr<MappedDrive> drive_;
  std::wstring root_;
};

TEST_F(DriveRootTest, ResponseLandsAtTheRootAndRestartStartsTheRootPlusTwoParentSteps) {
  ASSERT_TRUE(StartProcess(root_ + L"Ardentel.exe", L"/1"));
  ASSERT_TRUE(WaitForHostWindows(true, false, 15000));

  Watched w = RunWatched(root_ + L"Kestrin.exe", L"", 5000);
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, 0));
  EXPECT_EQ(ToHex(PanelBytes()), ToHex(ReadFileBytes(folder_ + L"include.aqx")));

  w = RunWatched(root_ + L"Kestrin.exe", L"action=Restart", 8000);
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, 5000));
  EXPECT_EQ(kRestartBytes, ReadFileBytes(folder_ + L"include.aqx"));
  const std::wstring log = folder_ + L"standin.log";
  EXPECT_EQ(1u, LogLines(log, "close", 0, 0).size());
  const std::vector<std::string> starts = LogLines(log, "start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  // One backslash after the drive, then the two parent steps, unnormalised.
  EXPECT_EQ("\"" + ToUtf8(root_) + "..\\..\\Ardentel.exe\" /1", FieldOf(starts[1], "line"));
  const std::map<std::wstring, std::string> tree = Tree(folder_);
  std::vector<std::wstring> names;
  for (const auto& [name, content] : tree) names.push_back(name);
  EXPECT_EQ((std::vector<std::wstring>{L"Ardentel.exe", L"Kestrin.exe", L"include.aqx",
                                       L"kestrin.log", L"standin.port"}),
            names);
}

}  // namespace
