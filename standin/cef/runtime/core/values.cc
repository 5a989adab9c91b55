/*
 * Keeps list entries in a vector and dictionary entries in a sorted map, with one set of helpers
 * shared by both. A setter builds a ValueEntry and passes it to Store, which refuses it when the
 * container is read-only; a getter passes the result of Find to a helper that turns a missing or
 * differently typed entry into a default. Nested containers are deep-copied before they are
 * stored, so containers form a tree without cycles, and the recursion in copying, comparing and
 * marking read-only ends. The read-only flag is set and not cleared again, but a copy starts out
 * writable.
 */
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include "runtime/core/unimplemented.h"
#include "runtime/core/values_impl.h"

namespace cef_standin {
namespace {

// Process messages carry up to a handful of entries.
constexpr size_t kInitialListCapacity = 8;

// The fields that don't belong to `type` keep their defaults. The container getters rely on this:
// they return the reference without looking at the type.
ValueEntry MakeEntry(CefValueType type) {
  ValueEntry entry;
  entry.type = type;
  return entry;
}

// A copy of `entry` whose nested containers are copies too. With
// `exclude_empty_children` (dictionaries only) empty nested containers
// stay empty, and the caller leaves them out.
ValueEntry CopyEntry(const ValueEntry& entry, bool exclude_empty_children) {
  // This copies the references too, so for a moment both entries share their nested containers.
  // The lines below replace each one with a copy of its own.
  ValueEntry copy = entry;
  if (entry.list_value) copy.list_value = entry.list_value->DeepCopy();
  if (entry.dictionary_value) {
    copy.dictionary_value =
        entry.dictionary_value->DeepCopy(exclude_empty_children);
  }
  return copy;
}

// False for scalars and nulls, whose two references are both null, so a copy that leaves out empty
// children still keeps them.
bool IsEmptyContainer(const ValueEntry& entry) {
  return (entry.list_value && entry.list_value->GetSize() == 0) ||
         (entry.dictionary_value && entry.dictionary_value->GetSize() == 0);
}

// Together with the two SetReadOnly methods this walks the whole tree below a container.
// References handed out earlier are affected as well, since they point to the same nested objects.
void MakeEntryReadOnly(ValueEntry& entry) {
  if (entry.list_value) entry.list_value->SetReadOnly();
  if (entry.dictionary_value) entry.dictionary_value->SetReadOnly();
}

// Entries holding a copy of `value`; false for a value of another
// implementation, which the stand-in can't copy.
bool ListEntry(CefRefPtr<CefListValue> value, ValueEntry& entry) {
  // The cast also gives null for a null `value`, so both cases end in false with `entry`
  // untouched.
  const auto* list = dynamic_cast<const ListValueImpl*>(value.get());
  if (!list) return false;
  entry = MakeEntry(VTYPE_LIST);
  // The copy is complete before the caller stores anything. That is why a list can be set into
  // itself: with one entry, setting it at index 1 nests a list of size 1 in a list of size 2.
  entry.list_value = list->DeepCopy();
  return true;
}

bool DictionaryEntry(CefRefPtr<CefDictionaryValue> value, ValueEntry& entry) {
  const auto* dictionary =
      dynamic_cast<const DictionaryValueImpl*>(value.get());
  if (!dictionary) return false;
  entry = MakeEntry(VTYPE_DICTIONARY);
  // Passing false keeps empty children, so the stored dictionary has the same content as the one
  // given.
  entry.dictionary_value = dictionary->DeepCopy(false);
  return true;
}

// Missing entry, wrong type and a stored false all give false. Callers that must tell them apart
// need GetType.
bool GetBoolOf(const ValueEntry* entry) {
  return entry && entry->type == VTYPE_BOOL && entry->bool_value;
}
// There is no conversion from double: a stored 2.5 reads as 0, not 2.
int GetIntOf(const ValueEntry* entry) {
  return entry && entry->type == VTYPE_INT ? entry->int_value : 0;
}
// The one getter that converts: an int entry 7 reads as 7.0. Bools and strings still give 0.
double GetDoubleOf(const ValueEntry* entry) {
  if (!entry) return 0;
  if (entry->type == VTYPE_DOUBLE) return entry->double_value;
  if (entry->type == VTYPE_INT) return entry->int_value;
  return 0;
}
CefString GetStringOf(const ValueEntry* entry) {
  return entry && entry->type == VTYPE_STRING ? entry->string_value
                                              : CefString();
}
// An absent entry is VTYPE_INVALID, while a stored null or a gap filled by growth is VTYPE_NULL.
CefValueType GetTypeOf(const ValueEntry* entry) {
  return entry ? entry->type : VTYPE_INVALID;
}

ValueEntry BoolEntry(bool value) {
  ValueEntry entry = MakeEntry(VTYPE_BOOL);
  entry.bool_value = value;
  return entry;
}
ValueEntry IntEntry(int value) {
  ValueEntry entry = MakeEntry(VTYPE_INT);
  entry.int_value = value;
  return entry;
}
ValueEntry DoubleEntry(double value) {
  ValueEntry entry = MakeEntry(VTYPE_DOUBLE);
  entry.double_value = value;
  return entry;
}
ValueEntry StringEntry(const CefString& value) {
  ValueEntry entry = MakeEntry(VTYPE_STRING);
  entry.string_value = value;
  return entry;
}

}  // namespace

// ListValueImpl

bool ValueEntry::Equals(const ValueEntry& that) const {
  // Types must match first, so int 1 and double 1.0 are unequal even though GetDouble reads both
  // as 1.0.
  if (type != that.type) return false;
  switch (type) {
    case VTYPE_BOOL:
      return bool_value == that.bool_value;
    case VTYPE_INT:
      return int_value == that.int_value;
    case VTYPE_DOUBLE:
      return double_value == that.double_value;
    case VTYPE_STRING:
      return string_value == that.string_value;
    case VTYPE_LIST:
      // Dereferenced without a check: an entry gets VTYPE_LIST only in ListEntry, which sets the
      // reference right after. The same holds for VTYPE_DICTIONARY and DictionaryEntry. Code that
      // makes such entries elsewhere must keep to this.
      return list_value->Equals(*that.list_value);
    case VTYPE_DICTIONARY:
      return dictionary_value->Equals(*that.dictionary_value);
    // Nulls carry no content, so equal types are enough.
    default:
      return true;
  }
}

void ListValueImpl::SetReadOnly() {
  read_only_ = true;
  for (ValueEntry& entry : entries_) MakeEntryReadOnly(entry);
}

bool ListValueImpl::IsValid() { return true; }
bool ListValueImpl::IsOwned() { return false; }
bool ListValueImpl::IsReadOnly() { return read_only_; }
// Compares identity, not content: a copy is equal but not the same. A null `that` gives false.
bool ListValueImpl::IsSame(CefRefPtr<CefListValue> that) {
  return that.get() == this;
}
bool ListValueImpl::IsEqual(CefRefPtr<CefListValue> that) {
  // Only the stand-in's lists exist in this process.
  auto* other = static_cast<ListValueImpl*>(that.get());
  return other && Equals(*other);
}
bool ListValueImpl::Equals(const ListValueImpl& that) const {
  if (entries_.size() != that.entries_.size()) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].Equals(that.entries_[i])) return false;
  }
  return true;
}
CefRefPtr<CefValue> ListValueImpl::GetValue(size_t index) {
  // Reports and fails whatever the index holds, even when a typed getter could read the entry.
  ReportUnimplemented("CefListValue::GetValue");
  return nullptr;
}
CefRefPtr<CefBinaryValue> ListValueImpl::GetBinary(size_t index) {
  ReportUnimplemented("CefListValue::GetBinary");
  return nullptr;
}
bool ListValueImpl::SetValue(size_t index, CefRefPtr<CefValue> value) {
  ReportUnimplemented("CefListValue::SetValue");
  return false;
}
bool ListValueImpl::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  ReportUnimplemented("CefListValue::SetBinary");
  return false;
}

