#include "runtime/core/process_message_impl.h"

#include <utility>

#include "runtime/core/values_impl.h"

namespace cef_standin {
namespace {

class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(const CefString& name, CefRefPtr<ListValueImpl> arguments)
      : name_(name), arguments_(arguments) {}
  ProcessMessageImpl(const ProcessMessageImpl&) = delete;
  ProcessMessageImpl& operator=(const ProcessMessageImpl&) = delete;

  void MarkSent() {
    if (!arguments_) return;
    read_only_ = true;
    arguments_->SetReadOnly();
  }

  // A read-only message with this one's contents; this one is left
  // invalid. Null when it is invalid already.
  CefRefPtr<ProcessMessageImpl> Take() {
    if (!arguments_) return nullptr;
    CefRefPtr<ProcessMessageImpl> sent =
        new ProcessMessageImpl(name_, std::move(arguments_));
    sent->MarkSent();
    name_.clear();
    read_only_ = true;
    return sent;
  }

  // CefProcessMessage:
  bool IsValid() override { return arguments_ != nullptr; }
  bool IsReadOnly() override { return read_only_; }
  // A copy is writable again, like a message that was never sent.
  CefRefPtr<CefProcessMessage> Copy() override {
    if (!arguments_) return nullptr;
    return new ProcessMessageImpl(name_, arguments_->DeepCopy());
  }
  CefString GetName() override { return name_; }
  const CefString& name() const { return name_; }
  // The same list every time, so that what the caller sets stays in the
  // message.
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }
  // Only messages built with CefSharedProcessMessageBuilder have one.
  CefRefPtr<CefSharedMemoryRegion> GetSharedMemoryRegion() override {
    return nullptr;
  }

 private:
  ~ProcessMessageImpl() override = default;

  CefString name_;
  CefRefPtr<ListValueImpl> arguments_;  // null once the message is sent
  bool read_only_ = false;

  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

void MarkProcessMessageSent(CefRefPtr<CefProcessMessage> message) {
  auto* impl = dynamic_cast<ProcessMessageImpl*>(message.get());
  if (impl) impl->MarkSent();
}

const CefString* ProcessMessageNameOf(CefProcessMessage* message) {
  auto* impl = dynamic_cast<ProcessMessageImpl*>(message);
  return impl ? &impl->name() : nullptr;
}

CefRefPtr<CefProcessMessage> TakeSentProcessMessage(
    CefRefPtr<CefProcessMessage> message) {
  auto* impl = dynamic_cast<ProcessMessageImpl*>(message.get());
  if (impl) return impl->Take();
  // A shared-memory message: its region is sealed already.
  if (!message || !message->IsValid()) return nullptr;
  MarkProcessMessageSent(message);
  return message;
}

}  // namespace cef_standin

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty()) return nullptr;
  return new cef_standin::ProcessMessageImpl(name,
                                             new cef_standin::ListValueImpl());
}
