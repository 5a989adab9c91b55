/*
 * Plays one page of a renderer from a text script, calling the application's render process
 * handler as a browser would. PlayRenderer reads the script, creates the browser and a first
 * document, runs the steps in order and then takes everything down again. PlayStep picks the
 * function for a step's first word, and a Reader turns the remaining words into values, entries or
 * text. Page carries the current context and the kept functions from step to step. Results go out
 * as trace lines; errors in the script go to PrintError and make the final result false.
 */
#include "renderer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "browser.h"
#include "messages.h"
#include "objects.h"
#include "strings.h"
#include "tasks.h"
#include "trace.h"
#include "v8.h"

namespace cef_dll {
namespace {

constexpr int kBrowserId = 1;
constexpr int64_t kMainFrameId = 1;
constexpr wchar_t kMainFrameName[] = L"main";

// One step of the script, split into its words.
struct Step {
  int line;
  std::vector<std::string> words;
};

// Appends the steps of the file to `steps`. Words are separated by whitespace, so a word can't
// contain a space; text is therefore written as hexadecimal units (see Reader::Units).
bool ReadSteps(const std::wstring& path, std::vector<Step>* steps) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) {
    PrintError("cannot open the renderer script \"" + ToUtf8(path) + "\"");
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    text.append(buffer, read);
  std::fclose(file);
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    Step step{number, {}};
    std::string word;
    while (words >> word) step.words.push_back(word);
    // A blank line has no words and makes no step, so each Step has at least its verb.
    if (!step.words.empty()) steps->push_back(std::move(step));
  }
  return true;
}

// Reads a step's words from the front, failing with a message that names
// the line.
class Reader {
 public:
  explicit Reader(const Step& step) : step_(step) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool done() const { return next_ >= step_.words.size(); }

  // Running out of words is an error and returns an empty string. Loops that read a counted number
  // of items therefore stop through ok() when the script gives a count larger than the words that
  // follow.
  std::string Word() {
    if (done()) {
      Fail("the step ends too early");
      return std::string();
    }
    return step_.words[next_++];
  }

  // The text after `prefix` of the next word.
  std::string After(const char* prefix) {
    const std::string word = Word();
    const size_t length = std::strlen(prefix);
    if (word.compare(0, length, prefix) != 0) {
      Fail("expected " + std::string(prefix) + "..., found " + word);
      return std::string();
    }
    return word.substr(length);
  }

  // UTF-16 text from four hexadecimal digits a unit: "00610062" gives "ab", and no digits give an
  // empty text.
  std::wstring Units(const std::string& hex) {
    std::wstring text;
    if (hex.size() % 4 != 0) Fail("a string of " + hex + " is not 4 digits each");
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
      char* end = nullptr;
      const std::string unit = hex.substr(i, 4);
      const unsigned long value = std::strtoul(unit.c_str(), &end, 16);
      if (*end) Fail(unit + " is not a UTF-16 unit");
      text += static_cast<wchar_t>(value);
    }
    return text;
  }

  // Accepts the signed and unsigned 32-bit ranges together, -2147483648 to 4294967295, which is
  // why the result is 64 bits wide. errno is cleared first because strtoll sets it only on
  // overflow.
  int64_t Integer(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || value < INT32_MIN ||
        value > UINT32_MAX) {
      Fail(text + " is not an int or a uint");
    }
    return value;
  }

  // Takes the sixteen hexadecimal digits of the bit pattern rather than a decimal, so that NaN,
  // infinities and -0 come through exactly: "3ff0000000000000" gives 1.0.
  double Double(const std::string& bits) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(bits.c_str(), &end, 16);
    if (bits.size() != 16 || *end) Fail(bits + " is not the bits of a double");
    double result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
  }

  size_t Count(const std::string& text) {
    return static_cast<size_t>(Integer(text));
  }

  void Fail(const std::string& what) {
    // Keeps the first error only, since later ones tend to follow from it. Callers may thus call
    // Fail again without hiding the cause.
    if (error_.empty())
      error_ = "renderer script line " + std::to_string(step_.line) + ": " + what;
  }

 private:
  const Step& step_;
  size_t next_ = 0;
  std::string error_;
};

