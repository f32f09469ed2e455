/*
 * Wraps one sqlite3 prepared statement. Prepare() replaces any earlier statement, the Bind calls
 * fill parameters, Step() runs it, and Reset() rewinds it and clears its bindings for reuse; text
 * crosses between wxString and UTF-16 by hand.
 */
#include "interface/queue/sqlite_statement.h"

#include <sqlite3.h>

#include <string>

// Texts go in and out as UTF-16, the database's own encoding, so that SQLite
// converts nothing; wxString holds code points here.

CSqliteStatement::~CSqliteStatement()
{
    // sqlite3_finalize accepts a null statement, so an unprepared or finalized object can be
    // destroyed.
    sqlite3_finalize(m_stmt);
}

void CSqliteStatement::Finalize()
{
    sqlite3_finalize(m_stmt);
    // Nulling the handle keeps the destructor and a later Prepare() from finalizing it twice.
    m_stmt = nullptr;
}

bool CSqliteStatement::Prepare(sqlite3* db, const char* sql)
{
    Finalize();
    // SQL holding only whitespace or a comment yields SQLITE_OK with a null statement, which is
    // treated as failure here.
    return sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK && m_stmt;
}

void CSqliteStatement::BindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

void CSqliteStatement::BindInt(int index, int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

bool CSqliteStatement::BindText(int index, const wxString& text)
{
    std::u16string utf16;
    utf16.reserve(text.length());
    for (const wxUniChar c : text) {
        const wxUint32 code = c.GetValue();
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            sqlite3_bind_null(m_stmt, index);
            return false;
        }
        if (code >= 0x10000) {
            // Example: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD800+0x3D = 0xD83D
            // and the low unit 0xDC00+0x200 = 0xDE00.
            utf16 += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else {
            utf16 += static_cast<char16_t>(code);
        }
    }
    // The length is given in bytes; SQLITE_TRANSIENT makes SQLite copy the local buffer, which is
    // freed on return.
    sqlite3_bind_text16(m_stmt, index, utf16.data(), static_cast<int>(utf16.size() * 2), SQLITE_TRANSIENT);
    return true;
}

void CSqliteStatement::BindOptionalText(int index, const wxString& text)
{
    if (text.empty()) {
        BindNull(index);
    }
    else {
        BindText(index, text);
    }
}

int CSqliteStatement::Step()
{
    return sqlite3_step(m_stmt);
}

void CSqliteStatement::Reset()
{
    sqlite3_reset(m_stmt);
    // Clearing the bindings sets every parameter back to NULL, so a reused statement never carries
    // an old value.
    sqlite3_clear_bindings(m_stmt);
}

bool CSqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int64_t CSqliteStatement::Int(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

wxString CSqliteStatement::Text(int column) const
{
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
    if (!text) {
        return wxString();
    }
    const size_t units = static_cast<size_t>(sqlite3_column_bytes16(m_stmt, column)) / 2;
    std::wstring result;
    result.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = text[i];
        // Only a high unit directly followed by a low unit forms a pair; any unpaired half becomes
        // U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            result += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        }
        else if (unit >= 0xD800 && unit <= 0xDFFF) {
            result += static_cast<wchar_t>(0xFFFD);
        }
        else {
            result += static_cast<wchar_t>(unit);
        }
    }
    return wxString(result);
}

bool ExecuteSql(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
