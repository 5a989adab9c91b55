// Test support: the scheme registrar that libcef hands to
// CefApp::OnRegisterCustomSchemes, reached through CEF's C API
// (cef_standin_test_scheme_registrar_*), with what was registered on it.
//
//   cef_standin::LibcefSchemeRegistrar registrar;
//   app->OnRegisterCustomSchemes(registrar.get());
//   EXPECT_EQ(registrar.registrations()[0].name, u"client");
//
// Links libcef_dll_wrapper and libcef.so. Use on one thread.
#ifndef STANDIN_TESTING_LIBCEF_SCHEME_REGISTRAR_H_
#define STANDIN_TESTING_LIBCEF_SCHEME_REGISTRAR_H_

#include <string>
#include <vector>

#include "include/cef_scheme.h"
#include "test_api/cef_standin_test.h"

namespace cef_standin {

// One AddCustomScheme call, refused ones included.
struct SchemeRegistration {
  std::u16string name;
  int options = 0;
  bool accepted = false;
};

class LibcefSchemeRegistrar {
 public:
  enum Answer { kAsCef, kRefuseAll };

  // kAsCef accepts a name once and refuses an empty name and a name
  // registered before; kRefuseAll refuses everything, as when the schemes
  // are registered already.
  explicit LibcefSchemeRegistrar(Answer answer = kAsCef);
  ~LibcefSchemeRegistrar();
  LibcefSchemeRegistrar(const LibcefSchemeRegistrar&) = delete;
  LibcefSchemeRegistrar& operator=(const LibcefSchemeRegistrar&) = delete;

  // libcef's registrar, through the wrapper, as CEF passes it.
  CefRawPtr<CefSchemeRegistrar> get() { return wrapped_.get(); }
  // Every AddCustomScheme call in the order made.
  std::vector<SchemeRegistration> registrations() const;

 private:
  cef_standin_test_scheme_registrar_t* const registrar_;
  CefOwnPtr<CefSchemeRegistrar> wrapped_;
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_LIBCEF_SCHEME_REGISTRAR_H_
