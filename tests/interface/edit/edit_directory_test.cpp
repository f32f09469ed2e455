// The private folders of files opened for editing: their modes, the lock
// that keeps a running client's folder from another's sweep, the sweep of
// folders that crashed clients left, and links that are never followed.

#include "interface/edit/edit_directory.h"

#include "platform/xdg_dirs.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace {

// lstat checks the path itself, so a symbolic link counts as existing even when its target does
// not.
bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

// Keeps the permission bits together with setuid, setgid and sticky. Because `st` is zeroed, a
// failing lstat gives 0.
mode_t Mode(const std::string& path)
{
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Moves both the access and the modification time `seconds` into the past. AT_SYMLINK_NOFOLLOW
// dates a link itself, never its target.
void Backdate(const std::string& path, int seconds)
{
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Another client: a process that makes its folder, reports it and waits
// until it is killed.
class OtherClient
{
public:
    // The child reports its folder's path followed by a newline, or "-" when Make failed, and the
    // parent reads up to that newline. If the pipe cannot be made, no child is started and the
    // path stays empty.
    OtherClient()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            CEditDirectory dir;
            const std::string path = dir.Make() ? dir.Path() : std::string("-");
            if (write(fds[1], (path + "\n").c_str(), path.size() + 1) < 0) {
                _exit(1);
            }
            // The child never returns, so its CEditDirectory stays alive until SIGKILL and no
            // destructor runs for it, as in a crash.
            for (;;) {
                pause();
            }
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            path_ += c;
        }
        close(fds[0]);
    }
    ~OtherClient() { Kill(); }

    // waitpid reaps the child, so it is gone before the next Make sweeps. Setting pid_ to -1 makes
    // the destructor's second call do nothing.
    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    const std::string& Path() const { return path_; }

private:
    pid_t pid_{-1};
    std::string path_;
};

TEST(EditDirectory, PrivateFoldersOfTheUser)
{
    CEditDirectory dir;
    ASSERT_TRUE(dir.Make());
    const std::string base = CEditDirectory::BaseDir();
    EXPECT_EQ(base, ks::platform::CacheHome() + "/kestrelon/edit");
    // The path ends in a slash, and the first folder of the process is numbered 1.
    EXPECT_EQ(dir.Path(), base + "/ks3temp-1/");
    EXPECT_EQ(Mode(base), 0700u);
    EXPECT_EQ(Mode(base + "/ks3temp-1"), 0700u);
    // The lock file sits inside the folder.
    EXPECT_TRUE(Exists(dir.Path() + CEditDirectory::lock_file_name));

    // A second folder in the same process takes the next number.
    CEditDirectory second;
    ASSERT_TRUE(second.Make());
    EXPECT_EQ(second.Path(), base + "/ks3temp-2/");

    // Removing one folder leaves the other folder of the same process in place.
    dir.Remove();
    EXPECT_FALSE(Exists(base + "/ks3temp-1"));
    EXPECT_TRUE(Exists(base + "/ks3temp-2"));
}

TEST(EditDirectory, AnOpenPerUserFolderIsClosedAndALinkRefused)
{
    const std::string base = CEditDirectory::BaseDir();
    ASSERT_TRUE(ks::platform::MakeDirs(base, 0700));
    // Opens the base to everyone, so that PrepareBaseDir has to narrow it back to 0700.
    chmod(base.c_str(), 0777);
    EXPECT_TRUE(CEditDirectory::PrepareBaseDir(base));
    EXPECT_EQ(Mode(base), 0700u);

    const std::string elsewhere = ks::test::MakeTempDir("elsewhere");
    const std::string link = ks::test::MakeTempDir("links") + "/edit";
    ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
    // A base that is a link to a directory is refused, not prepared.
    EXPECT_FALSE(CEditDirectory::PrepareBaseDir(link));
}

TEST(EditDirectory, RunningClientsKeepTheirFoldersAndCrashedOnesAreSwept)
{
    OtherClient first;
    OtherClient second;
    ASSERT_NE(first.Path(), "-");
    ASSERT_NE(second.Path(), "-");
    ASSERT_NE(first.Path(), second.Path());
    // A file inside the first client's folder shows whether the sweep emptied that folder or left
    // it.
    std::ofstream(first.Path() + "copy.txt") << "edited";

    CEditDirectory own;
    ASSERT_TRUE(own.Make());
    EXPECT_TRUE(Exists(first.Path() + "copy.txt")) << "a running client's folder stays";
    EXPECT_TRUE(Exists(second.Path()));

    // After the kill, the first client's folder is left as a crash would leave it, and the next
    // Make sweeps it.
    first.Kill();
    CEditDirectory next;
    ASSERT_TRUE(next.Make());
    EXPECT_FALSE(Exists(first.Path())) << "the killed client's folder is swept";
    EXPECT_TRUE(Exists(second.Path()));
    EXPECT_TRUE(Exists(own.Path()));
}

TEST(EditDirectory, FoldersWithoutALockGoOnlyWhenOld)
{
    const std::string base = CEditDirectory::BaseDir();
    ASSERT_TRUE(CEditDirectory::PrepareBaseDir(base));
    const std::string young = base + "/ks3temp-7";
    const std::string old = base + "/ks3temp-8";
    // Neither folder holds a lock file. The young one keeps its fresh time, and the old one is
    // dated 5 seconds past the lockless age.
    ASSERT_EQ(mkdir(young.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(old.c_str(), 0700), 0);
    std::ofstream(old + "/left.txt") << "x";
    Backdate(old, CEditDirectory::default_lockless_age + 5);

    CEditDirectory::SweepStale(base, base + "/ks3temp-1", CEditDirectory::default_lockless_age);
    EXPECT_TRUE(Exists(young)) << "its maker may not have locked it yet";
    EXPECT_FALSE(Exists(old));
}

TEST(EditDirectory, LinksAreNeverFollowed)
{
    const std::string base = CEditDirectory::BaseDir();
    ASSERT_TRUE(CEditDirectory::PrepareBaseDir(base));
    const std::string victim = ks::test::MakeTempDir("victim");
    std::ofstream(victim + "/precious.txt") << "keep";

    // A link named like a folder of ours, and links inside a stale folder:
    // to a folder, to a file, and in place of the lock file.
    ASSERT_EQ(symlink(victim.c_str(), (base + "/ks3temp-5").c_str()), 0);
    const std::string stale = base + "/ks3temp-6";
    ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
    ASSERT_EQ(symlink(victim.c_str(), (stale + "/folder").c_str()), 0);
    ASSERT_EQ(symlink((victim + "/precious.txt").c_str(), (stale + "/file").c_str()), 0);
    // A lock file that is a link must not make the stale folder look locked.
    ASSERT_EQ(symlink((victim + "/precious.txt").c_str(), (stale + "/" + CEditDirectory::lock_file_name).c_str()),
              0);
    Backdate(stale, CEditDirectory::default_lockless_age + 5);

    CEditDirectory own;
    ASSERT_TRUE(own.Make());
    // The folder number is still 1 with links sitting at 5 and 6.
    EXPECT_EQ(own.Path(), base + "/ks3temp-1/");
    EXPECT_TRUE(Exists(base + "/ks3temp-5")) << "a link is no folder of ours";
    EXPECT_FALSE(Exists(stale)) << "the stale folder and the links in it go";
    EXPECT_TRUE(Exists(victim + "/precious.txt"));
    std::ifstream in(victim + "/precious.txt");
    std::string text;
    in >> text;
    // The file the links pointed to keeps its content, so removing the links touched nothing they
    // pointed at.
    EXPECT_EQ(text, "keep");
}

}  // namespace
