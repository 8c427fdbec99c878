// Faults that the real Kestrin.exe must ride out quietly under Wine: a
// missing host executable, a response file that cannot be written, a host
// that is slow to close and a program folder at a drive root. Every run must
// end by itself with exit code 0 and in time, show no window, write nothing
// to its standard handles and leave the folders as they were, but for its
// response file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "harness.h"

namespace {

const std::string kRestartBytes =
    "Restarting Ardentel... Please click <a href=\"../\">here</a> in a few seconds to check if it "
    "has already been restarted.\r\n";
const char kMain[] = "Ardentel";
const char kService[] = "Ardentel - NT Service";

std::string PanelBytes() { return ReadFileBytes(BuildDir() + L"panel.html") + "\r\n"; }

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
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring line = L"\"" + exe + L"\" " + request;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = out;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  const long long start = NowMs();
  const BOOL started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &si, &pi);
  CloseHandle(out);
  if (!started) {
    ADD_FAILURE() << "cannot start the program, error " << GetLastError();
    return w;
  }
  CloseHandle(pi.hThread);
  WindowWatch watch{pi.dwProcessId, &w.windows};
  while (WaitForSingleObject(pi.hProcess, 5) == WAIT_TIMEOUT && NowMs() - start < timeoutMs) {
    EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&watch));
  }
  const long long left = static_cast<long long>(timeoutMs) - (NowMs() - start);
  w.run = WaitProcess(pi.hProcess, start, left > 0 ? static_cast<DWORD>(left) : 0);
  w.output = ReadFileBytes(outPath);
  DeleteFileW(outPath.c_str());
  return w;
}

// Ended by itself, with exit code 0, no sooner than its wait allows and
// with little time beyond it; nothing shown, nothing printed.
void ExpectQuietEnd(const Watched& w, long long waitMs) {
  ASSERT_TRUE(w.run.ended) << "still running after the time allowed";
  EXPECT_EQ(0u, w.run.exitCode);
  EXPECT_GE(w.run.endMs - w.run.startMs, waitMs);
  EXPECT_LT(w.run.endMs - w.run.startMs, waitMs + 3000);
  EXPECT_EQ(std::vector<std::string>{}, w.windows);
  EXPECT_EQ("", w.output);
}

// Every file and folder below dir (which ends in a backslash), files with
// their content, folders as "<folder>"; a missing or unreadable file reads
// as "<unreadable>".
void AddTree(const std::wstring& dir, const std::wstring& relative,
             std::map<std::wstring, std::string>& tree) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir + relative + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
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
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// The tree without the stand-in's log, which every host start and close
// adds to.
std::map<std::wstring, std::string> Tree(const std::wstring& dir) {
  std::map<std::wstring, std::string> tree;
  AddTree(dir, L"", tree);
  tree.erase(L"standin.log");
  return tree;
}

std::vector<std::string> LogLines(const std::wstring& path, const std::string& prefix,
                                  std::size_t minLines, DWORD timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    if (lines.size() >= minLines || NowMs() >= deadline) return lines;
    Sleep(50);
  }
}

long long TimeOf(const std::string& logLine) { return std::stoll(FieldOf(logLine, "t")); }

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Generous: the first start of a freshly built program can take seconds.
bool WaitForWindows(bool main, bool service) {
  for (int i = 0; i < 600; ++i) {
    if ((!main || WindowExists(kMain)) && (!service || WindowExists(kService))) return true;
    Sleep(25);
  }
  return false;
}

TEST(MissingHostExecutable, RestartClosesTheHostEndsQuietlyAndStartsNothing) {
  HostLayout layout;
  // The running host has another name, so Ardentel.exe can be gone.
  const std::wstring running = layout.hostDir() + L"running-host.exe";
  ASSERT_TRUE(CopyFileW((layout.hostDir() + L"Ardentel.exe").c_str(), running.c_str(), FALSE));
  ASSERT_TRUE(DeleteFileW((layout.hostDir() + L"Ardentel.exe").c_str()));
  CloseHandle(StartProcess(running, L"/NT"));
  ASSERT_TRUE(WaitForWindows(true, true));
  std::map<std::wstring, std::string> expected = Tree(layout.hostDir());

  const Watched w = RunWatched(layout.pluginDir() + L"Kestrin.exe", L"action=Restart", 8000);
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, 5000));
  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_EQ(2u, closes.size());
  EXPECT_EQ(kMain, FieldOf(closes[0], "title"));
  EXPECT_EQ(kService, FieldOf(closes[1], "title"));
  // Give a start that did happen time to show in the log.
  EXPECT_EQ(1u, layout.Log("start", 2, 1500).size());
  EXPECT_FALSE(WindowExists(kMain) || WindowExists(kService));
  expected[L"plugins\\kestrin\\include.aqx"] = kRestartBytes;
  EXPECT_EQ(expected, Tree(layout.hostDir()));
}

