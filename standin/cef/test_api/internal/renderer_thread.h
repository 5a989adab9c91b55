// What the parts of the test interface share about the calling thread.
#ifndef CEF_STANDIN_TEST_API_INTERNAL_RENDERER_THREAD_H_
#define CEF_STANDIN_TEST_API_INTERNAL_RENDERER_THREAD_H_

namespace cef_standin {
namespace test_api {

// Whether this thread has a renderer of the test interface: the script
// engine allows one per thread.
bool ThisThreadHasRenderer();

}  // namespace test_api
}  // namespace cef_standin

#endif  // CEF_STANDIN_TEST_API_INTERNAL_RENDERER_THREAD_H_
