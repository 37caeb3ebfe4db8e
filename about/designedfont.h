#pragma once
// The font every form was laid out with. Few Linux desktops have "MS Sans Serif": fontconfig
// stands a sans serif of the same size in for it, and the layouts leave room for that.

#include <QFont>
#include <QString>

inline QFont designedFont() {
    return QFont(QStringLiteral("MS Sans Serif"), 8);
}
