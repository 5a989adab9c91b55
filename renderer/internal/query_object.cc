#include "renderer/internal/query_object.h"

#include <algorithm>
#include <utility>

namespace pellucid {
namespace internal {

// The router looks its four names up on every call, and they differ in
// length but for the two callbacks, so most comparisons end at the lengths.
bool SameKey(const CefString& a, const CefString& b) {
  return a.length() == b.length() &&
         std::equal(a.c_str(), a.c_str() + a.length(), b.c_str());
}

// Room for the router's four members without growing.
QueryObject::QueryObject() { members_.reserve(4); }

void QueryObject::Set(const CefString& key, CefRefPtr<CefV8Value> value) {
  if (Member* member = Find(key)) {
    member->value = std::move(value);
  } else {
    members_.push_back({&key, std::move(value)});
  }
}

void QueryObject::Clear() {
  members_.clear();
  set_keys_.clear();
  user_data_ = nullptr;
}

QueryObject::Member* QueryObject::Find(const CefString& key) {
  for (Member& member : members_) {
    if (SameKey(*member.key, key)) return &member;
  }
  return nullptr;
}

bool QueryObject::HasValue(const CefString& key) {
  return Find(key) != nullptr;
}

bool QueryObject::DeleteValue(const CefString& key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (SameKey(*it->key, key)) {
      members_.erase(it);
      break;
    }
  }
  return true;
}

CefRefPtr<CefV8Value> QueryObject::GetValue(const CefString& key) {
  Member* member = Find(key);
  return member ? member->value : CefV8Value::CreateUndefined();
}

bool QueryObject::SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                           PropertyAttribute attribute) {
  if (!value) return false;
  if (Member* member = Find(key)) {
    member->value = value;
  } else {
    set_keys_.push_back(key);
    members_.push_back({&set_keys_.back(), value});
  }
  return true;
}

bool QueryObject::GetKeys(std::vector<CefString>& keys) {
  keys.clear();
  for (const Member& member : members_) keys.push_back(*member.key);
  return true;
}

bool QueryObject::SetUserData(CefRefPtr<CefBaseRefCounted> user_data) {
  user_data_ = user_data;
  return true;
}

}  // namespace internal
}  // namespace pellucid
