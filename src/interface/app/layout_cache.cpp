// The layout cache of the wrap engine: remembered wrap widths per language
// and dialog in "layout.xml", thrown away whenever text widths may have
// changed. Every read and write holds the layout file's inter-process lock.

#include "interface/app/wrap_engine.h"

#include "engine/local/local_path.h"
#include "interface/app/buildinfo.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/kestrelon_app.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include <memory>
#include <sys/stat.h>

// Cleared when the layout file cannot be loaded or saved, or in kiosk mode 2 when anything
// changed. While it is false, widths are neither read nor written.
bool CWrapEngine::m_useCache = true;

namespace {

wxString LayoutFileName()
{
    return GetSettingsFileName(wxS("layout"));
}

// The cache's language key: the active locale's canonical name such as "de_DE", or "default" when
// there is no app object or no locale.
wxString CurrentLanguageId()
{
    wxString code;
    if (auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance())) {
        code = app->GetCurrentLanguageCode();
    }
    return code.empty() ? wxString(wxS("default")) : code;
}

// Modification time in whole seconds; -1 when the file cannot be read.
long long ModificationTime(const wxString& path)
{
    // Returns stat's seconds-since-epoch value. The caller formats -1 like any other number, so an
    // unreadable file is stored as "-1".
    struct stat st{};
    if (stat(path.fn_str(), &st) != 0) {
        return -1;
    }
    return static_cast<long long>(st.st_mtime);
}

// Returns the first child with that name, appending an empty one when there is none.
TiXmlElement* FindOrCreate(TiXmlElement* parent, const char* name)
{
    TiXmlElement* element = parent->FirstChildElement(name);
    if (!element) {
        element = parent->LinkEndChild(new TiXmlElement(name))->ToElement();
    }
    return element;
}

void RemoveAll(TiXmlElement* parent, const char* name)
{
    // Each pass removes the current first match, so the loop ends only when no child of that name
    // is left.
    while (TiXmlElement* element = parent->FirstChildElement(name)) {
        parent->RemoveChild(element);
    }
}

TiXmlElement* FindLanguage(TiXmlElement* layout, const wxString& id)
{
    std::string utf8;
    ConvertToUtf8(id, utf8);
    return FindElementWithAttribute(layout, "Language", "id", utf8.c_str());
}

// The width and height measured for this text are stored with the font description, so a change in
// font metrics is detected.
const wxString kMeasureText = wxS(
    "Just some test string we are measuring. If width or heigh differ from the recorded values, invalidate cache. "
    "1234567890MMWWII");

}  // namespace

// Finds the catalogue folder for a language code relative to dir. It tries the code, then the code
// cut at '@', then cut at '_'. For example, "de_DE@euro" tries "de_DE@euro", "de_DE" and "de", and
// may return "de/LC_MESSAGES". dir is joined without an added separator.
wxString GetLocaleFile(const wxString& dir, wxString name)
{
    auto find = [&](const wxString& form) -> wxString {
        if (wxFileName::FileExists(dir + form + wxS("/kestrelon.mo"))) {
            return form;
        }
        if (wxFileName::FileExists(dir + form + wxS("/LC_MESSAGES/kestrelon.mo"))) {
            return form + wxS("/LC_MESSAGES");
        }
        return wxString();
    };
    if (name.empty()) {
        return wxString();
    }
    if (wxString found = find(name); !found.empty()) {
        return found;
    }
    for (const wxUniChar cut : {wxUniChar('@'), wxUniChar('_')}) {
        const int pos = name.Find(cut);
        // pos > 0 keeps at least one character; a missing or leading cut character skips that
        // step.
        if (pos > 0) {
            name = name.Left(static_cast<size_t>(pos));
            if (wxString found = find(name); !found.empty()) {
                return found;
            }
        }
    }
    return wxString();
}

bool CWrapEngine::LoadCache()
{
    const CKestrelonApp& app = wxGetApp();
    return LoadCache(app.GetResourceDir(), app.GetLocalesDir());
}

