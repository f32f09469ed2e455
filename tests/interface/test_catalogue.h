/*
 * Builds a one-entry gettext catalogue at run time and installs it as the process's wxWidgets
 * translations for as long as the object lives. The constructor writes a .po file to a fresh
 * temporary folder, compiles it with msgfmt, installs a new wxTranslations whose loader always
 * returns that compiled file, and adds the catalogue under "de". The destructor uninstalls it, and
 * copying is disabled.
 */
#pragma once

// A translation catalogue of the test's own: one text with its
// translation, compiled by msgfmt into the test's folder and taken as the
// process's translations (language "de") while the object lives.

#include "support/peer_process.h"
#include "support/test_environment.h"

#include <wx/translation.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace ks::test {

class TestCatalogue
{
public:
    TestCatalogue(const std::string& text, const std::string& translation)
    {
        const std::string dir = MakeTempDir("catalogue");
        const std::string po = dir + "/kestrelon.po";
        const std::string mo = dir + "/kestrelon.mo";
        {
            std::ofstream out(po);
            // The header entry declares UTF-8, so msgfmt and wxWidgets read the texts as UTF-8
            // bytes.
            out << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
            out << "\nmsgid \"" << Escape(text) << "\"\nmsgstr \"" << Escape(translation) << "\"\n";
        }
        // A non-zero exit becomes an exception that carries msgfmt's error output.
        const auto result = RunProgram({FindProgram("msgfmt"), "-o", mo, po});
        if (result.exit_code != 0) {
            throw std::runtime_error("msgfmt failed: " + result.err);
        }
        // Set takes ownership and deletes any object installed before; SetLoader takes the loader
        // the same way.
        auto* translations = new wxTranslations;
        wxTranslations::Set(translations);
        translations->SetLoader(new Loader(mo));
        translations->SetLanguage(wxS("de"));
        if (!translations->AddCatalog(wxS("kestrelon"))) {
            throw std::runtime_error("the catalogue did not load");
        }
    }
    // Deletes the installed translations, loader included.
    ~TestCatalogue() { wxTranslations::Set(nullptr); }

    TestCatalogue(const TestCatalogue&) = delete;
    TestCatalogue& operator=(const TestCatalogue&) = delete;

private:
    class Loader final : public wxTranslationsLoader
    {
    public:
        explicit Loader(std::string mo)
            : mo_(std::move(mo))
        {}
        // Ignores the requested language and returns the one compiled file for any domain.
        wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
        {
            return wxMsgCatalog::CreateFromFile(wxString::FromUTF8(mo_), domain);
        }
        wxArrayString GetAvailableTranslations(const wxString&) const override
        {
            wxArrayString languages;
            languages.push_back(wxS("de"));
            return languages;
        }

    private:
        std::string mo_;
    };

    // Quotes and backslashes get a backslash before them and a newline becomes the two characters
    // \n, so a"b becomes a\"b.
    static std::string Escape(const std::string& text)
    {
        std::string escaped;
        for (const char c : text) {
            if (c == '"' || c == '\\') {
                escaped += '\\';
            }
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        return escaped;
    }
};

}  // namespace ks::test
