// The whole client through a real piece of work, as a user does it: the
// launcher of a copied program folder logs in at the login stand-in and hands
// the account of the harness's proftpd to the client, which runs with
// "Number of Transfers" 3. A local tree is dragged with the pointer onto the
// remote list and a remote tree onto the local list; the window is closed
// while the transfers run and the question is answered Yes. Started again
// the same way, the client has the queue back; processing is started from
// the queue's context menu, and at the end every file is byte-exact on both
// sides.
//
// The client runs in a process of its own, so everything is found on the
// screen: list rows by their icons, the popup menu by its window, a running
// drag by the drag-and-drop selection it owns. The window manager is openbox
// without mouse bindings: under the harness's click-to-focus binding the
// window manager's grab holds the faked press, so the list never sees it;
// with no window manager at all the rows found on the screenshot are a row
// off, and the press lands on "..", which the list does not drag.

#include "launcher/launcher_fixture.h"
#include "platform/xdg_dirs.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

using namespace ks::test;
namespace fs = std::filesystem;

namespace {

// Bounds for failures only: two sanitizer builds, TLS and a busy machine.
constexpr std::chrono::seconds kTimeout{90};
const std::string kClientTitle = "^\xe6\x99\xa8\xe5\xb8\x86\xe4\xba\x91\xe7\x9b\x98$";  // 晨帆云盘
const std::string kUser = "tester";
const std::string kPassword = "Whole7run";
// Runs its arguments as a child subreaper and returns once every process
// they left behind has ended.
const char kKeeper[] = R"(import ctypes, os, subprocess, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
subprocess.call(sys.argv[1:])
while True:
    try:
        os.wait()
    except ChildProcessError:
        break
)";

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Eventually(const std::function<bool()>& done, std::chrono::seconds timeout = kTimeout)
{
    return PollUntil(done, timeout);
}

void WriteFile(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Deterministic contents of a given size.
std::string Pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned value = seed * 2654435761u + 1;
    for (char& c : data) {
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return data;
}

// Every file and directory below `root`, relative, with the contents of the
// files ("/" marks a directory).
std::map<std::string, std::string> Tree(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = fs::relative(it->path(), root).string();
        tree[name] = it->is_directory() ? "/" : Slurp(it->path());
    }
    return tree;
}

bool HasAFile(const fs::path& root)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

void MakeTree(const fs::path& root, unsigned seed)
{
    // About 2.7 MB: at 16 KiB/s each way the transfers outlast the close,
    // also on a machine so busy that the steps up to it take a minute and
    // a half. The directories form one chain with the empty one at its end,
    // so that the download's walk lists that one last, whatever its order.
    WriteFile(root / "a.bin", Pattern(1000000, seed));
    WriteFile(root / "b.txt", Pattern(3000, seed + 1));
    WriteFile(root / "empty.dat", "");
    WriteFile(root / "c" / "d.bin", Pattern(800000, seed + 2));
    WriteFile(root / "c" / "\xe6\x96\x87\xe4\xbb\xb6.dat", Pattern(520000, seed + 3));  // 文件.dat
    WriteFile(root / "c" / "f" / "g.bin", Pattern(400000, seed + 4));
    fs::create_directories(root / "c" / "f" / "empty");
}

// The processes running `program` (a path without links).
std::vector<pid_t> ProcessesOf(const std::string& program)
{
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == program) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

