/*
 * Builds toolbars from XRC resources, loading each tool's bitmaps at one icon size shared by all
 * loads. CreateToolBar makes the bar, then sets m_isInside and m_toolbar while it creates the
 * child nodes, so that CanHandle accepts tool and separator nodes and DoCreateResource adds them
 * to that bar; both are reset afterwards. SetIconSize must be called before a load for its size to
 * apply.
 */
#include "interface/frame/toolbar_xml_handler.h"

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/xml/xml.h>

namespace {
// Holds (-1, -1) until SetIconSize is called.
wxSize g_iconSize(-1, -1);
}  // namespace

wxToolBarXmlHandlerEx::wxToolBarXmlHandlerEx()
{
    // Style names that the resource's style value may use.
    XRC_ADD_STYLE(wxTB_FLAT);
    XRC_ADD_STYLE(wxTB_DOCKABLE);
    XRC_ADD_STYLE(wxTB_VERTICAL);
    XRC_ADD_STYLE(wxTB_HORIZONTAL);
    XRC_ADD_STYLE(wxTB_TEXT);
    XRC_ADD_STYLE(wxTB_NOICONS);
    XRC_ADD_STYLE(wxTB_NODIVIDER);
    XRC_ADD_STYLE(wxTB_NOALIGN);
    XRC_ADD_STYLE(wxTB_HORZ_LAYOUT);
    XRC_ADD_STYLE(wxTB_HORZ_TEXT);
    XRC_ADD_STYLE(wxTB_TOP);
    XRC_ADD_STYLE(wxTB_LEFT);
    XRC_ADD_STYLE(wxTB_RIGHT);
    XRC_ADD_STYLE(wxTB_BOTTOM);
    AddWindowStyles();
}

void wxToolBarXmlHandlerEx::SetIconSize(const wxSize& size)
{
    g_iconSize = size;
}

wxSize wxToolBarXmlHandlerEx::GetIconSize()
{
    return g_iconSize;
}

bool wxToolBarXmlHandlerEx::CanHandle(wxXmlNode* node)
{
    // A toolbar is claimed only at top level, and tools and separators only inside one.
    return (!m_isInside && IsOfClass(node, wxS("wxToolBar"))) ||
           (m_isInside && (IsOfClass(node, wxS("tool")) || IsOfClass(node, wxS("separator"))));
}

wxObject* wxToolBarXmlHandlerEx::DoCreateResource()
{
    if (m_class == wxS("tool")) {
        if (!m_toolbar) {
            ReportError("tool only allowed inside a wxToolBar");
            return nullptr;
        }
        return CreateTool();
    }
    if (m_class == wxS("separator")) {
        if (!m_toolbar) {
            ReportError("separators only allowed inside wxToolBar");
            return nullptr;
        }
        m_toolbar->AddSeparator();
        // Tools and separators have no object of their own, so the toolbar stands for them.
        return m_toolbar;
    }
    return CreateToolBar();
}