// Brings layout.xml in line with this build, the XRC files, the default font and the catalogue.
// Any difference drops stored widths.
bool CWrapEngine::LoadCache(const CLocalPath& resourceDir, const CLocalPath& localesDir)
{
    CInterProcessMutex mutex(MUTEX_LAYOUT);

    CXmlFile xml(LayoutFileName());
    TiXmlElement* root = xml.Load();
    // A file that cannot be read turns the cache off for the session.
    if (!root) {
        m_useCache = false;
        wxMessageBoxEx(xml.GetError(), _("Error loading xml file"), wxICON_ERROR);
        return false;
    }

    // Starts true and turns false at the first difference. Each difference also updates the stored
    // value, so the next run compares against it.
    bool valid = true;
    TiXmlElement* layout = FindOrCreate(root, "Layout");

    const wxString buildDate = CBuildInfo::GetBuildDateString();
    // A new build date or time invalidates the widths of every language.
    if (GetTextAttribute(layout, "Builddate") != buildDate) {
        SetTextAttribute(layout, "Builddate", buildDate);
        valid = false;
    }
    const wxString buildTime = CBuildInfo::GetBuildTimeString();
    if (GetTextAttribute(layout, "Buildtime") != buildTime) {
        SetTextAttribute(layout, "Buildtime", buildTime);
        valid = false;
    }

    TiXmlElement* resources = FindOrCreate(layout, "Resources");
    wxLogNull noLog;
    const wxString xrcDir = resourceDir.GetPath() + wxS("xrc/");
    wxDir dir;
    // Each *.xrc file's modification time is compared with its stored date; a new file, or a
    // missing or different date, invalidates.
    if (!resourceDir.empty() && wxDir::Exists(xrcDir) && dir.Open(xrcDir)) {
        wxString file;
        for (bool found = dir.GetFirst(&file, wxS("*.xrc"), wxDIR_FILES); found; found = dir.GetNext(&file)) {
            const wxString date = wxString::Format(wxS("%lld"), ModificationTime(xrcDir + file));
            std::string utf8;
            ConvertToUtf8(file, utf8);
            TiXmlElement* xrc = FindElementWithAttribute(resources, "xrc", "file", utf8.c_str());
            if (!xrc) {
                xrc = resources->LinkEndChild(new TiXmlElement("xrc"))->ToElement();
                SetTextAttribute(xrc, "file", file);
                SetTextAttribute(xrc, "date", date);
                valid = false;
            }
            else if (!xrc->Attribute("date") || GetTextAttribute(xrc, "date") != date) {
                SetTextAttribute(xrc, "date", date);
                valid = false;
            }
        }
    }

    // Build or resource changes drop all Language elements at once, so the lookup below creates a
    // fresh one.
    if (!valid) {
        RemoveAll(layout, "Language");
    }

    const wxString language = CurrentLanguageId();
    TiXmlElement* languageElement = FindLanguage(layout, language);
    if (!languageElement) {
        languageElement = layout->LinkEndChild(new TiXmlElement("Language"))->ToElement();
        SetTextAttribute(languageElement, "id", language);
    }

    {
        // A tool window that is never shown, holding one static text, gives the default GUI font
        // and its text extent; the frame is destroyed after measuring.
        auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Title"), wxDefaultPosition, wxDefaultSize,
                                  wxFRAME_TOOL_WINDOW, wxS("frame"));
        auto* text = new wxStaticText(frame, wxID_ANY, wxS("foo"), wxDefaultPosition, wxDefaultSize, 0,
                                      wxS("staticText"));
        const wxString description = text->GetFont().GetNativeFontInfoDesc();
        TiXmlElement* font = FindOrCreate(languageElement, "Font");
        if (GetTextAttribute(font, "font") != description) {
            SetTextAttribute(font, "font", description);
            valid = false;
        }
        int width = 0;
        int height = 0;
        text->GetTextExtent(kMeasureText, &width, &height);
        if (GetAttributeInt(font, "width") != width || GetAttributeInt(font, "height") != height) {
            SetIntAttribute(font, "width", width);
            SetIntAttribute(font, "height", height);
            valid = false;
        }
        frame->Destroy();
    }

    // With no catalogue, the date is set empty without invalidating; a catalogue whose file time
    // changed invalidates this language.
    const wxString catalogue = localesDir.empty() ? wxString() : GetLocaleFile(localesDir.GetPath(), language);
    if (!catalogue.empty()) {
        const wxString date =
            wxString::Format(wxS("%lld"), ModificationTime(localesDir.GetPath() + catalogue + wxS("/kestrelon.mo")));
        if (!languageElement->Attribute("date") || GetTextAttribute(languageElement, "date") != date) {
            SetTextAttribute(languageElement, "date", date);
            valid = false;
        }
    }
    else {
        SetTextAttribute(languageElement, "date", wxString());
    }

    // Drops only the current language's dialog widths; other languages keep theirs until their own
    // check.
    if (!valid) {
        RemoveAll(languageElement, "Dialog");
    }

    // Kiosk mode 2 never writes the file, and the cache is then used only if nothing differed. In
    // other modes a failed save turns the cache off.
    if (COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2) {
        m_useCache = valid;
    }
    else if (!xml.Save(true)) {
        m_useCache = false;
    }
    // Returns true even when saving failed; only an unreadable file gives false.
    return true;
}

