#pragma once
// Stands in for the browser: a test makes it the handler of a URL scheme
// (QDesktopServices::setUrlHandler(scheme, &catcher, "open")) and finds what the program
// asked to open.

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
