#pragma once

// SSH host keys the user accepted during this run, and the question whether
// to trust a new or changed one. Storing a key for good is the SFTP
// program's business; the request only carries the wish.

class CHostKeyNotification;
class wxWindow;

// The run's list holds the request's host, port and fingerprint.
bool IsHostKeyTrusted(const CHostKeyNotification& request);

// Shows the host key dialog (the changed-key one for a changed key) and
// writes the verdict into the request; an accepted key joins the run's list.
void AskHostKeyTrust(wxWindow* parent, CHostKeyNotification& request);
