// Registration of custom schemes during process start-up.
#ifndef CEF_INCLUDE_CEF_SCHEME_H_
#define CEF_INCLUDE_CEF_SCHEME_H_

#include "include/cef_base.h"

// Valid only for the duration of CefApp::OnRegisterCustomSchemes.
class CefSchemeRegistrar : public CefBaseScoped {
 public:
  // `options` combines cef_scheme_options_t bits. Returns false when the
  // scheme was registered before or on error.
  virtual bool AddCustomScheme(const CefString& scheme_name, int options) = 0;
};

#endif  // CEF_INCLUDE_CEF_SCHEME_H_
