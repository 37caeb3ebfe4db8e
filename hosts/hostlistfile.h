#pragma once
// The recorded hosts as a plain text file, for "Export List..." and "Import List...":
//
//     # Zol Ping host list, exported 2026-12-14T09:01:02.345+01:00
//     # address, name and date added, separated by tabs; in names and dates \t is a tab, ...
//     192.0.2.10<TAB>EU Deathmatch #1<TAB>14/12/2026
//
// In names and dates a backslash, a tab, a line feed and a carriage return are written \\, \t,
// \n and \r, any other control character \xNN: the file holds none as it is. An import takes
// only this form (the date may be left out): any other text, such as a web server's log whose
// lines start with an address, is refused line by line before anything is recorded.

#include "hosts/namecheck.h"
#include "store/store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A line of the list: the store's recorded host with its date.
using ListedHost = DatedHost;

// The name a host without one gets, as when it is added in the window.
inline const QString noNameGiven = QStringLiteral("Not Given");

// hosttext::canonicalAddress, answering the common case (a dotted address in that form
// already, as the store and export keep them) without writing the address anew: a start or an
// import of thousands of hosts calls it for each.
std::optional<QString> canonicalAddress(const QString &text);

// UTF-8, one host a line, `now` in the first comment line.
QByteArray formatHostList(const QList<ListedHost> &hosts, const QDateTime &now);

struct HostListError {
    int line;       // from 1
    QString text;   // the line as read, tabs and other control characters shown escaped
    QString reason; // e.g. "not an IPv4 or IPv6 address"
    friend bool operator==(const HostListError &, const HostListError &) = default;
};

// The bad lines a message names; any more are only counted.
inline constexpr qsizetype maxListedErrors = 20;

struct ParsedHostList {
    QList<ListedHost> hosts;
    // The first maxListedErrors bad lines, in line order; when there are any, hosts is empty.
    QList<HostListError> errors;
    qsizetype unlistedErrors = 0; // the bad lines after those
};

// Checks every line. Blank lines and lines starting with '#' are skipped; every other line is
// "address<TAB>name" or "address<TAB>name<TAB>date", as an export writes it. The address is four
// decimal numbers (leading zeros are decimal) or an IPv6 address in any of its forms, and comes
// back in the form the store keys hosts by (hosttext::canonicalAddress: "10.0.0.1" for
// "010.000.000.001", "fd5a:1::10" for "FD5A:1:0:0:0:0:0:10"); 0.0.0.0, 255.255.255.255, :: and
// multicast addresses are no hosts. Names and dates are read with export's escapes; an empty name
// becomes noNameGiven, one that breaks the rule of nameProblem is refused. A date is a date stamp
// (isDateStamp, kept as written) or empty (the caller records today's). Export never writes a
// control character as it is, so none may stand anywhere in the file but the tabs between
// fields: a file with lone carriage returns for line ends is refused. An address listed twice is
// one host: it keeps the place of its first line and takes the name and date of its last, just
// as recording the lines one by one would. LF or CRLF line ends and a UTF-8 byte order mark are
// fine.
ParsedHostList parseHostList(const QByteArray &content);

// Reads the whole file; throws std::runtime_error "Cannot read <path>: <reason>", also for a
// file far too large to be a host list (picked by mistake in the file dialog) and for anything
// but a regular file ("it is not a regular file (a FIFO)"): opening a FIFO would wait for a
// writer, reading a device might never end.
QByteArray readHostListFile(const QString &path);

// One message naming the bad lines by number (the first maxListedErrors of `errors`, then how
// many more, `unlisted` ones included), for a box:
//     Nothing was imported from hosts.txt:
//     line 3: "10.0.0.300 Foo": not an IPv4 or IPv6 address
// Empty when there are no errors.
QString describeErrors(const QString &path, const QList<HostListError> &errors,
                       qsizetype unlisted = 0);

// The question asked before anything is recorded: "Import 2 hosts from hosts.txt?".
QString importQuestion(const QString &path, qsizetype count);

// For a file with nothing but comments and blank lines.
QString noHostsMessage(const QString &path);
