#include "win32/process.h"

#include "win32/command_line.h"

ProcessHandles StartProcess(const std::wstring& app, std::wstring_view arguments,
                            const StartOptions& options) {
  std::wstring commandLine = QuotedCommandLine(app, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (options.showCommand >= 0) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(options.showCommand);
  }
  const bool inherit = options.standardHandles != nullptr;
  if (inherit) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = options.standardHandles;
  }
  PROCESS_INFORMATION info{};
  ProcessHandles started;
  if (!CreateProcessW(app.c_str(), commandLine.data(), nullptr, nullptr, inherit, 0, nullptr,
                      options.currentFolder, &startup, &info)) {
    return started;
  }
  started.process.reset(info.hProcess);
  started.thread.reset(info.hThread);
  started.id = info.dwProcessId;
  return started;
}
