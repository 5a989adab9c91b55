// How the host answers what pages fetch: a route says which URLs it takes
// (exactly, by prefix, or by a JavaScript regular expression, as a query
// rule takes requests), optionally which method, and what it answers. As
// Playwright's page.route does for a test, and CefResourceRequestHandler
// for a host.
#ifndef STANDIN_HOST_FETCH_ROUTES_H_
#define STANDIN_HOST_FETCH_ROUTES_H_

#include <string>
#include <utility>
#include <vector>

#include "host/query_rule.h"
#include "runtime/browser/host_event.h"

namespace cef_standin {
namespace host {

using browser::FetchAnswer;

struct FetchRoute {
  QueryRule url;       // which URLs: the rule's matcher (it has no answers)
  std::string method;  // empty: any; else compared exactly ("POST")
  FetchAnswer answer;
};

// The first of `routes` that takes `method` and `url`, or null when none
// does. A regex that can't tell within `timeout_ms` stops the search: null,
// with `problem` saying which route and why.
const FetchRoute* FindRoute(const std::vector<FetchRoute>& routes,
                            const std::string& method,
                            const std::u16string& url, int timeout_ms,
                            std::string* problem);

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_FETCH_ROUTES_H_
