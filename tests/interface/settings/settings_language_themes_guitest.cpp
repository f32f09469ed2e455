// The language and themes pages of the settings dialog: the languages of
// the installed catalogues and the system locales that exist, and the
// themes with their declared icon sizes, both built when first shown.

#include "settings_test_support.h"

#include "interface/app/language_support.h"
#include "interface/app/option_table.h"
#include "interface/app/theme_provider.h"
#include "platform/xdg_dirs.h"
#include "support/peer_process.h"

#include <wx/choice.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <string>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::OnGuiThread;
using ks::test::WhileShown;

class SettingsLanguageThemesGui : public ks::test::SettingsGui
{
protected:
    void SetUp() override
    {
        SettingsGui::SetUp();
        root_ = ks::test::MakeTempDir("data");
    }
    void TearDown() override
    {
        // Clears the installed language support before the base tear-down, so the setter from
        // UseLocales, which captures this fixture and writes languagesSet_, is not kept past the
        // test.
        SetLanguageSupport({});
        SettingsGui::TearDown();
    }

    // Catalogues compiled from a small translation, at paths below the
    // locales folder.
    std::string MakeLocales(const std::vector<std::string>& catalogues) const
    {
        // One .po file with a single translation is written once and compiled by msgfmt into every
        // listed catalogue path, e.g. "de/kestrelon.mo" becomes root_/locale/de/kestrelon.mo; the
        // returned folder ends in a slash.
        const std::string locales = root_ + "/locale";
        const std::string po = root_ + "/kestrelon.po";
        ks::test::WriteFile(po, "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                "msgid \"Language\"\nmsgstr \"Sprache\"\n");
        for (const std::string& catalogue : catalogues) {
            const std::string mo = locales + "/" + catalogue;
            // The catalogue's parent folders are made first so msgfmt has a folder to write into;
            // for "fr_FR/LC_MESSAGES/kestrelon.mo" that is root_/locale/fr_FR/LC_MESSAGES.
            ks::platform::MakeDirs(mo.substr(0, mo.rfind('/')), 0755);
            const auto result = ks::test::RunProgram({ks::test::FindProgram("msgfmt"), "-o", mo, po});
            // A failed compile is reported with msgfmt's error output, but the loop goes on with
            // the other catalogues.
            EXPECT_EQ(result.exit_code, 0) << result.err;
        }
        return locales + "/";
    }
    // The language of a system locale can be set exactly when the system
    // has that locale.
    void UseLocales(const std::string& dir)
    {
        // The first function gives the locale folder; the second tries the language with wxLocale
        // and records it in languagesSet_, negated when Init fails, so an unavailable Japanese is
        // stored as -wxLANGUAGE_JAPANESE.
        SetLanguageSupport({[dir] { return CLocalPath(wxString::FromUTF8(dir)); }, [this](int language) {
                                // wxLogNull silences wx's own log message when Init fails, so the
                                // dialog's message box is what the tests see.
                                wxLogNull noLog;
                                wxLocale locale;
                                // The wxLocale lives only inside this lambda, so only whether Init
                                // succeeded is used; the result is both recorded and returned to
                                // the dialog.
                                const bool set = locale.Init(language, wxLOCALE_DONT_LOAD_DEFAULT);
                                languagesSet_.push_back(set ? language : -language);
                                return set;
                            }});
    }

    // Reads every entry of the languages list in its shown order as UTF-8; the tests call it
    // through AskGui while the dialog runs.
    static std::vector<std::string> Entries(const CSettingsDialog& dialog)
    {
        std::vector<std::string> entries;
        auto* list = XRCCTRL(dialog, "ID_LANGUAGES", wxListBox);
        for (unsigned int i = 0; i < list->GetCount(); ++i) {
            entries.push_back(list->GetString(i).utf8_string());
        }
        return entries;
    }
    static std::string Selected(const CSettingsDialog& dialog)
    {
        auto* list = XRCCTRL(dialog, "ID_LANGUAGES", wxListBox);
        // No selection reads as an empty string, so it can be compared directly with the expected
        // entry text.
        return list->GetSelection() == wxNOT_FOUND ? "" : list->GetStringSelection().utf8_string();
    }