wxObject* wxToolBarXmlHandlerEx::CreateTool()
{
    wxItemKind kind = wxITEM_NORMAL;
    // A tool with both radio and toggle is reported and becomes a check item.
    if (GetBool(wxS("radio"))) {
        kind = wxITEM_RADIO;
    }
    if (GetBool(wxS("toggle"))) {
        if (kind != wxITEM_NORMAL) {
            ReportParamError(wxS("toggle"), "tool can't have both <radio> and <toggle> properties");
        }
        kind = wxITEM_CHECK;
    }

    wxMenu* menu = nullptr;
    // A drop-down's contents must be one wxMenu; anything else is reported and deleted, and the
    // tool stays a drop-down without a menu.
    if (wxXmlNode* dropdown = GetParamNode(wxS("dropdown"))) {
        if (kind != wxITEM_NORMAL) {
            ReportParamError(wxS("dropdown"), "drop-down tool can't have neither <radio> nor <toggle> properties");
        }
        kind = wxITEM_DROPDOWN;
        if (wxXmlNode* contents = dropdown->GetChildren()) {
            wxObject* created = CreateResFromNode(contents, nullptr);
            menu = wxDynamicCast(created, wxMenu);
            if (!menu) {
                ReportError(contents, "drop-down tool contents can only be a wxMenu");
                delete created;
            }
            if (contents->GetNext()) {
                ReportError(contents->GetNext(), "unexpected extra contents under drop-down tool");
            }
        }
    }

    wxToolBarToolBase* tool = m_toolbar->AddTool(
        GetID(), GetText(wxS("label")), GetBitmap(wxS("bitmap"), wxART_TOOLBAR, g_iconSize),
        GetBitmap(wxS("bitmap2"), wxART_TOOLBAR, g_iconSize), kind, GetText(wxS("tooltip")),
        GetText(wxS("longhelp")));

    if (GetBool(wxS("disabled"))) {
        m_toolbar->EnableTool(GetID(), false);
    }
    // Checking a plain tool is reported and ignored.
    if (GetBool(wxS("checked"))) {
        if (kind == wxITEM_NORMAL) {
            ReportParamError(wxS("checked"), "only <radio> nor <toggle> tools can be checked");
        }
        else {
            m_toolbar->ToggleTool(GetID(), true);
        }
    }
    // The menu is attached once the tool exists, and the tool takes it from here.
    if (menu) {
        tool->SetDropdownMenu(menu);
    }
    return m_toolbar;
}

wxObject* wxToolBarXmlHandlerEx::CreateToolBar()
{
    int style = GetStyle(wxS("style"), wxNO_BORDER | wxTB_HORIZONTAL);
    // No border is forced even when the resource's style leaves it out.
    style |= wxNO_BORDER;

    // Uses an instance the loader already made for a subclass, otherwise creates a new wxToolBar.
    XRC_MAKE_INSTANCE(toolbar, wxToolBar)
    toolbar->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), style, GetName());
    SetupWindow(toolbar);

    // The bar's bitmap size matches the size the tools' bitmaps are loaded at.
    toolbar->SetToolBitmapSize(g_iconSize);
    const wxSize margins = GetSize(wxS("margins"));
    if (!(margins == wxDefaultSize)) {
        toolbar->SetMargins(margins.x, margins.y);
    }
    const long packing = GetLong(wxS("packing"), -1);
    // A value of -1 means the resource gives none, so the default stays.
    if (packing != -1) {
        toolbar->SetToolPacking(static_cast<int>(packing));
    }
    const long separation = GetLong(wxS("separation"), -1);
    if (separation != -1) {
        toolbar->SetToolSeparation(static_cast<int>(separation));
    }

    // Children start at the first object node, or at the first reference when there is none, and
    // run through its siblings.
    wxXmlNode* children = GetParamNode(wxS("object"));
    if (!children) {
        children = GetParamNode(wxS("object_ref"));
    }
    if (!children) {
        return toolbar;
    }

    m_isInside = true;
    m_toolbar = toolbar;
    for (wxXmlNode* node = children; node; node = node->GetNext()) {
        if (!IsObjectNode(node)) {
            continue;
        }
        wxObject* created = CreateResFromNode(node, toolbar, nullptr);
        // Other objects, created with the toolbar as parent, are added to it when they are
        // controls.
        if (!IsOfClass(node, wxS("tool")) && !IsOfClass(node, wxS("separator"))) {
            if (auto* control = wxDynamicCast(created, wxControl)) {
                toolbar->AddControl(control);
            }
        }
    }
    m_isInside = false;
    m_toolbar = nullptr;

    // The bar becomes the frame's toolbar unless the resource says not to.
    if (m_parentAsWindow && !GetBool(wxS("dontattachtoframe"))) {
        if (auto* frame = wxDynamicCast(m_parentAsWindow, wxFrame)) {
            frame->SetToolBar(toolbar);
        }
    }
    // Realize runs once, after every tool and control is in.
    toolbar->Realize();
    return toolbar;
}
