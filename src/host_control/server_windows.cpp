#include "host_control/server_windows.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "platform/host_interface.h"

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Window class names compare without regard to case.
bool SameClass(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// A dialog with no owner may be a small server itself; one with an owner is
// a box that a window, the server's main window for one, put up.
bool IsNeverTheServer(Platform& os, WindowHandle window) {
  const std::string name = os.WindowClassName(window);
  if (SameClass(name, "CabinetWClass") || SameClass(name, "ExploreWClass")) return true;
  return name == "#32770" && os.WindowOwner(window) != 0;
}

enum class Same { kYes, kNo, kUnknown };

// What the process runs, as a ComparablePath; nothing when it cannot be asked.
std::optional<std::wstring> ComparableProgram(Platform& os, ProcessId process) {
  std::optional<std::wstring> program;
  if (process != 0) program = os.ProcessProgram(process);
  if (program) program = os.ComparablePath(*program);
  return program;
}

// What each process runs, as a ComparablePath, each asked once.
class Programs {
public:
  explicit Programs(Platform& os) : os_(os) {}

  const std::optional<std::wstring>& Of(ProcessId process) {
    const auto known = programs_.find(process);
    if (known != programs_.end()) return known->second;
    return programs_.emplace(process, ComparableProgram(os_, process)).first->second;
  }

  // Two windows are of one server when one process owns both or their
  // processes run the same program.
  Same SameServer(const ServerWindow& a, const ServerWindow& b) {
    if (a.process != 0 && a.process == b.process) return Same::kYes;
    const std::optional<std::wstring>& programA = Of(a.process);
    const std::optional<std::wstring>& programB = Of(b.process);
    if (!programA || !programB) return Same::kUnknown;
    return *programA == *programB ? Same::kYes : Same::kNo;
  }

private:
  Platform& os_;
  std::map<ProcessId, std::optional<std::wstring>> programs_;
};

// The first window of the list that passes the test, looking no further.
template <typename Test>
ServerWindow FirstWhere(ServerWindowList& windows, Test test) {
  for (std::size_t i = 0; const ServerWindow* window = windows.At(i); ++i) {
    if (test(*window)) return *window;
  }
  return {};
}

// The first window after `after` with the title that may be the server's.
WindowHandle NextServerWindow(Platform& os, const char* title, WindowHandle after) {
  WindowHandle window = after;
  while ((window = os.NextWindowTitled(window, title)) != 0) {
    if (!IsNeverTheServer(os, window)) return window;
  }
  return 0;
}

}  // namespace

ServerWindowList::ServerWindowList(Platform& os, const char* title)
    : os_(os), title_(title), first_(NextServerWindow(os, title, 0)) {}

const ServerWindow* ServerWindowList::At(std::size_t i) {
  while (i >= windows_.size() && !complete_) {
    const WindowHandle next =
        windows_.empty() ? first_ : NextServerWindow(os_, title_, windows_.back().handle);
    if (next == 0) {
      complete_ = true;
    } else {
      windows_.push_back({next, os_.WindowProcess(next)});
    }
  }
  return i < windows_.size() ? &windows_[i] : nullptr;
}

HostWindows ChooseServerWindows(Platform& os, ServerWindowList& mains, ServerWindowList& services,
                                const std::wstring& ownProgram) {
  Programs programs(os);
  const auto own = [&](const ServerWindow& window) {
    const std::optional<std::wstring>& program = programs.Of(window.process);
    return program && *program == ownProgram;
  };
  const HostWindows owned = {FirstWhere(mains, own), FirstWhere(services, own), true};
  if (owned.main.handle != 0 || owned.service.handle != 0) return owned;
  // None is the own server's, and every window has been looked at.
  if (!mains.found()) return {{}, services.found() ? *services.At(0) : ServerWindow{}};
  const ServerWindow main = *mains.At(0);
  ServerWindow service = FirstWhere(services, [&](const ServerWindow& window) {
    return programs.SameServer(main, window) == Same::kYes;
  });
  if (service.handle == 0) {
    service = FirstWhere(services, [&](const ServerWindow& window) {
      return programs.SameServer(main, window) == Same::kUnknown;
    });
  }
  return {main, service};
}

bool RunsProgram(Platform& os, ProcessId process, const std::wstring& program) {
  return ComparableProgram(os, process) == program;
}

ProcessId ServerWindowProcess(Platform& os, const std::function<bool(ProcessId)>& isServer) {
  for (const char* title : {kHostWindowTitle, kServiceWindowTitle}) {
    ServerWindowList windows(os, title);
    const ServerWindow found = FirstWhere(
        windows, [&](const ServerWindow& w) { return w.process != 0 && isServer(w.process); });
    if (found.handle) return found.process;
  }
  return 0;
}

bool HasServerWindow(Platform& os, ProcessId process) {
  if (process == 0) return false;
  return ServerWindowProcess(os, [&](ProcessId owner) { return owner == process; }) != 0;
}
