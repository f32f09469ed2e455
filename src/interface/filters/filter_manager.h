#pragma once

// The process-wide filter store and the tests of entries against it. Every
// instance sees the same static store, so an instance costs nothing: the
// views, the comparison, the folder scan, the recursive operation and the
// main window's toggle construct one where they need it. The first
// construction reads the "filters" settings file (or, while that is missing
// or empty, "defaultfilters.xml" of the resources) once for the process.
// GUI thread only; the file itself is read and written under MUTEX_FILTERS.
//
// Attributes: callers pass the full st_mode of a local entry and 0 for a
// remote one. For a local entry the store derives the Windows attribute bits
// that attribute conditions test: "normal" always, "hidden" for a name that
// begins with ".", "read-only" when the owner may not write.

#include "interface/filters/filter.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

class TiXmlElement;

class CFilterManager
{
public:
    // Loads the store; guarantees at least one filter set.
    CFilterManager();
    virtual ~CFilterManager() = default;

    CFilterManager(const CFilterManager&) = delete;
    CFilterManager& operator=(const CFilterManager&) = delete;

    // Reads the store once per process; later calls return at once.
    static void LoadFilters();

    // Fills `filter` from a "Filter" element; false when it has no
    // "Conditions" child. Unusable conditions are dropped.
    static bool LoadFilter(TiXmlElement* element, CFilter& filter);

    // Compiles the expressions of every stored filter.
    static bool CompileRegexes();
    // Compiles the filter's expressions; false when one does not compile
    // (that condition then never hits; the others are still compiled).
    static bool CompileRegexes(CFilter& filter);

    // True when a filter enabled in the current set for that side matches.
    bool FilenameFiltered(const wxString& name, const wxString& path, bool dir, int64_t size, bool local,
                          int attributes, const CTimestamp& date) const;

    // The test of one filter; `attributes` are Windows attribute bits (0:
    // not known, as for every remote entry).
    static bool FilenameFilteredByFilter(const CFilter& filter, const wxString& name, const wxString& path,
                                         bool dir, int64_t size, int attributes, const CTimestamp& date);

    // Copies of the filters enabled in the current set for that side; empty
    // while filters are switched off.
    std::vector<CFilter> GetActiveFilters(bool local) const;

    // True when a filter of the list matches; an empty list matches nothing.
    static bool FilenameFilteredByList(const std::vector<CFilter>& filters, const wxString& name,
                                       const wxString& path, bool dir, int64_t size, bool local, int attributes,
                                       const CTimestamp& date);

    // Whether the current set enables any filter on either side; false while
    // switched off unless `ignoreDisabled`.
    static bool HasActiveFilters(bool ignoreDisabled = false);

    // The current set enables the same filters on both sides.
    bool HasSameLocalAndRemoteFilters() const;

    // Switches all filters off or on again; never off with nothing enabled.
    static void ToggleFilters();
    static bool FiltersDisabled() { return m_filtersDisabled; }

    // The Windows attribute bits of a local entry from its name and st_mode.
    static int LocalAttributes(const wxString& name, int mode);

    // Writing the store's format. The filter dialog derives from this class
    // and saves through these, as does the remote search for its own file.
    // Appends the children of one "Filter" element.
    static void SaveFilter(TiXmlElement* element, const CFilter& filter);
    // Writes the whole store into the "filters" settings file (never into
    // the defaults) and switches filters on again when the file could be
    // loaded.
    static void SaveFilters();

    // The files of the store: the settings file "filters" and the defaults
    // in the resources directory. By default the application's; programs
    // that run the store without it (tests, benchmarks) name them here.
    static void SetStoreFiles(const wxString& settingsFile, const wxString& defaultsFile);

protected:
    static std::vector<CFilter> m_globalFilters;
    static std::vector<CFilterSet> m_globalFilterSets;
    static unsigned int m_globalCurrentFilterSet;
    static bool m_loaded;
    static bool m_filtersDisabled;

private:
    static wxString SettingsFile();
    static wxString DefaultsFile();
    static bool Filtered(const std::vector<CFilter>& filters, const std::vector<bool>* enabled,
                         const wxString& name, const wxString& path, bool dir, int64_t size, bool local,
                         int attributes, const CTimestamp& date);
};
