#include "platform/system_functions.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace {

struct Entry {
  const wchar_t* dll;
  const char* name;
};

constexpr Entry kEntries[] = {
#define KESTRIN_SYSTEM_FUNCTION_ENTRY(dll, name) {L"" #dll L".dll", #name},
    KESTRIN_SYSTEM_FUNCTIONS(KESTRIN_SYSTEM_FUNCTION_ENTRY)
#undef KESTRIN_SYSTEM_FUNCTION_ENTRY
};
constexpr std::size_t kCount = sizeof kEntries / sizeof kEntries[0];

// nullptr: not bound yet; &g_missing: bound and not found. Zero-initialised,
// so binding works even from another file's static initialiser.
char g_missing;
std::atomic<void*> g_slots[kCount];

std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return std::wstring(buffer, n);
  if (n == 0) return std::wstring();
  std::wstring folder(n, L'\0');  // n counts the final NUL here
  const UINT m = GetSystemDirectoryW(folder.data(), n);
  if (m == 0 || m >= n) return std::wstring();
  folder.resize(m);
  return folder;
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
  const std::wstring name = fileName ? fileName : L"";
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) return nullptr;
  // A 32-bit process on 64-bit Windows is shown its own system folder here.
  const std::wstring folder = SystemFolder();
  if (folder.empty()) return nullptr;
  const std::wstring path = folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* SystemFunctionAddress(SystemFunction function) {
  const std::size_t i = static_cast<std::size_t>(function);
  if (i >= kCount) return nullptr;
  void* address = g_slots[i].load();
  if (!address) {
    // Two threads may both bind; they find the same address.
    const HMODULE module = LoadSystemLibrary(kEntries[i].dll);
    const FARPROC found = module ? GetProcAddress(module, kEntries[i].name) : nullptr;
    address = found ? reinterpret_cast<void*>(found) : &g_missing;
    g_slots[i].store(address);
  }
  return address == &g_missing ? nullptr : address;
}

bool LimitDllSearchToSystemFolder() {
  const auto limit = SYSTEM_FUNCTION(SetDefaultDllDirectories);
  return limit && limit(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