    // Opens the page, lets `user` act on it and presses OK.
    void OnPage(CSettingsDialog& dialog, const std::string& title, const std::string& shot,
                const std::function<void(const std::string&)>& user)
    {
        // WhileShown runs ShowModal and the script side by side and returns a failure text; the
        // page is selected by title before `user` acts, and a screenshot is taken only when a name
        // is given, just before OK.
        const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
            const std::string window = Display().FindWindow("^Settings$");
            Select(dialog, title);
            user(window);
            if (!shot.empty()) {
                Display().Screenshot(window, shot);
            }
            ClickControl(window, "wxID_OK");
        });
        // ASSERT_EQ in this helper leaves only the helper, so the calling test keeps running after
        // a failure.
        ASSERT_EQ(failure, "");
    }

    // A temporary folder made fresh in SetUp, below which the catalogues and theme resources are
    // written.
    std::string root_;
    // Each language the setter was asked for, in call order; negative when the system could not
    // set it.
    std::vector<int> languagesSet_;
};

TEST_F(SettingsLanguageThemesGui, LanguagesOfTheInstalledCatalogues)
{
    // "xx" is no known language and "it/readme.mo" has another file name, so neither is listed;
    // both the flat "de/" and the "LC_MESSAGES" layouts are found, and English is listed though no
    // catalogue was made for it.
    UseLocales(MakeLocales({"de/kestrelon.mo", "fr_FR/LC_MESSAGES/kestrelon.mo", "xx/kestrelon.mo",
                            "ja/LC_MESSAGES/kestrelon.mo", "it/readme.mo"}));
    const std::vector<std::string> entries = {"Default system language", "English (en_US)", "French (France) (fr_FR)",
                                              "German (de)", "Japanese (ja)"};
    // Each case stores a language, expects it selected when the page opens, picks another entry,
    // then checks the message boxes and the stored option after OK.
    const struct
    {
        const char* stored;
        const char* shown;
        const char* chosen;
        std::string box;
        const char* saved;
    } cases[] = {
        {"de", "German (de)", "French (France) (fr_FR)", "", "fr_FR"},
        {"", "Default system language", "German (de)", "", "de"},
        {"fr_FR", "French (France) (fr_FR)", "Default system language", "", ""},
        // No such locale on the system: the option stays.
        {"de", "German (de)", "Japanese (ja)",
         "Failed to change language: Failed to set language to Japanese (ja), using default system language", "de"},
    };
    for (const auto& c : cases) {
        COptions::Get()->SetStringOption(OPTION_LANGUAGE, wxString::FromUTF8(c.stored));
        // The recorder exists before the dialog so every message box the dialog shows is caught.
        ks::test::MessageBoxRecorder recorder;
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_TRUE(Entries(dialog).empty()) << "the list is built when the page is first shown";
        std::vector<std::string> shownEntries;
        std::string shown;
        OnPage(dialog, "Language", std::string("settings-language-") + c.saved, [&](const std::string&) {
            shownEntries = AskGui<std::vector<std::string>>([&] { return Entries(dialog); });
            shown = AskGui<std::string>([&] { return Selected(dialog); });
            // The selection is set on the GUI thread, then the test waits until it reads back, so
            // OK is pressed only after the choice has taken.
            OnGuiThread([&] { XRCCTRL(dialog, "ID_LANGUAGES", wxListBox)->SetStringSelection(c.chosen); });
            WaitUntil([&] { return Selected(dialog) == c.chosen; });
        });
        EXPECT_EQ(shownEntries, entries) << c.stored;
        EXPECT_EQ(shown, c.shown) << c.stored;
        // Each recorded box is joined as "caption: text"; an empty box field in the case means no
        // box is expected.
        std::vector<std::string> boxes;
        for (const auto& box : recorder.boxes) {
            boxes.push_back(box.caption + ": " + box.text);
        }
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.chosen;
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LANGUAGE).utf8_string(), c.saved) << c.chosen;
    }
    // The setter runs once per case with the chosen entry's language: French (France), German, the
    // default language for "Default system language", and Japanese negated because setting it
    // failed.
    const int french = wxLocale::FindLanguageInfo(wxS("fr_FR"))->Language;
    EXPECT_EQ(languagesSet_, (std::vector<int>{french, wxLANGUAGE_GERMAN, wxLANGUAGE_DEFAULT,
                                               -wxLANGUAGE_JAPANESE}));
}

TEST_F(SettingsLanguageThemesGui, WithoutCataloguesOnlyTheDefaultLanguage)
{
    const struct
    {
        std::string dir;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {"Default system language"}},
        {root_ + "/no-such-folder/", {"Default system language"}},
        // A folder without catalogues still offers English.
        {root_ + "/", {"Default system language", "English (en_US)"}},
    };
    for (const auto& c : cases) {
        const std::string dir = c.dir;
        // No setter is given; nothing is chosen on this page, so the dialog never needs one.
        SetLanguageSupport({[dir] { return CLocalPath(wxString::FromUTF8(dir)); }, {}});
        // "de" is stored though no German catalogue exists in any case, so nothing is selected and
        // OK must leave the option as it was.
        COptions::Get()->SetStringOption(OPTION_LANGUAGE, wxS("de"));
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        std::vector<std::string> entries;
        OnPage(dialog, "Language", "", [&](const std::string&) {
            entries = AskGui<std::vector<std::string>>([&] { return Entries(dialog); });
        });
        EXPECT_EQ(entries, c.entries) << dir;
        // Nothing selected: nothing stored.
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LANGUAGE), wxS("de"));
    }
}

