// GoogleTest's Notification wants std::mutex, which MinGW's win32 thread
// model lacks; this stands in for it with a Win32 event.
#pragma once

// Winsock 2 before anything takes in windows.h, which would bring the old
// winsock.h; it takes in windows.h itself.
#include <winsock2.h>

namespace testing::internal {

class Notification {
public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
  HANDLE event_;
};

}  // namespace testing::internal

#define GTEST_HAS_NOTIFICATION_ 1