void CWrapEngine::ClearCache()
{
    // Removes the layout file under the same lock that every reader takes.
    CInterProcessMutex mutex(MUTEX_LAYOUT);
    const wxString file = LayoutFileName();
    if (wxFileName::FileExists(file)) {
        wxRemoveFile(file);
    }
}

int CWrapEngine::GetWidthFromCache(const wxString& name)
{
    // 0 means no cached width: the cache is off, the name is empty, or the file, language or
    // dialog entry is missing.
    if (!m_useCache || name.empty()) {
        return 0;
    }
    CInterProcessMutex mutex(MUTEX_LAYOUT);
    CXmlFile xml(LayoutFileName());
    TiXmlElement* root = xml.Load(true);
    if (!root) {
        return 0;
    }
    TiXmlElement* layout = root->FirstChildElement("Layout");
    TiXmlElement* language = layout ? FindLanguage(layout, CurrentLanguageId()) : nullptr;
    if (!language) {
        return 0;
    }
    std::string utf8;
    ConvertToUtf8(name, utf8);
    TiXmlElement* dialog = FindElementWithAttribute(language, "Dialog", "name", utf8.c_str());
    return dialog ? GetAttributeInt(dialog, "width") : 0;
}

void CWrapEngine::SetWidthToCache(const wxString& name, int width)
{
    // Kiosk mode 2 keeps the file as it is.
    if (!m_useCache || name.empty() || COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2) {
        return;
    }
    CInterProcessMutex mutex(MUTEX_LAYOUT);
    CXmlFile xml(LayoutFileName());
    TiXmlElement* root = xml.Load();
    if (!root) {
        return;
    }
    TiXmlElement* layout = root->FirstChildElement("Layout");
    TiXmlElement* language = layout ? FindLanguage(layout, CurrentLanguageId()) : nullptr;
    if (!language) {
        return;
    }
    std::string utf8;
    ConvertToUtf8(name, utf8);
    // An existing entry is overwritten; a new dialog gets its own element under the current
    // language.
    TiXmlElement* dialog = FindElementWithAttribute(language, "Dialog", "name", utf8.c_str());
    if (!dialog) {
        dialog = language->LinkEndChild(new TiXmlElement("Dialog"))->ToElement();
        SetTextAttribute(dialog, "name", name);
    }
    SetIntAttribute(dialog, "width", width);
    xml.Save(false);
}
