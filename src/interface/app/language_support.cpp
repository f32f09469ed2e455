/*
 * Answers the language page's two questions, the catalogue folder and a language switch. Answers
 * installed through SetLanguageSupport are used when present; otherwise the running CKestrelonApp
 * answers. Without either, an empty path or false comes back.
 */
#include "interface/app/language_support.h"

#include "interface/app/kestrelon_app.h"

#include <utility>

namespace {

LanguageSupport& Override()
{
    static LanguageSupport support;
    return support;
}

// The application object when the client runs as itself.
CKestrelonApp* App()
{
    return dynamic_cast<CKestrelonApp*>(wxApp::GetInstance());
}

}  // namespace

CLocalPath GetLocalesDirectory()
{
    if (Override().locales_dir) {
        return Override().locales_dir();
    }
    CKestrelonApp* app = App();
    return app ? app->GetLocalesDir() : CLocalPath();
}

bool SetClientLocale(int language)
{
    if (Override().set_locale) {
        return Override().set_locale(language);
    }
    CKestrelonApp* app = App();
    return app && app->SetLocale(language);
}

LanguageSupport SetLanguageSupport(LanguageSupport support)
{
    // Returns the replaced answers, so a caller can put them back.
    return std::exchange(Override(), std::move(support));
}
