// Owners for the Win32 handles this project holds, one type per kind: each
// closes, releases or puts back its handle exactly once, on every path.
#pragma once

#include <windows.h>

#include <utility>

#include "win32/system_functions.h"

// A kernel handle (file, process, thread, event), closed once.
class UniqueHandle {
public:
  explicit UniqueHandle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

private:
  HANDLE h_;
};

// The ownership of a mutex, waited for at most waitMs and released once at
// the end. An abandoned mutex counts as owned: its last owner was ended, and
// what it guarded is left for the next owner to mend.
class OwnedMutex {
public:
  OwnedMutex(HANDLE mutex, DWORD waitMs) : mutex_(mutex) {
    const DWORD waited = mutex ? WaitForSingleObject(mutex, waitMs) : WAIT_FAILED;
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!owned_) error_ = waited == WAIT_TIMEOUT ? DWORD{WAIT_TIMEOUT} : GetLastError();
  }
  ~OwnedMutex() {
    if (owned_) ReleaseMutex(mutex_);
  }
  OwnedMutex(const OwnedMutex&) = delete;
  OwnedMutex& operator=(const OwnedMutex&) = delete;
  bool owned() const { return owned_; }
  DWORD error() const { return error_; }  // WAIT_TIMEOUT, or the wait's error

private:
  HANDLE mutex_;
  bool owned_ = false;
  DWORD error_ = 0;
};

// A service control manager or service handle, closed once. advapi32 is
// bound on first use, so holding one does not make it a load-time import.
class UniqueServiceHandle {
public:
  explicit UniqueServiceHandle(SC_HANDLE h = nullptr) : h_(h) {}
  ~UniqueServiceHandle() { reset(); }
  UniqueServiceHandle(UniqueServiceHandle&& other) noexcept
      : h_(std::exchange(other.h_, nullptr)) {}
  UniqueServiceHandle& operator=(UniqueServiceHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, nullptr));
    return *this;
  }
  UniqueServiceHandle(const UniqueServiceHandle&) = delete;
  UniqueServiceHandle& operator=(const UniqueServiceHandle&) = delete;
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(SC_HANDLE h = nullptr) {
    const auto close = SYSTEM_FUNCTION(CloseServiceHandle);
    if (h_ && close) close(h_);
    h_ = h;
  }

private:
  SC_HANDLE h_;
};

// A FindFirstFileW search, closed once.
class UniqueFindHandle {
public:
  explicit UniqueFindHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueFindHandle() {
    if (h_) FindClose(h_);
  }
  UniqueFindHandle(const UniqueFindHandle&) = delete;
  UniqueFindHandle& operator=(const UniqueFindHandle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HANDLE h_;
};

// A window's device context (the screen's for no window), released once.
class WindowDc {
public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

private:
  HWND window_;
  HDC dc_;
};

// A memory device context, deleted once.
class MemoryDc {
public:
  explicit MemoryDc(HDC like) {
    if (const auto create = SYSTEM_FUNCTION(CreateCompatibleDC)) dc_ = create(like);
  }
  ~MemoryDc() {
    const auto erase = SYSTEM_FUNCTION(DeleteDC);
    if (dc_ && erase) erase(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }

private:
  HDC dc_ = nullptr;
};

// A GDI object (font, brush, bitmap), deleted once. GDI is bound on first
// use, so holding one does not make gdi32 a load-time import.
template <class T>
class GdiObject {
public:
  explicit GdiObject(T object = nullptr) : object_(object) {}
  ~GdiObject() { reset(); }
  GdiObject(GdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  T get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset(T object = nullptr) {
    const auto erase = SYSTEM_FUNCTION(DeleteObject);
    if (object_ && erase) erase(object_);
    object_ = object;
  }

private:
  T object_;
};

// An object selected into a DC, and the one it replaced put back at the end.
class SelectedObject {
public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc) {
    if (const auto select = SYSTEM_FUNCTION(SelectObject)) old_ = select(dc, object);
  }
  ~SelectedObject() {
    const auto select = SYSTEM_FUNCTION(SelectObject);
    if (old_ && select) select(dc_, old_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  explicit operator bool() const { return old_ != nullptr; }

private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

// PROCESS_INFORMATION's two handles, each closed once; or, when the start
// failed, its error.
struct ProcessHandles {
  UniqueHandle process;
  UniqueHandle thread;
  DWORD id = 0;
  DWORD error = ERROR_SUCCESS;

  explicit operator bool() const { return static_cast<bool>(process); }
};
