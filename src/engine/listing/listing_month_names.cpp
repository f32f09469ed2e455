#include "engine/listing/listing_month_names.h"

#include "engine/utf16.h"

#include <cstdio>
#include <unordered_map>

namespace {

// Per month, its names in the order they are inserted (an earlier insertion
// keeps its month). The Russian abbreviations appear as their Windows-1251
// bytes taken as characters, so listings decoded as ISO-8859-1 still match;
// the Polish "paź" also appears as its Windows-1250, ISO-8859-2 and UTF-8
// bytes read that way.
const wchar_t* const kJanuary[] = {L"jan", L"1", L"01", L"j\u00e4n", L"janv", L"gen", L"ene", L"sty",
                                   L"\u00ff\u00ed\u00e2", L"tammi", L"sau", nullptr};
const wchar_t* const kFebruary[] = {L"feb", L"2", L"02", L"f\u00e9b", L"f\u00e9v", L"fev", L"f\u00e9vr",
                                    L"fevr", L"fbro", L"lut", L"\u00f4\u00e5\u00e2", L"helmi", L"vas", nullptr};
const wchar_t* const kMarch[] = {L"mar", L"3", L"03", L"mrz", L"m\u00e4r", L"m\u00e4rz", L"mars", L"mrs",
                                 L"mzo", L"\u00ec\u00e0\u00f0", L"mrt", L"maalis", L"kov", nullptr};
const wchar_t* const kApril[] = {L"apr", L"4", L"04", L"avr", L"avril", L"ab", L"abr", L"kwi",
                                 L"\u00e0\u00ef\u00f0", L"huhti", L"bal", nullptr};
const wchar_t* const kMay[] = {L"may", L"5", L"05", L"mai", L"mag", L"maj", L"\u00ec\u00e0\u00e9", L"mei",
                               L"touko", L"ma\u00ed", L"geg", nullptr};
const wchar_t* const kJune[] = {L"jun", L"june", L"6", L"06", L"juni", L"juin", L"giu", L"cze",
                                L"\u00e8\u00fe\u00ed", L"kes\u00e4", L"j\u00fan", L"bir", nullptr};
const wchar_t* const kJuly[] = {L"jul", L"july", L"7", L"07", L"juli", L"juil", L"jui", L"lug", L"lip",
                                L"\u00e8\u00fe\u00eb", L"hein\u00e4", L"j\u00fal", L"lie", nullptr};
const wchar_t* const kAugust[] = {L"aug", L"8", L"08", L"ao\u00fb", L"ao\u00fbt", L"aout", L"ago", L"agto",
                                  L"sie", L"\u00e0\u00e2\u00e3", L"elo", L"avg", L"\u00e1g", L"rgp", nullptr};
const wchar_t* const kSeptember[] = {L"sep", L"sept", L"9", L"09", L"set", L"sbre", L"wrz",
                                     L"\u00f1\u00e5\u00ed", L"syys", L"rgs", L"szept", nullptr};
const wchar_t* const kOctober[] = {L"oct", L"10", L"okt", L"ott", L"obre", L"pa\u009f", L"pa\u00bc", L"paz",
                                   L"pa\u00c5\u00ba", L"pa\u017a", L"\u00ee\u00ea\u00f2", L"out", L"loka",
                                   L"spa", nullptr};
const wchar_t* const kNovember[] = {L"nov", L"11", L"nbre", L"lis", L"\u00ed\u00ee\u00ff", L"marras",
                                    L"n\u00f3v", L"lap", nullptr};
const wchar_t* const kDecember[] = {L"dec", L"12", L"dez", L"d\u00e9c", L"dic", L"dbre", L"gru",
                                    L"\u00e4\u00e5\u00ea", L"joulu", L"des", L"grd", nullptr};

const wchar_t* const* const kMonths[12] = {kJanuary, kFebruary, kMarch,     kApril,   kMay,      kJune,
                                           kJuly,    kAugust,   kSeptember, kOctober, kNovember, kDecember};

std::wstring WithNumber(const std::wstring& key, const char* format, int number)
{
    char digits[8];
    std::snprintf(digits, sizeof(digits), format, number);
    std::wstring result = key;
    for (const char* p = digits; *p; ++p) {
        result += static_cast<wchar_t>(*p);
    }
    return result;
}

std::map<std::wstring, int> BuildTable()
{
    std::map<std::wstring, int> table;
    for (int month = 1; month <= 12; ++month) {
        for (const wchar_t* const* key = kMonths[month - 1]; *key; ++key) {
            table.emplace(*key, month);
        }
    }

    // Servers glue the day or a number onto the month name. A later key
    // replaces an earlier one among these, but none replaces a base key.
    std::map<std::wstring, int> glued;
    for (const auto& [key, month] : table) {
        glued[WithNumber(key, "%02d", month)] = month;
        glued[WithNumber(key, "%02d", month - 1)] = month;
        glued[WithNumber(key, "%d", month % 10)] = month;
        glued[WithNumber(key, "%d", (month - 1) % 10)] = month;
    }
    table.insert(glued.begin(), glued.end());
    return table;
}

}  // namespace

const std::map<std::wstring, int>& CListingMonthNames::Table()
{
    static const std::map<std::wstring, int> table = BuildTable();
    return table;
}

int CListingMonthNames::LookupMonth(const wchar_t* text, size_t length)
{
    // The table's keys once more, hashed: every entry of a listing asks, and
    // the ordered table compares a dozen keys for each question.
    static const std::unordered_map<std::wstring, int> hashed(Table().begin(), Table().end());
    const auto find = [](const std::wstring& key) {
        const auto it = hashed.find(key);
        return it != hashed.end() ? it->second : 0;
    };

    std::wstring key(text, length);
    bool ascii = true;
    for (auto& c : key) {
        if (c < 0x80) {
            // The Unicode tables fold A-Z to a-z and leave the rest of ASCII.
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<wchar_t>(c + ('a' - 'A'));
            }
        }
        else {
            ascii = false;
            c = static_cast<wchar_t>(FoldCase(wxUniChar(static_cast<wxUint32>(c))).GetValue());
        }
    }
    const int month = find(key);
    if (ascii || month) {
        // For an ASCII key the second try below would look up this very key
        // again.
        return month;
    }

    key.assign(text, length);
    for (auto& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<wchar_t>(c + ('a' - 'A'));
        }
        else if (c == 0x130 || c == 0x131) {
            c = 'i';
        }
    }
    return find(key);
}

int CListingMonthNames::LookupMonth(const wxString& text)
{
    const std::wstring wide = text.ToStdWstring();
    return LookupMonth(wide.data(), wide.size());
}
