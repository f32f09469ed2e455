#pragma once

// Builds toolbars from the XRC resources, with every tool bitmap taken from
// the art provider at one icon size set before the toolbar loads, so that
// the chosen theme and icon size govern the toolbar.

#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

class wxToolBarXmlHandlerEx final : public wxXmlResourceHandler
{
public:
    wxToolBarXmlHandlerEx();

    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

    // The size of the tools' bitmaps; (-1, -1) asks for the files' own size.
    static void SetIconSize(const wxSize& size);
    static wxSize GetIconSize();

private:
    wxObject* CreateTool();
    wxObject* CreateToolBar();

    bool m_isInside{};
    wxToolBar* m_toolbar{};
};
