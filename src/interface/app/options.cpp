/*
 * Keeps every option's current value in a cache of text and number pairs, and mirrors the saved
 * kinds of change into an XML document written to disk. The constructor fills the cache from the
 * table's defaults, then from the defaults file, then from the settings file in the directory
 * those chose. Each setter checks the value, updates the cache, writes the value into the
 * document, starts a delayed save and batches one change notification onto the GUI thread. The
 * single instance must be made by Create before Get returns it. m_sync guards only the cache,
 * while document, timer and notification work happens on the main thread.
 */
#include "interface/app/options.h"

#include "engine/local/local_file_name.h"
#include "engine/server.h"
#include "interface/app/error_box.h"
#include "interface/app/gui_thread_events.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"
#include "platform/xdg_dirs.h"

#include <wx/intl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <tinyxml.h>

#include <climits>
#include <optional>

namespace {

// Upper bound on how long a change waits in memory before the timer writes the file.
constexpr int kSaveDelayMs = 15000;

const char kSettingsFileName[] = "kestrelon.xml";
const char kDefaultsFileName[] = "ksdefaults.xml";

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Leading blanks, an optional sign and decimal digits. With `whole`, nothing
// may follow the digits; otherwise whatever follows is ignored. Nothing
// when there are no digits or the number does not fit 32 bits.
std::optional<int> ParseNumber(const wxString& text, bool whole)
{
    auto it = text.begin();
    while (it != text.end() && IsBlank(*it)) {
        ++it;
    }
    bool negative = false;
    if (it != text.end() && (*it == '-' || *it == '+')) {
        negative = *it == '-';
        ++it;
    }
    int64_t value = 0;
    bool digits = false;
    for (; it != text.end() && *it >= '0' && *it <= '9'; ++it) {
        digits = true;
        value = value * 10 + (*it - '0');
        // INT_MAX + 1 is let through so that "-2147483648" parses, and the positive form is
        // rejected below; stopping at the first oversized step also keeps long digit runs from
        // overflowing the 64-bit sum.
        if (value > static_cast<int64_t>(INT_MAX) + 1) {
            return std::nullopt;
        }
    }
    // With whole false, " -12abc" gives -12; with whole true it gives nothing, as do "+" and "abc"
    // in either mode.
    if (!digits || (whole && it != text.end())) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

int WholeNumberOrZero(const wxString& text)
{
    // Text that is not a whole number, such as a theme path, gives 0 for the number half of an
    // entry.
    return ParseNumber(text, true).value_or(0);
}

bool IsMainThread()
{
    return wxThread::IsMain();
}

}  // namespace

COptions* COptions::m_theOptions = nullptr;

COptions* COptions::Create(const CLocalPath& defaultsDir)
{
    // Only the first call constructs the instance; later calls ignore defaultsDir and return the
    // existing one.
    if (!m_theOptions) {
        new COptions(defaultsDir);  // publishes itself
    }
    return m_theOptions;
}

COptions* COptions::Get()
{
    return m_theOptions;
}

void COptions::Destroy()
{
    // The destructor cancels any pending timed save, so SaveIfNeeded must run beforehand to write
    // it.
    delete m_theOptions;
    m_theOptions = nullptr;
}

COptions::COptions(const CLocalPath& defaultsDir)
    : m_defaultsDir(defaultsDir)
    , m_saveTimer(this)
{
    // Calls made while loading (the store's own option writes) reach it.
    m_theOptions = this;
    // The timer fires OnTimer, which performs the delayed save that setters and Import start.
    Bind(wxEVT_TIMER, &COptions::OnTimer, this);

    // The order matters. Every entry gets its table default first, and LoadOption needs the name
    // index. The defaults file may set the Config Location that InitSettingsDir reads. The
    // settings file is opened only in the directory that step chose.
    ResetToDefaults();
    BuildNameIndex();
    LoadDefaultsFile();
    InitSettingsDir();
    LoadSettingsFile();
    // The index is needed only while files are read, and Import rebuilds it for its own load.
    m_nameIndex.clear();
}

COptions::~COptions()
{
    // Handlers are unregistered first, and the timer is then stopped without saving.
    COptionChangeEventHandler::UnregisterAll();
    m_saveTimer.Stop();
    m_lastServer.reset();
    m_xmlFile.reset();
    if (m_theOptions == this) {
        m_theOptions = nullptr;
    }
}

void COptions::ResetToDefaults()
{
    std::lock_guard<std::mutex> lock(m_sync);
    for (unsigned int i = 0; i < OPTIONS_NUM; ++i) {
        const t_Option& info = GetOptionInfo(i);
        t_OptionEntry& entry = m_optionsCache[i];
        entry.strValue = wxString::FromUTF8(info.default_value);
        // A number default such as "20" gives 20 and a text default gives 0; fromDefaults is
        // cleared, so a reset forgets which values the defaults file supplied.
        entry.numValue = WholeNumberOrZero(entry.strValue);
        entry.fromDefaults = false;
    }
}

void COptions::BuildNameIndex()
{
    m_nameIndex.clear();
    for (unsigned int i = 0; i < OPTIONS_NUM; ++i) {
        const t_Option& info = GetOptionInfo(i);
        // Internal options are left out, so neither file can set them.
        if (info.flags != OptionFlags::internal) {
            m_nameIndex[info.name] = i;
        }
    }
}

void COptions::LoadDefaultsFile()
{
    if (m_defaultsDir.empty()) {
        return;
    }
    // Read without a lock and never written: a damaged file is not repaired.
    CXmlFile file(m_defaultsDir.GetPath() + kDefaultsFileName);
    TiXmlElement* root = file.Load(true);
    if (!root) {
        return;
    }
    TiXmlElement* settings = root->FirstChildElement("Settings");
    if (!settings) {
        return;
    }
    for (TiXmlElement* setting = settings->FirstChildElement("Setting"); setting;
         setting = setting->NextSiblingElement("Setting")) {
        // Marked as coming from the defaults file, which lets defaults_only options load and
        // defaults_first options take precedence.
        LoadOption(setting, true);
    }
}

CLocalPath COptions::ExpandSettingsLocation(const wxString& location) const
{
    // Segments between "/" may name environment variables: "$NAME" is the
    // variable's value (empty when unset), "$$x" the literal "$x".
    wxString expanded;
    size_t start = 0;
    for (;;) {
        const size_t slash = location.find('/', start);
        wxString segment = location.substr(start, slash == wxString::npos ? wxString::npos : slash - start);
        // With HOME set to /home/u, "$HOME/cfg" expands to "/home/u/cfg", "$$x/cfg" to "$x/cfg"
        // and "$UNSET/cfg" to "/cfg".
        if (segment.StartsWith("$$")) {
            segment.erase(0, 1);
        }
        else if (segment.StartsWith("$")) {
            wxString value;
            if (!wxGetEnv(segment.Mid(1), &value)) {
                value.clear();
            }
            segment = value;
        }
        expanded += segment;
        if (slash == wxString::npos) {
            break;
        }
        expanded += '/';
        start = slash + 1;
    }

    CLocalPath dir = m_defaultsDir;
    // ChangePath resolves the result against the defaults directory; when it fails, the empty path
    // makes InitSettingsDir use its fallback.
    if (!dir.ChangePath(expanded)) {
        dir.clear();
    }
    return dir;
}

void COptions::InitSettingsDir()
{
    const wxString location = GetStringOption(OPTION_DEFAULT_SETTINGSDIR);
    CLocalPath dir;
    if (!location.empty()) {
        dir = ExpandSettingsLocation(location);
    }
    if (dir.empty()) {
        // Also when a location was given but does not make a path.
        dir.SetPath(wxString::FromUTF8(ks::platform::ConfigHome()) + "/kestrelon/");
    }
    std::string path;
    // The directory is created with owner-only permissions, and creation is skipped when the name
    // cannot be encoded.
    if (!dir.empty() && !dir.Exists() && EncodeFileName(dir.GetPath(), path)) {
        // No message here: the first save reports the failure.
        ks::platform::MakeDirs(path, 0700);
    }
    // Stored back so that later reads, LoadSettingsFile's included, see the resolved path; as a
    // defaults_only option it is never written to the settings file.
    SetStringOption(OPTION_DEFAULT_SETTINGSDIR, dir.GetPath());
    // Set before LoadSettingsFile constructs its first CInterProcessMutex.
    CInterProcessMutex::SetLockDirectory(dir.GetPath());
}

void COptions::LoadSettingsFile()
{
    // Held while the file is read; whether it was obtained decides what Load may do to the file.
    CInterProcessMutex mutex(MUTEX_OPTIONS);

    m_xmlFile = std::make_unique<CXmlFile>(GetStringOption(OPTION_DEFAULT_SETTINGSDIR) + kSettingsFileName);
    // Without the lock, another client may be saving: read what is there
    // and change nothing on disk.
    if (!m_xmlFile->Load(!mutex.IsLocked())) {
        ShowErrorBox(_("Error loading xml file"),
                     m_xmlFile->GetError() + "\n\n" +
                         _("For this session the default settings will be used. Any changes to the settings will "
                           "not be saved."));
        // Without a document, SetXmlValue and SaveNow do nothing for the rest of the run.
        m_xmlFile.reset();
    }
    else {
        // Makes sure the document has a Settings element, filled from the current cache when the
        // file had none.
        CreateSettingsXmlElement();
    }
    // Passing nullptr takes the document's Settings element; with no document, nothing is loaded.
    LoadSettingElements(nullptr);
}

int COptions::LoadOption(TiXmlElement* setting, bool fromDefaultsFile)
{
    const char* name = setting->Attribute("name");
    // A Setting without a name returns -1 at once; unknown names also return -1, but only after
    // ForceLayoutOptions has run.
    if (!name) {
        return -1;
    }

    int applied = -1;
    auto it = m_nameIndex.find(name);
    if (it != m_nameIndex.end()) {
        const unsigned int index = it->second;
        const t_Option& info = GetOptionInfo(index);
        if (!fromDefaultsFile && info.flags == OptionFlags::defaults_only) {
            return -1;
        }

        wxString value;
        // An empty element gives an empty value, and a child element in place of text rejects the
        // setting.
        if (TiXmlNode* first = setting->FirstChild()) {
            TiXmlText* text = first->ToText();
            if (!text) {
                return -1;
            }
            value = ConvertFromUtf8(text->Value());
        }

        std::lock_guard<std::mutex> lock(m_sync);
        t_OptionEntry& entry = m_optionsCache[index];
        // Once the defaults file has set a defaults_first option, the user's file cannot override
        // it; the mark lasts until ResetToDefaults.
        if (info.flags == OptionFlags::defaults_first) {
            if (fromDefaultsFile) {
                entry.fromDefaults = true;
            }
            else if (entry.fromDefaults) {
                return -1;
            }
        }
        if (info.type == OptionType::number) {
            // Numbers are parsed leniently and then checked, so "30 seconds" for Timeout stores 30
            // and text with no digits stores the checked value of 0; the text half is rewritten as
            // plain decimal.
            entry.numValue = CheckNumberValue(index, ParseNumber(value, false).value_or(0));
            entry.strValue = wxString::Format("%d", entry.numValue);
        }
        else {
            entry.strValue = CheckTextValue(index, value);
            entry.numValue = WholeNumberOrZero(entry.strValue);
        }
        applied = static_cast<int>(index);
    }

    // Applied after each element, so no file can leave the forced panes in another state.
    ForceLayoutOptions();
    return applied;
}

void COptions::ForceLayoutOptions()
{
    // These panes always start as the product shows them, whatever a file
    // says; changes during a run are saved but do not survive a restart.
    static const struct
    {
        unsigned int index;
        int value;
    } forced[] = {
        {OPTION_SHOW_TREE_LOCAL, 1}, {OPTION_SHOW_TREE_REMOTE, 1}, {OPTION_SHOW_MESSAGELOG, 0},
        {OPTION_SHOW_QUICKCONNECT, 0}, {OPTION_TOOLBAR_HIDDEN, 1},
    };
    // Only the cache changes: neither the document nor the change handlers hear of it.
    std::lock_guard<std::mutex> lock(m_sync);
    for (const auto& f : forced) {
        m_optionsCache[f.index].numValue = f.value;
        m_optionsCache[f.index].strValue = wxString::Format("%d", f.value);
    }
}

std::vector<unsigned int> COptions::LoadSettingElements(TiXmlElement* settings)
{
    std::vector<unsigned int> applied;
    if (!settings) {
        settings = CreateSettingsXmlElement();
        if (!settings) {
            return applied;
        }
    }
    for (TiXmlElement* setting = settings->FirstChildElement("Setting"); setting;
         setting = setting->NextSiblingElement("Setting")) {
        // The returned indices let Import copy exactly the applied values into the document.
        const int index = LoadOption(setting, false);
        if (index >= 0) {
            applied.push_back(static_cast<unsigned int>(index));
        }
    }
    return applied;
}

TiXmlElement* COptions::CreateSettingsXmlElement()
{
    TiXmlElement* root = m_xmlFile ? m_xmlFile->GetElement() : nullptr;
    if (!root) {
        return nullptr;
    }
    if (TiXmlElement* settings = root->FirstChildElement("Settings")) {
        return settings;
    }

    // Linked before the loop, so each SetXmlValue below finds this element through
    // CreateSettingsXmlElement instead of creating another. Every option is written, internal ones
    // included.
    TiXmlElement* settings = root->LinkEndChild(new TiXmlElement("Settings"))->ToElement();
    for (unsigned int i = 0; i < OPTIONS_NUM; ++i) {
        SetXmlValue(i, GetStringOption(i));
    }
    return settings;
}

void COptions::SetXmlValue(unsigned int nID, const wxString& value)
{
    if (!m_xmlFile) {
        return;
    }
    std::string utf8;
    // A value that cannot be converted leaves the document's old value in place.
    if (!ConvertToUtf8(value, utf8)) {
        return;
    }
    TiXmlElement* settings = CreateSettingsXmlElement();
    if (!settings) {
        return;
    }

    const char* key = GetOptionInfo(nID).name;
    TiXmlElement* setting = FindElementWithAttribute(settings, "Setting", "name", key);
    if (setting) {
        // Clearing drops the old text, so the element holds exactly one value.
        setting->Clear();
    }
    else {
        setting = settings->LinkEndChild(new TiXmlElement("Setting"))->ToElement();
        setting->SetAttribute("name", key);
    }
    AddTextElementRaw(setting, utf8);
}

int COptions::GetIntOption(unsigned int nID)
{
    // Out-of-range indices give 0 here, and empty text below, instead of failing.
    if (nID >= OPTIONS_NUM) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_sync);
    return m_optionsCache[nID].numValue;
}

