#include "about/systeminfo.h"

#include <unistd.h>

quint64 TotalPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

QString PhysicalMemoryText(quint64 bytes, const QLocale &locale) {
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(bytes / 1024) + QStringLiteral(" KB");
}
