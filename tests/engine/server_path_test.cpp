/*
 * Table-driven tests of CServerPath for every server type: parsing, relative and file-name
 * changes, parents, formatting, serialisation, ordering and case-insensitive comparison. Most
 * cases build a path with Path(), which sets a type and expects SetPath to succeed, then compare
 * GetPath or Serialize output with literals. A serialised string holds the type number, the
 * prefix's length and text, and each segment's length and text, all separated by single spaces, so
 * one literal pins type, prefix and segments at once. The type numbers read from the tables are
 * DEFAULT 0, UNIX 1, VMS 2, DOS 3, MVS 4, VXWORKS 5, ZVM 6, HPNONSTOP 7, DOS_VIRTUAL 8 and CYGWIN
 * 9.
 */
#include "engine/server_path.h"
#include "engine/server_path_separators.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every table literal is UTF-8, and FromUTF8 keeps its multi-byte sequences as single characters.
wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

// A failed SetPath is a non-fatal expectation that names the text, so the caller still gets a path
// back and the test goes on.
CServerPath Path(ServerType type, const char* text)
{
    CServerPath path;
    path.SetType(type);
    EXPECT_TRUE(path.SetPath(U(text))) << text;
    return path;
}

// SetPath on a fresh path of the given type. The serialised form pins type,
// prefix and segments at once.
struct SetPathCase
{
    ServerType type;
    const char* text;
    // Type after the call. For DEFAULT input it is the detected type, and when no other shape
    // matches, even a failed parse leaves UNIX, as with "a/b" or "'USER.DATA'".
    ServerType detected;
    const char* serialized;  // nullptr: the parse fails
    // GetPath text, which is empty whenever the parse fails.
    const char* formatted;
    bool has_parent;
};

// Example: in "/a/./b/../c", "." is dropped and ".." removes b, leaving segments a and c, which
// serialise as "1 0 1 a 1 c". "..." is an ordinary segment. Climbing above the root fails, and so
// does relative text such as "a/b". On VMS, "^." keeps a dot inside one segment, so "A^.B"
// serialises as "3 A.B". Bare "A" is accepted when VMS is given and formats as "[A]". An MVS
// dataset ending in a dot gets the prefix "." of length 1. Characters outside the MVS quotes are
// dropped.
const SetPathCase kSetPathCases[] = {
    {DEFAULT, "/", UNIX, "1 0", "/", false},
    {DEFAULT, "/a/./b/../c", UNIX, "1 0 1 a 1 c", "/a/c", true},
    {DEFAULT, "//a///b/", UNIX, "1 0 1 a 1 b", "/a/b", true},
    {DEFAULT, "/a/.../b", UNIX, "1 0 1 a 3 ... 1 b", "/a/.../b", true},
    {DEFAULT, "/..", UNIX, nullptr, "", false},
    {DEFAULT, "/a/../..", UNIX, nullptr, "", false},
    {DEFAULT, "a/b", UNIX, nullptr, "", false},
    {DEFAULT, "DISK$USER:[DIR.SUB]", VMS, "2 10 DISK$USER: 3 DIR 3 SUB", "DISK$USER:[DIR.SUB]", true},
    {DEFAULT, "DISK:[DIR]", VMS, "2 5 DISK: 3 DIR", "DISK:[DIR]", false},
    {DEFAULT, "DISK:[DIR]x", UNIX, nullptr, "", false},
    {DEFAULT, "[A]", UNIX, nullptr, "", false},
    {VMS, "[A^.B]", VMS, "2 0 3 A.B", "[A^.B]", false},
    {VMS, "[A^.B.C]", VMS, "2 0 3 A.B 1 C", "[A^.B.C]", true},
    {VMS, "[A^]", VMS, nullptr, "", false},
    {VMS, "[]", VMS, nullptr, "", false},
    {VMS, "[A", VMS, nullptr, "", false},
    {VMS, "[A]B", VMS, nullptr, "", false},
    {VMS, "A", VMS, "2 0 1 A", "[A]", false},
    {DEFAULT, "C:\\x\\y", DOS, "3 0 2 C: 1 x 1 y", "C:\\x\\y", true},
    {DEFAULT, "c:/x", DOS, "3 0 2 c: 1 x", "c:\\x", true},
    {DEFAULT, "C:\\", DOS, "3 0 2 C:", "C:\\", false},
    {DOS, "C:", DOS, "3 0 2 C:", "C:\\", false},
    {DOS, "C:\\..", DOS, nullptr, "", false},
    {DOS, "\\x", DOS, nullptr, "", false},
    {DEFAULT, "C:x", UNIX, nullptr, "", false},
    {MVS, "'USER.DATA'", MVS, "4 0 4 USER 4 DATA", "'USER.DATA'", true},
    {MVS, "'USER.'", MVS, "4 1 . 4 USER", "'USER.'", false},
    {MVS, "'USER.DATA", MVS, nullptr, "", false},
    {MVS, "USER.DATA", MVS, nullptr, "", false},
    {MVS, "''", MVS, nullptr, "", false},
    {MVS, "\xC3\x9C\xC3\x9C", MVS, nullptr, "", false},
    {DEFAULT, "\xC3\x9C'USER.DATA'\xC3\x9C", MVS, "4 0 4 USER 4 DATA", "'USER.DATA'", true},
    {DEFAULT, "'USER.DATA'", UNIX, nullptr, "", false},
    {DEFAULT, ":dev:/a", VXWORKS, "5 5 :dev: 1 a", ":dev:a", true},
    {DEFAULT, ":dev:", VXWORKS, "5 5 :dev:", ":dev:", false},
    {DEFAULT, ":dev/a:", UNIX, nullptr, "", false},
    {VXWORKS, "::a", VXWORKS, nullptr, "", false},
    {VXWORKS, "/a", VXWORKS, nullptr, "", false},
    {ZVM, "/a/b", ZVM, "6 0 1 a 1 b", "/a/b", true},
    {HPNONSTOP, "\\SYS.$VOL.SUB", HPNONSTOP, "7 0 4 \\SYS 4 $VOL 3 SUB", "\\SYS.$VOL.SUB", true},
    {HPNONSTOP, "\\SYS", HPNONSTOP, "7 0 4 \\SYS", "\\SYS", false},
    {DEFAULT, "\\a\\b", DOS_VIRTUAL, "8 0 1 a 1 b", "\\a\\b", true},
    {DOS_VIRTUAL, "\\", DOS_VIRTUAL, "8 0", "\\", false},
    {DOS_VIRTUAL, "\\a/b", DOS_VIRTUAL, "8 0 3 a/b", "\\a/b", true},
    {CYGWIN, "//srv/share", CYGWIN, "9 1 / 3 srv 5 share", "//srv/share", true},
    {CYGWIN, "/a", CYGWIN, "9 0 1 a", "/a", true},
    {UNIX, "/\xF0\x9F\x98\x80x", UNIX, "1 0 3 \xF0\x9F\x98\x80x", "/\xF0\x9F\x98\x80x", true},
};

