#include "win32/process.h"

// The name psapi.dll exports on every Windows, not Windows 7's kernel32 alias.
#define PSAPI_VERSION 1
#include <psapi.h>
#include <winternl.h>

#include <vector>

#include "text/command_line.h"
#include "win32/system_functions.h"

namespace {

// A PROC_THREAD_ATTRIBUTE_HANDLE_LIST for CreateProcessW; empty where
// Windows lacks it (XP), and the program then inherits every inheritable
// handle this process holds.
class InheritanceList {
public:
  explicit InheritanceList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    const auto init = SYSTEM_FUNCTION(InitializeProcThreadAttributeList);
    const auto update = SYSTEM_FUNCTION(UpdateProcThreadAttribute);
    if (handles_.empty() || !init || !update || !SYSTEM_FUNCTION(DeleteProcThreadAttributeList))
      return;
    SIZE_T size = 0;
    init(nullptr, 1, 0, &size);
    buffer_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !init(list, 1, 0, &size)) return;
    list_ = list;
    if (!update(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      // Not seen with valid handles; without the list it is as on XP.
      reset();
    }
  }
  ~InheritanceList() { reset(); }
  InheritanceList(const InheritanceList&) = delete;
  InheritanceList& operator=(const InheritanceList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
  void reset() {
    if (list_) SYSTEM_FUNCTION(DeleteProcThreadAttributeList)(list_);
    list_ = nullptr;
  }
  std::vector<HANDLE> handles_;  // the list points into it
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ProcessHandles StartProcess(const std::wstring& app, std::wstring_view arguments,
                            const StartOptions& options) {
  std::wstring commandLine = QuotedCommandLine(app, arguments);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  if (options.showCommand >= 0) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = static_cast<WORD>(options.showCommand);
  }
  std::vector<HANDLE> inherited(options.inheritedHandles.begin(), options.inheritedHandles.end());
  if (options.standardHandles) inherited.push_back(options.standardHandles);
  const bool inherit = !inherited.empty();
  // A program that inherits gets the standard handles given, or none: never
  // this process's own, which its starter may have given it.
  if (inherit) {
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError =
        options.standardHandles;
  }
  const InheritanceList list(std::move(inherited));
  DWORD flags = options.creationFlags;
  if (list.get()) {
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION info{};
  ProcessHandles started;
  if (!CreateProcessW(app.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags, nullptr,
                      options.currentFolder, &startup.StartupInfo, &info)) {
    started.error = GetLastError();
    return started;
  }
  started.process.reset(info.hProcess);
  started.thread.reset(info.hThread);
  started.id = info.dwProcessId;
  return started;
}

std::optional<std::wstring> ProgramOfProcess(DWORD pid) {
  std::wstring path(32768, L'\0');  // the longest path Windows has
  DWORD size = static_cast<DWORD>(path.size());
  // Vista and later: the least access there is, which a service's process grants too.
  if (const auto query = SYSTEM_FUNCTION(QueryFullProcessImageNameW)) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process || !query(process.get(), 0, path.data(), &size)) return std::nullopt;
  } else {
    const auto name = SYSTEM_FUNCTION(GetModuleFileNameExW);
    const UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!name || !process) return std::nullopt;
    size = name(process.get(), nullptr, path.data(), size);
    if (size == 0) return std::nullopt;
  }
  path.resize(size);
  return path;
}

std::vector<PROCESSENTRY32W> RunningProcesses() {
  std::vector<PROCESSENTRY32W> processes;
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    processes.push_back(entry);
  }
  return processes;
}

std::optional<DWORD> ParentOfProcess(DWORD pid) {
  for (const PROCESSENTRY32W& entry : RunningProcesses()) {
    if (entry.th32ProcessID == pid) return entry.th32ParentProcessID;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ProcessStartTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!process || !GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

std::optional<std::uint64_t> ProcessStartTime(DWORD pid) {
  // The least access that reads it: the limited query where Windows has it.
  const DWORD access = SYSTEM_FUNCTION(QueryFullProcessImageNameW)
                           ? PROCESS_QUERY_LIMITED_INFORMATION
                           : PROCESS_QUERY_INFORMATION;
  const UniqueHandle process(OpenProcess(access, FALSE, pid));
  return ProcessStartTime(process.get());
}

std::wstring HandleKind(HANDLE handle) {
  const auto query = SYSTEM_FUNCTION(NtQueryObject);
  // The name follows the structure in the same buffer.
  alignas(PUBLIC_OBJECT_TYPE_INFORMATION) unsigned char buffer[1024];
  ULONG size = 0;
  if (!query || query(handle, ObjectTypeInformation, buffer, sizeof buffer, &size) < 0) return {};
  const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
  if (!type->TypeName.Buffer) return {};
  return std::wstring(type->TypeName.Buffer, type->TypeName.Length / sizeof(wchar_t));
}
