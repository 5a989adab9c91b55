#include "runtime/core/startup.h"

namespace cef_standin {

StartupRecord RunStartup(CefRefPtr<CefApp> app) {
  StartupRecord record;
  if (!app) return record;
  RecordingSchemeRegistrar registrar;
  app->OnRegisterCustomSchemes(&registrar);
  record.schemes = registrar.registrations();
  CefRefPtr<CefRenderProcessHandler> handler = app->GetRenderProcessHandler();
  record.render_process_handler = static_cast<bool>(handler);
  if (handler) {
    handler->OnWebKitInitialized();
    record.webkit_initialized = true;
  }
  return record;
}

std::string FormatReport(const std::vector<std::string>& calls,
                         const StartupRecord& startup, int exit_code) {
  std::string report;
  for (const std::string& call : calls) report += call + "\n";
  for (const RegisteredScheme& scheme : startup.schemes) {
    const CefString name(scheme.name);
    report += "scheme " + name.ToString() + " " +
              std::to_string(scheme.options) + "\n";
  }
  report += std::string("render_process_handler ") +
            (startup.render_process_handler ? "yes" : "no") + "\n";
  report += std::string("webkit_initialized ") +
            (startup.webkit_initialized ? "yes" : "no") + "\n";
  report += "exit_code " + std::to_string(exit_code) + "\n";
  return report;
}

}  // namespace cef_standin
