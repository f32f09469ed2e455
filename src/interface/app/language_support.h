#pragma once

// What the language page needs of the application object: the folder under
// which the translation catalogues lie, and switching the running program's
// language. Code that runs without the application object (tests) puts its
// own answers in place.

#include "engine/local/local_path.h"

#include <functional>

struct LanguageSupport
{
    std::function<CLocalPath()> locales_dir;
    // Takes a wxLanguage id; false when the language could not be set.
    std::function<bool(int language)> set_locale;
};

CLocalPath GetLocalesDirectory();
bool SetClientLocale(int language);

// Answers in place of the application object's; empty functions give it
// back its say. Returns the previous answers.
LanguageSupport SetLanguageSupport(LanguageSupport support);
