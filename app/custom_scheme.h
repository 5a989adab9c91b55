#ifndef PELLUCID_APP_CUSTOM_SCHEME_H_
#define PELLUCID_APP_CUSTOM_SCHEME_H_

#include "include/cef_scheme.h"

namespace pellucid {

// The scheme that host pages are served under.
inline constexpr char kClientScheme[] = "client";
inline constexpr int kClientSchemeOptions =
    CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED;

// Registers the "client" scheme as standard and CORS-enabled. CEF requires
// every process of an application to register the same schemes, so every
// application object calls this. A refused registration is not an error:
// the scheme then keeps the registration it already has.
void RegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar);

}  // namespace pellucid

#endif  // PELLUCID_APP_CUSTOM_SCHEME_H_
