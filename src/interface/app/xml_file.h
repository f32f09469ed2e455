#pragma once

// One XML settings file: a file name coupled with a parsed document whose
// root element has a fixed name ("Kestrelon3" unless told otherwise).
//
// A file that fails to load is restored from its backup ("<name>~") when the
// backup loads; a missing or empty file (and backup) is a new, empty
// document. A save copies the old file to the backup, writes the new
// document to a temporary file beside the target, flushes it and renames it
// over the target, then removes the backup: the file on disk is always the
// old or the new document. A symbolic link keeps pointing at its target,
// which is the file replaced; the backup lies beside the target. Every file
// written (the file, its backup, a file restored from its backup) has mode
// 0600 afterwards, whatever mode it had: several of them hold passwords.
//
// No locking of its own: callers hold the file kind's CInterProcessMutex
// from before Load() until after Save(). GUI thread only.

#include "engine/timestamp.h"

#include <wx/string.h>

#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;
class TiXmlPrinter;

class CXmlFile
{
public:
    // An empty root name keeps "Kestrelon3".
    explicit CXmlFile(const wxString& fileName = wxString(), const wxString& root = wxString());
    virtual ~CXmlFile();

    CXmlFile(const CXmlFile&) = delete;
    CXmlFile& operator=(const CXmlFile&) = delete;

    void SetFileName(const wxString& name);
    const wxString& GetFileName() const { return m_fileName; }

    // The root element, or null with GetError() saying why. With
    // `readOnly`, a good backup is loaded but not copied back over a
    // damaged file: nothing on disk changes (for callers that could not
    // take the file's lock).
    TiXmlElement* Load(bool readOnly = false);

    // The root element of a new, empty document; nothing is written.
    TiXmlElement* CreateEmpty();

    // False with GetError() set on failure; then the old file (and any
    // backup) stays as it was. With `printError` an error box says so.
    bool Save(bool printError);

    // The file on disk may have changed since it was loaded or saved.
    bool Modified();

    // Builds the document from UTF-8 text in memory (drag-and-drop data).
    bool ParseData(const char* data);

    // The document printed without indentation or line breaks.
    size_t GetRawDataLength();
    void GetRawDataHere(char* p);  // at least GetRawDataLength() bytes

    TiXmlElement* GetElement() { return m_element; }
    TiXmlDocument* GetDocument() { return m_document.get(); }
    const wxString& GetError() const { return m_error; }

private:
    wxString GetRedirectedName() const;
    bool LoadFile(const wxString& name);
    bool ParseFile(const wxString& name);
    bool SaveXmlFile();
    void NewDocument();
    void Close();

    CTimestamp m_modificationTime;
    wxString m_fileName;
    std::unique_ptr<TiXmlDocument> m_document;
    TiXmlElement* m_element{};
    std::unique_ptr<TiXmlPrinter> m_printer;
    wxString m_error;
    wxString m_rootName;
};