// Builds a resources folder with three themes and points the theme provider at it: alpha with
// icons for 16 and 32, beta with icons for 24 only, and a theme.xml that stops mid-element.
class SettingsThemesGui : public SettingsLanguageThemesGui
{
protected:
    void SetUp() override
    {
        SettingsLanguageThemesGui::SetUp();
        // The PNG handler is added only when missing, so Icons can save PNG files and a repeated
        // SetUp adds no second handler.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
            wxImage::AddHandler(new wxPNGHandler);
        }
        const std::string resources = root_ + "/resources/";
        Theme(resources + "alpha/", "Alpha", "作者 A",
              {"16x16", "x16", "32x32", "16x", "0x16", "16X16", "48x48", "a16x16"});
        Icons(resources + "alpha/16x16/", 16, 20);
        Icons(resources + "alpha/32x32/", 32, 3);
        Theme(resources + "beta/", "Beta", "", {"16x16", "24x24", "48x48"});
        Icons(resources + "beta/24x24/", 24, 4);
        ks::platform::MakeDirs(resources + "broken", 0755);
        // The truncated XML cannot be loaded, so the choice lists only Alpha and Beta.
        ks::test::WriteFile(resources + "broken/theme.xml", "<Kestrelon3><Theme><Name>Broken");
        CThemeProvider::SetResourceDirSource([resources] { return CLocalPath(wxString::FromUTF8(resources)); });
    }

    static void Theme(const std::string& dir, const std::string& name, const std::string& author,
                      const std::vector<std::string>& sizes)
    {
        // Writes theme.xml with the name, the author, an empty mail and one size element per
        // entry, each value inserted as given.
        ks::platform::MakeDirs(dir, 0755);
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3><Theme><Name>" + name +
                          "</Name><Author>" + author + "</Author><Mail></Mail>";
        for (const std::string& size : sizes) {
            xml += "<size>" + size + "</size>";
        }
        ks::test::WriteFile(dir + "theme.xml", xml + "</Theme></Kestrelon3>\n");
    }
    static void Icons(const std::string& dir, int size, int count)
    {
        ks::platform::MakeDirs(dir, 0755);
        for (int i = 0; i < count; ++i) {
            wxImage image(size, size);
            image.SetRGB(wxRect(0, 0, size, size), static_cast<unsigned char>(40 + i * 10), 90, 200);
            image.SaveFile(wxString::FromUTF8(dir + "icon" + std::to_string(i) + ".png"), wxBITMAP_TYPE_PNG);
        }
    }

    // A snapshot of the themes page: the chosen theme, the preview tab titles, the selected tab
    // index and the author and mail labels.
    struct Shown
    {
        std::string theme;
        std::vector<std::string> tabs;
        int tab{};
        std::string author;
        std::string mail;
    };
    static Shown Current(const CSettingsDialog& dialog)
    {
        Shown shown;
        shown.theme = XRCCTRL(dialog, "ID_THEME", wxChoice)->GetStringSelection().utf8_string();
        auto* notebook = XRCCTRL(dialog, "ID_PREVIEW", wxNotebook);
        for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
            shown.tabs.push_back(notebook->GetPageText(i).utf8_string());
        }
        shown.tab = notebook->GetSelection();
        shown.author = XRCCTRL(dialog, "ID_AUTHOR", wxStaticText)->GetLabel().utf8_string();
        shown.mail = XRCCTRL(dialog, "ID_EMAIL", wxStaticText)->GetLabel().utf8_string();
        return shown;
    }
    static void ChooseTheme(const CSettingsDialog& dialog, const std::string& name)
    {
        // SetSelection on a wxChoice sends no event, so the wxEVT_CHOICE event is built and
        // processed by hand; FindString matches case-sensitively.
        auto* choice = XRCCTRL(dialog, "ID_THEME", wxChoice);
        const int entry = choice->FindString(wxString::FromUTF8(name), true);
        choice->SetSelection(entry);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(entry);
        choice->GetEventHandler()->ProcessEvent(event);
    }
};