wxString COptions::GetStringOption(unsigned int nID)
{
    if (nID >= OPTIONS_NUM) {
        return wxString();
    }
    std::lock_guard<std::mutex> lock(m_sync);
    return m_optionsCache[nID].strValue;
}

bool COptions::SetIntOption(unsigned int nID, int value)
{
    // A text option cannot be set through this call, even with a numeric value.
    if (nID >= OPTIONS_NUM || GetOptionInfo(nID).type != OptionType::number) {
        return false;
    }
    SetIntValue(nID, value);
    return true;
}

bool COptions::SetStringOption(unsigned int nID, const wxString& value)
{
    if (nID >= OPTIONS_NUM) {
        return false;
    }
    if (GetOptionInfo(nID).type == OptionType::text) {
        SetStringValue(nID, value);
        return true;
    }
    // A number option given as text must be a whole number: "12" sets 12, while "12x" returns
    // false and changes nothing.
    const std::optional<int> number = ParseNumber(value, true);
    if (!number) {
        return false;
    }
    return SetIntOption(nID, *number);
}

bool COptions::OptionFromDefaultsFile(unsigned int nID)
{
    if (nID >= OPTIONS_NUM) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_sync);
    return m_optionsCache[nID].fromDefaults;
}

void COptions::SetIntValue(unsigned int nID, int value)
{
    // The range check runs before the comparison, so setting Reconnect delay to 1500 stores 5, and
    // does nothing at all when 5 is already stored.
    value = CheckNumberValue(nID, value);
    wxString text;
    {
        std::lock_guard<std::mutex> lock(m_sync);
        t_OptionEntry& entry = m_optionsCache[nID];
        if (entry.numValue == value) {
            return;
        }
        entry.numValue = value;
        entry.strValue = wxString::Format("%d", value);
        text = entry.strValue;
    }
    // Called after the lock is released, so the document write and the notification happen outside
    // m_sync.
    ContinueSetOption(nID, text);
}

