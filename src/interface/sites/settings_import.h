#pragma once

// Applies an imported "Settings" element to the options store. Settings
// that start programs, name a file the client writes, or route connections
// through a proxy are applied only when the user agrees after seeing their
// imported values; the other settings are applied in any case.

class TiXmlElement;
class wxWindow;

void ImportSettings(TiXmlElement* settings, wxWindow* parent);
