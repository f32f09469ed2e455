// The client's own replace of local files with folders that refuse writing,
// as a user who is not root meets them: mode bits refuse nothing to root,
// so the copy runs in a child process as the harness's user "kstest" when
// the tests run as root.

#include "interface/tab/local_copy_move.h"
#include "support/confined_files.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// 2026-03-02 12:00 UTC.
constexpr time_t kSourceTime = 1772452800;

// Writes `text` over any existing file, then sets `mode`. With mode 0 only root can read the file
// back.
void PutFile(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The mode is set after writing, because a mode without write permission would otherwise
    // refuse the write itself.
    chmod(path.c_str(), mode);
}

// A folder with a file and a read-only folder inside, itself of `mode`.
void PutFolder(const std::string& path, mode_t mode)
{
    // The inner folder and both files are made first, because a folder of mode 0555 refuses new
    // entries to a user who is not root.
    fs::create_directories(path + "/sub");
    PutFile(path + "/inner.txt", "inner");
    PutFile(path + "/sub/deep.txt", "deep");
    // The inner folder is made read-only first, then the outer one gets `mode`, so neither chmod
    // blocks the other step.
    chmod((path + "/sub").c_str(), 0555);
    chmod(path.c_str(), mode);
    // Sets access and modification time to kSourceTime on the folder itself, not on a link's
    // target, so a replace that keeps times can be checked against it.
    const timespec times[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// What a user would find at the path, modes of folders included.
std::string TreeText(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) {
        // A missing path reads as "nothing", so a removed entry is told apart from an empty file
        // or folder.
        return "nothing";
    }
    if (!S_ISDIR(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        return "file " + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(path)) {
        entries.push_back(entry.path().filename().string() + ": " + TreeText(entry.path().string()));
    }
    // Entries are sorted so the folder's listing order does not change the text.
    std::sort(entries.begin(), entries.end());
    char mode[8];
    // Only the permission bits, as four octal digits. A PutFolder folder of 0555 reads "folder
    // 0555 {inner.txt: file inner; sub: folder 0555 {deep.txt: file deep}}".
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string text = std::string("folder ") + mode + " {";
    for (const std::string& entry : entries) {
        // The first entry is found by address, not by text, so entries with equal text still get
        // their separators.
        text += (&entry == &entries.front() ? "" : "; ") + entry;
    }
    return text + "}";
}

// Sorted entry names joined by single spaces, e.g. "entry" when only the replaced entry is left in
// the folder.
std::string NamesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

// Runs CopyOrMoveLocal in a forked child that drops to the harness's user when the tests run as
// root. Mode bits then refuse it what they would refuse a normal user.
class LocalCopyMoveAsUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The user is looked up only under root. Otherwise uid_ and gid_ stay 0, are never used,
        // and the child copies as the current user.
        if (geteuid() == 0) {
            const passwd* user = getpwnam(ks::test::SshdPeer::User().c_str());
            if (!user) {
                GTEST_SKIP() << "no user " << ks::test::SshdPeer::User() << " (scripts/setup makes it) to run as";
            }
            uid_ = user->pw_uid;
            gid_ = user->pw_gid;
        }
        base_ = ks::test::MakeTempDirFor("copy-as-user", ks::test::SshdPeer::User());
        fs::create_directories(src_());
        fs::create_directories(dst_());
    }

    void TearDown() override
    {
        // Writable again, for the harness to clear away; the folder is the
        // user's, so no link is followed.
        if (!base_.empty()) {
            std::error_code ec;
            for (const auto& entry : fs::recursive_directory_iterator(base_)) {
                // The error-code forms of these checks do not throw, so an entry that cannot be
                // examined counts as neither kind and is skipped.
                if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
                    ks::test::ChangeMode(entry.path().string(), 0755);
                }
            }
        }
    }

    std::string src_() const { return base_ + "/src"; }
    std::string dst_() const { return base_ + "/dst"; }

    // Copies in a child process as the user, after handing the fixture
    // over to it; the failure lines, one a line.
    std::string CopyAsUser(const LocalCopyMoveItem& item)
    {
        // Every entry and the base itself are given to the user first, or the user could not write
        // in src and dst at all. lchown changes links themselves, not their targets.
        if (geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(base_)) {
                lchown(entry.path().c_str(), uid_, gid_);
            }
            lchown(base_.c_str(), uid_, gid_);
        }
        int out[2];
        if (pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            std::string text;
            // Groups, then group id, then user id. Once the user id is dropped, the child could no
            // longer change its groups.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(gid_, gid_, gid_) != 0 ||
                                   setresuid(uid_, uid_, uid_) != 0)) {
                text = "cannot become the user\n";
            }
            else {
                // Each failure line from the copy is sent back with a newline after it; an empty
                // text means the replace succeeded.
                for (const std::string& line : CopyOrMoveLocal({item}, true)) {
                    text += line + "\n";
                }
            }
            const ssize_t written = write(out[1], text.data(), text.size());
            // _exit leaves the forked copy without running the parent's exit handlers. Status 1
            // tells the parent the text was cut short.
            _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
        }
        // The parent closes its write end, so read sees end-of-file once the child exits.
        close(out[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<size_t>(n));
        }
        close(out[0]);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        // The child's text goes with the failure, so a child that could not switch users shows
        // why.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        return text;
    }

    std::string base_;
    uid_t uid_{};
    gid_t gid_{};
};

