#include "runtime/browser/browser_objects.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "include/cef_process_message.h"

namespace cef_standin {
namespace browser {
namespace {

struct Sent {
  int browser_id;
  int64_t frame_id;
  std::string name;
};

// A browser whose frames' messages are collected.
class BrowserObjectsTest : public testing::Test {
 protected:
  BrowserObjectsTest()
      : browser_(new BrowserImpl(
            3, [this](int browser_id, int64_t frame_id,
                      CefRefPtr<CefProcessMessage> message) {
              sent_.push_back({browser_id, frame_id,
                               message->GetName().ToString()});
            })) {}
  ~BrowserObjectsTest() override { browser_->Close(); }

  CefRefPtr<BrowserImpl> browser_;
  std::vector<Sent> sent_;
};

TEST_F(BrowserObjectsTest, AFrameSendsToTheRendererThroughItsBrowser) {
  CefRefPtr<CefFrame> frame = browser_->FrameFor(9).get();
  EXPECT_EQ(browser_->FrameFor(9).get(), frame.get());  // one object a frame
  EXPECT_EQ(frame->GetIdentifier(), 9);
  EXPECT_TRUE(frame->GetBrowser()->IsSame(browser_.get()));
  EXPECT_EQ(browser_->GetFrame(9).get(), frame.get());
  EXPECT_EQ(browser_->GetFrame(10), nullptr);  // never had

  frame->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("a"));
  // The browser process does not send to itself, and nothing is no message.
  frame->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("b"));
  frame->SendProcessMessage(PID_RENDERER, nullptr);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].browser_id, 3);
  EXPECT_EQ(sent_[0].frame_id, 9);
  EXPECT_EQ(sent_[0].name, "a");
}

// A client may keep a frame past its browser: it is then invalid and sends
// nothing (the browser process that would carry it may be gone).
TEST_F(BrowserObjectsTest, AClosedBrowsersFramesAreInvalidAndSendNothing) {
  CefRefPtr<CefFrame> kept = browser_->FrameFor(4).get();
  browser_->Close();
  EXPECT_FALSE(browser_->IsValid());
  EXPECT_FALSE(kept->IsValid());
  EXPECT_EQ(browser_->GetFrame(4), nullptr);
  kept->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("late"));
  EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace browser
}  // namespace cef_standin
