#include "runtime/core/shared_process_message.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/terminal_text.h"

namespace cef_standin {
namespace {

class SharedMemoryRegionImpl : public CefSharedMemoryRegion {
 public:
  explicit SharedMemoryRegionImpl(
      std::shared_ptr<const wire::SharedMemory> memory)
      : memory_(std::move(memory)) {}
  SharedMemoryRegionImpl(const SharedMemoryRegionImpl&) = delete;
  SharedMemoryRegionImpl& operator=(const SharedMemoryRegionImpl&) = delete;

  const std::shared_ptr<const wire::SharedMemory>& memory() const {
    return memory_;
  }

  // CefSharedMemoryRegion:
  bool IsValid() override { return true; }
  size_t Size() override { return static_cast<size_t>(memory_->size()); }
  const void* Memory() override { return memory_->memory(); }

 private:
  ~SharedMemoryRegionImpl() override = default;

  const std::shared_ptr<const wire::SharedMemory> memory_;

  IMPLEMENT_REFCOUNTING(SharedMemoryRegionImpl);
};

class SharedProcessMessageImpl : public CefProcessMessage {
 public:
  SharedProcessMessageImpl(const CefString& name,
                           std::shared_ptr<const wire::SharedMemory> memory)
      : name_(name), region_(new SharedMemoryRegionImpl(std::move(memory))) {}
  SharedProcessMessageImpl(const SharedProcessMessageImpl&) = delete;
  SharedProcessMessageImpl& operator=(const SharedProcessMessageImpl&) = delete;

  const std::shared_ptr<const wire::SharedMemory>& memory() const {
    return region_->memory();
  }

  // CefProcessMessage:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return true; }
  CefRefPtr<CefProcessMessage> Copy() override { return nullptr; }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return nullptr; }
  CefRefPtr<CefSharedMemoryRegion> GetSharedMemoryRegion() override {
    return region_;
  }

 private:
  ~SharedProcessMessageImpl() override = default;

  const CefString name_;
  const CefRefPtr<SharedMemoryRegionImpl> region_;

  IMPLEMENT_REFCOUNTING(SharedProcessMessageImpl);
};

class SharedProcessMessageBuilderImpl : public CefSharedProcessMessageBuilder {
 public:
  SharedProcessMessageBuilderImpl(const CefString& name,
                                  std::unique_ptr<wire::SharedMemory> memory)
      : name_(name), memory_(std::move(memory)) {}
  SharedProcessMessageBuilderImpl(const SharedProcessMessageBuilderImpl&) =
      delete;
  SharedProcessMessageBuilderImpl& operator=(
      const SharedProcessMessageBuilderImpl&) = delete;

  // CefSharedProcessMessageBuilder:
  bool IsValid() override { return memory_ != nullptr; }
  size_t Size() override {
    return memory_ ? static_cast<size_t>(memory_->size()) : 0;
  }
  void* Memory() override {
    return memory_ ? memory_->writable_memory() : nullptr;
  }
  CefRefPtr<CefProcessMessage> Build() override {
    if (!memory_) return nullptr;
    std::unique_ptr<wire::SharedMemory> memory = std::move(memory_);
    std::string error;
    if (!memory->Seal(&error)) {
      std::fprintf(stderr,
                   "cef stand-in: CefSharedProcessMessageBuilder::Build: %s\n",
                   error.c_str());
      std::fflush(stderr);
      return nullptr;
    }
    return new SharedProcessMessageImpl(name_, std::move(memory));
  }

 private:
  ~SharedProcessMessageBuilderImpl() override = default;

  const CefString name_;
  std::unique_ptr<wire::SharedMemory> memory_;  // null once invalid

  IMPLEMENT_REFCOUNTING(SharedProcessMessageBuilderImpl);
};

}  // namespace

std::shared_ptr<const wire::SharedMemory> SharedMemoryOf(
    CefRefPtr<CefProcessMessage> message) {
  auto* impl = dynamic_cast<SharedProcessMessageImpl*>(message.get());
  return impl ? impl->memory() : nullptr;
}

CefRefPtr<CefProcessMessage> CreateSharedProcessMessage(
    const CefString& name, std::shared_ptr<const wire::SharedMemory> memory) {
  if (name.empty() || !memory || !memory->sealed()) return nullptr;
  return new SharedProcessMessageImpl(name, std::move(memory));
}

}  // namespace cef_standin

CefRefPtr<CefSharedProcessMessageBuilder>
CefSharedProcessMessageBuilder::Create(const CefString& name,
                                       size_t byte_size) {
  std::string error;
  std::unique_ptr<cef_standin::wire::SharedMemory> memory;
  if (name.empty()) {
    error = "a message needs a name";
  } else {
    memory = cef_standin::wire::SharedMemory::Create(byte_size, &error);
  }
  if (!memory) {
    std::fprintf(stderr,
                 "cef stand-in: CefSharedProcessMessageBuilder::Create(%s, "
                 "%zu) gives an invalid builder: %s\n",
                 standin::TerminalQuoted(name.ToString16()).c_str(), byte_size,
                 error.c_str());
    std::fflush(stderr);
  }
  return new cef_standin::SharedProcessMessageBuilderImpl(name,
                                                          std::move(memory));
}