// What the test asks the X server itself.
class XConnection final
{
public:
    explicit XConnection(const XvfbDisplay& display)
        : display_(Open(display))
    {
        if (!display_) {
            throw std::runtime_error("cannot open " + display.Name());
        }
    }
    ~XConnection() { XCloseDisplay(display_); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // A drag runs while its source owns the drag-and-drop selection.
    bool DragRunning() const
    {
        return XGetSelectionOwner(display_, XInternAtom(display_, "XdndSelection", False)) != None;
    }

    // The pointer's cursor by its theme name. While a drag runs, the toolkit
    // shows there what the drop target under the pointer last answered
    // ("dnd-copy", "dnd-move"; "dnd-none" where it refuses).
    std::string CursorName() const
    {
        XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
        if (!cursor) {
            return "";
        }
        std::string name = cursor->name ? cursor->name : "";
        XFree(cursor);
        return name;
    }

    // What the window manager sends when the user closes a window.
    void AskToClose(const std::string& window) const
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = std::stoul(window);
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, event.xclient.window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    // Xlib finds the display's cookie through this process's XAUTHORITY.
    static ::Display* Open(const XvfbDisplay& display)
    {
        display.UseInThisProcess();
        return XOpenDisplay(display.Name().c_str());
    }

    Display* display_;
};

// A screenshot of one window as RGB pixels.
struct Image
{
    int width{};
    int height{};
    std::string pixels;

    bool operator==(const Image& o) const { return width == o.width && height == o.height && pixels == o.pixels; }
    bool operator!=(const Image& o) const { return !(*this == o); }
    bool Same(const Image& o, int x, int y) const
    {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return pixels.compare(at, 3, o.pixels, at, 3) == 0;
    }
};

struct Row
{
    int y;       // middle, in window coordinates
    int height;
};

class WholeClientRun : public testing::Test
{
protected:
    void SetUp() override
    {
        display_.Start();
        StartWindowManager();

        ProftpdPeer::Options options;
        options.password = kPassword;
        ftp_ = std::make_unique<ProftpdPeer>(options);
        MakeTree(fs::path(ftp_->HomeDir()) / "down", 7);
        ftp_->Start();

        // The program folder as it ships; the launcher finds the login
        // service through its server.ini.
        const launcher::ShippedPrograms shipped = launcher::CopyShippedPrograms();
        programs_ = shipped.programs;

        stand_in_ = std::make_unique<PeerProcess>("login-stand-in", MakeTempDir("stand-in"));
        stand_in_->Start({"/usr/bin/python3", SourceDir() + "/tests/support/peers/peer_httpd.py", "--port", "0",
                          "--login", kUser, kPassword, "--login-encoding", "gbk", "--login-ok",
                          "loginSuccess_127.0.0.1_" + std::to_string(ftp_->Port()), "--login-fail", "inputError_2"});
        const int port = stand_in_->WaitForReadyLine();
        std::ofstream(programs_ + "/server.ini") << "[Server]\r\nserver=127.0.0.1:" << port << "\r\n";

        env_.UseDisplay(display_);
        env_.SetDataDir(shipped.data);
        env_.Trust(SharedCertificates());
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
            env_.Set("LSAN_OPTIONS", lsan);
        }

        local_ = MakeTempDir("local");
        MakeTree(fs::path(local_) / "up", 3);
        WriteSettings();
        x_ = std::make_unique<XConnection>(display_);
    }

    void StartWindowManager()
    {
        const std::string dir = MakeTempDir("openbox");
        std::ofstream(dir + "/rc.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
               "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
               "  <desktops><number>1</number></desktops>\n"
               "  <keyboard></keyboard>\n"
               "</openbox_config>\n";
        wm_ = std::make_unique<PeerProcess>("openbox", dir);
        wm_->Start({"openbox", "--sm-disable", "--config-file", dir + "/rc.xml"}, display_.Env());
        ASSERT_TRUE(Eventually([&] {
            const ProgramResult r = RunProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, display_.Env());
            return r.exit_code == 0 && r.out.find("window id") != std::string::npos;
        }));
    }