TEST_F(SettingsThemesGui, ThemesWithTheirSizes)
{
    // Alpha with 32x32 is stored, so the page opens on Alpha with tab 1; after Beta and back to
    // Alpha, tab 1 is chosen again before OK, so both options end unchanged.
    COptions::Get()->SetStringOption(OPTION_THEME, wxS("alpha/"));
    COptions::Get()->SetStringOption(OPTION_THEME_ICONSIZE, wxS("32x32"));
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    std::vector<Shown> steps;
    unsigned int themes = 0;
    OnPage(dialog, "Themes", "", [&](const std::string& window) {
        themes = AskGui<unsigned int>([&] { return XRCCTRL(dialog, "ID_THEME", wxChoice)->GetCount(); });
        steps.push_back(AskGui<Shown>([&] { return Current(dialog); }));
        // The size shown is kept where the other theme has it.
        OnGuiThread([&] { XRCCTRL(dialog, "ID_PREVIEW", wxNotebook)->SetSelection(2); });
        OnGuiThread([&] { ChooseTheme(dialog, "Beta"); });
        WaitUntil([&] { return Current(dialog).theme == "Beta"; });
        steps.push_back(AskGui<Shown>([&] { return Current(dialog); }));
        OnGuiThread([&] { XRCCTRL(dialog, "ID_PREVIEW", wxNotebook)->SetSelection(1); });
        Display().Screenshot(window, "settings-themes-beta");
        OnGuiThread([&] { ChooseTheme(dialog, "Alpha"); });
        WaitUntil([&] { return Current(dialog).theme == "Alpha"; });
        steps.push_back(AskGui<Shown>([&] { return Current(dialog); }));
        Display().Screenshot(window, "settings-themes-alpha-16");
        OnGuiThread([&] { XRCCTRL(dialog, "ID_PREVIEW", wxNotebook)->SetSelection(2); });
        Display().Screenshot(window, "settings-themes-alpha-48");
        OnGuiThread([&] { XRCCTRL(dialog, "ID_PREVIEW", wxNotebook)->SetSelection(1); });
        WaitUntil([&] { return Current(dialog).tab == 1; });
    });
    EXPECT_EQ(themes, 2u) << "the broken theme is left out";
    ASSERT_EQ(steps.size(), 3u);
    const std::vector<std::string> alphaTabs = {"16x16", "32x32", "48x48"};
    EXPECT_EQ(steps[0].theme, "Alpha");
    EXPECT_EQ(steps[0].tabs, alphaTabs);
    EXPECT_EQ(steps[0].tab, 1);
    EXPECT_EQ(steps[0].author, "作者 A");
    // The theme's mail is empty, so the label shows "N/a", as does Beta's empty author.
    EXPECT_EQ(steps[0].mail, "N/a");
    EXPECT_EQ(steps[1].tabs, (std::vector<std::string>{"16x16", "24x24", "48x48"}));
    EXPECT_EQ(steps[1].tab, 2);
    EXPECT_EQ(steps[1].author, "N/a");
    EXPECT_EQ(steps[2].tabs, alphaTabs);
    EXPECT_EQ(steps[2].tab, 0) << "Alpha has no 24x24";
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_THEME), wxS("alpha/"));
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_THEME_ICONSIZE), wxS("32x32"));
}

TEST_F(SettingsThemesGui, UnknownActiveThemeAndAPageNeverShown)
{
    // "gone/" names no theme in the resources folder.
    COptions::Get()->SetStringOption(OPTION_THEME, wxS("gone/"));
    COptions::Get()->SetStringOption(OPTION_THEME_ICONSIZE, wxS("24x24"));
    {
        // OK without opening the page keeps both options.
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
            ClickControl(Display().FindWindow("^Settings$"), "wxID_OK");
        });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_THEME), wxS("gone/"));
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_THEME_ICONSIZE), wxS("24x24"));
    }
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    Shown shown;
    std::string first;
    OnPage(dialog, "Themes", "", [&](const std::string&) {
        shown = AskGui<Shown>([&] { return Current(dialog); });
        // The test accepts either theme as first in the choice; whichever it is gets stored with
        // its first size on OK, "16x16" for Alpha, "24x24" for Beta.
        first = AskGui<std::string>([&] { return XRCCTRL(dialog, "ID_THEME", wxChoice)->GetString(0).utf8_string(); });
    });
    EXPECT_EQ(shown.theme, first) << "the first theme that loads is shown";
    const std::string stored = COptions::Get()->GetStringOption(OPTION_THEME).utf8_string();
    EXPECT_EQ(stored, first == "Alpha" ? "alpha/" : "beta/");
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_THEME_ICONSIZE).utf8_string(),
              first == "Alpha" ? "16x16" : "24x24");
}

}  // namespace
