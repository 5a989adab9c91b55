/*
 * Creates a scheme registrar in libcef.so, lends it to the application through the wrapper and
 * reads back the calls made on it. The C registrar owns the record; the wrapper's object is a view
 * of it, so it must be made after the registrar and dropped before it.
 */
#include "testing/libcef_scheme_registrar.h"

#include "libcef_dll/ctocpp/scheme_registrar_ctocpp.h"

namespace cef_standin {

LibcefSchemeRegistrar::LibcefSchemeRegistrar(Answer answer)
    : registrar_(
          cef_standin_test_scheme_registrar_create(answer == kRefuseAll)),
      // libcef keeps the registrar (its `del` is null): the wrapper's
      // object goes alone.
      wrapped_(CefSchemeRegistrarCToCpp::Wrap(
          cef_standin_test_scheme_registrar_get(registrar_))) {}

LibcefSchemeRegistrar::~LibcefSchemeRegistrar() {
  // Reset by hand because members are destroyed after this body, when the registrar it refers to
  // would be gone.
  wrapped_.reset();
  cef_standin_test_scheme_registrar_destroy(registrar_);
}

std::vector<SchemeRegistration> LibcefSchemeRegistrar::registrations() const {
  std::vector<SchemeRegistration> registrations;
  const size_t count = cef_standin_test_scheme_registrar_count(registrar_);
  for (size_t i = 0; i < count; ++i) {
    CefString name;
    SchemeRegistration registration;
    const int accepted = cef_standin_test_scheme_registrar_registration(
        registrar_, i, name.GetWritableStruct(), &registration.options);
    registration.name = name.ToString16();
    // Any answer other than 1 counts as refused.
    registration.accepted = accepted == 1;
    registrations.push_back(registration);
  }
  return registrations;
}

}  // namespace cef_standin
