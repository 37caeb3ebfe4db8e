#pragma once

// Icons made when first drawn or asked about, not when a widget is given them: making some
// reads files or loads libraries, which the window's first frame should not wait for.

#include <QIcon>
#include <QProxyStyle>

#include <functional>

// Stands in for the icon `make` gives, and calls it at the first question. `name` is what
// QIcon::name() answers meanwhile (a theme icon's name).
QIcon deferredIcon(std::function<QIcon()> make, const QString &name = QString());

// The application's style, whose standard icons are deferred (unless asked for with an option
// richer than a plain QStyleOption). Qt's own widgets take one at
// construction (the menu bar and tool bar their extension buttons', shown only when they
// overflow), and the first one made loads every image format plugin to read it.
class DeferredIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
