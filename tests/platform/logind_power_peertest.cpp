// The idle inhibitor lock through D-Bus, against a stand-in for logind of our
// own (ks_fake_login1) on a private dbus-daemon in the test's folder. Before
// anything is asked of it, the test proves that the service it talks to is
// that stand-in (its own method, with the token this test gave it); the
// machine's logind is never reached. And without a bus nothing happens.

#include "platform/logind_power.h"

#include "support/peer_process.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A private bus that lets anyone own any name.
void WriteBusConfig(const std::string& path, const std::string& socket)
{
    std::ofstream out(path);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << socket
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow user=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

class LogindPowerPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string dir = ks::test::MakeTempDir("logind-bus");
        const std::string socket = dir + "/bus_socket";
        address_ = "unix:path=" + socket;
        WriteBusConfig(dir + "/bus.conf", socket);
        bus_.Start({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + dir + "/bus.conf"});
        std::random_device random;
        token_ = "token-" + std::to_string(random()) + "-" + std::to_string(random());
        login1_.Start({KS_FAKE_LOGIN1, address_, token_});
        login1_.WaitForReadyLine();

        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(connection_, nullptr) << error->message;
        // The service that answers as logind must be our stand-in.
        ASSERT_EQ(Call("Token", "(s)"), "[" + token_ + "]") << "not the test's own login1 service";
    }
    void TearDown() override
    {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    // Calls a method of the stand-in's test interface; its strings joined.
    std::string Call(const char* method, const char* type)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                      "org.kestrelon.test.FakeLogin1", method, nullptr,
                                                      G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                      &error);
        if (!reply) {
            std::string message = error->message;
            g_error_free(error);
            return "error: " + message;
        }
        std::string text;
        GVariant* inner = g_variant_get_child_value(reply, 0);
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) {
            text = std::string("[") + g_variant_get_string(inner, nullptr) + "]";
        }
        else {
            GVariantIter iter;
            g_variant_iter_init(&iter, inner);
            const gchar* item = nullptr;
            while (g_variant_iter_next(&iter, "&s", &item)) {
                text += std::string("[") + item + "]";
            }
        }
        g_variant_unref(inner);
        g_variant_unref(reply);
        return text;
    }
    std::string Inhibits() { return Call("Inhibits", "(as)"); }

    // Waits until the stand-in reports `expected`; returns what it reports.
    std::string WaitForInhibits(const std::string& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string now = Inhibits();
        while (now != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            now = Inhibits();
        }
        return now;
    }

    ks::test::PeerProcess bus_{"dbus-daemon", ks::test::ProcessDir()};
    ks::test::PeerProcess login1_{"fake-login1", ks::test::ProcessDir()};
    std::string address_;
    std::string token_;
    GDBusConnection* connection_{};
};

TEST_F(LogindPowerPeer, HoldsAnIdleLockUntilAllowed)
{
    ks::platform::LogindPower power(address_);
    EXPECT_EQ(Inhibits(), "");
    ASSERT_TRUE(power.PreventIdleSleep("Kestrelon", "Files are being transferred"));
    EXPECT_NE(power.InhibitorFd(), -1);
    EXPECT_EQ(Inhibits(), "[idle|Kestrelon|Files are being transferred|block|open]");
    // Asked again while held: the one lock stays.
    EXPECT_TRUE(power.PreventIdleSleep("Kestrelon", "again"));
    EXPECT_EQ(Inhibits(), "[idle|Kestrelon|Files are being transferred|block|open]");

    power.AllowIdleSleep();
    EXPECT_EQ(power.InhibitorFd(), -1);
    EXPECT_EQ(WaitForInhibits("[idle|Kestrelon|Files are being transferred|block|closed]"),
              "[idle|Kestrelon|Files are being transferred|block|closed]");

    // A new busy period takes a new lock; the object's end closes it.
    {
        ks::platform::LogindPower second(address_);
        ASSERT_TRUE(second.PreventIdleSleep("Kestrelon", "2"));
        EXPECT_EQ(Inhibits(), "[idle|Kestrelon|Files are being transferred|block|closed][idle|Kestrelon|2|block|open]");
    }
    EXPECT_EQ(WaitForInhibits("[idle|Kestrelon|Files are being transferred|block|closed][idle|Kestrelon|2|block|closed]"),
              "[idle|Kestrelon|Files are being transferred|block|closed][idle|Kestrelon|2|block|closed]");
}

// Restart, power-off and suspend reach logind as its own calls, never
// interactive; the stand-in only records them.
TEST_F(LogindPowerPeer, PowerActionsAreLogindCalls)
{
    ks::platform::LogindPower power(address_);
    for (const auto action : {ks::platform::PowerAction::reboot, ks::platform::PowerAction::power_off,
                              ks::platform::PowerAction::suspend}) {
        std::string error;
        EXPECT_TRUE(power.RunPowerAction(action, error)) << error;
    }
    EXPECT_EQ(Call("PowerCalls", "(as)"), "[Reboot interactive=0][PowerOff interactive=0][Suspend interactive=0]");
}

// Where no bus listens (as in containers without logind), nothing is held
// and nothing fails.
TEST(LogindPowerWithoutBus, AsksNobody)
{
    const std::string dir = ks::test::MakeTempDir("no-bus");
    for (const std::string& address : {"unix:path=" + dir + "/nothing", std::string("not an address")}) {
        SCOPED_TRACE(address);
        ks::platform::LogindPower power(address);
        EXPECT_FALSE(power.PreventIdleSleep("Kestrelon", "why"));
        EXPECT_EQ(power.InhibitorFd(), -1);
        power.AllowIdleSleep();
        std::string error;
        EXPECT_FALSE(power.RunPowerAction(ks::platform::PowerAction::suspend, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
