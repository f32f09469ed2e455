/*
 * Builds the event that tells an owner which engine has notifications waiting.
 */
#include "engine/ks_event.h"

wxDEFINE_EVENT(EVT_ENGINE_NOTIFICATION, wxKsEvent);

wxKsEvent::wxKsEvent(CKestrelonEngine* engine)
    : wxEvent(wxID_ANY, EVT_ENGINE_NOTIFICATION)
    , engine_(engine)
{
}
