// The response file include.aqx and the texts that go into it.
#pragma once

#include <string>

#include "resources/resource_ids.h"

class Platform;

inline constexpr int kPanelResourceId = KESTRIN_PANEL;
inline constexpr wchar_t kStopMessage[] = L"Ardentel has already exited.";
inline constexpr wchar_t kRestartMessage[] =
    L"Restarting Ardentel... Please click <a href=\"../\">here</a> in a few seconds to check "
    L"if it has already been restarted.";
// Instead of the restart message when there is no server executable to start,
// or it is no program: the running server is then left alone. No path, as
// anyone may read the page.
inline constexpr wchar_t kNotRestartedMessage[] =
    L"Ardentel was not restarted: Ardentel.exe was not found in the server's folder.";
inline constexpr wchar_t kNotAProgramMessage[] =
    L"Ardentel was not restarted: Ardentel.exe in the server's folder is not a Windows program.";

// Replaces the response file with text plus CR LF. Gives up quietly on the
// first failure, which the trace records; the caller carries on either way.
void WriteResponse(Platform& os, const std::wstring& text);

// Writes the control panel fragment (string resource kPanelResourceId) the same way. When
// the resource cannot be loaded the old file stays as it was.
void WritePanelPage(Platform& os);
