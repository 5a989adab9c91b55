#ifndef CEF_INCLUDE_INTERNAL_CEF_PTR_H_
#define CEF_INCLUDE_INTERNAL_CEF_PTR_H_

#include "include/base/cef_scoped_refptr.h"

// The holder of every reference-counted CEF object.
template <class T>
using CefRefPtr = scoped_refptr<T>;

// A non-owning pointer to an object that CEF keeps alive for the call.
template <class T>
using CefRawPtr = T*;

#endif  // CEF_INCLUDE_INTERNAL_CEF_PTR_H_
