/*
 * A wrapper for one prepared SQLite statement that owns its handle. Prepare discards any earlier
 * statement. Binds and reads convert between wxString and UTF-8. Reset returns the statement to
 * its unbound state, so it can be stepped again.
 */
#include "interface/sqlite_statement.h"

#include "interface/xml_helpers.h"

#include <sqlite3.h>

#include <string>

CSqliteStatement::~CSqliteStatement()
{
    // sqlite3_finalize does nothing for a null handle, so a statement that was never prepared is
    // fine here.
    sqlite3_finalize(m_stmt);
}

void CSqliteStatement::Finalize()
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

bool CSqliteStatement::Prepare(sqlite3* db, const char* sql)
{
    Finalize();
    // SQL that holds only whitespace or comments prepares with SQLITE_OK but a null handle, and
    // this counts as failure.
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
    std::string utf8;
    if (!ConvertToUtf8(text, utf8)) {
        // On a failed conversion, NULL is bound so that no earlier value is left in that slot.
        sqlite3_bind_null(m_stmt, index);
        return false;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, because utf8 dies when this function returns.
    sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    return true;
}

void CSqliteStatement::BindOptionalText(int index, const wxString& text)
{
    // Empty text is stored as NULL. Text() reads NULL back as an empty string.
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
    // Resetting does not clear bindings, so they are cleared explicitly and each new run starts
    // with every parameter NULL.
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
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text) {
        return wxString();
    }
    // sqlite3_column_bytes is called after sqlite3_column_text, so it gives the UTF-8 length.
    // Using that length keeps any embedded zero bytes.
    return ConvertFromUtf8(std::string(text, sqlite3_column_bytes(m_stmt, column)));
}

bool ExecuteSql(sqlite3* db, const char* sql)
{
    // Rows are not passed to a callback, and the error text is thrown away.
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
