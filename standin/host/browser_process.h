// The simulated browser process as the host application runs it: libcef's
// browser half (SubProcessHost) with the host's CefClient, in which CEF's
// browser-side message router (QueryRouter) answers the pages' queries from
// the rules. The router sees every process message the renderer sends, and
// fails the queries that the renderer could not send.
//
// One object per sub-process, on one thread.
#ifndef STANDIN_HOST_BROWSER_PROCESS_H_
#define STANDIN_HOST_BROWSER_PROCESS_H_

#include "host/query_router.h"
#include "host/router_client.h"
#include "host/query_rule.h"
#include "include/cef_base.h"
#include "runtime/browser/sub_process_host.h"

namespace cef_standin {
namespace host {

using browser::ExitStatus;
using browser::HostEvent;
using browser::LaunchOptions;
using browser::SubProcessHost;

class BrowserProcess : public SubProcessHost {
 public:
  BrowserProcess();
  ~BrowserProcess();

  // The router's rules for queries of this sub-process's pages.
  QueryRouter& router();
  // Answers the pending queries that `rule` matches, as QueryRouter does.
  // Returns how many queries it answered.
  int AnswerPendingQueries(const QueryRule& rule);

 private:
  CefRefPtr<RouterClient> client_;
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_BROWSER_PROCESS_H_
