// Array buffers held to the renderer's script-memory budget when they are
// made.
//
// A buffer's contents are malloc'd memory, which the engine otherwise
// looks at only when a collection ends (script_memory.h): a page could take
// more than the whole budget in one allocation and run on until the next
// collection ended it. V8 refuses such an allocation at once, with a
// RangeError the page can catch, and the page keeps running. SpiderMonkey
// has no hook before it allocates a buffer's contents (it calls malloc
// directly, and its own failure is an "out of memory" that would end the
// page), so every realm's ArrayBuffer and typed array constructors are
// native functions of the engine that check the size first and then
// construct through the realm's own constructor, which only they hold.
// Everything that makes a buffer through a constructor goes through them:
// `new` (subclasses included), `from` and `of`, and the species lookup of
// `slice`, `map` and `filter`, because each prototype's `constructor` is
// the checking one.
//
// Thread: the engine's thread, in the realm being set up or checked.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_BUFFER_BUDGET_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_BUFFER_BUDGET_H_

#include <cstdint>

#include <jsapi.h>

namespace cef_standin {
namespace script_internal {

// Allocations below this are not checked: they can't overshoot the budget
// by much, and the rule applied at each collection catches many of them.
inline constexpr uint64_t kCheckedBufferBytes = uint64_t{1} << 20;

// Puts the checking constructors in place of `global`'s ArrayBuffer and
// typed array constructors. `global`'s realm is entered. False with an
// exception pending when it could not.
bool InstallBufferBudget(JSContext* cx, JS::HandleObject global);

// True when `bytes` more of buffer contents fit what is left of script's
// malloc'd memory. Otherwise throws RangeError "Array buffer allocation
// failed", as V8 does, and returns false.
bool CheckBufferFits(JSContext* cx, uint64_t bytes);

}  // namespace script_internal
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_BUFFER_BUDGET_H_
