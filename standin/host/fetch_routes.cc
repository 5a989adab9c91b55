/*
 * Tries the routes in order, comparing the method before the URL rule, whose test may have to run
 * a regex.
 */
#include "host/fetch_routes.h"

namespace cef_standin {
namespace host {

const FetchRoute* FindRoute(const std::vector<FetchRoute>& routes,
                            const std::string& method,
                            const std::u16string& url, int timeout_ms,
                            std::string* problem) {
  for (const FetchRoute& route : routes) {
    if (!route.method.empty() && route.method != method) continue;
    std::string why;
    switch (route.url.Test(url, timeout_ms, &why)) {
      case QueryRule::Match::kYes:
        // Points into `routes`, so it is good only while that vector is unchanged.
        return &route;
      case QueryRule::Match::kNo:
        break;
      case QueryRule::Match::kUndecided:
        *problem = route.url.Describe() + ": " + why;
        // Going on could give the fetch to a later route although this one might have taken it.
        return nullptr;
    }
  }
  return nullptr;
}

}  // namespace host
}  // namespace cef_standin
