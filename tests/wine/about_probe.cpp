#include "about_probe.h"

#include <cstdlib>
#include <sstream>

#include "support/files.h"
#include "support/module.h"

std::string Record::Text(const std::string& key) const {
  const auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

long Record::Number(const std::string& key) const {
  const std::string text = Text(key);
  return text.empty() ? -99999 : std::strtol(text.c_str(), nullptr, 0);
}

std::vector<Record> ParseRecords(const std::string& bytes) {
  std::vector<Record> records;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    Record r;
    std::istringstream fields(line);
    std::getline(fields, r.kind, '\t');
    for (std::string field; std::getline(fields, field, '\t');) {
      const std::size_t eq = field.find('=');
      if (eq != std::string::npos) r.fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
    records.push_back(r);
  }
  return records;
}

std::vector<Record> ProbeResult::All(const std::string& kind) const {
  std::vector<Record> out;
  for (const Record& r : records)
    if (r.kind == kind) out.push_back(r);
  return out;
}

Record ProbeResult::Window() const {
  const std::vector<Record> w = All("window");
  return w.empty() ? Record() : w.front();
}

Record ProbeResult::Child(const std::string& text) const {
  for (const Record& r : All("child"))
    if (r.Text("text") == text) return r;
  return Record();
}

ProbeResult Probe(const std::wstring& title, const std::wstring& action,
                  const std::wstring& argument) {
  static int calls = 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring out = std::wstring(temp) + L"kestrin-probe-" +
                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(++calls) + L".txt";
  std::wstring arguments = L"\"" + out + L"\" \"" + title + L"\" " + action;
  if (!argument.empty()) arguments += L" \"" + argument + L"\"";
  const double start = SteadyMs();
  const RunResult run =
      WaitProcess(StartProcess(ModuleFolder() + L"window_probe.exe", arguments), start, 45000);
  ProbeResult result;
  result.exitCode = run.ended ? run.exitCode : 98;
  result.records = ParseRecords(ReadFileBytes(out));
  DeleteFileW(out.c_str());
  return result;
}

WebHandler::WebHandler(const std::wstring& command)
    : http_(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", nullptr, command),
      https_(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", nullptr, command) {}

PluginRun::PluginRun(const HostLayout& layout, const std::wstring& request,
                     const StartOptions& options)
    : process_(StartProcess(layout.pluginDir() + L"Kestrin.exe", request, options)) {}

namespace {

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(pid)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

PluginRun::~PluginRun() {
  if (!process_) return;
  // Closed as its user would close it first, so that it ends its own way (a
  // coverage build writes its counters then); ended by force when it stays.
  EnumWindows(CloseWindowOf, static_cast<LPARAM>(process_.id));
  if (WaitForSingleObject(process_.process.get(), 3000) == WAIT_OBJECT_0) return;
  TerminateProcess(process_.process.get(), 99);
  WaitForSingleObject(process_.process.get(), 5000);
}

bool PluginRun::Running() const {
  return process_ && WaitForSingleObject(process_.process.get(), 0) == WAIT_TIMEOUT;
}

::testing::AssertionResult PluginRun::EndsCleanlyWithin(DWORD timeoutMs) const {
  if (!process_) return ::testing::AssertionFailure() << "not started";
  if (WaitForSingleObject(process_.process.get(), timeoutMs) != WAIT_OBJECT_0)
    return ::testing::AssertionFailure() << "still running after " << timeoutMs << " ms";
  DWORD code = 0;
  GetExitCodeProcess(process_.process.get(), &code);
  if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
  return ::testing::AssertionSuccess();
}
