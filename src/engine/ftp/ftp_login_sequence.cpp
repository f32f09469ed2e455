/*
 * Turns the proxy type and its settings into a deque of login steps that are sent front to back.
 * Fixed proxy types add the proxy's USER/PASS, then the host step, then the server's USER, PASS
 * and ACCT. A custom sequence is expanded line by line, and password lines keep "%p" until
 * FillPasswordIntoCommand puts the password in at send time, so the password never passes through
 * ExpandPlaceholders.
 */
#include "engine/ftp/ftp_login_sequence.h"

#include <wx/intl.h>
#include <wx/tokenzr.h>

namespace {

void AddProxyLogin(const t_ftpProxyLogin& proxy, std::deque<t_loginCommand>& sequence)
{
    // With no proxy user the proxy gets no login of its own, so neither step is added.
    if (proxy.user.empty()) {
        return;
    }
    sequence.push_back({false, false, loginCommandType::other, "USER " + proxy.user});
    // The proxy's PASS is optional and logged as stars; the proxy's USER is neither.
    sequence.push_back({true, true, loginCommandType::other, "PASS " + proxy.pass});
}

void AddPassAndAccount(const CServer& server, std::deque<t_loginCommand>& sequence)
{
    // An empty command means PASS with the server's password; it is optional, so a login accepted
    // right after USER skips it.
    sequence.push_back({true, true, loginCommandType::pass, wxString()});
    if (!server.GetAccount().empty()) {
        // An account is as secret as a password: logged as stars too.
        sequence.push_back({true, true, loginCommandType::account, wxString()});
    }
}

// The placeholders of a custom sequence line, each with its value.
struct Placeholders
{
    wxString proxyUser;  // %s
    wxString proxyPass;  // %w
    wxString host;       // %h
    wxString user;       // %u
    wxString account;    // %a
};

// Puts the values in for %s, %w, %h, %u and %a in one pass, so that a value
// that itself holds a placeholder is never expanded again. With `keepPassword`
// "%p" and "%%" stay, and the values go in with their "%" doubled, for
// FillPasswordIntoCommand to finish; otherwise "%%" becomes "%". Any other
// "%" stays as it is.
wxString ExpandPlaceholders(const wxString& token, const Placeholders& values, bool keepPassword)
{
    // Doubling "%" in the values lets FillPasswordIntoCommand turn each pair back into one "%", so
    // a "%p" inside a value is never read as the password.
    auto put = [keepPassword](wxString& out, wxString value) {
        if (keepPassword) {
            value.Replace("%", "%%");
        }
        out += value;
    };

    wxString out;
    for (size_t i = 0; i < token.size(); ++i) {
        const wxUniChar c = token[i];
        // A "%" at the very end is copied as it is.
        if (c != '%' || i + 1 == token.size()) {
            out += c;
            continue;
        }
        switch (static_cast<wchar_t>(token[i + 1].GetValue())) {
        case 's':
            put(out, values.proxyUser);
            break;
        case 'w':
            put(out, values.proxyPass);
            break;
        case 'h':
            put(out, values.host);
            break;
        case 'u':
            put(out, values.user);
            break;
        case 'a':
            put(out, values.account);
            break;
        case '%':
            out += keepPassword ? "%%" : "%";
            break;
        case 'p':
            out += "%p";
            break;
        // For an unknown pair only the "%" is copied, and `continue` skips the `++i`: "%x" yields
        // "%x", and the next character is read normally.
        default:
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

bool BuildCustomSequence(const CServer& server, const t_ftpProxyLogin& proxy, std::deque<t_loginCommand>& sequence)
{
    const Placeholders values{proxy.user, proxy.pass, server.FormatHost(false), server.GetUser(),
                              server.GetAccount()};

    // Consecutive newlines yield no empty token.
    wxStringTokenizer tokens(proxy.customSequence, "\n", wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens()) {
        wxString token = tokens.GetNextToken();
        // Blanks, tabs and carriage returns at either end.
        token.Trim(true).Trim(false);
        if (token.empty()) {
            continue;
        }

        const bool isHost = token.Find("%h") != wxNOT_FOUND;
        const bool isUser = token.Find("%u") != wxNOT_FOUND;
        const bool password = token.Find("%p") != wxNOT_FOUND;
        const bool isProxyUser = token.Find("%s") != wxNOT_FOUND;
        const bool isProxyPass = token.Find("%w") != wxNOT_FOUND;
        bool account = false;
        // A line that needs the account is dropped when the server has none.
        if (token.Find("%a") != wxNOT_FOUND) {
            if (values.account.empty()) {
                continue;
            }
            account = true;
        }
        // Lines that carry only proxy credentials are dropped when there is no proxy user.
        if ((isProxyUser || isProxyPass) && !isHost && !isUser && proxy.user.empty()) {
            continue;
        }

        t_loginCommand step;
        step.command = ExpandPlaceholders(token, values, password);
        step.fillPassword = password;
        step.hide_arguments = password || isProxyPass || account;
        // A line is a USER, PASS or ACCT step only when it carries just that one kind of
        // placeholder. "USER %u" is a user step, while "USER %u %p" stays `other` and mandatory
        // but still has its password filled in and hidden.
        if (isUser && !password && !account) {
            step.type = loginCommandType::user;
        }
        else if (password && !isUser && !account) {
            step.type = loginCommandType::pass;
            step.optional = true;
        }
        else if (account && !isUser && !password) {
            step.type = loginCommandType::account;
            step.optional = true;
        }
        sequence.push_back(step);
    }
    // The caller cleared `sequence`, so empty here means no line survived.
    return !sequence.empty();
}

}  // namespace

bool BuildFtpLoginSequence(const CServer& server, int ftpProxyType, const t_ftpProxyLogin& proxy,
                           std::deque<t_loginCommand>& sequence, wxString& error)
{
    sequence.clear();
    switch (ftpProxyType) {
    case FTP_PROXY_NONE:
        // Empty commands: USER, PASS and ACCT are sent with the server's own values.
        sequence.push_back({false, false, loginCommandType::user, wxString()});
        AddPassAndAccount(server, sequence);
        return true;
    case FTP_PROXY_USER_AT_HOST:
        AddProxyLogin(proxy, sequence);
        // The host travels inside the user name, as in "USER u@host".
        sequence.push_back(
            {false, false, loginCommandType::user, "USER " + server.GetUser() + "@" + server.FormatHost(false)});
        AddPassAndAccount(server, sequence);
        return true;
    case FTP_PROXY_SITE:
    case FTP_PROXY_OPEN:
        AddProxyLogin(proxy, sequence);
        sequence.push_back({false, false, loginCommandType::user,
                            (ftpProxyType == FTP_PROXY_SITE ? "SITE " : "OPEN ") + server.FormatHost(false)});
        // After SITE or OPEN names the host, the server's own USER follows.
        sequence.push_back({false, false, loginCommandType::user, wxString()});
        AddPassAndAccount(server, sequence);
        return true;
    case FTP_PROXY_CUSTOM:
        if (!BuildCustomSequence(server, proxy, sequence)) {
            // wxTRANSLATE only marks the text; the caller translates it.
            error = wxTRANSLATE("Could not generate custom login sequence.");
            return false;
        }
        return true;
    default:
        error = wxTRANSLATE("Unknown FTP proxy type, cannot generate login sequence.");
        return false;
    }
}

wxString FillPasswordIntoCommand(const wxString& command, const wxString& password)
{
    wxString out;
    for (size_t i = 0; i < command.size(); ++i) {
        const wxUniChar c = command[i];
        // A "%" with nothing after it, or before any character other than "p" or "%", is copied
        // unchanged.
        if (c == '%' && i + 1 < command.size()) {
            const wxUniChar next = command[i + 1];
            if (next == 'p') {
                // The password is appended without being scanned again, so a password holding "%p"
                // or "%%" goes in literally: "PASS %p" with "a%%b" gives "PASS a%%b".
                out += password;
                ++i;
                continue;
            }
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