void COptions::SetStringValue(unsigned int nID, const wxString& value)
{
    const wxString checked = CheckTextValue(nID, value);
    {
        std::lock_guard<std::mutex> lock(m_sync);
        t_OptionEntry& entry = m_optionsCache[nID];
        if (entry.strValue == checked) {
            return;
        }
        entry.strValue = checked;
        // The number half follows the text, as it does in loading.
        entry.numValue = WholeNumberOrZero(checked);
    }
    ContinueSetOption(nID, checked);
}

void COptions::ContinueSetOption(unsigned int nID, const wxString& text)
{
    // A change from an engine thread lives in memory only.
    if (!IsMainThread()) {
        // The cache already holds the value, so readers on any thread see it; only the document
        // and the handlers miss the change.
        return;
    }

    const OptionFlags flags = GetOptionInfo(nID).flags;
    // Internal and defaults_only options change in memory only.
    if (flags == OptionFlags::normal || flags == OptionFlags::defaults_first) {
        SetXmlValue(nID, text);
        // Not restarted: the save comes at most this long after the first
        // unsaved change.
        if (!m_saveTimer.IsRunning()) {
            m_saveTimer.StartOnce(kSaveDelayMs);
        }
    }

    // The first change of a batch queues one call; later changes made before that call runs only
    // add their bit, so handlers see them all at once.
    if (m_changedOptions.none()) {
        ks::gui::CallOnGuiThread(*this, [this] { NotifyChangedOptions(); });
    }
    m_changedOptions.set(nID);
}

