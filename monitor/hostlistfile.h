#pragma once
// The recorded hosts as a plain text file, for "Export List..." and "Import List...":
//
//     # Zol Ping host list, exported 2026-12-14T09:01:02.345+01:00
//     # address, name and date added, separated by tabs; in names and dates \t is a tab, ...
//     192.0.2.10<TAB>EU Deathmatch #1<TAB>14/12/2026
//
// Hand-written files may also hold just an address, or an address and a name separated by
// spaces.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct ListedHost {
    QString address;
    QString name;
    QString dateAdded;
    friend bool operator==(const ListedHost &, const ListedHost &) = default;
};

// The name a host without one gets, as when it is added in the window.
inline const QString NoNameGiven = QStringLiteral("Not Given");

// UTF-8, one host a line, `now` in the first comment line.
QByteArray formatHostList(const QList<ListedHost> &hosts, const QDateTime &now);

struct HostListError {
    int line;       // from 1
    QString text;   // the line as read, tabs and other control characters shown escaped
    QString reason; // e.g. "not an IPv4 address"
    friend bool operator==(const HostListError &, const HostListError &) = default;
};

struct ParsedHostList {
    QList<ListedHost> hosts;
    QList<HostListError> errors; // in line order; when there are any, hosts is empty
};

// Checks every line. Blank lines and lines starting with '#' are skipped. A line is
// "address", "address<TAB>name[<TAB>date]" or "address<blanks>name" (the first run of blanks
// splits it). The address must be dotted IPv4 and comes back in the form the store keys hosts
// by ("10.0.0.1" for "010.000.000.001"); an empty name becomes NoNameGiven. An address listed
// twice is one host: it keeps the place of its first line and takes the name of its last, just
// as recording the lines one by one would. CRLF line ends and a UTF-8 byte order mark are fine.
ParsedHostList parseHostList(const QByteArray &content);

// Reads the whole file; throws std::runtime_error "Cannot read <path>: <reason>", also for a
// file far too large to be a host list (picked by mistake in the file dialog).
QByteArray readHostListFile(const QString &path);

// One message naming every bad line by number (the first 20, then how many more), for a box:
//     Nothing was imported from hosts.txt:
//     line 3: "10.0.0.300 Foo": not an IPv4 address
// Empty when there are no errors.
QString describeErrors(const QString &path, const QList<HostListError> &errors);
