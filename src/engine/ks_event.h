#pragma once

// The framework event that wakes an engine's owner: notifications are
// waiting. At most one is outstanding per engine; the owner then takes
// notifications with CKestrelonEngine::GetNextNotification() until it gets
// none, which allows the next event.

#include <wx/event.h>

class CKestrelonEngine;

class wxKsEvent final : public wxEvent
{
public:
    explicit wxKsEvent(CKestrelonEngine* engine = nullptr);

    wxEvent* Clone() const override { return new wxKsEvent(*this); }

    CKestrelonEngine* engine_;
};

wxDECLARE_EVENT(EVT_ENGINE_NOTIFICATION, wxKsEvent);
