// Custom scheme registration by both application objects, on libcef's
// registrar through CEF's C API.

#include "app/custom_scheme.h"

#include <string>
#include <vector>

#include "app/other_process_app.h"
#include "app/renderer_app.h"
#include "gtest/gtest.h"
#include "testing/libcef_scheme_registrar.h"

namespace pellucid {
namespace {

using cef_standin::LibcefSchemeRegistrar;
using cef_standin::SchemeRegistration;

constexpr int kStandardCorsEnabled = 17;

struct AppCase {
  const char* name;
  CefRefPtr<CefApp> (*make)();
};

const AppCase kApps[] = {
    {"OtherProcessApp",
     [] { return CefRefPtr<CefApp>(new OtherProcessApp()); }},
    {"RendererApp", [] { return CefRefPtr<CefApp>(new RendererApp()); }},
};

TEST(CustomSchemeTest, EveryAppRegistersClientAsStandardAndCorsEnabled) {
  for (const AppCase& c : kApps) {
    SCOPED_TRACE(c.name);
    LibcefSchemeRegistrar registrar;

    c.make()->OnRegisterCustomSchemes(registrar.get());

    ASSERT_EQ(registrar.registrations().size(), 1u);
    const SchemeRegistration scheme = registrar.registrations()[0];
    EXPECT_EQ(scheme.name, u"client");
    EXPECT_EQ(scheme.options, kStandardCorsEnabled);
    EXPECT_TRUE(scheme.accepted);
  }
}

// A refused registration is neither retried nor followed by another one.
TEST(CustomSchemeTest, RefusedRegistrationChangesNothing) {
  for (const AppCase& c : kApps) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefApp> app = c.make();
    LibcefSchemeRegistrar refusing(LibcefSchemeRegistrar::kRefuseAll);

    app->OnRegisterCustomSchemes(refusing.get());

    ASSERT_EQ(refusing.registrations().size(), 1u);
    EXPECT_FALSE(refusing.registrations()[0].accepted);

    // Registered before: the second attempt is refused and that is all.
    LibcefSchemeRegistrar registrar;
    app->OnRegisterCustomSchemes(registrar.get());
    app->OnRegisterCustomSchemes(registrar.get());
    ASSERT_EQ(registrar.registrations().size(), 2u);
    EXPECT_TRUE(registrar.registrations()[0].accepted);
    EXPECT_FALSE(registrar.registrations()[1].accepted);
  }
}

TEST(OtherProcessAppTest, HasNoHandlersAndCountsReferences) {
  OtherProcessApp* raw = new OtherProcessApp();
  EXPECT_FALSE(raw->HasAtLeastOneRef());
  CefRefPtr<CefApp> app = raw;
  EXPECT_TRUE(app->HasOneRef());
  {
    CefRefPtr<CefApp> second = app;
    EXPECT_FALSE(app->HasOneRef());
  }
  EXPECT_TRUE(app->HasOneRef());

  EXPECT_FALSE(app->GetRenderProcessHandler());
  EXPECT_FALSE(app->GetBrowserProcessHandler());
  EXPECT_FALSE(app->GetResourceBundleHandler());
}

}  // namespace
}  // namespace pellucid
