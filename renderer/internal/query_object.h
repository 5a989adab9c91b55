// The query object that a guard hands CEF's message router in place of the
// page's: an object without a prototype whose members are the values the
// guard read, its own data, and nothing else. The router reads it through
// CefV8Value's methods (HasValue, GetValue, IsObject) and keeps only the
// member values, which are the page's own script values.
//
// It is not a script value: it lives in this process's C++ only and must
// never be handed to libcef (passed to a script function, stored on a
// script object). The guard calls the router's handler directly with it.
//
// Renderer thread only. A guard keeps one for its calls and empties it after
// each (Clear), so that between calls it holds none of the page's values.
#ifndef PELLUCID_RENDERER_INTERNAL_QUERY_OBJECT_H_
#define PELLUCID_RENDERER_INTERNAL_QUERY_OBJECT_H_

#include <list>
#include <vector>

#include "include/cef_v8.h"

namespace pellucid {
namespace internal {

// Whether two keys (or names) are the same text, unit by unit; cheaper than
// CefString's comparison, which orders them.
bool SameKey(const CefString& a, const CefString& b);

class QueryObject : public CefV8Value {
 public:
  QueryObject();
  QueryObject(const QueryObject&) = delete;
  QueryObject& operator=(const QueryObject&) = delete;

  // Adds a member (or replaces its value). `key` is not copied: it must
  // outlive the object's use (the guard's own names do).
  void Set(const CefString& key, CefRefPtr<CefV8Value> value);

  // Forgets every member and whatever was stored on the object, and is then
  // as new (the room for the members stays).
  void Clear();

  // CefV8Value: an object with the members set, and no prototype.
  bool IsValid() override { return true; }
  bool IsUndefined() override { return false; }
  bool IsNull() override { return false; }
  bool IsBool() override { return false; }
  bool IsInt() override { return false; }
  bool IsUInt() override { return false; }
  bool IsDouble() override { return false; }
  bool IsDate() override { return false; }
  bool IsString() override { return false; }
  bool IsObject() override { return true; }
  bool IsArray() override { return false; }
  bool IsArrayBuffer() override { return false; }
  bool IsFunction() override { return false; }
  bool IsPromise() override { return false; }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    return that.get() == this;
  }
  bool GetBoolValue() override { return false; }
  int32 GetIntValue() override { return 0; }
  uint32 GetUIntValue() override { return 0; }
  double GetDoubleValue() override { return 0; }
  CefBaseTime GetDateValue() override { return CefBaseTime(); }
  CefString GetStringValue() override { return CefString(); }
  bool IsUserCreated() override { return true; }
  bool HasException() override { return false; }
  CefRefPtr<CefV8Exception> GetException() override { return nullptr; }
  bool ClearException() override { return true; }
  bool WillRethrowExceptions() override { return false; }
  bool SetRethrowExceptions(bool rethrow) override { return true; }
  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override { return false; }
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override { return false; }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override {
    return CefV8Value::CreateUndefined();
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    return false;
  }
  bool SetValue(const CefString& key, AccessControl settings,
                PropertyAttribute attribute) override {
    return false;
  }
  bool GetKeys(std::vector<CefString>& keys) override;
  bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) override;
  CefRefPtr<CefBaseRefCounted> GetUserData() override { return user_data_; }
  int GetExternallyAllocatedMemory() override { return 0; }
  int AdjustExternallyAllocatedMemory(int change_in_bytes) override {
    return 0;
  }
  int GetArrayLength() override { return 0; }
  CefRefPtr<CefV8ArrayBufferReleaseCallback> GetArrayBufferReleaseCallback()
      override {
    return nullptr;
  }
  bool NeuterArrayBuffer() override { return false; }
  CefString GetFunctionName() override { return CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return nullptr; }
  CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return nullptr;
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override {
    return nullptr;
  }
  bool ResolvePromise(CefRefPtr<CefV8Value> arg) override { return false; }
  bool RejectPromise(const CefString& error_message) override { return false; }

 private:
  ~QueryObject() override = default;

  struct Member {
    const CefString* key;
    CefRefPtr<CefV8Value> value;
  };
  Member* Find(const CefString& key);

  std::vector<Member> members_;    // in the order set
  std::list<CefString> set_keys_;  // the keys of SetValue, which are copied
  CefRefPtr<CefBaseRefCounted> user_data_;

  IMPLEMENT_REFCOUNTING(QueryObject);
};

}  // namespace internal
}  // namespace pellucid

#endif  // PELLUCID_RENDERER_INTERNAL_QUERY_OBJECT_H_
