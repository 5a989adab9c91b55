#include "bridge/script_bridge_handler.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "messages/host_messages.h"

namespace pellucid {
namespace {

constexpr char kPropNameKey[] = "propName";
constexpr char kValueKey[] = "value";
constexpr int32_t kInt32Max = INT32_MAX;

// What one bridge call amounts to: the message to send, or the text of the
// Error the call throws instead.
struct Translation {
  CefRefPtr<CefProcessMessage> message;
  std::string error;
};

Translation Fail(const char* function, const std::string& what) {
  Translation result;
  result.error = std::string(function) + ": " + what;
  return result;
}

Translation Send(CefRefPtr<CefProcessMessage> message) {
  Translation result;
  result.message = message;
  return result;
}

// Whether `name` is `ascii`, code unit by code unit. The function names are
// ASCII, so they are compared in place rather than converted to a CefString
// on every call.
bool NameIs(const CefString& name, const char* ascii) {
  const size_t length = std::strlen(ascii);
  if (name.length() != length) return false;
  const auto* units = name.c_str();
  for (size_t i = 0; i < length; ++i) {
    if (units[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// The frame that carries a call's message: the frame of the calling
// context `*context`, which is the called function's own, while that
// context is valid. Null when it is not: the function outlived its
// document.
CefRefPtr<CefFrame> SendingFrame(CefRefPtr<CefV8Context>* context) {
  *context = CefV8Context::GetCurrentContext();
  return *context && (*context)->IsValid() ? (*context)->GetFrame() : nullptr;
}

std::string FrameGone(const char* function) {
  return std::string(function) + ": the frame of this function is gone";
}

// The bridge function called `name`, or null.
const char* BridgeFunctionNamed(const CefString& name) {
  for (const char* function : kBridgeFunctionNames) {
    if (NameIs(name, function)) return function;
  }
  return nullptr;
}

bool HasArgument(const CefV8ValueList& arguments, size_t index) {
  return index < arguments.size() && arguments[index];
}

Translation NotifyIsReady(const CefString& message_name) {
  return Send(CefProcessMessage::Create(message_name));
}

// The kinds a property value can travel as, in the order they are tested.
enum class ValueKind { kInt, kBool, kDouble, kString };
constexpr ValueKind kValueKindsInTestOrder[] = {
    ValueKind::kInt, ValueKind::kBool, ValueKind::kDouble, ValueKind::kString};
constexpr char kUnreadableValue[] = "could not read value";

bool IsOfKind(const CefRefPtr<CefV8Value>& value, ValueKind kind) {
  switch (kind) {
    case ValueKind::kInt:
      return value->IsInt();
    case ValueKind::kBool:
      return value->IsBool();
    case ValueKind::kDouble:
      return value->IsDouble();
    case ValueKind::kString:
      return value->IsString();
  }
  return false;
}

void SetPropertyValue(const CefRefPtr<CefListValue>& list, ValueKind kind,
                      const CefRefPtr<CefV8Value>& value) {
  const size_t index = messages::kPropertyValueIndex;
  switch (kind) {
    case ValueKind::kInt:
      // Integers from 2^31 to 2^32 - 1 count as int too; their 32 bits as a
      // signed int would be another number, so they travel as doubles. Only
      // the double getter tells them from negative ints: the unsigned getter
      // gives the same bits for -1 as for 4294967295.
      if (value->GetDoubleValue() > kInt32Max) {
        list->SetDouble(index, value->GetDoubleValue());
      } else {
        list->SetInt(index, value->GetIntValue());
      }
      return;
    case ValueKind::kBool:
      list->SetBool(index, value->GetBoolValue());
      return;
    case ValueKind::kDouble:
      list->SetDouble(index, value->GetDoubleValue());
      return;
    case ValueKind::kString:
      list->SetString(index, value->GetStringValue());
      return;
  }
}

// Index 0 is the property name, index 1 the value, typed by its kind.
Translation NotifyOnPropertyChange(const CefV8ValueList& arguments,
                                   const CefString& message_name,
                                   const CefString& prop_name_key,
                                   const CefString& value_key) {
  if (!HasArgument(arguments, 0) || !arguments[0]->IsObject()) {
    return Fail(kNotifyOnPropertyChangeFunction,
                "expected an object {propName, value} as argument 0");
  }
  CefRefPtr<CefV8Value> change = arguments[0];
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(message_name);
  CefRefPtr<CefListValue> list = message->GetArgumentList();

  CefRefPtr<CefV8Value> name = change->GetValue(prop_name_key);
  if (!name)
    return Fail(kNotifyOnPropertyChangeFunction, "could not read propName");
  list->SetString(messages::kPropertyNameIndex, name->GetStringValue());

  // The member `value` is looked up anew for each test and for the final
  // read, so its getter runs as often as for a page reading it that way. A
  // getter may answer each lookup differently; the final read must still be
  // of the kind its test found, or the entry would carry a value that the
  // page never gave (true read as an int is 0).
  for (const ValueKind kind : kValueKindsInTestOrder) {
    CefRefPtr<CefV8Value> tested = change->GetValue(value_key);
    if (!tested) return Fail(kNotifyOnPropertyChangeFunction, kUnreadableValue);
    if (!IsOfKind(tested, kind)) continue;
    CefRefPtr<CefV8Value> read = change->GetValue(value_key);
    if (!read) return Fail(kNotifyOnPropertyChangeFunction, kUnreadableValue);
    if (!IsOfKind(read, kind)) {
      return Fail(kNotifyOnPropertyChangeFunction,
                  "value changed while it was read");
    }
    SetPropertyValue(list, kind, read);
    return Send(message);
  }
  // A value of none of the four kinds leaves the property name alone.
  return Send(message);
}

Translation ExecuteCommand(const CefV8ValueList& arguments,
                           const CefString& message_name) {
  if (!HasArgument(arguments, 0)) {
    return Fail(kExecuteCommandFunction,
                "expected a command string as argument 0");
  }
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(message_name);
  message->GetArgumentList()->SetString(messages::kCommandIndex,
                                        arguments[0]->GetStringValue());
  return Send(message);
}

Translation ApplyAutoSize(const CefV8ValueList& arguments,
                          const CefString& message_name) {
  for (size_t i = 0; i < messages::kAutoSizeValueCount; ++i) {
    if (!HasArgument(arguments, i)) {
      return Fail(kApplyAutoSizeFunction,
                  "expected " + std::to_string(messages::kAutoSizeValueCount) +
                      " arguments, got " + std::to_string(arguments.size()));
    }
  }
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(message_name);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  for (size_t i = 0; i < messages::kAutoSizeValueCount; ++i)
    list->SetInt(i, arguments[i]->GetIntValue());
  return Send(message);
}

Translation PrepareRenderer(const CefString& message_name) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(message_name);
  const uint32_t process_id = GetCurrentProcessId();
  message->GetArgumentList()->SetInt(messages::kProcessIdIndex,
                                     static_cast<int32_t>(process_id));
  return Send(message);
}

// The virtual address space in use. The program is not large-address-aware,
// so on its 32-bit target the figure stays below 2 GiB; elsewhere it is
// clamped to the largest int rather than wrapped.
Translation CheckBrowserMemory(const CefString& message_name,
                               const CefString& property_name) {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) {
    return Fail(kCheckBrowserMemoryFunction,
                "the memory status could not be read");
  }
  const uint64_t used = status.ullTotalVirtual > status.ullAvailVirtual
                            ? status.ullTotalVirtual - status.ullAvailVirtual
                            : 0;
  const int32_t reported = used > static_cast<uint64_t>(kInt32Max)
                               ? kInt32Max
                               : static_cast<int32_t>(used);
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(message_name);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(messages::kPropertyNameIndex, property_name);
  list->SetInt(messages::kPropertyValueIndex, reported);
  return Send(message);
}

}  // namespace

ScriptBridgeHandler::Texts::Texts()
    : notify_is_ready(messages::kNotifyIsReady),
      notify_on_property_change(messages::kNotifyOnPropertyChange),
      execute_command(messages::kExecuteCommand),
      apply_auto_size(messages::kApplyAutoSize),
      prepare_renderer(messages::kPrepareRenderer),
      virtual_memory_check(messages::kVirtualMemoryCheck),
      prop_name_key(kPropNameKey),
      value_key(kValueKey) {}

ScriptBridgeHandler::ScriptBridgeHandler() = default;

ScriptBridgeHandler::~ScriptBridgeHandler() {
  context_ = nullptr;
  frame_ = nullptr;
  browser_ = nullptr;
}

void ScriptBridgeHandler::ForgetContext(CefRefPtr<CefV8Context> context) {
  if (!context_ || !context_->IsSame(context)) return;
  context_ = nullptr;
  frame_ = nullptr;
  browser_ = nullptr;
}

void ScriptBridgeHandler::RegisterBridgeFunctions(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
    CefRefPtr<CefV8Context> context) {
  browser_ = browser;
  frame_ = frame;
  context_ = context;
  if (!context_) return;

  context_->Enter();
  CefRefPtr<CefV8Value> functions[kBridgeFunctionCount];
  for (size_t i = 0; i < kBridgeFunctionCount; ++i) {
    const CefString name(kBridgeFunctionNames[i]);
    functions[i] = CefV8Value::CreateFunction(name, this);
    CefRefPtr<CefV8Value> global = context_->GetGlobal();
    if (global)
      global->SetValue(name, functions[i], V8_PROPERTY_ATTRIBUTE_NONE);
  }
  context_->Exit();
  for (size_t i = kBridgeFunctionCount; i > 0; --i) functions[i - 1] = nullptr;
}

bool ScriptBridgeHandler::Execute(const CefString& name,
                                  CefRefPtr<CefV8Value> object,
                                  const CefV8ValueList& arguments,
                                  CefRefPtr<CefV8Value>& retval,
                                  CefString& exception) {
  const char* function = BridgeFunctionNamed(name);
  if (!function) return true;
  // Before any argument is read, so that no getter of the page runs for a
  // call that can't be sent.
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefFrame> frame = SendingFrame(&context);
  if (!frame) {
    exception = FrameGone(function);
    return true;
  }
  // `function` is one of the names' own constants.
  Translation translation;
  if (function == kNotifyIsReadyFunction) {
    translation = NotifyIsReady(texts_.notify_is_ready);
  } else if (function == kNotifyOnPropertyChangeFunction) {
    translation =
        NotifyOnPropertyChange(arguments, texts_.notify_on_property_change,
                               texts_.prop_name_key, texts_.value_key);
  } else if (function == kExecuteCommandFunction) {
    translation = ExecuteCommand(arguments, texts_.execute_command);
  } else if (function == kApplyAutoSizeFunction) {
    translation = ApplyAutoSize(arguments, texts_.apply_auto_size);
  } else if (function == kPrepareRendererFunction) {
    translation = PrepareRenderer(texts_.prepare_renderer);
  } else {
    translation = CheckBrowserMemory(texts_.notify_on_property_change,
                                     texts_.virtual_memory_check);
  }

  if (!translation.error.empty()) {
    exception = translation.error;
    return true;
  }
  // A getter may have detached the frame or released the context.
  if (!context->IsValid() || !frame->IsValid()) {
    exception = FrameGone(function);
    return true;
  }
  frame->SendProcessMessage(PID_BROWSER, translation.message);
  return true;
}

}  // namespace pellucid
