/*
 * Keeps two ledgers keyed by the address of a structure's base: one for objects made here, one for
 * structures of the application. InitObject enters an object and fills in the C function pointers,
 * which lead every later add_ref or release back to AddRef and Release and so to the ledger.
 * Entries stay after their count reaches 0, which is how a late call can still be named. Hold and
 * LetGo keep the second ledger. ReferenceImbalances then reads both, together with the misuses
 * recorded on the way.
 */
#include "objects.h"

#include <map>
#include <utility>

#include "trace.h"

namespace cef_dll {
namespace {

struct ObjectState {
  const char* type;
  std::string label;
  int references = 1;
  std::function<void()> on_last_release;
};

// The application's structures the stand-in holds references to.
struct HeldState {
  const char* type;
  int references = 0;
};

struct Registry {
  std::map<const cef_base_ref_counted_t*, ObjectState> objects;
  std::map<const cef_base_ref_counted_t*, HeldState> held;
  std::vector<std::string> misuses;
  size_t created = 0;
};

// Never destroyed: the application may release references while the
// process ends.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

std::string Name(const ObjectState& state) {
  return std::string(state.type) + " " + state.label;
}

// Prints the misuse at once and also keeps it for ReferenceImbalances; the program goes on, so one
// run can collect several.
void Misuse(const std::string& what) {
  PrintError(what);
  TheRegistry().misuses.push_back(what);
}

// The pointer stays valid while other objects are added, because a std::map doesn't move its
// elements.
ObjectState* Find(const cef_base_ref_counted_t* base) {
  auto& objects = TheRegistry().objects;
  const auto found = objects.find(base);
  return found == objects.end() ? nullptr : &found->second;
}

void CEF_CALLBACK AddRef(cef_base_ref_counted_t* self) {
  ObjectState* state = Find(self);
  if (!state) return Misuse("add_ref on a structure the stand-in never made");
  // An object at 0 can't be revived: its on_last_release has already been taken and run.
  if (state->references <= 0)
    return Misuse(Name(*state) + ": add_ref after its last release");
  ++state->references;
}

int CEF_CALLBACK Release(cef_base_ref_counted_t* self) {
  ObjectState* state = Find(self);
  if (!state) {
    Misuse("release of a structure the stand-in never made");
    return 0;
  }
  // Refused without counting down, so the count never falls below 0 and a later report isn't
  // skewed.
  if (state->references <= 0) {
    Misuse(Name(*state) + ": released once more than referenced");
    return 0;
  }
  // Only the call that takes the last reference returns 1. From a count of 2, the first release
  // returns 0 and the second runs on_last_release and returns 1.
  if (--state->references > 0) return 0;
  // What it holds may release objects in turn, and the map may grow.
  std::function<void()> on_last_release = std::move(state->on_last_release);
  if (on_last_release) on_last_release();
  return 1;
}

// A query changes nothing and records no misuse; an unknown structure simply answers 0.
int CEF_CALLBACK HasOneRef(cef_base_ref_counted_t* self) {
  ObjectState* state = Find(self);
  return state && state->references == 1;
}

int CEF_CALLBACK HasAtLeastOneRef(cef_base_ref_counted_t* self) {
  ObjectState* state = Find(self);
  return state && state->references >= 1;
}

}  // namespace

void InitObject(cef_base_ref_counted_t* base, size_t size, const char* type,
                std::string label, std::function<void()> on_last_release) {
  base->size = size;
  base->add_ref = AddRef;
  base->release = Release;
  base->has_one_ref = HasOneRef;
  base->has_at_least_one_ref = HasAtLeastOneRef;
  // Calling this again for the same address would start its state afresh at one reference, while
  // `created` would still count both calls.
  ObjectState& state = TheRegistry().objects[base];
  state.type = type;
  state.label = std::move(label);
  state.references = 1;
  state.on_last_release = std::move(on_last_release);
  ++TheRegistry().created;
}

bool IsLive(const cef_base_ref_counted_t* base, const char* call) {
  const ObjectState* state = Find(base);
  if (!state) {
    Misuse(std::string(call) + " on a structure the stand-in never made");
    return false;
  }
  if (state->references <= 0) {
    Misuse(Name(*state) + ": " + call + " after its last release");
    return false;
  }
  return true;
}

void Hold(const cef_base_ref_counted_t* base, const char* type) {
  HeldState& held = TheRegistry().held[base];
  held.type = type;
  ++held.references;
}

void LetGo(cef_base_ref_counted_t* base) {
  auto& held = TheRegistry().held;
  const auto found = held.find(base);
  // Checked before the structure is touched: without a held reference its memory may already be
  // gone.
  if (found == held.end() || found->second.references <= 0) {
    Misuse("released a structure of the application it did not hold");
    return;
  }
  // The application is asked before the release below, since that release may destroy the
  // structure.
  --found->second.references;
  // While the stand-in holds it, the application must count it referenced.
  if (!base->has_at_least_one_ref(base)) {
    Misuse(std::string("the application's ") + found->second.type +
           " says it has no reference while the stand-in holds one");
  }
  base->release(base);
}

std::vector<std::string> ReferenceImbalances() {
  const Registry& registry = TheRegistry();
  std::vector<std::string> lines = registry.misuses;
  for (const auto& [base, state] : registry.objects) {
    if (state.references > 0) {
      lines.push_back(Name(state) + ": " + std::to_string(state.references) +
                      " reference" + (state.references == 1 ? "" : "s") +
                      " left");
    }
  }
  // Summed by type, as held structures have no label: two of one type with 1 and 2 references left
  // give one line with 3. LetGo keeps each count from going negative, so one structure can't
  // cancel out another.
  std::map<std::string, int> held_by_type;
  for (const auto& [base, held] : registry.held)
    held_by_type[held.type] += held.references;
  for (const auto& [type, references] : held_by_type) {
    if (references != 0) {
      lines.push_back(type + (": " + std::to_string(references)) +
                      " reference(s) of the application's not released");
    }
  }
  return lines;
}

size_t ObjectCount() { return TheRegistry().created; }

}  // namespace cef_dll