void COptions::NotifyChangedOptions()
{
    // Copied and cleared before notifying, so changes made by a handler start a new batch and
    // queue a new call.
    const changed_options_t changed = m_changedOptions;
    m_changedOptions.reset();
    COptionChangeEventHandler::DoNotify(changed);
}

TiXmlElement* COptions::FindLastServerElement(bool create)
{
    TiXmlElement* element = m_xmlFile ? m_xmlFile->GetElement() : nullptr;
    // Walks from the root to Settings and then to LastServer, creating missing levels only when
    // asked; without a document it gives nullptr either way.
    for (const char* segment : {"Settings", "LastServer"}) {
        if (!element) {
            return nullptr;
        }
        TiXmlElement* child = element->FirstChildElement(segment);
        if (!child && create) {
            child = element->LinkEndChild(new TiXmlElement(segment))->ToElement();
        }
        element = child;
    }
    return element;
}

bool COptions::GetLastServer(CServer& server)
{
    if (m_lastServer) {
        server = *m_lastServer;
        // A cached record equal to a default-constructed server counts as no last server.
        return !(server == CServer());
    }
    TiXmlElement* element = FindLastServerElement(false);
    if (!element) {
        return false;
    }
    const bool valid = GetServer(element, server);
    if (valid) {
        // Cached only when valid, so an unreadable element is parsed again on the next call.
        m_lastServer = std::make_unique<CServer>(server);
    }
    return valid;
}

