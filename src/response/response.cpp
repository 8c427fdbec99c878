#include "response/response.h"

#include "folders/plugin_paths.h"
#include "platform/host_interface.h"
#include "platform/platform.h"
#include "trace/trace.h"

void WriteResponse(Platform& os, const std::wstring& text) {
  const PageWrite written = os.WriteTextFile(PluginDir + kResponseFileName, text + L"\r\n");
  // A reader may have found a part of this page, or the old one stays: worth
  // knowing when the server shows something odd.
  switch (written.how) {
    case PageWrite::kReplaced:
      break;
    case PageWrite::kWrittenInPlace:
      Trace<Event::kPageInPlace>(os, written.error);
      break;
    case PageWrite::kNotWritten:
      Trace<Event::kPageNotWritten>(os, written.error);
      break;
  }
}

void WritePanelPage(Platform& os) {
  const std::optional<std::wstring> panel = os.LoadStringResource(kPanelResourceId);
  if (!panel) return;
  WriteResponse(os, *panel);
}
