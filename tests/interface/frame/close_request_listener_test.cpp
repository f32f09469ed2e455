#include "interface/frame/close_request_listener.h"

#include "interface_test_support.h"
#include "platform/close_sender.h"

#include <wx/event.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

// The request arrives on the listener's thread; the close runs on the GUI
// thread, among its pending events.
TEST(CloseRequestListener, CloseRunsOnTheGuiThread)
{
    ks::test::EnsureWx();
    wxEvtHandler window;
    std::optional<std::thread::id> ran_on;
    CCloseRequestListener listener(window, [&] { ran_on = std::this_thread::get_id(); });
    ASSERT_TRUE(listener.Start());

    EXPECT_EQ(ks::platform::SendCloseRequests(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ran_on && std::chrono::steady_clock::now() < deadline) {
        ks::test::ProcessPendingEvents();
        std::this_thread::yield();
    }
    ASSERT_TRUE(ran_on);
    EXPECT_EQ(*ran_on, std::this_thread::get_id());
}

}  // namespace
