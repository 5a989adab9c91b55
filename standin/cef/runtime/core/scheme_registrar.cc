#include "runtime/core/scheme_registrar.h"

namespace cef_standin {

bool RecordingSchemeRegistrar::AddCustomScheme(const CefString& scheme_name,
                                               int options) {
  RegisteredScheme registration;
  registration.name = scheme_name.ToString16();
  registration.options = options;
  registration.accepted = !refuse_all_ && !registration.name.empty();
  for (const RegisteredScheme& earlier : registrations_) {
    if (earlier.accepted && earlier.name == registration.name)
      registration.accepted = false;
  }
  registrations_.push_back(registration);
  return registration.accepted;
}

}  // namespace cef_standin