    // Three transfers at a time, at most two of them uploads (so that both
    // directions run at once), both directions slowed down, existing
    // targets overwritten without a question, the local side in `local_`.
    void WriteSettings() const
    {
        const std::string dir = ks::platform::ConfigHome() + "/kestrelon";
        fs::create_directories(dir);
        std::ofstream(dir + "/kestrelon.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3>\n  <Settings>\n"
               "    <Setting name=\"Number of Transfers\">3</Setting>\n"
               "    <Setting name=\"Concurrent upload limit\">2</Setting>\n"
               "    <Setting name=\"Enable speed limits\">1</Setting>\n"
               "    <Setting name=\"Speedlimit inbound\">16</Setting>\n"
               "    <Setting name=\"Speedlimit outbound\">16</Setting>\n"
               "    <Setting name=\"File exists action download\">1</Setting>\n"
               "    <Setting name=\"File exists action upload\">1</Setting>\n"
               "    <Setting name=\"Last local directory\">"
            << local_ << "/</Setting>\n  </Settings>\n</Kestrelon3>\n";
    }

    static std::string SettingsFile() { return ks::platform::ConfigHome() + "/kestrelon/kestrelon.xml"; }

    std::vector<pid_t> Clients() const { return ProcessesOf(fs::canonical(programs_ + "/TessalineConsole")); }

    // The launcher's login; returns the client's window once it is there.
    std::string LogIn()
    {
        auto launcher = std::make_unique<PeerProcess>("launcher-" + std::to_string(++logins_), MakeTempDir("launcher"));
        // The launcher starts the client detached and ends; the harness would
        // end what it leaves behind, so a small keeper adopts the client
        // (as a child subreaper) and waits for it, as a desktop session does.
        env_.Start(*launcher, {"/usr/bin/python3", "-c", kKeeper, programs_ + "/Tessaline"});
        const std::string window = display_.FindWindow("^Tessaline$", kTimeout);
        display_.Click(window, 420, 152);
        display_.Type(kUser);
        display_.Key("Tab");  // on to the password
        display_.Type(kPassword);
        display_.Screenshot("root", "login-" + std::to_string(logins_));
        display_.Key("Return");  // logs in
        launchers_.push_back(std::move(launcher));
        const std::string client = display_.FindWindow(kClientTitle, kTimeout);
        // Maximised by the window manager.
        EXPECT_TRUE(Eventually([&] { return Geometry(client).second > 900; })) << "not maximised";
        return client;
    }

    // Width and height of a window.
    std::pair<int, int> Geometry(const std::string& window)
    {
        const std::string shell = display_.Xdotool({"getwindowgeometry", "--shell", window});
        const auto value = [&](const std::string& key) {
            const size_t at = shell.find(key + "=");
            return at == std::string::npos ? -1 : std::stoi(shell.substr(at + key.size() + 1));
        };
        return {value("WIDTH"), value("HEIGHT")};
    }

    Image Capture(const std::string& window)
    {
        const std::string file = display_.Dir() + "/capture.ppm";
        const ProgramResult r =
            RunProgram({"import", "-window", window, "-depth", "8", "ppm:" + file}, display_.Env(), {}, std::chrono::seconds(30));
        if (r.exit_code != 0) {
            throw std::runtime_error("import failed: " + r.err);
        }
        std::ifstream in(file, std::ios::binary);
        std::string magic;
        Image image;
        int depth = 0;
        in >> magic >> image.width >> image.height >> depth;
        in.get();
        image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
        in.read(image.pixels.data(), static_cast<std::streamsize>(image.pixels.size()));
        if (magic != "P6" || depth != 255 || !in) {
            throw std::runtime_error("unexpected screenshot format");
        }
        return image;
    }

    // The window once its drawing has settled: two captures in a row alike,
    // and unlike `other` when given.
    Image Settled(const std::string& window, const Image* other = nullptr)
    {
        Image last = Capture(window);
        Image now;
        Image before;
        const bool settled = Eventually([&] {
            now = Capture(window);
            const bool done = now == last && (!other || now != *other);
            before = std::move(last);
            last = now;
            return done;
        });
        if (!settled) {
            int left = now.width, top = now.height, right = -1, bottom = -1;
            for (int y = 0; y < now.height && now.width == before.width && now.height == before.height; ++y) {
                for (int x = 0; x < now.width; ++x) {
                    if (!now.Same(before, x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            throw std::runtime_error("the window did not settle: it changes between " + std::to_string(left) + "," +
                                     std::to_string(top) + " and " + std::to_string(right) + "," +
                                     std::to_string(bottom));
        }
        return now;
    }

    // A file list seen from its empty middle at row y: its left edge (where
    // the empty background begins right of `from`) and its lowest two rows,
    // found by their icons at the left, the lowest one first.
    struct ListRows
    {
        int left{-1};
        std::vector<Row> rows;
    };
    static ListRows RowsOf(const Image& image, int from, int y)
    {
        ListRows list;
        const auto pixel = [&](int x, int row) { return image.pixels.substr((static_cast<size_t>(row) * image.width + x) * 3, 3); };
        const std::string background = pixel(from + 200, y);
        for (int x = from + 60; x > from; --x) {
            if (pixel(x, y) != background) {
                list.left = x + 1;
                break;
            }
        }
        if (list.left < 0) {
            list.left = from;
        }
        // The icons' column, right of the dotted frame of the current row.
        const auto empty = [&](int row) {
            for (int x = list.left + 6; x < list.left + 20; ++x) {
                if (pixel(x, row) != background) {
                    return false;
                }
            }
            return true;
        };
        // Runs of an icon's height: lines and header text are shorter.
        int end = -1;
        for (int row = y; row > 0 && list.rows.size() < 2; --row) {
            if (!empty(row) && end < 0) {
                end = row;
            }
            if (empty(row) && end >= 0) {
                if (end - row >= 12 && end - row <= 20) {
                    list.rows.push_back({(row + end + 1) / 2, end - row});
                }
                end = -1;
            }
        }
        return list;
    }

    // The list's second row (below ".."), once the list shows its two
    // entries: its middle and the distance between rows.
    std::pair<int, Row> SecondRow(const std::string& window, int from, int y)
    {
        ListRows list;
        const bool shown = Eventually([&] {
            list = RowsOf(Settled(window), from, y);
            // One directory and ".." above it, a row apart.
            return list.rows.size() == 2 && list.rows[0].y - list.rows[1].y >= 16 &&
                   list.rows[0].y - list.rows[1].y <= 40;
        });
        if (!shown) {
            throw std::runtime_error("no list rows right of x " + std::to_string(from));
        }
        return {list.left, {list.rows[0].y, list.rows[0].y - list.rows[1].y}};
    }

    void MoveTo(const std::string& window, int x, int y)
    {
        display_.Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    }

    // Presses on (x, from), moves a little until the client's drag runs,
    // then to (toX, to) and releases there.
    void Drag(const std::string& window, int x, int from, int toX, int to)
    {
        MoveTo(window, x, from);
        display_.Xdotool({"mousedown", "1"});
        int step = 0;
        const bool started = Eventually([&] {
            ++step;
            MoveTo(window, x + 4 + step % 6, from + 2 + step % 3);
            return x_->DragRunning();
        });
        if (!started) {
            display_.Xdotool({"mouseup", "1"});
            throw std::runtime_error("no drag started");
        }
        for (int i = 1; i <= 10; ++i) {
            MoveTo(window, x + (toX - x) * i / 10, from + (to - from) * i / 10);
        }
        // Let go once the target has answered there: a release before the
        // toolkit heard it accept the drop cancels the drop.
        std::string cursor;
        step = 0;
        const bool accepted = Eventually([&] {
            cursor = x_->CursorName();
            if (cursor == "dnd-copy" || cursor == "dnd-move") {
                return true;
            }
            ++step;
            MoveTo(window, toX + step % 3, to + step % 2);
            return false;
        });
        display_.Xdotool({"mouseup", "1"});
        if (!accepted) {
            throw std::runtime_error("the drop target did not accept the drag (cursor \"" + cursor + "\")");
        }
        if (!Eventually([&] { return !x_->DragRunning(); })) {
            throw std::runtime_error("the drag did not end");
        }
    }

    // The two trees: the local one to upload, the remote one to download,
    // and where each goes.
    struct Trees
    {
        fs::path remoteUp;
        fs::path localDown;
        std::map<std::string, std::string> up;
        std::map<std::string, std::string> down;
    };
    Trees TheTrees() const
    {
        return {fs::path(ftp_->HomeDir()) / "up", fs::path(local_) / "down", Tree(fs::path(local_) / "up"),
                Tree(fs::path(ftp_->HomeDir()) / "down")};
    }

    // Logs in and drags the local tree onto the remote list and the remote
    // tree onto the local list; returns the client's window once both
    // directions transfer and the remote walk has ended.
    std::string DragBothTrees(const Trees& trees)
    {
        std::string client = LogIn();
        const auto [width, height] = Geometry(client);
        // The local list fills the left half below its tree, the remote list
        // the right half; each shows ".." and one directory.
        const auto [localLeft, localRow] = SecondRow(client, 0, height / 2);
        const auto [remoteLeft, remoteRow] = SecondRow(client, width / 2 - 40, height / 2);
        const int localX = localLeft + 40;
        const int remoteX = remoteLeft + 40;
        display_.Screenshot(client, "whole-run-listed");

        // Local tree onto the remote list's empty area: uploaded.
        Drag(client, localX, localRow.y, remoteX, remoteRow.y + 6 * remoteRow.height);
        EXPECT_TRUE(Eventually([&] { return fs::exists(trees.remoteUp); })) << "no upload";
        // Remote tree onto the local list's empty area: downloaded.
        Drag(client, remoteX, remoteRow.y, localX, localRow.y + 6 * localRow.height);
        EXPECT_TRUE(Eventually([&] { return fs::exists(trees.localDown); })) << "no download";

        // Both directions under way: files are open on both sides. (Which
        // files come first is the walks' order; the client writes a
        // download's bytes in large blocks, so at this speed its file stays
        // empty a while.)
        EXPECT_TRUE(Eventually([&] { return HasAFile(trees.remoteUp) && HasAFile(trees.localDown); }))
            << "not transferring both ways";
        // The walk of the remote tree has ended once it made the last,
        // empty, directory: an end before would leave the rest unqueued.
        EXPECT_TRUE(Eventually([&] { return fs::is_directory(trees.localDown / "c" / "f" / "empty"); }))
            << "the remote walk did not end";
        display_.Screenshot(client, "whole-run-transferring");
        return client;
    }

    // The next start at full speed: the launcher brings the client back
    // with the queue it stored, processing starts from the queue's context
    // menu, and both trees arrive whole; the stored queue ends empty.
    void RestartAndCompleteTheQueue(const Trees& trees)
    {
        std::string settings = Slurp(SettingsFile());
        const std::string limited = "<Setting name=\"Enable speed limits\">1</Setting>";
        ASSERT_NE(settings.find(limited), std::string::npos) << settings;
        settings.replace(settings.find(limited), limited.size(), "<Setting name=\"Enable speed limits\">0</Setting>");
        std::ofstream(SettingsFile()) << settings;

        const std::string client = LogIn();
        const auto [width, height] = Geometry(client);
        // The queue lies above the status bar at the bottom; its restored
        // items are processed from its context menu.
        display_.Screenshot(client, "whole-run-restored-queue");
        // A client still loading its queue may miss the first click: without
        // a menu after a few seconds the click is repeated.
        MoveTo(client, width / 4, height - 90);
        display_.Xdotool({"click", "3"});
        auto clicked = std::chrono::steady_clock::now();
        std::string menu;
        ASSERT_TRUE(Eventually([&] {
            if (std::chrono::steady_clock::now() - clicked > std::chrono::seconds(5)) {
                MoveTo(client, width / 4, height - 90);
                display_.Xdotool({"click", "3"});
                clicked = std::chrono::steady_clock::now();
            }
            const ProgramResult r = RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Kestrelon\\.Client\\.AppID$"},
                                               display_.Env(), {}, std::chrono::seconds(10));
            std::istringstream ids(r.out);
            for (std::string id; ids >> id;) {
                const ProgramResult type = RunProgram({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}, display_.Env(), {},
                                                      std::chrono::seconds(10));
                if (type.out.find("POPUP_MENU") != std::string::npos) {
                    menu = id;
                    return true;
                }
            }
            return false;
        })) << "no context menu";
        display_.Screenshot("root", "whole-run-queue-menu");
        // "&Process Queue" is the menu's first entry.
        MoveTo(menu, 40, 16);
        display_.Xdotool({"click", "1"});

        ASSERT_TRUE(Eventually([&] { return Tree(trees.remoteUp) == trees.up && Tree(trees.localDown) == trees.down; },
                               std::chrono::seconds(120)))
            << "not every file transferred";
        display_.Screenshot(client, "whole-run-done");

        // A file is whole a moment before its transfer has ended: the queue
        // is done once its store holds no file (what ended leaves the store
        // as processing stops). Nothing failed, so closing then asks nothing.
        ASSERT_TRUE(Eventually([&] { return StoredQueue("SELECT COUNT(*) FROM files;") == "0\n"; }))
            << "the queue did not end: " << StoredQueue("SELECT COUNT(*) FROM files;");
        x_->AskToClose(client);
        ASSERT_TRUE(Eventually([&] { return Clients().empty(); })) << "the client did not end";
        EXPECT_EQ(StoredQueue("SELECT COUNT(*) FROM files;"), "0\n");
    }

    static std::string StoredQueue(const std::string& query)
    {
        const ProgramResult r =
            RunProgram({"sqlite3", ks::platform::ConfigHome() + "/kestrelon/queue.sqlite3", query});
        return r.exit_code == 0 ? r.out : "error: " + r.err;
    }

    XvfbDisplay display_{1280, 1024};
    std::unique_ptr<PeerProcess> wm_;
    std::unique_ptr<ProftpdPeer> ftp_;
    std::unique_ptr<PeerProcess> stand_in_;
    std::vector<std::unique_ptr<PeerProcess>> launchers_;
    PrivateEnvironment env_;
    std::string programs_;
    std::string local_;
    std::unique_ptr<XConnection> x_;
    int logins_{};
};

TEST_F(WholeClientRun, DragsBothWaysACloseDuringTransfersAndARestartThatCompletesTheQueue)
{
    const Trees trees = TheTrees();
    const std::string client = DragBothTrees(trees);
    if (HasFailure()) {
        return;
    }

    // The user closes the window; transfers run, so the client asks.
    x_->AskToClose(client);
    const std::string question = display_.FindWindow("^Close Kestrelon$", kTimeout);
    display_.Screenshot(question, "whole-run-close-question");
    MoveTo(question, 10, 10);  // keys go to the window under the pointer
    display_.Key("Return");     // Yes, the default button
    ASSERT_TRUE(Eventually([&] { return Clients().empty(); })) << "the client did not end";
    // (Compared as booleans: the trees' bytes make no useful message.)
    EXPECT_TRUE(Tree(trees.remoteUp) != trees.up) << "closed after the uploads ended";
    EXPECT_TRUE(Tree(trees.localDown) != trees.down) << "closed after the downloads ended";

    RestartAndCompleteTheQueue(trees);
}

TEST_F(WholeClientRun, AClientKilledDuringTransfersCompletesTheQueueAtTheNextStart)
{
    const Trees trees = TheTrees();
    DragBothTrees(trees);
    if (HasFailure()) {
        return;
    }
    // The queue is stored in batches a moment after it changes: the kill
    // comes once the last file of both walks is stored (the deepest file,
    // which the remote walk queues last).
    ASSERT_TRUE(Eventually([&] {
        return StoredQueue("SELECT COUNT(DISTINCT download) FROM files WHERE source_file = 'g.bin';") == "2\n";
    })) << StoredQueue("SELECT source_file, download FROM files;");

    for (const pid_t pid : Clients()) {
        kill(pid, SIGKILL);
    }
    ASSERT_TRUE(Eventually([&] { return Clients().empty(); })) << "the client did not end";
    EXPECT_TRUE(Tree(trees.remoteUp) != trees.up) << "killed after the uploads ended";
    EXPECT_TRUE(Tree(trees.localDown) != trees.down) << "killed after the downloads ended";

    RestartAndCompleteTheQueue(trees);
}

}  // namespace
