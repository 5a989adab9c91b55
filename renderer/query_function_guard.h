// What a page calls:
//
//   var id = cefQuery({request: 'user:current',
//                      onSuccess: function(response) {...},
//                      onFailure: function(code, message) {...},
//                      persistent: false});
//   cefQueryCancel(id);
//
// and what CEF's message router (its renderer side) then does: it sends the
// query to the host through the frame of the calling context and later calls
// onSuccess or onFailure. CEF's router trusts two things it is not given:
//   - that every member it reads of the query object was read: a getter that
//     throws leaves it a null value, which it calls a method on;
//   - that the calling context still has a browser and a frame: a function
//     kept from a frame that was detached runs with a context that has
//     neither, and the router sends through them.
// Either crashes the renderer, and with it every page it shows.
//
// So the page never calls the router's functions directly. In every new
// context the router puts its two functions on a private object instead of
// the window (RouterInstallContext), and the window gets two guards of the
// same names (QueryFunctionGuard). A guard answers every call exactly as the
// router would, and refuses (an Error, and no router code reached) only
// where the router would use the missing browser or frame:
//   - cefQuery reads each member of the query object once, with the
//     router's rules and texts (a malformed call gets the router's error
//     whatever the frame), then checks the calling context, and calls the
//     router with an object without a prototype that holds, as its own data
//     properties, the members the page gave (internal/query_object.h): the
//     router reads no getter and nothing inherited;
//   - cefQueryCancel gives the router's error for a malformed call and
//     false for the reserved id 0, whatever the frame; any other id needs
//     the context's browser and frame.
//
// Renderer thread only.
#ifndef PELLUCID_RENDERER_QUERY_FUNCTION_GUARD_H_
#define PELLUCID_RENDERER_QUERY_FUNCTION_GUARD_H_

#include "include/cef_v8.h"

namespace pellucid {

// The context that the router's OnContextCreated is given: `context` in
// every respect but its global object, which is `install_target`, so that the
// router's functions land there.
class RouterInstallContext : public CefV8Context {
 public:
  RouterInstallContext(CefRefPtr<CefV8Context> context,
                       CefRefPtr<CefV8Value> install_target);
  RouterInstallContext(const RouterInstallContext&) = delete;
  RouterInstallContext& operator=(const RouterInstallContext&) = delete;

  // CefV8Context:
  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;

 private:
  ~RouterInstallContext() override = default;

  const CefRefPtr<CefV8Context> context_;
  const CefRefPtr<CefV8Value> install_target_;

  IMPLEMENT_REFCOUNTING(RouterInstallContext);
};

// The cefQuery and cefQueryCancel of one context, in front of the router's.
// Holds the router's two functions of that context; the functions made with
// it hold the guard.
class QueryFunctionGuard : public CefV8Handler {
 public:
  // `query` and `cancel` are the router's functions; null when the router
  // put none (or they are not functions of one CEF handler), and then every
  // call throws.
  QueryFunctionGuard(CefRefPtr<CefV8Value> query, CefRefPtr<CefV8Value> cancel);
  QueryFunctionGuard(const QueryFunctionGuard&) = delete;
  QueryFunctionGuard& operator=(const QueryFunctionGuard&) = delete;

  // Defines cefQuery and cefQueryCancel on `global` (read-only, not
  // enumerable, not deletable, as the router defines its own). Needs the
  // context entered.
  void Install(CefRefPtr<CefV8Value> global);

  // CefV8Handler:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 private:
  ~QueryFunctionGuard() override = default;

  bool Query(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
             CefString& exception);
  bool Cancel(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
              CefString& exception);
  // Calls the router's function `name` (its handler, directly); its result
  // or its exception.
  bool CallRouter(const CefString& name, const CefV8ValueList& arguments,
                  CefRefPtr<CefV8Value>& retval, CefString& exception);
  // The router's arguments for a query, {an empty QueryObject}: the spare
  // one when it is free, a new one while a call holds it.
  CefV8ValueList TakeQueryArguments();
  // Empties the QueryObject of `arguments` and keeps them as the spare,
  // unless the router kept the object.
  void ReturnQueryArguments(CefV8ValueList arguments);

  // The handler of the router's two functions of this context.
  const CefRefPtr<CefV8Handler> router_;
  // The names this guard compares and reads on every call, made once.
  const CefString query_name_;
  const CefString cancel_name_;
  const CefString request_key_;
  const CefString member_keys_[3];  // onSuccess, onFailure, persistent
  // The list and object of the last query, kept so that a query makes
  // neither anew: the object emptied, so that between calls the guard holds
  // none of the page's values; the list empty while a call uses them.
  CefV8ValueList spare_query_arguments_;

  IMPLEMENT_REFCOUNTING(QueryFunctionGuard);
};

}  // namespace pellucid

#endif  // PELLUCID_RENDERER_QUERY_FUNCTION_GUARD_H_