// The next value of the step, with one reference for the caller; null
// after an error.
cef_v8value_t* ReadValue(Reader& reader, cef_v8context_t* context) {
  const std::string word = reader.Word();
  const size_t colon = word.find(':');
  const std::string kind = word.substr(0, colon);
  // A word without a colon is all `kind` and leaves `rest` empty; find then returns npos, and the
  // substr above takes the whole word.
  const std::string rest = colon == std::string::npos ? "" : word.substr(colon + 1);
  if (word == "undefined") return NewUndefined();
  if (word == "null") return NewNull();
  if (word == "true" || word == "false") return NewBool(word == "true");
  if (kind == "int") return NewInteger(reader.Integer(rest));
  if (kind == "double") return NewDouble(reader.Double(rest));
  if (kind == "string") return NewString(reader.Units(rest));
  if (kind == "function") return NewPageFunction(context, reader.Units(rest));
  if (kind == "object" || kind == "array") {
    const bool array = kind == "array";
    const size_t count = reader.Count(rest);
    cef_v8value_t* object =
        array ? NewArray(context, 0) : NewObject(context);
    // After an error the container comes back with the members read so far. The caller still owns
    // it and has to drop it.
    for (size_t i = 0; i < count && reader.ok(); ++i) {
      const std::wstring key =
          array ? std::to_wstring(i) : reader.Units(reader.After("key:"));
      cef_v8value_t* member = ReadValue(reader, context);
      if (member) SetMember(object, key, member);
    }
    return object;
  }
  reader.Fail("unknown value " + word);
  return nullptr;
}

// Only null, bool, int, double and string exist here, and bool is written as "bool:1" or "bool:0".
// An unknown word fails the reader and gives a null entry, so the caller must check ok().
Entry ReadEntry(Reader& reader) {
  const std::string word = reader.Word();
  const size_t colon = word.find(':');
  const std::string kind = word.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : word.substr(colon + 1);
  Entry entry;
  if (word == "null") return entry;
  if (kind == "bool") {
    entry.type = VTYPE_BOOL;
    entry.bool_value = rest == "1";
  } else if (kind == "int") {
    entry.type = VTYPE_INT;
    entry.int_value = static_cast<int>(reader.Integer(rest));
  } else if (kind == "double") {
    entry.type = VTYPE_DOUBLE;
    entry.double_value = reader.Double(rest);
  } else if (kind == "string") {
    entry.type = VTYPE_STRING;
    entry.string_value = reader.Units(rest);
  } else {
    reader.Fail("unknown entry " + word);
  }
  return entry;
}

// The objects of the one page the renderer plays. A handler's member that
// is null is not called, as CEF's glue skips it.
struct Page {
  cef_render_process_handler_t* handler;
  cef_browser_t* browser;
  cef_frame_t* frame;
  cef_v8context_t* context;
  // Functions the page keeps from earlier documents, by name; referenced.
  std::vector<std::pair<std::wstring, cef_v8value_t*>> kept;
};

// A new document in the main frame: its context created, with the context
// entered as CEF enters it, then the load handler asked for as the
// document loads.
void CreateContext(Page& page) {
  page.context = NewContext(page.browser, page.frame);
  SetFrameContext(page.frame, page.context);
  page.context->enter(page.context);
  if (page.handler->on_context_created) {
    page.handler->on_context_created(page.handler, Share(page.browser),
                                     Share(page.frame), Share(page.context));
  }
  page.context->exit(page.context);
  RunPendingTasks();
  cef_load_handler_t* load_handler =
      page.handler->get_load_handler
          ? page.handler->get_load_handler(page.handler)
          : nullptr;
  TraceLine(std::string("load_handler ") + (load_handler ? "yes" : "none"));
  // The getter returned a reference for the caller; it is needed only for the trace line and goes
  // straight back.
  Drop(load_handler);
}

// The document goes: its context is still valid during the call, and only
// then goes.
void ReleaseContext(Page& page) {
  TraceLine("context_released");
  page.context->enter(page.context);
  if (page.handler->on_context_released) {
    page.handler->on_context_released(page.handler, Share(page.browser),
                                      Share(page.frame), Share(page.context));
  }
  page.context->exit(page.context);
  RunPendingTasks();
  // The context is invalidated after the pending tasks, so those tasks still find it valid, and
  // the page's own reference is dropped last because the calls before it use the context.
  InvalidateContext(page.context);
  SetFrameContext(page.frame, nullptr);
  Drop(page.context);
  page.context = nullptr;
}

// Shows what the global holds after the first document's on_context_created. PlayRenderer calls it
// once, so a reload adds no such lines.
void RecordGlobals(const Page& page) {
  for (const Member& member : Members(ContextGlobal(page.context))) {
    TraceLine("global {\"name\":" + JsonQuote(member.key) +
              ",\"attributes\":" + std::to_string(member.attributes) +
              ",\"function\":" + (member.is_function ? "true" : "false") +
              "}");
  }
}

