#include "win32/system_functions.h"

#include <atomic>
#include <cstddef>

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

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
  // A bare file name only: a folder in it would defeat the point.
  std::size_t nameLength = 0;
  for (; fileName && fileName[nameLength]; ++nameLength) {
    const wchar_t c = fileName[nameLength];
    if (c == L'\\' || c == L'/' || c == L':') return nullptr;
  }
  if (nameLength == 0) return nullptr;
  // The system folder is never long. A 32-bit process on 64-bit Windows is
  // shown its own one here.
  wchar_t path[MAX_PATH + 64];
  const UINT folderLength = GetSystemDirectoryW(path, MAX_PATH);
  if (folderLength == 0 || folderLength >= MAX_PATH) return nullptr;
  std::size_t at = folderLength;
  if (path[at - 1] != L'\\') path[at++] = L'\\';
  if (at + nameLength >= sizeof path / sizeof path[0]) return nullptr;
  for (std::size_t i = 0; i <= nameLength; ++i) path[at + i] = fileName[i];  // with the NUL
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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

void TreatSystemFunctionAsMissing(SystemFunction function) {
  const std::size_t i = static_cast<std::size_t>(function);
  if (i < kCount) g_slots[i].store(&g_missing);
}

void LoadWindowSystemLibraries() {
  // ole32 brings combase and rpcrt4 along, from the system folder as well.
  LoadSystemLibrary(L"msimg32.dll");
  LoadSystemLibrary(L"ole32.dll");
}

void LoadServiceSystemLibraries() { LoadSystemLibrary(L"rpcrt4.dll"); }

bool LimitDllSearchToSystemFolder() {
  const auto limit = SYSTEM_FUNCTION(SetDefaultDllDirectories);
  return limit && limit(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
