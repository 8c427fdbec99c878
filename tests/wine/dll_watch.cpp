#include "dll_watch.h"

#include <cwctype>
#include <map>

#include "text/command_line.h"

namespace {

// Once the watched program has ended, the start of a process it started may
// still be on its way; this much quiet says that nothing more is coming.
constexpr DWORD kQuietMs = 500;

std::wstring PathOfHandle(HANDLE file) {
  if (!file) return std::wstring();
  wchar_t path[4096];
  const DWORD n = GetFinalPathNameByHandleW(file, path, 4096, VOLUME_NAME_DOS);
  if (n == 0 || n >= 4096) return std::wstring();
  std::wstring result(path, n);
  if (result.rfind(L"\\\\?\\", 0) == 0) result.erase(0, 4);
  return result;
}

// The name the loader hands over: the address of a pointer to the name, both
// in the other process.
std::wstring ImageName(HANDLE process, void* address, bool unicode) {
  void* name = nullptr;
  if (!address || !ReadProcessMemory(process, address, &name, sizeof name, nullptr) || !name)
    return std::wstring();
  std::wstring text;
  for (std::size_t i = 0; i < 32768; ++i) {
    wchar_t c = 0;
    char narrow = 0;
    const bool ok =
        unicode ? ReadProcessMemory(process, static_cast<wchar_t*>(name) + i, &c, sizeof c, nullptr)
                : ReadProcessMemory(process, static_cast<char*>(name) + i, &narrow, 1, nullptr);
    if (!unicode) c = static_cast<unsigned char>(narrow);
    if (!ok || c == 0) break;
    text += c;
  }
  return text;
}

struct Watched {
  HANDLE process = nullptr;  // the debug event's own, closed by the system
  std::wstring image;
};

}  // namespace

std::wstring LowerFileName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

DllWatch::DllWatch(const std::wstring& app, const std::wstring& arguments)
    : app_(app),
      commandLine_(QuotedCommandLine(app, arguments)),
      ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      finish_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  thread_.reset(CreateThread(nullptr, 0, Run, this, 0, nullptr));
  if (thread_) WaitForSingleObject(ready_.get(), INFINITE);
}

DllWatch::~DllWatch() {
  if (!thread_) return;
  SetEvent(stop_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
}

bool DllWatch::WaitForEnd(const std::wstring& program, DWORD timeoutMs) {
  if (!thread_) return false;
  program_ = LowerFileName(program);
  SetEvent(finish_.get());
  const bool ended = WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0;
  SetEvent(stop_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
  return ended;
}

DWORD WINAPI DllWatch::Run(void* self) {
  static_cast<DllWatch*>(self)->Loop();
  return 0;
}

void DllWatch::Loop() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // DEBUG_PROCESS: the programs it starts are watched as well.
  started_ = CreateProcessW(app_.c_str(), commandLine_.data(), nullptr, nullptr, FALSE,
                            DEBUG_PROCESS, nullptr, nullptr, &startup, &info);
  if (!started_) {
    SetEvent(ready_.get());
    return;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  firstId_ = info.dwProcessId;
  DebugSetProcessKillOnExit(FALSE);
  SetEvent(ready_.get());

  std::map<DWORD, Watched> running;
  DWORD quietSince = GetTickCount();
  for (;;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, 50)) {
      if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) break;
      if (WaitForSingleObject(finish_.get(), 0) != WAIT_OBJECT_0 ||
          GetTickCount() - quietSince < kQuietMs)
        continue;
      bool programRuns = false;
      for (const auto& [id, process] : running)
        programRuns |= LowerFileName(process.image) == program_;
      if (!programRuns) break;
      continue;
    }
    quietSince = GetTickCount();
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        const CREATE_PROCESS_DEBUG_INFO& created = event.u.CreateProcessInfo;
        Watched& process = running[event.dwProcessId];
        process.process = created.hProcess;
        wchar_t image[4096];
        DWORD size = 4096;
        if (QueryFullProcessImageNameW(created.hProcess, 0, image, &size)) {
          process.image.assign(image, size);
        } else {
          process.image = PathOfHandle(created.hFile);
        }
        if (created.hFile) CloseHandle(created.hFile);
        break;
      }
      case LOAD_DLL_DEBUG_EVENT: {
        const LOAD_DLL_DEBUG_INFO& dll = event.u.LoadDll;
        const Watched& process = running[event.dwProcessId];
        LoadedDll entry;
        entry.processId = event.dwProcessId;
        entry.process = process.image;
        entry.path = ImageName(process.process, dll.lpImageName, dll.fUnicode != 0);
        if (entry.path.empty()) entry.path = PathOfHandle(dll.hFile);
        loaded_.push_back(entry);
        if (dll.hFile) CloseHandle(dll.hFile);
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        if (event.dwProcessId == firstId_) exitCode_ = event.u.ExitProcess.dwExitCode;
        running.erase(event.dwProcessId);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's own breakpoint is the debugger's to pass; every other
        // exception goes to the program as if no debugger were there.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  for (const auto& [id, process] : running) DebugActiveProcessStop(id);
}