// The function called `name` that the page kept; null if none.
cef_v8value_t* Kept(const Page& page, const std::wstring& name) {
  for (const auto& [kept_name, function] : page.kept) {
    if (kept_name == name) return function;
  }
  return nullptr;
}

// `kept`: a call of a function kept from an earlier document.
bool Call(const Page& page, Reader& reader, bool kept) {
  const std::wstring name = reader.Units(reader.Word());
  const size_t count = reader.Count(reader.Word());
  std::vector<cef_v8value_t*> arguments;
  for (size_t i = 0; i < count && reader.ok(); ++i) {
    if (cef_v8value_t* argument = ReadValue(reader, page.context))
      arguments.push_back(argument);
  }
  // Nothing has been called yet, so the arguments read so far still belong to this function and
  // are dropped here.
  if (!reader.ok() || !reader.done()) {
    for (cef_v8value_t* argument : arguments) Drop(argument);
    if (reader.ok()) reader.Fail("more words than the call takes");
    return false;
  }
  cef_v8value_t* global = ContextGlobal(page.context);
  // Both lookups lend the function without adding a reference, so it isn't dropped afterwards.
  cef_v8value_t* function = kept ? Kept(page, name) : MemberValue(global, name);
  if (!function) {
    // What V8 throws for a name the global lacks.
    for (cef_v8value_t* argument : arguments) Drop(argument);
    TraceLine("threw " + JsonQuote(L"ReferenceError: " + name +
                                   L" is not defined"));
    return true;
  }
  // The arguments and the shared global are handed over with the call, which is why neither is
  // dropped below.
  const CallResult result = CallFromPage(function, Share(global), arguments);
  if (result.value) {
    TraceLine("returned " + ValueJson(result.value));
    Drop(result.value);
  } else {
    TraceLine("threw " + JsonQuote(result.exception));
  }
  return true;
}

bool Focus(const Page& page, Reader& reader) {
  const std::string node = reader.Word();
  const std::string frame = reader.Word();
  if (!reader.ok()) return false;
  // Without the callback the step counts as played, and the node word isn't checked.
  if (!page.handler->on_focused_node_changed) return true;
  // A node of "none" leaves this null, which tells the handler that nothing has the focus.
  // Likewise, a second word other than "frame" passes a null frame.
  cef_domnode_t* focused = nullptr;
  if (node == "editable") {
    focused = NewNode(true, L"INPUT");
  } else if (node == "non-editable") {
    focused = NewNode(false, L"BUTTON");
  } else if (node != "none") {
    reader.Fail("unknown node " + node);
    return false;
  }
  page.handler->on_focused_node_changed(
      page.handler, Share(page.browser),
      frame == "frame" ? Share(page.frame) : nullptr, focused);
  return true;
}

// `message` from the browser process through the main frame; its
// reference goes with it.
void Deliver(const Page& page, cef_process_message_t* message) {
  int handled = 0;
  // The callee takes over the message. With no callback there is no callee, so the message is
  // dropped here and the trace says "handled no".
  if (page.handler->on_process_message_received) {
    handled = page.handler->on_process_message_received(
        page.handler, Share(page.browser), Share(page.frame), PID_BROWSER,
        message);
  } else {
    Drop(message);
  }
  TraceLine(std::string("handled ") + (handled ? "yes" : "no"));
}

bool Reply(const Page& page, Reader& reader) {
  const std::wstring name = reader.Units(reader.Word());
  const size_t count = reader.Count(reader.Word());
  std::vector<Entry> entries;
  for (size_t i = 0; i < count && reader.ok(); ++i)
    entries.push_back(ReadEntry(reader));
  // Checked before the message is made, so a bad step leaves no message to release.
  if (!reader.ok()) return false;
  Deliver(page, NewProcessMessage(name, entries));
  return true;
}