// Every case checks result, type, emptiness, text and the parent flag. A successful case is then
// round-tripped twice: its formatted text is parsed again on the same type, and its serialised
// form is deserialised, and both results must compare equal to the path.
void CheckSetPath(const SetPathCase& c)
{
    CServerPath path;
    path.SetType(c.type);
    EXPECT_EQ(path.SetPath(U(c.text)), c.serialized != nullptr);
    EXPECT_EQ(path.GetType(), c.detected);
    EXPECT_EQ(path.empty(), c.serialized == nullptr);
    EXPECT_EQ(path.GetPath(), U(c.formatted));
    EXPECT_EQ(path.HasParent(), c.has_parent);
    if (!c.serialized) {
        return;
    }
    EXPECT_EQ(path.Serialize(), U(c.serialized));

    // The formatted text reads back to the same path.
    CServerPath again;
    // The type must be set first: "[A^.B]" only parses on VMS, because on DEFAULT "[A]" fails and
    // is taken as UNIX.
    again.SetType(path.GetType());
    ASSERT_TRUE(again.SetPath(path.GetPath()));
    EXPECT_EQ(again, path);

    CServerPath restored;
    // Deserialize reads the type from the leading number, so restored needs no SetType.
    ASSERT_TRUE(restored.Deserialize(path.Serialize()));
    EXPECT_EQ(restored, path);
    EXPECT_EQ(restored.GetPath(), path.GetPath());
}

TEST(ServerPath, SetPathParsesAndFormats)
{
    for (const auto& c : kSetPathCases) {
        SCOPED_TRACE(U(c.text) + wxString::Format(" on type %d", c.type));
        CheckSetPath(c);
    }
}

TEST(ServerPath, EmptyTextChangesNothing)
{
    CServerPath path = Path(UNIX, "/a");
    // Empty text fails yet keeps "/a", unlike failed non-empty parses, which empty the path.
    EXPECT_FALSE(path.SetPath(""));
    EXPECT_EQ(path.GetPath(), "/a");
    // An empty directory change succeeds and changes nothing.
    EXPECT_TRUE(path.ChangePath(""));
    EXPECT_EQ(path.GetPath(), "/a");
    wxString file;
    // An empty file name fails and clears the path.
    EXPECT_FALSE(path.ChangePath(file, true));
    EXPECT_TRUE(path.empty());

    CServerPath none;
    // On an empty path, even an empty change fails.
    EXPECT_FALSE(none.ChangePath(""));
}

struct ChangeCase
{
    ServerType type;
    const char* base;  // "" for the empty path
    const char* change;
    bool is_file;
    const char* result;  // nullptr: fails and leaves the empty path
    // Text expected in the argument after a successful file change, which rewrites it to the bare
    // name.
    const char* file;
};