struct ResponseFault {
  const char* name;
  bool folderInPlace;  // else an old file held open with no sharing
  const wchar_t* request;
  const wchar_t* hostArguments;
  std::vector<std::string> closedTitles;  // in order
  long long waitMs;
  const char* restartSwitch;  // nullptr: nothing may be started
};

const ResponseFault kResponseFaults[] = {
    {"FolderPanel", true, L"", L"/1", {}, 0, nullptr},
    {"FolderStop", true, L"action=Stop", L"/1", {kMain}, 3000, nullptr},
    {"FolderRestart", true, L"action=Restart", L"/NT", {kMain, kService}, 5000, "/NT"},
    {"LockedStop", false, L"action=Stop", L"/NT", {kMain, kService}, 3000, nullptr},
    {"LockedRestart", false, L"action=Restart", L"/1", {kMain}, 5000, "/1"},
};

class ResponseFileFault : public ::testing::TestWithParam<ResponseFault> {};

TEST_P(ResponseFileFault, SequenceGoesOnAndTheOldResponseStaysIntact) {
  const ResponseFault& c = GetParam();
  HostLayout layout;
  layout.StartHost(c.hostArguments);
  if (c.folderInPlace) {
    ASSERT_TRUE(CreateDirectoryW(layout.responsePath().c_str(), nullptr));
  } else {
    WriteFileBytes(layout.responsePath(), "old page\r\n");
  }
  const std::map<std::wstring, std::string> expected = Tree(layout.hostDir());
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (!c.folderInPlace) {
    lock = CreateFileW(layout.responsePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  }

  const Watched w = RunWatched(layout.pluginDir() + L"Kestrin.exe", c.request,
                               static_cast<DWORD>(c.waitMs) + 3000);
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, c.waitMs));

  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_EQ(c.closedTitles.size(), closes.size());
  for (std::size_t i = 0; i < closes.size(); ++i) {
    EXPECT_EQ(c.closedTitles[i], FieldOf(closes[i], "title"));
    EXPECT_GE(TimeOf(closes[i]) - w.run.startMs, c.waitMs);
  }
  if (c.restartSwitch) {
    const std::vector<std::string> starts = layout.Log("start", 2, 5000);
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ("\"" + Narrow(layout.hostDir()) + "plugins\\kestrin\\..\\..\\Ardentel.exe\" " +
                  c.restartSwitch,
              FieldOf(starts[1], "line"));
    EXPECT_GE(TimeOf(starts[1]), TimeOf(closes.back()));
  } else {
    EXPECT_EQ(1u, layout.Log("start", 2, 500).size());
  }
  EXPECT_EQ(expected, Tree(layout.hostDir()));
}

INSTANTIATE_TEST_SUITE_P(Faults, ResponseFileFault, ::testing::ValuesIn(kResponseFaults),
                         [](const ::testing::TestParamInfo<ResponseFault>& info) {
                           return std::string(info.param.name);
                         });

TEST(SlowHost, RestartWaitsForEachCloseToBeHandledAndGoesOnInOrder) {
  HostLayout layout;
  layout.StartHost(L"/NT /close-delay:2000");
  const Watched w = RunWatched(layout.pluginDir() + L"Kestrin.exe", L"action=Restart", 12000);
  // Five seconds of wait, then two close requests of two seconds each.
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, 9000));

  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_EQ(2u, closes.size());
  EXPECT_EQ(kMain, FieldOf(closes[0], "title"));
  EXPECT_EQ(kService, FieldOf(closes[1], "title"));
  EXPECT_GE(TimeOf(closes[0]) - w.run.startMs, 5000);
  EXPECT_EQ(Hex(kRestartBytes), FieldOf(closes[0], "response"));
  EXPECT_GE(TimeOf(closes[1]) - TimeOf(closes[0]), 2000);
  const std::vector<std::string> starts = layout.Log("start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  EXPECT_GE(TimeOf(starts[1]) - TimeOf(closes[1]), 2000);
  EXPECT_TRUE(FieldOf(starts[1], "line").ends_with("\" /NT"));
  EXPECT_EQ(kRestartBytes, ReadFileBytes(layout.responsePath()));
}

