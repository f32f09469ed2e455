// A stand-in for systemd-logind on a private test bus: owns the name
// "org.freedesktop.login1" and answers Manager.Inhibit with the write end of
// a pipe, whose read end tells it when the caller closed the lock. A test
// interface of its own proves to the test which service it talks to
// (Token, the token given on the command line) and reports the locks taken
// (Inhibits: "what|who|why|mode|open" or "...|closed") and the restarts,
// power-offs and suspends asked for (PowerCalls: "Reboot interactive=0"),
// which it only records. Prints "READY 1" once the name is owned.
//
//   ks_fake_login1 <bus address> <token>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg name="what" type="s" direction="in"/>
      <arg name="who" type="s" direction="in"/>
      <arg name="why" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg name="pipe_fd" type="h" direction="out"/>
    </method>
    <method name="Reboot">
      <arg name="interactive" type="b" direction="in"/>
    </method>
    <method name="PowerOff">
      <arg name="interactive" type="b" direction="in"/>
    </method>
    <method name="Suspend">
      <arg name="interactive" type="b" direction="in"/>
    </method>
  </interface>
  <interface name="org.kestrelon.test.FakeLogin1">
    <method name="Token">
      <arg name="token" type="s" direction="out"/>
    </method>
    <method name="Inhibits">
      <arg name="locks" type="as" direction="out"/>
    </method>
    <method name="PowerCalls">
      <arg name="calls" type="as" direction="out"/>
    </method>
  </interface>
</node>)";

struct Lock
{
    std::string description;
    int readFd;
};

std::string g_token;
std::vector<Lock> g_locks;
std::vector<std::string> g_powerCalls;

GVariant* StringList(const std::vector<std::string>& texts)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : texts) {
        g_variant_builder_add(&builder, "s", text.c_str());
    }
    return g_variant_new("(as)", &builder);
}

// Every copy of the write end is closed: the holder gave up the lock.
bool Closed(int readFd)
{
    pollfd p{readFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
        return false;
    }
    char c;
    return (p.revents & POLLHUP) || read(readFd, &c, 1) == 0;
}

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    const std::string name = std::string(interface) + "." + method;
    if (name == "org.kestrelon.test.FakeLogin1.Token") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", g_token.c_str()));
    }
    else if (name == "org.kestrelon.test.FakeLogin1.Inhibits") {
        std::vector<std::string> texts;
        for (const Lock& lock : g_locks) {
            texts.push_back(lock.description + (Closed(lock.readFd) ? "|closed" : "|open"));
        }
        g_dbus_method_invocation_return_value(invocation, StringList(texts));
    }
    else if (name == "org.kestrelon.test.FakeLogin1.PowerCalls") {
        g_dbus_method_invocation_return_value(invocation, StringList(g_powerCalls));
    }
    else if (name == "org.freedesktop.login1.Manager.Reboot" || name == "org.freedesktop.login1.Manager.PowerOff" ||
             name == "org.freedesktop.login1.Manager.Suspend") {
        gboolean interactive = FALSE;
        g_variant_get(parameters, "(b)", &interactive);
        g_powerCalls.push_back(std::string(method) + " interactive=" + (interactive ? "1" : "0"));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    else if (name == "org.freedesktop.login1.Manager.Inhibit") {
        const gchar* what = nullptr;
        const gchar* who = nullptr;
        const gchar* why = nullptr;
        const gchar* mode = nullptr;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
            return;
        }
        g_locks.push_back({std::string(what) + "|" + who + "|" + why + "|" + mode, fds[0]});
        GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the write end
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
        g_object_unref(list);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bus address> <token>\n", argv[0]);
        return 2;
    }
    g_token = argv[2];
    GError* error = nullptr;
    GDBusConnection* connection = nullptr;
    // The bus may still be starting: its socket appears when it listens.
    for (int attempt = 0; !connection && attempt < 2000; ++attempt) {
        if (error) {
            g_clear_error(&error);
            g_usleep(10000);
        }
        connection = g_dbus_connection_new_for_address_sync(
            argv[1],
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    if (!connection) {
        std::fprintf(stderr, "connect: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) {
        std::fprintf(stderr, "introspection: %s\n", error->message);
        return 1;
    }
    static const GDBusInterfaceVTable vtable = {OnMethodCall, nullptr, nullptr, {}};
    for (GDBusInterfaceInfo** info = node->interfaces; *info; ++info) {
        if (!g_dbus_connection_register_object(connection, "/org/freedesktop/login1", *info, &vtable, nullptr,
                                               nullptr, &error)) {
            std::fprintf(stderr, "register: %s\n", error->message);
            return 1;
        }
    }
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!owned) {
        std::fprintf(stderr, "name: %s\n", error->message);
        return 1;
    }
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    if (result != 1) {
        std::fprintf(stderr, "name not owned (%u)\n", result);
        return 1;
    }
    std::printf("READY 1\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