// Example: from "/a", "sub/file.txt" as a file applies "sub" to give "/a/sub" and leaves
// "file.txt" in the argument. "dir/", "." and "x/.." give no name, so they fail. Climbing past the
// root fails. On MVS, "A.B" under "'USER.'" moves A into the path and leaves B as the name.
// "(MEM)" under the dataset "'USER.DATA'" names a member of it, and a quoted change replaces the
// whole path.
const ChangeCase kChangeCases[] = {
    {UNIX, "/a", "sub/file.txt", true, "/a/sub", "file.txt"},
    {UNIX, "/a", "file.txt", true, "/a", "file.txt"},
    {UNIX, "/a", "/file.txt", true, "/", "file.txt"},
    {UNIX, "/a", "dir/", true, nullptr, ""},
    {UNIX, "/a", ".", true, nullptr, ""},
    {UNIX, "/a", "x/..", true, nullptr, ""},
    {UNIX, "/a", "/x", false, "/x", ""},
    {UNIX, "/a/b", "..", false, "/a", ""},
    {UNIX, "/a/b", "../..", false, "/", ""},
    {UNIX, "/a/b", "../../..", false, nullptr, ""},
    {UNIX, "", "x", false, nullptr, ""},
    {UNIX, "", "/x", false, "/x", ""},
    {DOS, "C:\\x", "\\z", false, "C:\\z", ""},
    {DOS, "C:\\x\\y", "/z", false, "C:\\z", ""},
    {DOS, "C:\\x", "D:\\y", false, "D:\\y", ""},
    {DOS, "C:\\x", "D:", false, "D:\\", ""},
    {DOS, "C:\\x", "y/z", false, "C:\\x\\y\\z", ""},
    {DOS, "C:\\x", "..\\..", false, nullptr, ""},
    {DOS, "C:\\x", "\\f.txt", true, "C:\\", "f.txt"},
    {DOS, "C:\\x", "C:", true, nullptr, ""},
    {DOS, "", "x\\y", false, "x\\y", ""},
    {DOS, "", "\\y", false, nullptr, ""},
    {VMS, "DISK:[A]", "B", false, "DISK:[A.B]", ""},
    {VMS, "DISK:[A]", "B^.C", false, "DISK:[A.B^.C]", ""},
    {VMS, "DISK:[A]", "[C.D]", false, "DISK:[C.D]", ""},
    {VMS, "DISK:[A]", "OTHER:[C]", false, "OTHER:[C]", ""},
    {VMS, "DISK:[A]", "B]", false, nullptr, ""},
    {VMS, "DISK:[A]", "F.TXT;1", true, "DISK:[A]", "F.TXT;1"},
    {VMS, "DISK:[A]", "[B]F.TXT", true, "DISK:[B]", "F.TXT"},
    {VMS, "DISK:[A]", "[B]", true, nullptr, ""},
    {VMS, "", "F.TXT", true, nullptr, ""},
    {VMS, "", "B", false, "[B]", ""},
    {MVS, "'USER.'", "X", true, "'USER.'", "X"},
    {MVS, "'USER.'", "A.B", true, "'USER.A.'", "B"},
    {MVS, "'USER.'", "A.", true, nullptr, ""},
    {MVS, "'USER.'", "DATA", false, "'USER.DATA'", ""},
    {MVS, "'USER.'", "SUB.", false, "'USER.SUB.'", ""},
    {MVS, "'USER.'", "X(M)", false, nullptr, ""},
    {MVS, "'USER.'", "'OTHER.DATA(M)'", true, "'OTHER.DATA'", "M"},
    {MVS, "'USER.'", "()", true, nullptr, ""},
    {MVS, "'USER.'", "X(M", true, "'USER.'", "X(M"},
    {MVS, "'USER.DATA'", "(MEM)", true, "'USER.DATA'", "MEM"},
    {MVS, "'USER.DATA'", "X(MEM)", true, nullptr, ""},
    {MVS, "'USER.DATA'", "A.B", true, nullptr, ""},
    {MVS, "'USER.DATA'", "X", false, nullptr, ""},
    {MVS, "'USER.DATA'", "'OTHER.'", false, "'OTHER.'", ""},
    {MVS, "'USER.DATA'", "'OTHER.DATA(M)'", true, "'OTHER.DATA'", "M"},
    {MVS, "'USER.DATA'", "'OTHER.F'", true, "'OTHER.'", "F"},
    {MVS, "'USER.'", "\xC3\x9C'OTHER'\xC3\x9C", false, "'OTHER'", ""},
    {VXWORKS, ":dev:a", "b", false, ":dev:a/b", ""},
    {VXWORKS, ":dev:a", "/b", false, ":dev:a/b", ""},
    {VXWORKS, ":dev:a", ":other:c", false, ":other:c", ""},
    {VXWORKS, ":dev:a", ":x", false, nullptr, ""},
    {VXWORKS, ":dev:", "f", true, ":dev:", "f"},
    {CYGWIN, "/a", "//srv/x", false, "//srv/x", ""},
    {CYGWIN, "//srv/x", "/b", false, "/b", ""},
    {CYGWIN, "//srv", "y", false, "//srv/y", ""},
    {CYGWIN, "", "y", false, nullptr, ""},
    {HPNONSTOP, "\\SYS.$VOL", "SUB", false, "\\SYS.$VOL.SUB", ""},
    {HPNONSTOP, "\\SYS.$VOL", "\\OTHER.$V", false, "\\OTHER.$V", ""},
    {HPNONSTOP, "\\SYS.$VOL", "F", true, "\\SYS.$VOL", "F"},
    {DOS_VIRTUAL, "\\a", "b\\c", false, "\\a\\b\\c", ""},
    {DOS_VIRTUAL, "\\a", "\\", false, "\\", ""},
    {ZVM, "/a", "b/../c", false, "/a/c", ""},
};

