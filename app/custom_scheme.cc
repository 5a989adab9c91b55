#include "app/custom_scheme.h"

namespace pellucid {

void RegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {
  registrar->AddCustomScheme(kClientScheme, kClientSchemeOptions);
}

}  // namespace pellucid
