// The API hashes of CEF branch 5359 and the call that tells libcef's. A
// libcef whose platform hash differs implements another API revision.
#ifndef CEF_INCLUDE_API_HASH_H_
#define CEF_INCLUDE_API_HASH_H_

#define CEF_API_HASH_UNIVERSAL "e92cde673e73851d8841e2f3c4f38bcd0f6ed2bb"
// This stand-in builds for Linux: the Linux hash of the branch.
#define CEF_API_HASH_PLATFORM "9682b2251f9973ee9eee0940eb9c773e522c2975"

#ifdef __cplusplus
extern "C" {
#endif

// libcef's hash `entry`: 0 the platform hash, 1 the universal hash, 2 CEF's
// commit hash. The text belongs to libcef and is not freed. Null for any
// other entry.
const char* cef_api_hash(int entry);

#ifdef __cplusplus
}
#endif

#endif  // CEF_INCLUDE_API_HASH_H_
