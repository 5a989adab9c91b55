#ifndef PELLUCID_APP_OTHER_PROCESS_APP_H_
#define PELLUCID_APP_OTHER_PROCESS_APP_H_

#include "include/cef_app.h"

namespace pellucid {

// The application object of every sub-process that is not a renderer (GPU,
// utility and the like). It only registers the custom scheme; everything
// else keeps CEF's defaults.
//
// Reference counted; CEF may take and release references on any thread.
class OtherProcessApp : public CefApp {
 public:
  OtherProcessApp() = default;
  OtherProcessApp(const OtherProcessApp&) = delete;
  OtherProcessApp& operator=(const OtherProcessApp&) = delete;

  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override;

 private:
  ~OtherProcessApp() override = default;

  IMPLEMENT_REFCOUNTING(OtherProcessApp);
};

}  // namespace pellucid

#endif  // PELLUCID_APP_OTHER_PROCESS_APP_H_