TEST_F(LocalCopyMoveAsUser, ReadOnlyFoldersReplaceAndAreReplacedLeavingNothingBeside)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& source, const std::string& target)> make;
        // Empty: the replace succeeds. Else the start of its one failure
        // line after the source's or target's path.
        std::string failure;
        // Whether the failure line starts with the source's path rather than the target's.
        bool failureNamesSource;
    };
    const std::vector<Case> cases = {
        {"a read-only folder over a file",
         [](const std::string& source, const std::string& target) {
             PutFolder(source, 0555);
             PutFile(target, "old");
         },
         "", false},
        {"a file over a folder that holds a read-only folder",
         [](const std::string& source, const std::string& target) {
             PutFile(source, "new");
             PutFolder(target, 0755);
         },
         "", false},
        {"a read-only folder with an unreadable file over a file",
         [](const std::string& source, const std::string& target) {
             // The unreadable file is written before PutFolder makes the source 0555. PutFolder's
             // create_directories then finds the folder already there.
             fs::create_directories(source);
             PutFile(source + "/unreadable.txt", "secret", 0);
             PutFolder(source, 0555);
             PutFile(target, "old");
         },
         "/unreadable.txt: Permission denied", true},
        {"a file over a read-only folder",
         [](const std::string& source, const std::string& target) {
             PutFile(source, "new");
             // The user cannot remove entries from a 0555 folder, so this replace fails and names
             // the target.
             PutFolder(target, 0555);
         },
         ": Permission denied", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each in a folder of its own.
        const std::string into = dst_() + "/" + std::to_string(++n);
        // Each case gets its own numbered folder, so NamesIn sees only that case's leftovers.
        fs::create_directories(into);
        const std::string source = src_() + "/entry" + std::to_string(n);
        const std::string target = into + "/entry";
        c.make(source, target);
        const std::string sourceWas = TreeText(source);
        const std::string targetWas = TreeText(target);

        const std::string failures = CopyAsUser({source, target, true});
        // Neither the failure text nor the folder (checked next) may show a temporary ".ks-copy-"
        // entry: the replace leaves only "entry".
        EXPECT_EQ(failures.find(".ks-copy-"), std::string::npos) << failures;
        EXPECT_EQ(NamesIn(into), "entry");
        // The source is unchanged in every case, whether the replace succeeded or failed.
        EXPECT_EQ(TreeText(source), sourceWas);
        if (c.failure.empty()) {
            EXPECT_EQ(failures, "");
            EXPECT_EQ(TreeText(target), sourceWas);
            struct stat st{};
            lstat(target.c_str(), &st);
            // Only a folder target's time is checked, against PutFolder's kSourceTime. A file
            // source here gets no time of its own.
            if (S_ISDIR(st.st_mode)) {
                EXPECT_EQ(st.st_mtime, kSourceTime);
            }
        }
        else {
            // E.g. the last case expects "<target>: Permission denied" and a newline; the target
            // is left exactly as it was.
            EXPECT_EQ(failures, (c.failureNamesSource ? source : target) + c.failure + "\n");
            EXPECT_EQ(TreeText(target), targetWas);
        }
    }
}

}  // namespace
