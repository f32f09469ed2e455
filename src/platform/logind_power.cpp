/*
 * Talks to logind over a private D-Bus connection that is opened for each call and closed when
 * that call ends. PreventIdleSleep calls Inhibit and keeps the returned descriptor in fd_, the
 * only state kept between calls. AllowIdleSleep and the destructor close that descriptor.
 * RunPowerAction calls Reboot, PowerOff or Suspend and reports the bus error text when the call
 * fails.
 */
#include "platform/logind_power.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <utility>

namespace ks::platform {

namespace {

// A call that cannot be answered must not hang the interface for long.
constexpr int kCallTimeoutMs = 5000;

// Unrefs the object it holds at scope exit, so every early return releases it.
template <typename T>
struct GObjectRef
{
    T* p{};
    ~GObjectRef()
    {
        if (p) {
            g_object_unref(p);
        }
    }
};

// Frees at scope exit a GError that a GIO call filled in.
struct ErrorRef
{
    GError* p{};
    ~ErrorRef()
    {
        if (p) {
            g_error_free(p);
        }
    }
};

// A connection of our own to the bus, so that nothing is shared with (or
// left behind for) other users of GIO in the process.
GDBusConnection* Connect(const std::string& busAddress)
{
    ErrorRef error;
    gchar* address = nullptr;
    // An empty address asks GIO for the system bus address. On failure only a null connection
    // reaches the caller.
    if (busAddress.empty()) {
        address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error.p);
        if (!address) {
            return nullptr;
        }
    }
    else {
        address = g_strdup(busAddress.c_str());
    }
    // These flags make this a client connection to a message bus, registered there, so it can call
    // a well-known name such as org.freedesktop.login1. The result is null on failure.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error.p);
    g_free(address);
    return connection;
}

}  // namespace

LogindPower::LogindPower(std::string busAddress)
    : busAddress_(std::move(busAddress))
{
}

LogindPower::~LogindPower()
{
    AllowIdleSleep();
}

bool LogindPower::PreventIdleSleep(const std::string& who, const std::string& why)
{
    // Only one lock is held at a time: a second call while one is held succeeds without another
    // Inhibit.
    if (fd_ != -1) {
        return true;
    }
    GObjectRef<GDBusConnection> connection{Connect(busAddress_)};
    if (!connection.p) {
        return false;
    }
    // Declared after connection, so it closes the connection before that connection is unreffed,
    // on every path out.
    struct Closer
    {
        GDBusConnection* c;
        ~Closer() { g_dbus_connection_close_sync(c, nullptr, nullptr); }
    } closer{connection.p};
    ErrorRef error;
    GUnixFDList* outFds = nullptr;
    // The arguments are what, who, why and mode. The reply's "h" is an index into the descriptor
    // list returned beside it, not a descriptor itself.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection.p, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "Inhibit", g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &outFds, nullptr, &error.p);
    GObjectRef<GUnixFDList> fds{outFds};
    if (!reply) {
        return false;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // Without a descriptor list the index refers to nothing.
    if (!fds.p) {
        return false;
    }
    const int fd = g_unix_fd_list_get(fds.p, index, &error.p);
    if (fd == -1) {
        return false;
    }
    // A duplicate, close-on-exec: the lock is ours until we close it.
    fd_ = fd;
    return true;
}

void LogindPower::AllowIdleSleep()
{
    if (fd_ != -1) {
        close(fd_);
        fd_ = -1;
    }
}

bool LogindPower::RunPowerAction(PowerAction action, std::string& error)
{
    // Any action other than reboot and power_off maps to Suspend.
    const char* method = action == PowerAction::reboot      ? "Reboot"
                         : action == PowerAction::power_off ? "PowerOff"
                                                            : "Suspend";
    GObjectRef<GDBusConnection> connection{Connect(busAddress_)};
    if (!connection.p) {
        error = "no connection to the system bus";
        return false;
    }
    struct Closer
    {
        GDBusConnection* c;
        ~Closer() { g_dbus_connection_close_sync(c, nullptr, nullptr); }
    } closer{connection.p};
    ErrorRef callError;
    GVariant* reply = g_dbus_connection_call_sync(
        connection.p, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", method,
        g_variant_new("(b)", FALSE), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &callError.p);
    if (!reply) {
        // Takes the bus's message when there is one; it is copied into error before callError
        // frees it.
        error = callError.p ? callError.p->message : "no answer";
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace ks::platform
