// Small Win32 helpers shared by the platform layer and the About window.
#pragma once

#include <windows.h>

#include <string>

// Owns a kernel handle and closes it once.
class UniqueHandle {
public:
  explicit UniqueHandle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() {
    if (h_) CloseHandle(h_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HANDLE h_;
};

// Looks up an export of a system DLL by name; nullptr when either is missing.
// Loads the DLL on first use, so it is not an import of the executable.
template <class Fn>
Fn BindSystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryW(dll);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Full path of this executable, any length.
std::wstring ModulePath();

// The text in the ANSI code page, as the A functions take it.
bool ToAnsi(const std::wstring& text, std::string& out);
