/*
 * Passes deferredIcon a theme lookup that holds its own copy of the name.
 */
#include "monitor/themeicons.h"

#include "monitor/deferredicons.h"

QIcon themeIcon(const QString &name) {
    return deferredIcon([name] { return QIcon::fromTheme(name); }, name);
}