void COptions::SetLastServer(const CServer& server)
{
    if (m_lastServer) {
        *m_lastServer = server;
    }
    else {
        m_lastServer = std::make_unique<CServer>(server);
    }

    TiXmlElement* element = FindLastServerElement(true);
    if (!element) {
        return;
    }
    SetServer(element, server);
    // Written at once instead of through the delayed save.
    SaveNow();
}

void COptions::Import(TiXmlElement* element)
{
    if (!element) {
        return;
    }
    // LoadSettingElements changes only the cache, so each applied option of a saved kind is copied
    // into the document below; no change notification is sent.
    BuildNameIndex();
    for (unsigned int index : LoadSettingElements(element)) {
        const OptionFlags flags = GetOptionInfo(index).flags;
        if (flags == OptionFlags::normal || flags == OptionFlags::defaults_first) {
            SetXmlValue(index, GetStringOption(index));
        }
    }
    m_nameIndex.clear();
    if (!m_saveTimer.IsRunning()) {
        m_saveTimer.StartOnce(kSaveDelayMs);
    }
}

void COptions::SaveNow()
{
    // A Kiosk mode of 2 keeps every change in memory, and so does a failed load.
    if (GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2 || !m_xmlFile) {
        return;
    }
    CInterProcessMutex mutex(MUTEX_OPTIONS);
    if (!mutex.IsLocked()) {
        // Writing without the lock could undo another client's save.
        ShowErrorBox(_("Error writing xml file"),
                     wxString::Format(_("Could not write \"%s\":"), m_xmlFile->GetFileName()) + "\n" +
                         mutex.GetError());
        return;
    }
    m_xmlFile->Save(true);
}

void COptions::SaveIfNeeded()
{
    // Nothing is pending unless the timer is running; stopping it first keeps OnTimer from saving
    // a second time.
    if (!m_saveTimer.IsRunning()) {
        return;
    }
    m_saveTimer.Stop();
    SaveNow();
}

void COptions::OnTimer(wxTimerEvent&)
{
    SaveNow();
}