void CheckChangePath(const ChangeCase& c)
{
    CServerPath path;
    path.SetType(c.type);
    if (*c.base) {
        ASSERT_TRUE(path.SetPath(U(c.base)));
    }
    // The copy is compared at the end with the base text, so the change must not reach it; for an
    // empty base both texts are "".
    const CServerPath before = path;
    wxString text = U(c.change);
    // Both overloads are called explicitly, so one table can test the same text as a directory and
    // as a file.
    const bool ok = c.is_file ? path.ChangePath(text, true) : path.ChangePath(text);
    EXPECT_EQ(ok, c.result != nullptr);
    EXPECT_EQ(path.GetType(), c.type);
    if (!c.result) {
        EXPECT_TRUE(path.empty());
        // On failure the argument comes back unchanged, even in file mode.
        EXPECT_EQ(text, U(c.change));
    }
    else {
        EXPECT_EQ(path.GetPath(), U(c.result));
        // The argument is rewritten only in file mode, and then to the bare name.
        EXPECT_EQ(text, c.is_file ? U(c.file) : U(c.change));
    }
    // The copy taken before is untouched.
    EXPECT_EQ(before.GetPath(), U(c.base));
}

TEST(ServerPath, ChangePathAppliesToTheCurrentPath)
{
    for (const auto& c : kChangeCases) {
        SCOPED_TRACE(U(c.base) + " + " + U(c.change) + (c.is_file ? " as file" : "") +
                     wxString::Format(" on type %d", c.type));
        CheckChangePath(c);
    }
}

