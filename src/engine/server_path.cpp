/*
 * Parses and formats remote paths for each server type, keeping a path as an optional prefix plus
 * a list of segments in data reached through m_data (Get() for writing). One traits table per type
 * drives splitting text into segments and writing them back, and ApplyPath adds the rules of VMS,
 * MVS, DOS, VxWorks, HP NonStop and Cygwin before the shared splitting step. SetPath detects the
 * type when it is still DEFAULT and parses absolute text; ChangePath applies absolute or relative
 * text to the current path, and a failure in either leaves the path empty. Serialize and
 * Deserialize round-trip type, prefix and segments with lengths in UTF-16 units; the comparison
 * methods work on the same prefix and segments.
 */
#include "engine/server_path.h"
#include "engine/server_path_separators.h"

#include "engine/utf16.h"

namespace {

// How one server type writes its paths. One table drives parsing and
// formatting; only VMS, DOS, MVS, VxWorks, HP NonStop and Cygwin have rules
// of their own beyond it.
struct ServerTypeTraits
{
    const char* separators;  // the first one is the one written
    bool hasRoot;            // a path without segments is valid (the root)
    wxUniChar leftEnclosure;  // 0: none
    wxUniChar rightEnclosure;
    // Only MVS sets this: FormatFilename drops the closing enclosure written by GetPath, appends
    // the file name and writes the enclosure again.
    bool filenameInsideEnclosure;
    int prefixMode;  // 0: prefix written first, 1: after the segments
    wxUniChar separatorEscape;  // 0: separators cannot appear in segments
    bool hasDots;               // "." and ".." navigate
    // Only Cygwin sets this. With "//host/share" the prefix becomes "/" and the segments host and
    // share; GetPath then writes "/" plus "/host/share", giving "//host/share" back.
    bool separatorAfterPrefix;
};

// Indexed by ServerType value, so the row order must follow the enumeration.
const ServerTypeTraits kTraits[SERVERTYPE_MAX] = {
    {"/", true, 0, 0, false, 0, 0, true, false},           // DEFAULT
    {"/", true, 0, 0, false, 0, 0, true, false},           // UNIX
    {".", false, '[', ']', false, 0, '^', false, false},   // VMS
    {"\\/", false, 0, 0, false, 0, 0, true, false},        // DOS
    {".", false, '\'', '\'', true, 1, 0, false, false},    // MVS
    {"/", true, 0, 0, false, 0, 0, true, false},           // VXWORKS
    {"/", true, 0, 0, false, 0, 0, true, false},           // ZVM
    {".", false, 0, 0, false, 0, 0, false, false},         // HPNONSTOP
    {"\\", true, 0, 0, false, 0, 0, true, false},          // DOS_VIRTUAL
    {"/", true, 0, 0, false, 0, 0, true, true},            // CYGWIN
};

// Some MVS servers put this character (not the apostrophe) around the
// directory in their reply to PWD.
const wxUniChar kMvsQuote(0xDC);

// An out-of-range type falls back to the DEFAULT row, so indexing never leaves the table.
const ServerTypeTraits& Traits(ServerType type)
{
    if (type < 0 || type >= SERVERTYPE_MAX) {
        return kTraits[DEFAULT];
    }
    return kTraits[type];
}

bool IsSeparator(const ServerTypeTraits& traits, wxUniChar c)
{
    for (const char* s = traits.separators; *s; ++s) {
        if (c == *s) {
            return true;
        }
    }
    return false;
}

wxUniChar FirstSeparator(const ServerTypeTraits& traits)
{
    return traits.separators[0];
}

bool EndsWithSeparator(const ServerTypeTraits& traits, const wxString& text)
{
    return !text.empty() && IsSeparator(traits, text.Last());
}

size_t FindFirstSeparator(const ServerTypeTraits& traits, const wxString& text)
{
    for (size_t i = 0; i < text.length(); ++i) {
        if (IsSeparator(traits, text[i])) {
            return i;
        }
    }
    return wxString::npos;
}

size_t FindLastSeparator(const ServerTypeTraits& traits, const wxString& text)
{
    // Counts down from length and tests i - 1, so the unsigned index never wraps below zero.
    for (size_t i = text.length(); i > 0; --i) {
        if (IsSeparator(traits, text[i - 1])) {
            return i - 1;
        }
    }
    return wxString::npos;
}

bool IsAsciiLetter(wxUniChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A VxWorks device ":name:": the position of its closing ":", at least one
// character after the opening one.
size_t FindVxWorksDeviceEnd(const wxString& text)
{
    if (text.empty() || text[0] != ':') {
        return wxString::npos;
    }
    // The search starts at index 2, so the device name has at least one character: ":a:" gives 2,
    // while "::" gives npos.
    return text.find(':', 2);
}

// Callers pass non-empty text, so path[0] and Last() are readable. The tests run in order: ":["
// ending in "]" is VMS (e.g. "DISK:[A]"), a letter, ":" and a slash is DOS, and a VxWorks device
// counts only when no "/" comes before its closing ":": ":dev:/a" is VXWORKS, ":a/b:" is UNIX.
ServerType DetectType(const wxString& path)
{
    if (path.find(":[") != wxString::npos) {
        return path.Last() == ']' ? VMS : UNIX;
    }
    if (path.length() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
        return DOS;
    }
    if (path[0] == kMvsQuote && path.Last() == kMvsQuote) {
        return MVS;
    }
    const size_t deviceEnd = FindVxWorksDeviceEnd(path);
    if (deviceEnd != wxString::npos) {
        const size_t slash = path.find('/');
        return (slash == wxString::npos || slash > deviceEnd) ? VXWORKS : UNIX;
    }
    if (path[0] == '\\') {
        return DOS_VIRTUAL;
    }
    return UNIX;
}

// Lexicographic: the first differing segment decides, and when one list is a leading part of the
// other the shorter sorts first.
int CompareSegments(const std::deque<wxString>& a, const std::deque<wxString>& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int r = CompareUtf16(a[i], b[i]);
        if (r) {
            return r;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Reads one or more decimal digits with a value of at most `max`.
bool ReadNumber(const wxString& text, size_t& pos, unsigned long max, unsigned long& value)
{
    // The bound is checked after each digit, so the value never grows past max * 10 + 9: with max
    // 9, "10" fails at the second digit. No digits also fails; leading zeros are accepted.
    const size_t start = pos;
    value = 0;
    while (pos < text.length() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos].GetValue() - '0');
        if (value > max) {
            return false;
        }
        ++pos;
    }
    return pos > start;
}

bool ReadBlank(const wxString& text, size_t& pos)
{
    if (pos >= text.length() || text[pos] != ' ') {
        return false;
    }
    ++pos;
    return true;
}

// Takes `units` UTF-16 code units of text, then skips the one character
// that follows them (the blank before the next field).
bool ReadText(const wxString& text, size_t& pos, unsigned long units, wxString& out)
{
    const size_t start = pos;
    if (!AdvanceUtf16Units(text, pos, units)) {
        return false;
    }
    out = text.Mid(start, pos - start);
    // The character after the text is skipped without being checked; at the end of the text pos
    // passes the length by one, which ends the segment loop in Deserialize.
    ++pos;
    return true;
}

// Upper bound for every length field that Deserialize reads.
constexpr unsigned long kMaxSerializedLength = 32767;

}  // namespace

// The type is not part of the data; CServerPath::operator== compares it.
bool CServerPathData::operator==(const CServerPathData& op) const
{
    return m_prefix == op.m_prefix && m_segments == op.m_segments;
}

// The type is stored first so that SetPath detects one only when DEFAULT was passed.
CServerPath::CServerPath(const wxString& path, ServerType type)
    : m_type(type)
{
    SetPath(path);
}

bool CServerPath::SetType(ServerType type)
{
    // Once a path holds segments under a real type, a new type would write them with another row
    // of the traits table, so the change is refused.
    if (!empty() && m_type != DEFAULT) {
        return false;
    }
    m_type = type;
    return true;
}

bool CServerPath::SetPath(const wxString& path)
{
    if (path.empty()) {
        return false;
    }
    if (m_type == DEFAULT) {
        m_type = DetectType(path);
    }
    // Clearing first makes ApplyPath see an empty path, so relative text is rejected.
    m_data.clear();
    if (!ApplyPath(path, false, nullptr)) {
        m_data.clear();
        return false;
    }
    return true;
}

// A failure does not keep the old path: it is cleared.
bool CServerPath::ChangePath(const wxString& subdir)
{
    if (!ApplyPath(subdir, false, nullptr)) {
        m_data.clear();
        return false;
    }
    return true;
}

bool CServerPath::ChangePath(wxString& subdir, bool isFile)
{
    // The text is copied into ApplyPath, so writing the file name back into `subdir` on success
    // does not disturb parsing.
    if (!ApplyPath(subdir, isFile, &subdir)) {
        m_data.clear();
        return false;
    }
    return true;
}

bool CServerPath::ApplyPath(wxString text, bool isFile, wxString* fileOut)
{
    // Empty text is a no-op that succeeds only for a directory change on an existing path.
    if (text.empty()) {
        return !empty() && !isFile;
    }

    // Taken before any change: relative text needs a current path to apply to.
    const bool wasEmpty = empty();
    CServerPathData& data = m_data.Get();
    const ServerTypeTraits& traits = Traits(m_type);
    wxString file;

    switch (m_type) {
    // "DISK:[A.B]F.TXT" as a file: the brackets end before the text ends, as a file needs, so the
    // file is "F.TXT", the prefix "DISK:" and the segments A and B. Directory text must end with
    // "]", and "[]" is rejected; without a device before "[" the previous prefix stays.
    case VMS: {
        const size_t open = text.find('[');
        if (open != wxString::npos) {
            const size_t close = text.rfind(']');
            if (close == wxString::npos || close < open + 2) {
                return false;
            }
            const bool closesText = close + 1 == text.length();
            if (closesText == isFile) {
                return false;
            }
            if (isFile) {
                file = text.Mid(close + 1);
            }
            if (open > 0) {
                data.m_prefix = text.Left(open);
            }
            data.m_segments.clear();
            text = text.Mid(open + 1, close - open - 1);
        }
        else if (text.find(']') != wxString::npos) {
            return false;
        }
        else if (isFile) {
            if (wasEmpty) {
                return false;
            }
            file = text;
            text.clear();
        }
        break;
    }
    case MVS:
        if (!ApplyMvsPath(text, isFile, wasEmpty, file)) {
            return false;
        }
        break;
    case DOS: {
        // A colon just before the first separator, or at the end, starts a drive: "C:\dir" gives
        // the segment "C:" and leaves "\dir", and "C:" alone leaves nothing.
        size_t sep = FindFirstSeparator(traits, text);
        if (sep == wxString::npos) {
            sep = text.length();
        }
        const size_t colon = text.find(':');
        if (colon != wxString::npos && colon > 0 && colon + 1 == sep) {
            data.m_segments.clear();
            data.m_segments.push_back(text.Left(colon + 1));
            text = text.Mid(colon + 1);
        }
        else if (sep == 0) {
            if (data.m_segments.empty()) {
                return false;
            }
            data.m_segments.resize(1);
            text = text.Mid(1);
        }
        break;
    }
    case HPNONSTOP:
        // The "\" of a system name stays part of the first segment.
        if (text[0] == '\\') {
            data.m_segments.clear();
        }
        break;
    case VXWORKS:
        // ":dev:a" gives the prefix ":dev:" and the segment a; other text is relative and needs a
        // current path.
        if (text[0] == ':') {
            const size_t deviceEnd = FindVxWorksDeviceEnd(text);
            if (deviceEnd == wxString::npos) {
                return false;
            }
            data.m_prefix = text.Left(deviceEnd + 1);
            text = text.Mid(deviceEnd + 1);
            data.m_segments.clear();
        }
        else if (wasEmpty) {
            return false;
        }
        break;
    case CYGWIN:
        // A leading "/" restarts from the root; a leading "//" then becomes the prefix "/" and the
        // rest is split.
        if (text[0] == '/') {
            data.m_segments.clear();
            data.m_prefix.reset();
        }
        else if (wasEmpty) {
            return false;
        }
        if (text.StartsWith("//")) {
            data.m_prefix = wxString("/");
            text = text.Mid(1);
        }
        break;
    default:
        // A leading separator restarts from the root but keeps the prefix; other text is relative.
        if (IsSeparator(traits, text[0])) {
            data.m_segments.clear();
        }
        else if (wasEmpty) {
            return false;
        }
        break;
    }

    // VMS and MVS have taken the file out already. "a/b.txt" gives the file "b.txt" and leaves
    // "a"; a trailing separator leaves no file name and fails.
    if (isFile && m_type != VMS && m_type != MVS) {
        const size_t sep = FindLastSeparator(traits, text);
        if (sep == wxString::npos) {
            file = text;
            text.clear();
        }
        else if (sep + 1 == text.length()) {
            return false;
        }
        else {
            file = text.Mid(sep + 1);
            text = text.Left(sep);
        }
    }

    // The pieces are appended to whatever segments the steps above left.
    if (!SplitIntoSegments(text)) {
        return false;
    }
    // Types without a root need at least one segment, such as a DOS drive.
    if (!traits.hasRoot && data.m_segments.empty()) {
        return false;
    }
    if (isFile) {
        // "." and ".." navigate on dotted types, so they cannot name a file.
        if (file.empty() || (traits.hasDots && (file == "." || file == ".."))) {
            return false;
        }
        *fileOut = file;
    }
    return true;
}

// Kept out of ApplyPath: MVS decides absolute or relative by apostrophes and marks a qualifier
// level with the prefix "." rather than by separators. After the outer kMvsQuote characters are
// stripped, "'A.B'" is absolute and replaces the segments; relative text needs a current path and
// must not end in an apostrophe.
bool CServerPath::ApplyMvsPath(wxString& text, bool isFile, bool wasEmpty, wxString& file)
{
    CServerPathData& data = m_data.Get();

    size_t first = 0;
    while (first < text.length() && text[first] == kMvsQuote) {
        ++first;
    }
    text.Remove(0, first);
    while (!text.empty() && text.Last() == kMvsQuote) {
        text.RemoveLast();
    }
    if (text.empty()) {
        return false;
    }

    const bool absolute = text[0] == '\'';
    if (absolute) {
        if (text.length() < 2 || text.Last() != '\'') {
            return false;
        }
        text = text.Mid(1, text.length() - 2);
        data.m_segments.clear();
    }
    else if (text.Last() == '\'' || wasEmpty) {
        return false;
    }

    // A path without prefix names a data set, whose members are the files:
    // relative to it only a member can be named. A fully qualified name
    // replaces the path, so what it was does not matter.
    const bool isDataSet = !wasEmpty && !data.m_prefix && !absolute;

    // A member in parentheses: "'A.B(MEM)'" as a file gives the file MEM and the segments A and B
    // with no prefix, so the path names the data set; FormatFilename writes it back as
    // "'A.B(MEM)'".
    if (!text.empty() && text.Last() == ')') {
        const size_t open = text.find('(');
        if (!isFile || open == wxString::npos) {
            return false;
        }
        file = text.Mid(open + 1, text.length() - open - 2);
        text = text.Left(open);
        if (isDataSet && !text.empty()) {
            return false;
        }
        data.m_prefix.reset();
        return true;
    }

    // Inside a data set a relative name can only be one member, so dots or directory changes fail.
    if (isDataSet && (text.find('.') != wxString::npos || !isFile)) {
        return false;
    }
    // Without parentheses the last qualifier is the file and the path becomes a qualifier level:
    // on "'A.'" the file "B.C" gives the file C and the segments A and B, and FormatFilename
    // writes "'A.B.C'".
    if (isFile) {
        const size_t dot = text.rfind('.');
        if (dot == wxString::npos) {
            file = text;
            text.clear();
        }
        else if (dot + 1 == text.length()) {
            return false;
        }
        else {
            file = text.Mid(dot + 1);
            text = text.Left(dot);
        }
        data.m_prefix = wxString(".");
    }
    else if (!text.empty() && text.Last() == '.') {
        data.m_prefix = wxString(".");
    }
    else {
        data.m_prefix.reset();
    }
    return true;
}

// Empty pieces are skipped, so doubled and trailing separators collapse; on dotted types "." is
// dropped and ".." removes the last segment, failing at the root. With VMS "^", "A^.B" stays one
// segment "A.B", and a trailing escape fails.
bool CServerPath::SplitIntoSegments(const wxString& text)
{
    const ServerTypeTraits& traits = Traits(m_type);
    const wxUniChar escape = traits.separatorEscape;
    std::deque<wxString>& segments = m_data.Get().m_segments;

    auto addPiece = [&](const wxString& piece) {
        if (piece.empty()) {
            return true;
        }
        if (traits.hasDots) {
            if (piece == ".") {
                return true;
            }
            if (piece == "..") {
                if (segments.empty()) {
                    return false;
                }
                segments.pop_back();
                return true;
            }
        }
        segments.push_back(piece);
        return true;
    };

    wxString piece;
    for (wxUniChar c : text) {
        if (!IsSeparator(traits, c)) {
            piece += c;
            continue;
        }
        if (escape != 0 && !piece.empty() && piece.Last() == escape) {
            piece.Last() = FirstSeparator(traits);
            continue;
        }
        if (!addPiece(piece)) {
            return false;
        }
        piece.clear();
    }
    if (escape != 0 && !piece.empty() && piece.Last() == escape) {
        return false;
    }
    return addPiece(piece);
}

// Reverse of the escape in SplitIntoSegments: every separator in a segment is written as the
// escape plus the first separator, so VMS "A.B" becomes "A^.B". Callers use it only for types that
// have an escape.
wxString CServerPath::EscapeSeparators(const wxString& segment) const
{
    const ServerTypeTraits& traits = Traits(m_type);
    wxString escaped;
    escaped.reserve(segment.length());
    for (wxUniChar c : segment) {
        if (IsSeparator(traits, c)) {
            escaped += traits.separatorEscape;
            escaped += FirstSeparator(traits);
        }
        else {
            escaped += c;
        }
    }
    return escaped;
}

// Writes the prefix (when it goes first), the left enclosure, the segments joined by the first
// separator, the prefix (when it goes last) and the right enclosure. UNIX root gives "/", VMS
// gives "DISK:[A.B]", and MVS gives "'A.B.'" for a qualifier level.
wxString CServerPath::GetPath() const
{
    if (empty()) {
        return wxString();
    }
    const ServerTypeTraits& traits = Traits(m_type);
    const CServerPathData& data = *m_data;
    const wxUniChar separator = FirstSeparator(traits);

    wxString path;
    if (traits.prefixMode == 0 && data.m_prefix) {
        path = *data.m_prefix;
    }
    if (traits.leftEnclosure != 0) {
        path += traits.leftEnclosure;
    }
    if (data.m_segments.empty()) {
        // An empty rooted path still shows its separator unless a prefix stands for the root:
        // VxWorks ":dev:" stays ":dev:", while Cygwin with prefix "/" gives "//".
        if (!traits.hasRoot || !data.m_prefix || traits.separatorAfterPrefix) {
            path += separator;
        }
    }
    const bool separatorFirst = traits.hasRoot && (!data.m_prefix || traits.separatorAfterPrefix);
    for (size_t i = 0; i < data.m_segments.size(); ++i) {
        if (i > 0 || separatorFirst) {
            path += separator;
        }
        if (traits.separatorEscape != 0) {
            path += EscapeSeparators(data.m_segments[i]);
        }
        else {
            path += data.m_segments[i];
        }
    }
    if (traits.prefixMode == 1 && data.m_prefix) {
        path += *data.m_prefix;
    }
    if (traits.rightEnclosure != 0) {
        path += traits.rightEnclosure;
    }
    // A drive alone becomes "C:\", so the root of a drive keeps its backslash.
    if (m_type == DOS && data.m_segments.size() == 1) {
        path += '\\';
    }
    return path;
}

bool CServerPath::HasParent() const
{
    if (empty()) {
        return false;
    }
    // Rooted types need one segment, since the root is its parent; others need two, because the
    // first segment (drive, top qualifier) cannot be removed: "C:\a" has the parent "C:\", but
    // "C:\" has none.
    const size_t minimum = Traits(m_type).hasRoot ? 1 : 2;
    return m_data->m_segments.size() >= minimum;
}

CServerPath CServerPath::GetParent() const
{
    CServerPath parent(*this);
    if (!HasParent()) {
        parent.clear();
        return parent;
    }
    CServerPathData& data = parent.m_data.Get();
    data.m_segments.pop_back();
    // The parent of an MVS path is a qualifier level, never a data set.
    if (m_type == MVS) {
        data.m_prefix = wxString(".");
    }
    return parent;
}

wxString CServerPath::GetLastSegment() const
{
    // A root, a drive alone or an empty path gives an empty string.
    if (!HasParent()) {
        return wxString();
    }
    return m_data->m_segments.back();
}

bool CServerPath::AddSegment(const wxString& segment)
{
    if (empty()) {
        return false;
    }
    // Appended verbatim: no splitting, escapes or "." and ".." handling.
    m_data.Get().m_segments.push_back(segment);
    return true;
}

bool IsSegmentSeparator(const CServerPath& path, wxUniChar c)
{
    return IsSeparator(Traits(path.GetType()), c);
}

bool CServerPath::PrefixEquals(const CServerPath& op, bool ignoreCase) const
{
    const auto& a = m_data->m_prefix;
    const auto& b = op.m_data->m_prefix;
    // Two absent prefixes are equal; one absent and one present are not.
    if (!a || !b) {
        return !a && !b;
    }
    return ignoreCase ? !CompareUtf16NoCase(*a, *b) : *a == *b;
}

// Strict: the parent's segments must be a proper leading part of these, so "/a/b" lies below "/a"
// and "/" but not below itself. For MVS the parent only needs a prefix, since a data set has
// nothing below it.
bool CServerPath::IsSubdirOf(const CServerPath& parent, bool ignoreCase) const
{
    if (empty() || parent.empty() || m_type != parent.m_type || !HasParent()) {
        return false;
    }
    if (Traits(m_type).prefixMode == 0) {
        if (!PrefixEquals(parent, ignoreCase)) {
            return false;
        }
    }
    else if (!parent.m_data->m_prefix) {
        return false;
    }

    const auto& mine = m_data->m_segments;
    const auto& theirs = parent.m_data->m_segments;
    if (theirs.size() >= mine.size()) {
        return false;
    }
    for (size_t i = 0; i < theirs.size(); ++i) {
        const bool same = ignoreCase ? !CompareUtf16NoCase(mine[i], theirs[i]) : mine[i] == theirs[i];
        if (!same) {
            return false;
        }
    }
    return true;
}

bool CServerPath::IsParentOf(const CServerPath& child, bool ignoreCase) const
{
    return child.IsSubdirOf(*this, ignoreCase);
}

// When nothing is shared, the result is an empty path of this type. If one side has no parent, the
// result is that side only when the other lies below it; otherwise the longest shared leading run
// of segments, matched case by case: "/a/b" and "/c" give "/", while DOS "C:\a" and "D:\a" share
// nothing.
CServerPath CServerPath::GetCommonParent(const CServerPath& other) const
{
    if (*this == other) {
        return *this;
    }
    CServerPath none;
    none.m_type = m_type;
    if (empty() || other.empty() || m_type != other.m_type) {
        return none;
    }
    const ServerTypeTraits& traits = Traits(m_type);
    if (traits.prefixMode == 0 && !PrefixEquals(other, false)) {
        return none;
    }

    if (!HasParent()) {
        return (other.HasParent() && other.IsSubdirOf(*this, false)) ? *this : none;
    }
    if (!other.HasParent()) {
        return IsSubdirOf(other, false) ? other : none;
    }

    CServerPath common;
    common.m_type = m_type;
    CServerPathData& data = common.m_data.Get();
    size_t mine = m_data->m_segments.size();
    size_t theirs = other.m_data->m_segments.size();
    // The result is a qualifier level, and the data-set name at the end of a data-set path is left
    // out of the comparison.
    if (m_type == MVS) {
        data.m_prefix = wxString(".");
        // The data set of a data-set path is no directory to share.
        if (!m_data->m_prefix) {
            --mine;
        }
        if (!other.m_data->m_prefix) {
            --theirs;
        }
    }
    else {
        data.m_prefix = m_data->m_prefix;
    }

    for (size_t i = 0; i < mine && i < theirs; ++i) {
        const wxString& segment = m_data->m_segments[i];
        if (segment != other.m_data->m_segments[i]) {
            if (traits.hasRoot || !data.m_segments.empty()) {
                return common;
            }
            return none;
        }
        data.m_segments.push_back(segment);
    }
    return common;
}

// An empty path returns the name unchanged. With omitPath the bare name is returned for
// prefix-first types and MVS qualifier levels; an MVS member keeps its data set.
wxString CServerPath::FormatFilename(const wxString& filename, bool omitPath) const
{
    if (empty()) {
        return filename;
    }
    if (filename.empty()) {
        return wxString();
    }
    const ServerTypeTraits& traits = Traits(m_type);
    const CServerPathData& data = *m_data;
    const bool dotPrefix = data.m_prefix && *data.m_prefix == ".";
    if (omitPath && (traits.prefixMode == 0 || dotPrefix)) {
        return filename;
    }

    const bool inside = traits.leftEnclosure != 0 && traits.filenameInsideEnclosure;
    wxString result = GetPath();
    if (inside) {
        result.RemoveLast();
    }

    // A separator is added only when the path does not already end in one, so UNIX root "/" gives
    // "/x" and not "//x"; VMS appends after "]", giving "DISK:[A]F.TXT".
    if (m_type == VXWORKS) {
        if (!EndsWithSeparator(traits, result) && !data.m_segments.empty()) {
            result += FirstSeparator(traits);
        }
    }
    else if (m_type != VMS && m_type != MVS) {
        if (!result.empty() && !EndsWithSeparator(traits, result)) {
            result += FirstSeparator(traits);
        }
    }

    if (m_type == MVS && !data.m_prefix) {
        result += "(" + filename + ")";
    }
    else {
        result += filename;
    }
    if (inside) {
        result += traits.rightEnclosure;
    }
    return result;
}

// Prepares one name for use as relative text: VMS "A.B" becomes "A^.B"; types without an escape
// get the name unchanged.
wxString CServerPath::FormatSubdir(const wxString& subdir) const
{
    if (Traits(m_type).separatorEscape == 0) {
        return subdir;
    }
    return EscapeSeparators(subdir);
}

// "type prefixLength prefix" or "type 0", then " length segment" per segment, with lengths in
// UTF-16 units so texts holding blanks can be read back: UNIX "/a/bc" gives "1 0 1 a 2 bc". `size`
// is only a reserve hint.
wxString CServerPath::Serialize() const
{
    if (empty()) {
        return wxString();
    }
    const CServerPathData& data = *m_data;

    size_t size = 16;
    if (data.m_prefix) {
        size += data.m_prefix->length() + 1;
    }
    for (const wxString& segment : data.m_segments) {
        size += segment.length() + 8;
    }
    wxString result;
    result.reserve(size);

    result << static_cast<int>(m_type) << ' ';
    if (data.m_prefix) {
        result << Utf16Length(*data.m_prefix) << ' ' << *data.m_prefix;
    }
    else {
        result << '0';
    }
    for (const wxString& segment : data.m_segments) {
        result << ' ' << Utf16Length(segment) << ' ' << segment;
    }
    return result;
}

// Every failure leaves the path empty. "1 0" alone is the UNIX root; a prefix length without text
// after it, or a zero segment length, fails.
bool CServerPath::Deserialize(const wxString& text)
{
    m_data.clear();

    auto fail = [this] {
        m_data.clear();
        return false;
    };

    size_t pos = 0;
    unsigned long value = 0;
    // The type number must lie in 0..SERVERTYPE_MAX - 1 and be followed by a blank.
    if (!ReadNumber(text, pos, SERVERTYPE_MAX - 1, value) || !ReadBlank(text, pos)) {
        return fail();
    }
    m_type = static_cast<ServerType>(value);

    unsigned long prefixLength = 0;
    if (!ReadNumber(text, pos, kMaxSerializedLength, prefixLength)) {
        return fail();
    }
    CServerPathData& data = m_data.Get();
    if (pos == text.length()) {
        return prefixLength ? fail() : true;
    }
    if (!ReadBlank(text, pos)) {
        return fail();
    }
    if (prefixLength) {
        wxString prefix;
        if (!ReadText(text, pos, prefixLength, prefix)) {
            return fail();
        }
        data.m_prefix = prefix;
    }

    while (pos < text.length()) {
        unsigned long length = 0;
        wxString segment;
        if (!ReadNumber(text, pos, kMaxSerializedLength, length) || !length || !ReadBlank(text, pos) ||
            !ReadText(text, pos, length, segment)) {
            return fail();
        }
        data.m_segments.push_back(segment);
    }
    return true;
}

bool CServerPath::operator==(const CServerPath& op) const
{
    if (empty() != op.empty() || m_type != op.m_type) {
        return false;
    }
    // Paths sharing one data object are equal without comparing segments.
    if (empty() || m_data.SameObject(op.m_data)) {
        return true;
    }
    return *m_data == *op.m_data;
}

// Empty paths sort last and paths without a prefix first; then the prefix text, the type and the
// segments decide, in that order.
bool CServerPath::operator<(const CServerPath& op) const
{
    if (empty()) {
        return false;
    }
    if (op.empty()) {
        return true;
    }
    const auto& a = m_data->m_prefix;
    const auto& b = op.m_data->m_prefix;
    if (!a != !b) {
        return !a;
    }
    if (a) {
        const int r = CompareUtf16(*a, *b);
        if (r) {
            return r < 0;
        }
    }
    if (m_type != op.m_type) {
        return m_type < op.m_type;
    }
    return CompareSegments(m_data->m_segments, op.m_data->m_segments) < 0;
}

// 0 means equal apart from segment case. A mismatch of emptiness, prefix (compared exactly) or
// type always gives 1; otherwise fewer segments sort first, then the first segment that differs
// without regard to case.
int CServerPath::CmpNoCase(const CServerPath& op) const
{
    if (empty() && op.empty()) {
        return 0;
    }
    if (empty() || op.empty() || m_data->m_prefix != op.m_data->m_prefix || m_type != op.m_type) {
        return 1;
    }
    const auto& mine = m_data->m_segments;
    const auto& theirs = op.m_data->m_segments;
    if (mine.size() != theirs.size()) {
        return mine.size() > theirs.size() ? 1 : -1;
    }
    for (size_t i = 0; i < mine.size(); ++i) {
        const int r = CompareUtf16NoCase(mine[i], theirs[i]);
        if (r) {
            return r < 0 ? -1 : 1;
        }
    }
    return 0;
}
