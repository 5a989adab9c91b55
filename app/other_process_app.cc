#include "app/other_process_app.h"

#include "app/custom_scheme.h"

namespace pellucid {

void OtherProcessApp::OnRegisterCustomSchemes(
    CefRawPtr<CefSchemeRegistrar> registrar) {
  RegisterCustomSchemes(registrar);
}

}  // namespace pellucid
