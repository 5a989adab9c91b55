// The registrar that the stand-in hands to CefApp::OnRegisterCustomSchemes:
// it records every AddCustomScheme call.
#ifndef CEF_STANDIN_RUNTIME_CORE_SCHEME_REGISTRAR_H_
#define CEF_STANDIN_RUNTIME_CORE_SCHEME_REGISTRAR_H_

#include <string>
#include <vector>

#include "include/cef_scheme.h"

namespace cef_standin {

// One AddCustomScheme call made during start-up.
struct RegisteredScheme {
  std::u16string name;
  int options = 0;
  bool accepted = false;
};

// Accepts a scheme name once; refuses an empty name and a name registered
// before (the options don't matter), as CEF does. Use on one thread.
class RecordingSchemeRegistrar : public CefSchemeRegistrar {
 public:
  RecordingSchemeRegistrar() = default;
  RecordingSchemeRegistrar(const RecordingSchemeRegistrar&) = delete;
  RecordingSchemeRegistrar& operator=(const RecordingSchemeRegistrar&) = delete;

  // CefSchemeRegistrar:
  bool AddCustomScheme(const CefString& scheme_name, int options) override;

  // Every call in the order made, refused ones included.
  const std::vector<RegisteredScheme>& registrations() const {
    return registrations_;
  }

  // From now on every registration is refused, as when the scheme is
  // registered already.
  void RefuseAllForTesting() { refuse_all_ = true; }

 private:
  bool refuse_all_ = false;
  std::vector<RegisteredScheme> registrations_;
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_SCHEME_REGISTRAR_H_
