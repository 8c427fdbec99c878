#include "response/response.h"

#include "platform/host_interface.h"
#include "platform/platform.h"
#include "platform/plugin_paths.h"

void WriteResponse(Platform& os, const std::wstring& text) {
  os.WriteTextFile(PluginDir + kResponseFileName, text + L"\r\n");
}

void WritePanelPage(Platform& os) {
  const std::optional<std::wstring> panel = os.LoadStringResource(kPanelResourceId);
  if (!panel) return;
  WriteResponse(os, *panel);
}
