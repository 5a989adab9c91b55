#include "runtime/core/process_message_impl.h"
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
    read_only_ = true;
    arguments_->SetReadOnly();
  }

  // CefProcessMessage:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }
  // A copy is writable again, like a message that was never sent.
  CefRefPtr<CefProcessMessage> Copy() override {
    return new ProcessMessageImpl(name_, arguments_->DeepCopy());
  }
  CefString GetName() override { return name_; }
  // The same list every time, so that what the caller sets stays in the
  // message.
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }
  // Only messages built with CefSharedProcessMessageBuilder have one.
  CefRefPtr<CefSharedMemoryRegion> GetSharedMemoryRegion() override {
    return nullptr;
  }

 private:
  ~ProcessMessageImpl() override = default;

  const CefString name_;
  const CefRefPtr<ListValueImpl> arguments_;
  bool read_only_ = false;

  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

void MarkProcessMessageSent(CefRefPtr<CefProcessMessage> message) {
  auto* impl = dynamic_cast<ProcessMessageImpl*>(message.get());
  if (impl) impl->MarkSent();
}

}  // namespace cef_standin

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty()) return nullptr;
  return new cef_standin::ProcessMessageImpl(name,
                                             new cef_standin::ListValueImpl());
}