CefRefPtr<CefListValue> ListValueImpl::Copy() { return DeepCopy(); }

CefRefPtr<ListValueImpl> ListValueImpl::DeepCopy() const {
  // The new list's flag starts as false and is deliberately left out of the copying, which makes a
  // copy of a read-only list writable.
  CefRefPtr<ListValueImpl> copy = new ListValueImpl();
  copy->entries_.reserve(entries_.size());
  for (const ValueEntry& entry : entries_)
    copy->entries_.push_back(CopyEntry(entry, false));
  return copy;
}

// Growing fills the new places with default entries, which are nulls; shrinking drops entries from
// the end. A size that the vector can't hold or allocate gives false and leaves the list as it
// was.
bool ListValueImpl::SetSize(size_t size) {
  if (read_only_) return false;
  try {
    entries_.resize(size);
  } catch (const std::length_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

size_t ListValueImpl::GetSize() { return entries_.size(); }

bool ListValueImpl::Clear() {
  if (read_only_) return false;
  entries_.clear();
  return true;
}

// Later entries move down by one index, so a caller that removes several should go from the
// highest index to the lowest.
bool ListValueImpl::Remove(size_t index) {
  if (read_only_ || index >= entries_.size()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// The pointer leads into the vector and is valid only until the list next changes. The getters use
// it at once and don't keep it.
const ValueEntry* ListValueImpl::Find(size_t index) const {
  return index < entries_.size() ? &entries_[index] : nullptr;
}

bool ListValueImpl::Store(size_t index, ValueEntry entry) {
  // The bound also keeps `index + 1` below from wrapping: the largest size_t plus 1 would be 0,
  // and SetSize(0) would empty the list instead of growing it.
  if (read_only_ || index >= entries_.max_size()) return false;
  // Lists are filled one entry at a time from index 0; room for a few
  // entries at once saves a reallocation per entry.
  if (entries_.capacity() == 0 && index < kInitialListCapacity)
    entries_.reserve(kInitialListCapacity);
  // Appending is split off from the growth below so that push_back can enlarge the storage
  // geometrically when a list is filled in order.
  if (index == entries_.size()) {
    try {
      entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // Setting index 2 of an empty list resizes it to 3, leaving nulls at 0 and 1, and then
  // overwrites the null at 2. An index below the size skips the resize and replaces the entry,
  // whatever its type.
  if (index > entries_.size() && !SetSize(index + 1)) return false;
  entries_[index] = std::move(entry);
  return true;
}

CefValueType ListValueImpl::GetType(size_t index) {
  return GetTypeOf(Find(index));
}
bool ListValueImpl::GetBool(size_t index) { return GetBoolOf(Find(index)); }
int ListValueImpl::GetInt(size_t index) { return GetIntOf(Find(index)); }
double ListValueImpl::GetDouble(size_t index) {
  return GetDoubleOf(Find(index));
}
CefString ListValueImpl::GetString(size_t index) {
  return GetStringOf(Find(index));
}
CefRefPtr<CefDictionaryValue> ListValueImpl::GetDictionary(size_t index) {
  const ValueEntry* entry = Find(index);
  // No type check is needed: for an entry of another type the reference is null anyway.
  return entry ? entry->dictionary_value : nullptr;
}
CefRefPtr<CefListValue> ListValueImpl::GetList(size_t index) {
  const ValueEntry* entry = Find(index);
  return entry ? entry->list_value : nullptr;
}

bool ListValueImpl::SetNull(size_t index) {
  return Store(index, MakeEntry(VTYPE_NULL));
}
bool ListValueImpl::SetBool(size_t index, bool value) {
  return Store(index, BoolEntry(value));
}
bool ListValueImpl::SetInt(size_t index, int value) {
  return Store(index, IntEntry(value));
}
bool ListValueImpl::SetDouble(size_t index, double value) {
  return Store(index, DoubleEntry(value));
}
bool ListValueImpl::SetString(size_t index, const CefString& value) {
  return Store(index, StringEntry(value));
}
bool ListValueImpl::SetDictionary(size_t index,
                                  CefRefPtr<CefDictionaryValue> value) {
  ValueEntry entry;
  // Store checks the flag too, but testing it here avoids a deep copy that would be thrown away.
  if (read_only_ || !DictionaryEntry(value, entry)) return false;
  return Store(index, std::move(entry));
}
bool ListValueImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
  ValueEntry entry;
  if (read_only_ || !ListEntry(value, entry)) return false;
  return Store(index, std::move(entry));
}

// DictionaryValueImpl

void DictionaryValueImpl::SetReadOnly() {
  read_only_ = true;
  for (auto& [key, entry] : entries_) MakeEntryReadOnly(entry);
}

bool DictionaryValueImpl::IsValid() { return true; }
bool DictionaryValueImpl::IsOwned() { return false; }
bool DictionaryValueImpl::IsReadOnly() { return read_only_; }
bool DictionaryValueImpl::IsSame(CefRefPtr<CefDictionaryValue> that) {
  return that.get() == this;
}
bool DictionaryValueImpl::IsEqual(CefRefPtr<CefDictionaryValue> that) {
  auto* other = static_cast<DictionaryValueImpl*>(that.get());
  return other && Equals(*other);
}
bool DictionaryValueImpl::Equals(const DictionaryValueImpl& that) const {
  if (entries_.size() != that.entries_.size()) return false;
  auto mine = entries_.begin();
  auto theirs = that.entries_.begin();
  // Both maps are sorted by the same key order and have the same size, so equal dictionaries line
  // up pair by pair and one walk is enough. The order in which keys were set doesn't matter.
  for (; mine != entries_.end(); ++mine, ++theirs) {
    if (mine->first != theirs->first || !mine->second.Equals(theirs->second))
      return false;
  }
  return true;
}
CefRefPtr<CefValue> DictionaryValueImpl::GetValue(const CefString& key) {
  ReportUnimplemented("CefDictionaryValue::GetValue");
  return nullptr;
}
CefRefPtr<CefBinaryValue> DictionaryValueImpl::GetBinary(const CefString& key) {
  ReportUnimplemented("CefDictionaryValue::GetBinary");
  return nullptr;
}
bool DictionaryValueImpl::SetValue(const CefString& key,
                                   CefRefPtr<CefValue> value) {
  ReportUnimplemented("CefDictionaryValue::SetValue");
  return false;
}
bool DictionaryValueImpl::SetBinary(const CefString& key,
                                    CefRefPtr<CefBinaryValue> value) {
  ReportUnimplemented("CefDictionaryValue::SetBinary");
  return false;
}

CefRefPtr<CefDictionaryValue> DictionaryValueImpl::Copy(
    bool exclude_empty_children) {
  return DeepCopy(exclude_empty_children);
}

CefRefPtr<DictionaryValueImpl> DictionaryValueImpl::DeepCopy(
    bool exclude_empty_children) const {
  CefRefPtr<DictionaryValueImpl> copy = new DictionaryValueImpl();
  for (const auto& [key, entry] : entries_) {
    // The children are trimmed first and the test below looks at the trimmed copy. For {a: {b:
    // {}}}, b is left out, which makes a empty, so a is left out too. Trimming stops at lists:
    // ListValueImpl copies its entries with false, so a list holding one empty dictionary keeps it
    // and counts as not empty.
    ValueEntry entry_copy = CopyEntry(entry, exclude_empty_children);
    if (exclude_empty_children && IsEmptyContainer(entry_copy)) continue;
    copy->entries_.emplace(key, std::move(entry_copy));
  }
  return copy;
}

size_t DictionaryValueImpl::GetSize() { return entries_.size(); }

bool DictionaryValueImpl::Clear() {
  if (read_only_) return false;
  entries_.clear();
  return true;
}

bool DictionaryValueImpl::HasKey(const CefString& key) {
  return entries_.count(key) != 0;
}

bool DictionaryValueImpl::GetKeys(KeyList& keys) {
  // Whatever the caller had in `keys` is dropped, not appended to.
  keys.clear();
  for (const auto& [key, entry] : entries_) keys.push_back(key);
  return true;
}

bool DictionaryValueImpl::Remove(const CefString& key) {
  if (read_only_) return false;
  // False for an absent key, so the result tells whether anything was removed.
  return entries_.erase(key) != 0;
}

const ValueEntry* DictionaryValueImpl::Find(const CefString& key) const {
  // Uses find because operator[] would insert a null entry for an absent key, and reading would
  // then change the dictionary.
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

bool DictionaryValueImpl::Store(const CefString& key, ValueEntry entry) {
  if (read_only_) return false;
  // Adds the key or replaces its entry, type included, so setting a key twice leaves one entry
  // with the later value.
  entries_[key] = std::move(entry);
  return true;
}

CefValueType DictionaryValueImpl::GetType(const CefString& key) {
  return GetTypeOf(Find(key));
}
bool DictionaryValueImpl::GetBool(const CefString& key) {
  return GetBoolOf(Find(key));
}
int DictionaryValueImpl::GetInt(const CefString& key) {
  return GetIntOf(Find(key));
}
double DictionaryValueImpl::GetDouble(const CefString& key) {
  return GetDoubleOf(Find(key));
}
CefString DictionaryValueImpl::GetString(const CefString& key) {
  return GetStringOf(Find(key));
}
CefRefPtr<CefDictionaryValue> DictionaryValueImpl::GetDictionary(
    const CefString& key) {
  const ValueEntry* entry = Find(key);
  return entry ? entry->dictionary_value : nullptr;
}
CefRefPtr<CefListValue> DictionaryValueImpl::GetList(const CefString& key) {
  const ValueEntry* entry = Find(key);
  return entry ? entry->list_value : nullptr;
}

bool DictionaryValueImpl::SetNull(const CefString& key) {
  return Store(key, MakeEntry(VTYPE_NULL));
}
bool DictionaryValueImpl::SetBool(const CefString& key, bool value) {
  return Store(key, BoolEntry(value));
}
bool DictionaryValueImpl::SetInt(const CefString& key, int value) {
  return Store(key, IntEntry(value));
}
bool DictionaryValueImpl::SetDouble(const CefString& key, double value) {
  return Store(key, DoubleEntry(value));
}
bool DictionaryValueImpl::SetString(const CefString& key,
                                    const CefString& value) {
  return Store(key, StringEntry(value));
}
bool DictionaryValueImpl::SetDictionary(const CefString& key,
                                        CefRefPtr<CefDictionaryValue> value) {
  ValueEntry entry;
  if (read_only_ || !DictionaryEntry(value, entry)) return false;
  return Store(key, std::move(entry));
}
bool DictionaryValueImpl::SetList(const CefString& key,
                                  CefRefPtr<CefListValue> value) {
  ValueEntry entry;
  if (read_only_ || !ListEntry(value, entry)) return false;
  return Store(key, std::move(entry));
}

}  // namespace cef_standin

// The new list is empty and writable, and the returned reference keeps it alive. The destructor is
// private, so it has to live on the heap under its reference count.
CefRefPtr<CefListValue> CefListValue::Create() {
  return new cef_standin::ListValueImpl();
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
  return new cef_standin::DictionaryValueImpl();
}