// A reply in shared memory: its bytes in hexadecimal.
bool ReplyShared(const Page& page, Reader& reader) {
  const std::wstring name = reader.Units(reader.Word());
  const std::string hex = reader.Word();
  std::string bytes;
  if (hex.size() % 2) reader.Fail("an odd number of hexadecimal digits");
  // Two digits make a byte: "0aff" gives the bytes 10 and 255.
  for (size_t i = 0; i + 2 <= hex.size() && reader.ok(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    bytes += static_cast<char>(std::strtoul(pair.c_str(), &end, 16));
    if (*end) reader.Fail(pair + " is not a byte");
  }
  if (!reader.ok()) return false;
  Deliver(page, NewSharedMemoryMessage(name, bytes));
  return true;
}

bool Keep(Page& page, Reader& reader) {
  const std::wstring name = reader.Units(reader.Word());
  // The lookup only lends the function. Share below adds the reference that lets it outlive its
  // document, and PlayRenderer drops it at the end.
  cef_v8value_t* function = MemberValue(ContextGlobal(page.context), name);
  if (!reader.ok() || !function) {
    reader.Fail("the global has no " + ToUtf8(name) + " to keep");
    return false;
  }
  page.kept.emplace_back(name, Share(function));
  return true;
}

// An uncaught exception of the page, as CEF reports it when the host asks
// for uncaught exceptions.
bool Uncaught(const Page& page, Reader& reader) {
  const std::wstring message = reader.Units(reader.Word());
  if (!reader.ok()) return false;
  // Tested before the exception and the stack trace are made, since without a callee nobody would
  // take them over.
  if (!page.handler->on_uncaught_exception) return true;
  page.handler->on_uncaught_exception(
      page.handler, Share(page.browser), Share(page.frame),
      Share(page.context), NewException(message), NewStackTrace());
  return true;
}

// Each step gets its own Reader, so an error in one doesn't stop the next. Pending tasks run after
// every step, failed ones included, so their trace lines come before those of the following step.
bool PlayStep(Page& page, const Step& step) {
  Reader reader(step);
  const std::string verb = reader.Word();
  bool played = false;
  // Does nothing to the page: its words are copied to the trace to mark where a group of steps
  // begins.
  if (verb == "case") {
    std::string line = "case";
    for (size_t i = 1; i < step.words.size(); ++i) line += " " + step.words[i];
    TraceLine(line);
    played = true;
  } else if (verb == "call" || verb == "call-kept") {
    played = Call(page, reader, verb == "call-kept");
  } else if (verb == "reply-shared") {
    played = ReplyShared(page, reader);
  } else if (verb == "keep") {
    played = Keep(page, reader);
  } else if (verb == "reload") {
    // The old document goes completely before the new one is created, because Page has room for
    // one context only.
    ReleaseContext(page);
    CreateContext(page);
    played = true;
  } else if (verb == "uncaught") {
    played = Uncaught(page, reader);
  } else if (verb == "focus") {
    played = Focus(page, reader);
  } else if (verb == "reply") {
    played = Reply(page, reader);
  } else {
    reader.Fail("unknown step " + verb);
  }
  if (!played) PrintError(reader.error());
  RunPendingTasks();
  return played;
}

}  // namespace

bool PlayRenderer(cef_render_process_handler_t* handler,
                  const std::wstring& path) {
  std::vector<Step> steps;
  // An unreadable script ends here, before any object exists or the handler is called.
  if (!ReadSteps(path, &steps)) return false;

  // The renderer keeps a reference to the handler while it plays.
  Page page{KeepApp(handler, "cef_render_process_handler_t"), nullptr,
            nullptr, nullptr, {}};
  page.browser = NewBrowser(kBrowserId, kMainFrameId, kMainFrameName);
  // Borrowed: no Drop for the frame follows at the end.
  page.frame = MainFrame(page.browser);
  if (handler->on_browser_created)
    handler->on_browser_created(handler, Share(page.browser), nullptr);
  RunPendingTasks();

  CreateContext(page);
  RecordGlobals(page);

  bool all_played = true;
  // PlayStep stands to the left of && so that it runs even after an earlier step has failed; the
  // other way round, the first failure would skip the rest of the script.
  for (const Step& step : steps) all_played = PlayStep(page, step) && all_played;

  // Taken down in the reverse order of creation: the document, then the browser. The handler hears
  // of both while the page still holds its references.
  ReleaseContext(page);
  if (handler->on_browser_destroyed)
    handler->on_browser_destroyed(handler, Share(page.browser));
  RunPendingTasks();
  // Kept functions go after the last pending tasks, and the handler's reference, taken by KeepApp
  // above, goes last. A reference missed here would show up in ReferenceImbalances.
  for (auto& [name, function] : page.kept) Drop(function);
  Drop(page.browser);
  LetGoApp(page.handler);
  return all_played;
}

}  // namespace cef_dll