// Wine's name for a Windows path, through its own export; empty elsewhere.
std::string UnixName(const std::wstring& path) {
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  static const auto fn = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return std::string();
  char* name = fn(path.c_str());
  if (!name) return std::string();
  std::string s(name);
  HeapFree(GetProcessHeap(), 0, name);
  return s;
}

std::wstring FromUtf8(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size()))));
  return w;
}

// Wine starts Unix programs too; their handle cannot be waited on, so the
// caller watches for the effect.
void RunUnix(const std::wstring& commandLine) {
  std::wstring line = commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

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
    std::string devices = UnixName(L"C:\\");  // ".../dosdevices/c:/"
    const std::size_t at = devices.rfind("/c:/");
    const std::string target = UnixName(folder);
    if (at == std::string::npos || target.empty()) return;
    devices.resize(at + 1);
    for (wchar_t letter = L'R'; letter <= L'Y' && root_.empty(); ++letter) {
      const std::wstring root = std::wstring(1, letter) + L":\\";
      if (GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
      const std::string link = devices + static_cast<char>(letter - L'A' + 'a') + ":";
      RunUnix(L"/bin/ln -s \"" + FromUtf8(target) + L"\" \"" + FromUtf8(link) + L"\"");
      if (WaitForDrive(root, true)) {
        root_ = root;
        link_ = link;
      }
    }
  }
  ~MappedDrive() {
    if (link_.empty()) return;
    RunUnix(L"/bin/rm -f \"" + FromUtf8(link_) + L"\"");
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
    ASSERT_TRUE(CopyFileW((BuildDir() + L"Kestrin.exe").c_str(), (folder_ + L"Kestrin.exe").c_str(),
                          FALSE));
    ASSERT_TRUE(CopyFileW((BuildDir() + L"standin.exe").c_str(),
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
    for (const auto& [name, content] : Tree(folder_)) DeleteFileW((folder_ + name).c_str());
    DeleteFileW((folder_ + L"standin.log").c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  const std::wstring folder_ = TempPath(L"root\\");
  std::unique_ptr<MappedDrive> drive_;
  std::wstring root_;
};

TEST_F(DriveRootTest, ResponseLandsAtTheRootAndRestartStartsTheRootPlusTwoParentSteps) {
  CloseHandle(StartProcess(root_ + L"Ardentel.exe", L"/1"));
  ASSERT_TRUE(WaitForWindows(true, false));

  Watched w = RunWatched(root_ + L"Kestrin.exe", L"", 5000);
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, 0));
  EXPECT_EQ(Hex(PanelBytes()), Hex(ReadFileBytes(folder_ + L"include.aqx")));

  w = RunWatched(root_ + L"Kestrin.exe", L"action=Restart", 8000);
  ASSERT_NO_FATAL_FAILURE(ExpectQuietEnd(w, 5000));
  EXPECT_EQ(kRestartBytes, ReadFileBytes(folder_ + L"include.aqx"));
  const std::wstring log = folder_ + L"standin.log";
  EXPECT_EQ(1u, LogLines(log, "close", 0, 0).size());
  const std::vector<std::string> starts = LogLines(log, "start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  // One backslash after the drive, then the two parent steps, unnormalised.
  EXPECT_EQ("\"" + Narrow(root_) + "..\\..\\Ardentel.exe\" /1", FieldOf(starts[1], "line"));
  const std::map<std::wstring, std::string> tree = Tree(folder_);
  std::vector<std::wstring> names;
  for (const auto& [name, content] : tree) names.push_back(name);
  EXPECT_EQ(
      (std::vector<std::wstring>{L"Ardentel.exe", L"Kestrin.exe", L"include.aqx", L"standin.port"}),
      names);
}

}  // namespace
