// The bare engine program: the least a renderer's script engine needs
// before a page can run. It starts SpiderMonkey, creates a context and N
// global objects with the standard classes (each in its own compartment, as
// a frame's context is), then writes one byte to the socket at descriptor
// READY_FD and waits until the other end closes it.
//
//   bare_engine READY_FD [N]      N defaults to 1
//
// The start-up and memory benchmarks measure the renderer against it.
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/RootingAPI.h>
#include <jsapi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const JSClassOps kGlobalClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, JS_GlobalObjectTraceHook,
};
const JSClass kGlobalClass = {"Window", JSCLASS_GLOBAL_FLAGS, &kGlobalClassOps};

int Run(int ready_fd, int globals) {
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (!cx || !JS::InitSelfHostedCode(cx)) return 1;
  {
    std::vector<std::unique_ptr<JS::PersistentRootedObject>> kept;
    for (int i = 0; i < globals; ++i) {
      JS::RealmOptions options;
      options.creationOptions().setNewCompartmentAndZone();
      JS::RootedObject global(
          cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr,
                                 JS::FireOnNewGlobalHook, options));
      if (!global) return 1;
      JSAutoRealm realm(cx, global);
      if (!JS::InitRealmStandardClasses(cx)) return 1;
      kept.push_back(std::make_unique<JS::PersistentRootedObject>(cx, global));
    }
    const char ready = 1;
    if (write(ready_fd, &ready, 1) != 1) return 1;
    char ignored;
    while (read(ready_fd, &ignored, 1) > 0) {
    }
  }
  JS_DestroyContext(cx);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_engine READY_FD [GLOBALS]\n");
    return 2;
  }
  const int ready_fd = std::atoi(argv[1]);
  const int globals = argc > 2 ? std::atoi(argv[2]) : 1;
  if (!JS_Init()) return 1;
  const int code = Run(ready_fd, globals);
  JS_ShutDown();
  return code;
}
