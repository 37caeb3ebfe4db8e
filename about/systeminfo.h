#pragma once
// What the About box tells about the machine.

#include <QLocale>
#include <QString>

// The machine's physical memory in bytes, 0 when the system does not say.
quint64 TotalPhysicalMemory();

// Bytes as whole kilobytes with the locale's thousands separator: "130,612 KB".
QString PhysicalMemoryText(quint64 bytes, const QLocale &locale = QLocale());
