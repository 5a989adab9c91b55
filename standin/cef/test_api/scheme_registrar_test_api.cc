// libcef.so's test interface (cef_standin_test.h): the registrar that CEF
// hands to CefApp::OnRegisterCustomSchemes, with what was registered.

#include "include/cef_base.h"
#include "libcef_dll/cpptoc/scheme_registrar_cpptoc.h"
#include "runtime/core/scheme_registrar.h"
#include "test_api/cef_standin_test.h"

// The wrapper points into registrar and is declared after it, so it is destroyed first.
struct _cef_standin_test_scheme_registrar_t {
  cef_standin::RecordingSchemeRegistrar registrar;
  // The structure handed out, made once (it doesn't own the registrar).
  CefOwnPtr<CefSchemeRegistrarCppToC> wrapped;
};

cef_standin_test_scheme_registrar_t* cef_standin_test_scheme_registrar_create(
    int refuse_all) {
  auto* registrar = new cef_standin_test_scheme_registrar_t();
  // Set before the structure exists, so no registration can slip in ahead of the refusal.
  if (refuse_all) registrar->registrar.RefuseAllForTesting();
  registrar->wrapped = CefSchemeRegistrarCppToC::WrapRaw(&registrar->registrar);
  return registrar;
}

// The same structure on each call, still owned by this object: don't free it or use it after the
// destroy.
cef_scheme_registrar_t* cef_standin_test_scheme_registrar_get(
    cef_standin_test_scheme_registrar_t* registrar) {
  return registrar ? registrar->wrapped->GetStruct() : nullptr;
}

size_t cef_standin_test_scheme_registrar_count(
    cef_standin_test_scheme_registrar_t* registrar) {
  return registrar ? registrar->registrar.registrations().size() : 0;
}

// Returns -1 for no such entry, 0 for one recorded but not accepted, 1 for an accepted one. With
// two entries, indexes 0 and 1 are valid and 2 gives -1, leaving name and options unwritten.
int cef_standin_test_scheme_registrar_registration(
    cef_standin_test_scheme_registrar_t* registrar, size_t index,
    cef_string_t* name, int* options) {
  if (!registrar || index >= registrar->registrar.registrations().size())
    return -1;
  const cef_standin::RegisteredScheme& scheme =
      registrar->registrar.registrations()[index];
  // Copied, so the caller's string stays good after the registrar is destroyed.
  if (name) {
    cef_string_utf16_set(reinterpret_cast<const char16*>(scheme.name.data()),
                         scheme.name.size(), name, 1);
  }
  if (options) *options = scheme.options;
  return scheme.accepted ? 1 : 0;
}

void cef_standin_test_scheme_registrar_destroy(
    cef_standin_test_scheme_registrar_t* registrar) {
  delete registrar;
}
