// Where the plugin meets the host server: its window titles, its executable
// and the start switches, and where the plugin sits below it.
#pragma once

inline constexpr char kHostWindowTitle[] = "Ardentel";
inline constexpr char kServiceWindowTitle[] = "Ardentel - NT Service";
inline constexpr wchar_t kHostExeName[] = L"Ardentel.exe";
inline constexpr wchar_t kServiceSwitch[] = L"/NT";
inline constexpr wchar_t kPlainSwitch[] = L"/1";
inline constexpr wchar_t kHostFromPlugin[] = L"..\\..\\";
inline constexpr wchar_t kResponseFileName[] = L"include.aqx";
