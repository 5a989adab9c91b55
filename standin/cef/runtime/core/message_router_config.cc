// The message router's configuration defaults; the same on every platform,
// whichever renderer side the build has.
#include "include/wrapper/cef_message_router.h"

CefMessageRouterConfig::CefMessageRouterConfig()
    : js_query_function("cefQuery"),
      js_cancel_function("cefQueryCancel"),
      message_size_threshold(16384) {}
