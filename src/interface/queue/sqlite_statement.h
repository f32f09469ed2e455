#pragma once

// One prepared SQLite statement: prepared once with fixed SQL text, every
// value bound as a parameter, reset for the next use.

#include <wx/string.h>

#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

class CSqliteStatement final
{
public:
    CSqliteStatement() = default;
    ~CSqliteStatement();
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    bool Prepare(sqlite3* db, const char* sql);
    void Finalize();
    explicit operator bool() const { return m_stmt != nullptr; }

    // Parameters and columns count from 1 and 0 as in SQLite.
    void BindNull(int index);
    void BindInt(int index, int64_t value);
    // False when the text holds no valid code points (a lone surrogate);
    // the parameter is then NULL.
    bool BindText(int index, const wxString& text);
    void BindOptionalText(int index, const wxString& text);  // NULL when empty

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();

    bool IsNull(int column) const;
    // NULL reads as 0 and as the empty text.
    int64_t Int(int column) const;
    wxString Text(int column) const;

private:
    sqlite3_stmt* m_stmt{};
};

// Runs one fixed statement without results; true on success.
bool ExecuteSql(sqlite3* db, const char* sql);
