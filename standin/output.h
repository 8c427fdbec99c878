// The stand-in's two outputs: standin.log beside the executable, which the tests
// read, and the console, which a person reads.
#pragma once

#include <windows.h>

#include <string>

// Owns a kernel handle; INVALID_HANDLE_VALUE and null both mean none.
class Handle {
public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (h_) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HANDLE h_;
};

const std::wstring& ExeDir();  // ends in a backslash
long long NowMs();             // the clock of the log's t= fields
std::string Utf8(const std::wstring& w);
std::string ReadFileBytes(const std::wstring& path, bool* exists = nullptr);

// Appends one line to standin.log.
void Log(const std::string& line);
// Writes one line, with time and process id, to the console when there is one.
void Say(const std::string& line);
