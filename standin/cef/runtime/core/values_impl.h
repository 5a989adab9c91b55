// The stand-in's list and dictionary values.
//
// A container holds its entries by value. Setting a nested list or
// dictionary stores a copy of it: later changes through the caller's
// reference don't reach the container, while the reference that GetList or
// GetDictionary returns is the nested value itself, so changes through it
// do. A read-only container refuses every change (the setters, Remove,
// Clear and SetSize return false), and so do the containers nested in it.
//
// Entries are null, bool, int, double, string, list or dictionary values:
// what process messages carry here. CefValue and CefBinaryValue entries are
// not implemented (GetValue, SetValue, GetBinary and SetBinary say so on
// stderr and fail). No container is ever owned by another object's storage
// in the way CEF's are (IsOwned is false).
//
// Not thread-safe: use from one thread at a time.
#ifndef CEF_STANDIN_RUNTIME_CORE_VALUES_IMPL_H_
#define CEF_STANDIN_RUNTIME_CORE_VALUES_IMPL_H_

#include <map>
#include <string>
#include <vector>

#include "include/cef_values.h"

namespace cef_standin {

class ListValueImpl;
class DictionaryValueImpl;

// One entry of a list or dictionary.
struct ValueEntry {
  // The same type and content, nested containers compared by content.
  bool Equals(const ValueEntry& that) const;

  CefValueType type = VTYPE_NULL;
  bool bool_value = false;
  int int_value = 0;
  double double_value = 0;
  CefString string_value;
  CefRefPtr<ListValueImpl> list_value;
  CefRefPtr<DictionaryValueImpl> dictionary_value;
};

class ListValueImpl : public CefListValue {
 public:
  ListValueImpl() = default;
  ListValueImpl(const ListValueImpl&) = delete;
  ListValueImpl& operator=(const ListValueImpl&) = delete;

  // Makes this list and everything nested in it read-only, for good.
  void SetReadOnly();

  // CefListValue:
  bool IsValid() override;
  bool IsOwned() override;
  bool IsReadOnly() override;
  bool IsSame(CefRefPtr<CefListValue> that) override;
  bool IsEqual(CefRefPtr<CefListValue> that) override;
  CefRefPtr<CefValue> GetValue(size_t index) override;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) override;
  bool SetValue(size_t index, CefRefPtr<CefValue> value) override;
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) override;
  CefRefPtr<CefListValue> Copy() override;
  bool SetSize(size_t size) override;
  size_t GetSize() override;
  bool Clear() override;
  bool Remove(size_t index) override;
  CefValueType GetType(size_t index) override;
  bool GetBool(size_t index) override;
  int GetInt(size_t index) override;
  // An int entry is given as a double too.
  double GetDouble(size_t index) override;
  CefString GetString(size_t index) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) override;
  CefRefPtr<CefListValue> GetList(size_t index) override;
  bool SetNull(size_t index) override;
  bool SetBool(size_t index, bool value) override;
  bool SetInt(size_t index, int value) override;
  bool SetDouble(size_t index, double value) override;
  bool SetString(size_t index, const CefString& value) override;
  bool SetDictionary(size_t index,
                     CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override;

  CefRefPtr<ListValueImpl> DeepCopy() const;
  bool Equals(const ListValueImpl& that) const;

 private:
  ~ListValueImpl() override = default;

  const ValueEntry* Find(size_t index) const;
  // Stores `entry` at `index`, growing the list with nulls; false when the
  // list is read-only or can't grow that far.
  bool Store(size_t index, ValueEntry entry);

  bool read_only_ = false;
  std::vector<ValueEntry> entries_;

  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

class DictionaryValueImpl : public CefDictionaryValue {
 public:
  DictionaryValueImpl() = default;
  DictionaryValueImpl(const DictionaryValueImpl&) = delete;
  DictionaryValueImpl& operator=(const DictionaryValueImpl&) = delete;

  void SetReadOnly();

  // CefDictionaryValue:
  bool IsValid() override;
  bool IsOwned() override;
  bool IsReadOnly() override;
  bool IsSame(CefRefPtr<CefDictionaryValue> that) override;
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) override;
  CefRefPtr<CefValue> GetValue(const CefString& key) override;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override;
  bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override;
  bool SetBinary(const CefString& key,
                 CefRefPtr<CefBinaryValue> value) override;
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override;
  size_t GetSize() override;
  bool Clear() override;
  bool HasKey(const CefString& key) override;
  // In ascending order of their UTF-16 code units.
  bool GetKeys(KeyList& keys) override;
  bool Remove(const CefString& key) override;
  CefValueType GetType(const CefString& key) override;
  bool GetBool(const CefString& key) override;
  int GetInt(const CefString& key) override;
  double GetDouble(const CefString& key) override;
  CefString GetString(const CefString& key) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override;
  CefRefPtr<CefListValue> GetList(const CefString& key) override;
  bool SetNull(const CefString& key) override;
  bool SetBool(const CefString& key, bool value) override;
  bool SetInt(const CefString& key, int value) override;
  bool SetDouble(const CefString& key, double value) override;
  bool SetString(const CefString& key, const CefString& value) override;
  bool SetDictionary(const CefString& key,
                     CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value) override;

  // With `exclude_empty_children`, nested lists and dictionaries that are
  // empty (after their own empty children are left out) are left out.
  CefRefPtr<DictionaryValueImpl> DeepCopy(bool exclude_empty_children) const;
  bool Equals(const DictionaryValueImpl& that) const;

 private:
  ~DictionaryValueImpl() override = default;

  const ValueEntry* Find(const CefString& key) const;
  bool Store(const CefString& key, ValueEntry entry);

  bool read_only_ = false;
  std::map<CefString, ValueEntry> entries_;

  IMPLEMENT_REFCOUNTING(DictionaryValueImpl);
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_VALUES_IMPL_H_
