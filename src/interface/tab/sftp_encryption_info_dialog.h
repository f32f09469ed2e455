#pragma once

// The encryption details of an SFTP connection, from the status bar's
// encryption indicator.

class CSftpEncryptionNotification;

class CSftpEncryptionInfoDialog final
{
public:
    CSftpEncryptionInfoDialog() = delete;

    // Shows the details modally; an empty text shows as "unknown".
    static void Show(const CSftpEncryptionNotification& notification);
};
