#include "monitor/themeicons.h"

#include <QIconEngine>

#include <optional>

namespace {

// Stands in for QIcon::fromTheme(name) and makes it at the first question.
class DeferredThemeIconEngine : public QIconEngine {
public:
    explicit DeferredThemeIconEngine(const QString &name) : m_name(name) {}

    QIconEngine *clone() const override { return new DeferredThemeIconEngine(m_name); }
    QString key() const override { return QStringLiteral("ZolPingDeferredTheme"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return icon().isNull(); }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    // QIcon asks in device pixels already, and sets the ratio itself.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal) override {
        return icon().pixmap(size, mode, state);
    }

private:
    const QIcon &icon() {
        if (!m_icon)
            m_icon = QIcon::fromTheme(m_name);
        return *m_icon;
    }

    QString m_name;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon themeIcon(const QString &name) {
    return QIcon(new DeferredThemeIconEngine(name));
}
