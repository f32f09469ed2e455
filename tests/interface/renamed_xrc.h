#pragma once

// Resource files with one control of a dialog under another name, for
// tests of what a dialog does when its layout lacks a control.

#include <wx/xrc/xmlres.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace ks::test {

// Loads `xrcFile` with the first control named `control` after the dialog
// `dialog` renamed (or the dialog itself when both are the same) and makes
// it the process's resources while it lives.
class RenamedXrc final
{
public:
    RenamedXrc(const std::string& xrcFile, const std::string& dialog, const std::string& control,
               const std::string& dir)
    {
        std::ifstream in(xrcFile);
        std::string xrc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t start = xrc.find("name=\"" + dialog + "\"");
        const std::string attribute = "name=\"" + control + "\"";
        const size_t at = start == std::string::npos ? start : xrc.find(attribute, start);
        if (at == std::string::npos) {
            throw std::runtime_error(control + " not found in " + dialog);
        }
        xrc.replace(at, attribute.size(), "name=\"" + control + "_RENAMED\"");
        const std::string file = dir + "/" + dialog + "-" + control + ".xrc";
        std::ofstream(file) << xrc;

        resource_.InitAllHandlers();
        if (!resource_.Load(wxString::FromUTF8(file))) {
            throw std::runtime_error("cannot load " + file);
        }
        previous_ = wxXmlResource::Set(&resource_);
    }
    ~RenamedXrc() { wxXmlResource::Set(previous_); }

    RenamedXrc(const RenamedXrc&) = delete;
    RenamedXrc& operator=(const RenamedXrc&) = delete;

private:
    wxXmlResource resource_;
    wxXmlResource* previous_{};
};

}  // namespace ks::test
