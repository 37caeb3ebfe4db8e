#pragma once
// What the About box tells about the machine.

#include <QLocale>
#include <QString>

// The machine's physical memory in bytes, 0 when the system does not say.
quint64 totalPhysicalMemory();

// Bytes as whole kilobytes with the locale's thousands separator: "130,612 KB".
QString physicalMemoryText(quint64 bytes, const QLocale &locale = QLocale());

// The system families the About box knows how to name; the Windows ones are what a Windows
// build of this program reports.
enum class OsPlatform { Windows95, WindowsNT, Linux, Other };

struct OsVersion {
    OsPlatform platform = OsPlatform::Other;
    int major = 0;
    int minor = 0;
    quint32 build = 0;
    QString servicePack; // free text after the build; on Linux the distribution's name
};

// "Windows NT 4.0 (Build 1381: Service Pack 6)", "Linux 6.1 (Build 0)", "Windows 4.10".
QString operatingSystemText(const OsVersion &version);

// Kernel release ("6.1.0-18-amd64") gives major, minor and build; the PRETTY_NAME of the
// os-release text names the distribution. Numbers that are missing or unreadable are 0.
OsVersion linuxOsVersion(const QString &kernelRelease, const QString &osReleaseText);

// This machine: uname() and /etc/os-release (read as empty when it is missing).
OsVersion currentOsVersion();
