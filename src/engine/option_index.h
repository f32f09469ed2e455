#pragma once

// The options the engine reads, by their index in the options table. The
// engine's options come first; everything from 44 on belongs to the
// interface and is declared with the options store's table.
enum OptionIndex : unsigned int
{
    OPTION_USEPASV = 0,                      // "Use Pasv mode"
    OPTION_LIMITPORTS = 1,                   // "Limit local ports"
    OPTION_LIMITPORTS_LOW = 2,               // "Limit ports low"
    OPTION_LIMITPORTS_HIGH = 3,              // "Limit ports high"
    OPTION_EXTERNALIPMODE = 4,               // "External IP mode"
    OPTION_EXTERNALIP = 5,                   // "External IP" (text)
    OPTION_EXTERNALIPRESOLVER = 6,           // "External address resolver" (text)
    OPTION_LASTRESOLVEDIP = 7,               // "Last resolved IP" (text; the engine writes it)
    OPTION_NOEXTERNALONLOCAL = 8,            // "No external ip on local conn"
    OPTION_PASVREPLYFALLBACKMODE = 9,        // "Pasv reply fallback mode"
    OPTION_TIMEOUT = 10,                     // "Timeout", seconds
    OPTION_LOGGING_DEBUGLEVEL = 11,          // "Logging Debug Level", 0 to 4
    OPTION_LOGGING_RAWLISTING = 12,          // "Logging Raw Listing"
    OPTION_ZOVOZO_PATH = 13,                 // "zovozo executable" (text; set at start-up, never read from a file)
    OPTION_ALLOW_TRANSFERMODEFALLBACK = 14,  // "Allow transfermode fallback"
    OPTION_RECONNECTCOUNT = 15,              // "Reconnect count"
    OPTION_RECONNECTDELAY = 16,              // "Reconnect delay", seconds
    OPTION_SPEEDLIMIT_ENABLE = 17,           // "Enable speed limits"
    OPTION_SPEEDLIMIT_INBOUND = 18,          // "Speedlimit inbound", KiB/s
    OPTION_SPEEDLIMIT_OUTBOUND = 19,         // "Speedlimit outbound", KiB/s
    OPTION_SPEEDLIMIT_BURSTTOLERANCE = 20,   // "Speedlimit burst tolerance", 0 to 2
    OPTION_PREALLOCATE_SPACE = 21,           // "Preallocate space"
    OPTION_VIEW_HIDDEN_FILES = 22,           // "View hidden files"
    OPTION_PRESERVE_TIMESTAMPS = 23,         // "Preserve timestamps"
    OPTION_SOCKET_BUFFERSIZE_RECV = 24,      // "Socket recv buffer size (v2)", bytes
    OPTION_SOCKET_BUFFERSIZE_SEND = 25,      // "Socket send buffer size (v2)", bytes
    OPTION_FTP_SENDKEEPALIVE = 26,           // "FTP Keep-alive commands"
    OPTION_FTP_PROXY_TYPE = 27,              // "FTP Proxy type"
    OPTION_FTP_PROXY_HOST = 28,              // "FTP Proxy host" (text)
    OPTION_FTP_PROXY_USER = 29,              // "FTP Proxy user" (text)
    OPTION_FTP_PROXY_PASS = 30,              // "FTP Proxy password" (text)
    OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE = 31,  // "FTP Proxy login sequence" (text)
    OPTION_SFTP_KEYFILES = 32,               // "SFTP keyfiles" (text, one path a line)
    OPTION_PROXY_TYPE = 33,                  // "Proxy type"
    OPTION_PROXY_HOST = 34,                  // "Proxy host" (text)
    OPTION_PROXY_PORT = 35,                  // "Proxy port"
    OPTION_PROXY_USER = 36,                  // "Proxy user" (text)
    OPTION_PROXY_PASS = 37,                  // "Proxy password" (text)
    OPTION_LOGGING_FILE = 38,                // "Logging file" (text; empty: no log file)
    OPTION_LOGGING_FILESIZELIMIT = 39,       // "Logging filesize limit", MiB
    OPTION_LOGGING_SHOW_DETAILED_LOGS = 40,  // "Logging show detailed logs"
    OPTION_SIZE_FORMAT = 41,                 // "Size format", 0 to 3
    OPTION_SIZE_USETHOUSANDSEP = 42,         // "Size thousands separator"
    OPTION_SIZE_DECIMALPLACES = 43,          // "Size decimal places", 0 to 3

    OPTIONS_ENGINE_NUM = 44  // the first index after the engine's options
};

// An interface option the engine reads too: the settings directory ("Config
// Location"), beside whose other files the SFTP program keeps its known
// hosts.
constexpr unsigned int OPTION_CONFIG_LOCATION = 125;
