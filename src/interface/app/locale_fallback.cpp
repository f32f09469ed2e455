/*
 * Maps a locale code to the next code InitLocale tries when setting it fails; InitLocale follows
 * the chain until an empty result. For example, "en" gives "en_US", then "en_GB", then "C", then
 * nothing.
 */
#include "interface/app/locale_fallback.h"

wxString GetFallbackLocale(const wxString& code)
{
    static const struct
    {
        const wxChar* code;
        const wxChar* next;
    } fallbacks[] = {
        {wxT("ka"), wxT("ka_GE")}, {wxT("ku"), wxT("ku_TR")}, {wxT("ne"), wxT("ne_NP")},
        {wxT("en"), wxT("en_US")}, {wxT("en_US"), wxT("en_GB")}, {wxT("en_GB"), wxT("C")},
        {wxT("ar"), wxT("ar_EG")}, {wxT("ca"), wxT("ca_ES")}, {wxT("cy"), wxT("cy_GB")},
        {wxT("de"), wxT("de_DE")}, {wxT("el"), wxT("el_GR")}, {wxT("es"), wxT("es_ES")},
        {wxT("et"), wxT("et_EE")}, {wxT("fr"), wxT("fr_FR")}, {wxT("it"), wxT("it_IT")},
        {wxT("nl"), wxT("nl_NL")}, {wxT("ru"), wxT("ru_RU")}, {wxT("sv"), wxT("sv_SE")},
        {wxT("tr"), wxT("tr_TR")},
    };
    // The match is exact and case-sensitive, so a code without an entry, such as "de_AT", gives
    // the empty string.
    for (const auto& entry : fallbacks) {
        if (code == entry.code) {
            return entry.next;
        }
    }
    return wxString();
}
