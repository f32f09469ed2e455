#pragma once

// The dialog in which the user sets the transfer speed limits. It comes
// with the transfer queue's settings; until it is built there, Run opens
// nothing.

class wxWindow;

class CSpeedLimitsDialog final
{
public:
    void Run(wxWindow* parent) { static_cast<void>(parent); }
};
