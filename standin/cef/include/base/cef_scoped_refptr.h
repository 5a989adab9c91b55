// scoped_refptr<T>: an owning smart pointer over an intrusively
// reference-counted object. Copying takes a reference (T::AddRef), destruction
// and reassignment release it (T::Release). Comparison and ordering use the
// raw pointer, so ordered containers of scoped_refptr sort by object address.
#ifndef CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_
#define CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_

#include <cstddef>
#include <functional>
#include <utility>

// Holds one raw pointer which, while not null, stands for one counted reference. Constructors
// either add a reference or take over an existing one, while reset and the assignments work by
// swapping with a temporary, whose destructor then releases the old object. T must provide AddRef
// and Release.
template <class T>
class scoped_refptr {
 public:
  typedef T element_type;

  constexpr scoped_refptr() = default;
  constexpr scoped_refptr(std::nullptr_t) {}

  // Always adds a reference, so wrapping a pointer obtained from release() counts it twice: a
  // count of 1 becomes 2, and this holder's destructor only brings it back to 1.
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }

  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}

  template <typename U>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}

  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }

  // Takes over the reference without touching the count; release() is needed because ptr_ of
  // another instantiation is private.
  template <typename U>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : ptr_(r.release()) {}

  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  scoped_refptr& operator=(T* p) { return *this = scoped_refptr(p); }
  // The by-value parameter takes its reference before the swap, so self-assignment from a count of
  // 1 goes to 2 and back to 1, never 0.
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    swap(r);
    return *this;
  }

  // The member is already null when the old object's Release runs, so a destructor that reaches
  // back to this pointer sees null.
  void reset() { scoped_refptr().swap(*this); }

  // Gives up ownership without releasing; the caller takes the reference.
  T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

  template <typename U>
  bool operator==(const scoped_refptr<U>& rhs) const {
    return ptr_ == rhs.get();
  }
  template <typename U>
  bool operator!=(const scoped_refptr<U>& rhs) const {
    return !operator==(rhs);
  }
  // std::less gives a total order even for unrelated objects, which the built-in < does not
  // guarantee.
  template <typename U>
  bool operator<(const scoped_refptr<U>& rhs) const {
    return std::less<const void*>()(ptr_, rhs.get());
  }

 private:
  T* ptr_ = nullptr;
};

template <typename T>
bool operator==(const scoped_refptr<T>& lhs, std::nullptr_t) {
  return !lhs;
}
template <typename T>
bool operator==(std::nullptr_t, const scoped_refptr<T>& rhs) {
  return !rhs;
}
template <typename T>
bool operator!=(const scoped_refptr<T>& lhs, std::nullptr_t) {
  return static_cast<bool>(lhs);
}
template <typename T>
bool operator!=(std::nullptr_t, const scoped_refptr<T>& rhs) {
  return static_cast<bool>(rhs);
}
template <typename T, typename U>
bool operator==(const scoped_refptr<T>& lhs, const U* rhs) {
  return lhs.get() == rhs;
}
template <typename T, typename U>
bool operator!=(const scoped_refptr<T>& lhs, const U* rhs) {
  return lhs.get() != rhs;
}

#endif  // CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_