TEST(ServerPath, ParentsAndLastSegments)
{
    struct Case
    {
        ServerType type;
        const char* path;
        const char* parent;  // "": no parent
        const char* last;
    };
    // A root has no parent and an empty last segment. On MVS the parent of a dataset or of a level
    // ending in a dot is the level above, which keeps its trailing dot.
    const Case cases[] = {
        {UNIX, "/a/b", "/a", "b"},
        {UNIX, "/a", "/", "a"},
        {UNIX, "/", "", ""},
        {VMS, "DISK$USER:[DIR.SUB]", "DISK$USER:[DIR]", "SUB"},
        {VMS, "[DIR]", "", ""},
        {DOS, "C:\\x", "C:\\", "x"},
        {DOS, "C:\\", "", ""},
        {MVS, "'USER.DATA'", "'USER.'", "DATA"},
        {MVS, "'A.B.'", "'A.'", "B"},
        {MVS, "'A.'", "", ""},
        {VXWORKS, ":dev:a", ":dev:", "a"},
        {VXWORKS, ":dev:", "", ""},
        {HPNONSTOP, "\\SYS.$VOL.SUB", "\\SYS.$VOL", "SUB"},
        {HPNONSTOP, "\\SYS", "", ""},
        {DOS_VIRTUAL, "\\a", "\\", "a"},
        {CYGWIN, "//srv/share", "//srv", "share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CServerPath path = Path(c.type, c.path);
        const CServerPath parent = path.GetParent();
        EXPECT_EQ(parent.GetPath(), c.parent);
        EXPECT_EQ(parent.empty(), !*c.parent);
        EXPECT_EQ(path.GetLastSegment(), c.last);
        // GetParent and GetLastSegment must leave the path itself unchanged.
        EXPECT_EQ(path.GetPath(), c.path);
        if (!parent.empty()) {
            // The case-sensitive relation must hold for every parent returned, checked in both
            // directions.
            EXPECT_TRUE(path.IsSubdirOf(parent, false));
            EXPECT_TRUE(parent.IsParentOf(path, false));
        }
    }
}

TEST(ServerPath, FormatFilename)
{
    struct Case
    {
        ServerType type;
        const char* path;  // "": the empty path
        const char* name;
        const char* full;
        // Result when the path may be left out. Most types give the bare name, but on MVS a
        // dataset without a trailing dot keeps "'A.B(F)'", because the name is a member inside it.
        const char* omitted;
    };
    // An empty name yields an empty string even with a path, and an empty path yields the name
    // unchanged.
    const Case cases[] = {
        {UNIX, "/a", "f", "/a/f", "f"},
        {UNIX, "/", "f", "/f", "f"},
        {UNIX, "/a", "", "", ""},
        {UNIX, "", "f", "f", "f"},
        {ZVM, "/a", "f", "/a/f", "f"},
        {VMS, "[A.B]", "f", "[A.B]f", "f"},
        {VMS, "DISK:[A]", "x.txt;1", "DISK:[A]x.txt;1", "x.txt;1"},
        {VMS, "[A^.B]", "f", "[A^.B]f", "f"},
        {MVS, "'A.B.'", "F", "'A.B.F'", "F"},
        {MVS, "'A.B'", "F", "'A.B(F)'", "'A.B(F)'"},
        {DOS, "C:\\", "f", "C:\\f", "f"},
        {DOS, "C:\\a", "f", "C:\\a\\f", "f"},
        {VXWORKS, ":dev:", "f", ":dev:f", "f"},
        {VXWORKS, ":dev:a", "f", ":dev:a/f", "f"},
        {CYGWIN, "//srv", "f", "//srv/f", "f"},
        {HPNONSTOP, "\\SYS.$VOL", "F", "\\SYS.$VOL.F", "F"},
        {DOS_VIRTUAL, "\\", "f", "\\f", "f"},
        {DOS_VIRTUAL, "\\a", "f", "\\a\\f", "f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.path) + " + " + c.name);
        CServerPath path;
        path.SetType(c.type);
        if (*c.path) {
            ASSERT_TRUE(path.SetPath(c.path));
        }
        EXPECT_EQ(path.FormatFilename(c.name), c.full);
        EXPECT_EQ(path.FormatFilename(c.name, true), c.omitted);
    }

    // FormatSubdir escapes a dot on VMS so that "B.C" stays one segment; a Unix name passes as it
    // is.
    EXPECT_EQ(Path(VMS, "[A]").FormatSubdir("B.C"), "B^.C");
    EXPECT_EQ(Path(UNIX, "/a").FormatSubdir("b.c"), "b.c");
}

TEST(ServerPath, IsSubdirOf)
{
    struct Case
    {
        ServerType type;
        const char* child;
        ServerType parent_type;
        const char* parent;
        // Expected with case-sensitive comparison; ignoring_case is the expectation with case
        // ignored.
        bool exact;
        bool ignoring_case;
    };
    // A path is not below itself. Segments are compared whole, so "/ab/c" is not below "/a". Paths
    // of different types never relate, even with the same text. A VMS device must match, so "[A]"
    // without a device is no parent of "DISK:[A.B]". On MVS, only a level ending in a dot can hold
    // a dataset, so "'A.B.C'" is not below "'A.B'".
    const Case cases[] = {
        {UNIX, "/a/b", UNIX, "/a", true, true},
        {UNIX, "/a/b/c", UNIX, "/a", true, true},
        {UNIX, "/a/b", UNIX, "/", true, true},
        {UNIX, "/a", UNIX, "/a", false, false},
        {UNIX, "/a", UNIX, "/a/b", false, false},
        {UNIX, "/A/b", UNIX, "/a", false, true},
        {UNIX, "/ab/c", UNIX, "/a", false, false},
        {UNIX, "/\xC3\x84/b", UNIX, "/\xC3\xA4", false, true},
        {UNIX, "/a/b", ZVM, "/a", false, false},
        {VMS, "DISK:[A.B]", VMS, "DISK:[A]", true, true},
        {VMS, "disk:[A.B]", VMS, "DISK:[A]", false, true},
        {VMS, "DISK:[A.B]", VMS, "OTHER:[A]", false, false},
        {VMS, "DISK:[A.B]", VMS, "[A]", false, false},
        {MVS, "'A.B'", MVS, "'A.'", true, true},
        {MVS, "'A.B.'", MVS, "'A.'", true, true},
        {MVS, "'A.B.C'", MVS, "'A.B'", false, false},
        {DOS, "C:\\a", DOS, "C:\\", true, true},
        {DOS, "C:\\a", DOS, "D:\\", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U(c.child) + " below " + U(c.parent));
        const CServerPath child = Path(c.type, c.child);
        const CServerPath parent = Path(c.parent_type, c.parent);
        EXPECT_EQ(child.IsSubdirOf(parent, false), c.exact);
        EXPECT_EQ(child.IsSubdirOf(parent, true), c.ignoring_case);
        // IsParentOf must agree with IsSubdirOf called the other way round.
        EXPECT_EQ(parent.IsParentOf(child, true), c.ignoring_case);
    }
    // An empty path on either side gives false.
    EXPECT_FALSE(CServerPath().IsSubdirOf(Path(UNIX, "/"), false));
    EXPECT_FALSE(Path(UNIX, "/a").IsSubdirOf(CServerPath(), false));
}

TEST(ServerPath, GetCommonParent)
{
    struct Case
    {
        ServerType type;
        const char* a;
        const char* b;
        const char* common;  // "": the empty path
    };
    // Identical paths give themselves, and a path that contains the other gives the shorter one.
    // Different DOS drives, VMS devices or first MVS qualifiers give the empty path. "'A.B'" and
    // "'A.C'" share the level "'A.'".
    const Case cases[] = {
        {UNIX, "/a/b/c", "/a/d", "/a"},
        {UNIX, "/x", "/y", "/"},
        {UNIX, "/a", "/a", "/a"},
        {UNIX, "/a/b", "/a", "/a"},
        {UNIX, "/", "/a", "/"},
        {UNIX, "/a", "/", "/"},
        {UNIX, "/", "/", "/"},
        {DOS, "C:\\a", "D:\\a", ""},
        {DOS, "C:\\a\\b", "C:\\a\\c", "C:\\a"},
        {DOS, "C:\\", "C:\\a", "C:\\"},
        {DOS, "C:\\", "D:\\a", ""},
        {DOS, "C:\\", "D:\\", ""},
        {MVS, "'A.B.C'", "'A.B.D'", "'A.B.'"},
        {MVS, "'A.B.'", "'A.C.'", "'A.'"},
        {MVS, "'A.B.'", "'B.C.'", ""},
        {MVS, "'A.B'", "'A.C'", "'A.'"},
        {VMS, "D:[A.B]", "D:[A.C]", "D:[A]"},
        {VMS, "D:[A.B]", "E:[A.B]", ""},
        {VXWORKS, ":d:a/b", ":d:a/c", ":d:a"},
        {VXWORKS, ":d:a", ":d:b", ":d:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.a) + " and " + c.b);
        const CServerPath a = Path(c.type, c.a);
        const CServerPath b = Path(c.type, c.b);
        EXPECT_EQ(a.GetCommonParent(b).GetPath(), c.common);
        // Checked both ways, because the result must not depend on which path asks.
        EXPECT_EQ(b.GetCommonParent(a).GetPath(), c.common);
    }
    // Different types, or an empty partner, give the empty path.
    EXPECT_TRUE(Path(UNIX, "/a").GetCommonParent(Path(ZVM, "/a")).empty());
    EXPECT_TRUE(Path(UNIX, "/a").GetCommonParent(CServerPath()).empty());
}

TEST(ServerPath, SerializedForms)
{
    struct Case
    {
        ServerType type;
        const char* path;
        const char* serialized;
    };
    // "'A.B.'" serialises with the prefix "." recording its trailing dot, while "'A.B'" has a
    // prefix of length 0. The DOS_VIRTUAL segment "a b" keeps its blank, because the length, not a
    // separator, marks where a segment ends.
    const Case cases[] = {
        {UNIX, "/usr/local", "1 0 3 usr 5 local"},
        {VXWORKS, ":dev:a", "5 5 :dev: 1 a"},
        {VMS, "DISK$USER:[A^.B.C]", "2 10 DISK$USER: 3 A.B 1 C"},
        {DOS, "C:\\x", "3 0 2 C: 1 x"},
        {MVS, "'A.B.'", "4 1 . 1 A 1 B"},
        {MVS, "'A.B'", "4 0 1 A 1 B"},
        {ZVM, "/", "6 0"},
        {HPNONSTOP, "\\SYS.$V", "7 0 4 \\SYS 2 $V"},
        {DOS_VIRTUAL, "\\a b\\c", "8 0 3 a b 1 c"},
        {CYGWIN, "//srv/s", "9 1 / 3 srv 1 s"},
        // Lengths count UTF-16 code units: two for a character beyond U+FFFF.
        {UNIX, "/\xF0\x9F\x98\x80/\xC3\xA9t\xC3\xA9", "1 0 2 \xF0\x9F\x98\x80 3 \xC3\xA9t\xC3\xA9"},
        {VMS, "\xF0\x9F\x98\x80:[A]", "2 3 \xF0\x9F\x98\x80: 1 A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CServerPath path = Path(c.type, c.path);
        EXPECT_EQ(path.Serialize(), U(c.serialized));
        CServerPath restored;
        ASSERT_TRUE(restored.Deserialize(U(c.serialized)));
        EXPECT_EQ(restored, path);
        // The type comes back from the stored number alone.
        EXPECT_EQ(restored.GetType(), c.type);
    }
    // The empty path serialises to an empty string.
    EXPECT_EQ(CServerPath().Serialize(), "");

    // A path of the autodetect type only comes from stored data.
    CServerPath autodetect;
    // Type 0 is DEFAULT. Such a path formats in Unix form and serialises back with type 0.
    ASSERT_TRUE(autodetect.Deserialize("0 0 1 a"));
    EXPECT_EQ(autodetect.GetType(), DEFAULT);
    EXPECT_EQ(autodetect.GetPath(), "/a");
    EXPECT_EQ(autodetect.Serialize(), "0 0 1 a");
}

TEST(ServerPath, DeserializeRefusesMalformedInput)
{
    struct Case
    {
        const char* text;
        ServerType type_after;  // a type read before the failure stays
    };
    // Each case first sets "/old", and every failure empties the path. The type stays as parsed
    // when the first number was read, so "3 x" leaves DOS, while "10 0" and " 1 0" leave UNIX.
    // Lengths of 32768 and up are refused. So are a length running past the end of the text, as in
    // "1 0 5 ab", a segment of length 0, and a doubled blank.
    const Case cases[] = {
        {"", UNIX},
        {"10 0", UNIX},
        {"1 0 0 ", UNIX},
        {"1 0 5 ab", UNIX},
        {" 1 0", UNIX},
        {"1", UNIX},
        {"1 ", UNIX},
        {"1  0", UNIX},
        {"x 0", UNIX},
        {"3 x", DOS},
        {"3 5", DOS},
        {"3 0x", DOS},
        {"3 0 1", DOS},
        {"3 0 1 ", DOS},
        {"3 0 a 1", DOS},
        {"3 3 ab", DOS},
        {"3 0 1 a 1", DOS},
        {"3 0 1 ab c", DOS},
        {"3 32768 a", DOS},
        {"3 0 32768 a", DOS},
        {"3 0 99999999999999999999 a", DOS},
        // One UTF-16 unit of a two-unit character.
        {"3 0 1 \xF0\x9F\x98\x80", DOS},
        {"3 1 \xF0\x9F\x98\x80", DOS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CServerPath path = Path(UNIX, "/old");
        EXPECT_FALSE(path.Deserialize(U(c.text)));
        EXPECT_TRUE(path.empty());
        EXPECT_EQ(path.GetType(), c.type_after);
    }
}

TEST(ServerPath, DeserializeAcceptsWhatTheFormatAllows)
{
    struct Case
    {
        const char* text;
        const char* path;
    };
    // Leading zeros and one trailing blank are accepted. A segment may contain blanks and slashes,
    // as in "a b/".
    const Case cases[] = {
        {"1 0", "/"},
        {"1 0 ", "/"},
        {"01 0 1 a", "/a"},
        {"1 00 1 a", "/a"},
        // The character after a segment is skipped whatever it is.
        {"1 0 1 aX1 b", "/a/b"},
        {"1 0 1 a", "/a"},
        {"5 5 :dev:", ":dev:"},
        {"1 0 4 a b/", "/a b/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CServerPath path;
        ASSERT_TRUE(path.Deserialize(c.text));
        EXPECT_EQ(path.GetPath(), c.path);
    }
}

TEST(ServerPath, Order)
{
    // Sorted by operator<: prefix (absent first), type, then segments; the
    // empty path last.
    const std::vector<CServerPath> sorted = {
        Path(UNIX, "/"),
        Path(UNIX, "/a"),
        Path(UNIX, "/a/b"),
        Path(UNIX, "/b"),
        Path(UNIX, "/\xF0\x9F\x98\x80"),
        Path(UNIX, "/\xEF\xBF\xBD"),
        Path(DOS, "C:\\"),
        Path(ZVM, "/a"),
        Path(VXWORKS, ":b:a"),
        Path(VMS, "A:[Z]"),
        CServerPath(),
    };
    // Every pair is checked, so the order must be strict and consistent: no path is below itself,
    // each earlier path is below each later one and never the reverse, and no two listed paths are
    // equal.
    for (size_t i = 0; i < sorted.size(); ++i) {
        SCOPED_TRACE(sorted[i].GetPath());
        EXPECT_FALSE(sorted[i] < sorted[i]);
        for (size_t j = i + 1; j < sorted.size(); ++j) {
            EXPECT_TRUE(sorted[i] < sorted[j]) << sorted[j].GetPath();
            EXPECT_FALSE(sorted[j] < sorted[i]) << sorted[j].GetPath();
            EXPECT_NE(sorted[i], sorted[j]);
        }
    }
}

TEST(ServerPath, CmpNoCase)
{
    struct Case
    {
        ServerType type_a;
        const char* a;  // "": the empty path
        ServerType type_b;
        const char* b;
        // Sign of the comparison, with 0 when the paths match ignoring case.
        int result;
    };
    // Non-ASCII letters that differ only in case compare equal. A shorter path sorts before its
    // extension. The same text under different types is not equal, and a VMS device name is
    // compared with case, so "d:" and "D:" differ.
    const Case cases[] = {
        {UNIX, "/a/B", UNIX, "/A/b", 0},
        {UNIX, "/\xC3\xA4", UNIX, "/\xC3\x84", 0},
        {UNIX, "/a", UNIX, "/a/b", -1},
        {UNIX, "/a/b", UNIX, "/a", 1},
        {UNIX, "/a", UNIX, "/B", -1},
        {UNIX, "/b", UNIX, "/A", 1},
        {UNIX, "", UNIX, "", 0},
        {UNIX, "", UNIX, "/a", 1},
        {UNIX, "/a", UNIX, "", 1},
        {UNIX, "/a", ZVM, "/a", 1},
        {VMS, "d:[A]", VMS, "D:[A]", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U(c.a) + " vs " + U(c.b));
        CServerPath a;
        a.SetType(c.type_a);
        if (*c.a) {
            ASSERT_TRUE(a.SetPath(U(c.a)));
        }
        CServerPath b;
        b.SetType(c.type_b);
        if (*c.b) {
            ASSERT_TRUE(b.SetPath(U(c.b)));
        }
        EXPECT_EQ(a.CmpNoCase(b), c.result);
    }
}

TEST(ServerPath, CopiesDoNotShareChanges)
{
    const CServerPath original = Path(UNIX, "/a/b");
    CServerPath copy = original;
    EXPECT_EQ(copy, original);
    // "c/d" is added as one segment, serialised "3 c/d", though the formatted text shows it like
    // two.
    ASSERT_TRUE(copy.AddSegment("c/d"));
    EXPECT_EQ(copy.GetPath(), "/a/b/c/d");
    EXPECT_EQ(copy.Serialize(), "1 0 1 a 1 b 3 c/d");
    EXPECT_EQ(original.GetPath(), "/a/b");

    CServerPath second = original;
    // A relative directory change appends to the copy only; original and its parent are checked
    // untouched below.
    ASSERT_TRUE(second.ChangePath("x"));
    const CServerPath parent = original.GetParent();
    EXPECT_EQ(original.GetPath(), "/a/b");
    EXPECT_EQ(parent.GetPath(), "/a");
    EXPECT_EQ(second.GetPath(), "/a/b/x");

    CServerPath none;
    // Adding a segment to the empty path fails and leaves it empty.
    EXPECT_FALSE(none.AddSegment("a"));
    EXPECT_TRUE(none.empty());
}

TEST(ServerPath, SegmentSeparatorsByType)
{
    struct Case
    {
        ServerType type;
        const char* path;
        wxUniChar c;
        bool separates;
    };
    const Case cases[] = {
        {UNIX, "/a", '/', true},       {UNIX, "/a", '\\', false},   {UNIX, "/a", '.', false},
        {DOS, "C:\\a", '\\', true},  {DOS, "C:\\a", '/', true},   {DOS, "C:\\a", ':', false},
        {VMS, "DISK:[A]", '.', true},  {VMS, "DISK:[A]", '/', false}, {DOS_VIRTUAL, "\\a", '/', false},
        {DOS_VIRTUAL, "\\a", '\\', true},
    };
    for (const Case& c : cases) {
        // Separators depend on the path's type: DOS takes both slashes, DOS_VIRTUAL only the
        // backslash, and VMS the dot.
        EXPECT_EQ(IsSegmentSeparator(Path(c.type, c.path), c.c), c.separates) << c.type << " " << c.path;
    }
}

TEST(ServerPath, SetType)
{
    CServerPath path = Path(UNIX, "/a");
    // A non-empty path of a concrete type refuses a new type and keeps UNIX.
    EXPECT_FALSE(path.SetType(ZVM));
    EXPECT_EQ(path.GetType(), UNIX);

    // clear() empties the path but keeps its type, and an empty path then accepts a new type.
    path.clear();
    EXPECT_EQ(path.GetType(), UNIX);
    EXPECT_TRUE(path.SetType(ZVM));
    EXPECT_EQ(path.GetType(), ZVM);

    CServerPath stored;
    ASSERT_TRUE(stored.Deserialize("0 0 1 a"));
    // A DEFAULT path read from stored data can take a type, and its segments are then formatted in
    // that type's form.
    EXPECT_TRUE(stored.SetType(VMS));
    EXPECT_EQ(stored.GetPath(), "[a]");

    // A type given to the constructor is not detected again.
    EXPECT_EQ(CServerPath("C:\\x", UNIX).GetType(), UNIX);
    // Given UNIX, "C:\\x" does not parse and the path stays empty; without a type it parses and
    // formats as given.
    EXPECT_TRUE(CServerPath("C:\\x", UNIX).empty());
    EXPECT_EQ(CServerPath("C:\\x").GetPath(), "C:\\x");
}

}  // namespace
