// The libcef.dll that check_pe_fixture imports from: one function that
// CEF's libcef.dll exports and one that it doesn't.

extern "C" __attribute__((dllexport)) const char* cef_api_hash(int entry) {
  return entry == 0 ? "" : nullptr;
}

extern "C" __attribute__((dllexport)) int cef_not_exported_by_libcef() {
  return 0;
}
