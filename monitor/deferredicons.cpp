#include "monitor/deferredicons.h"

#include <QIconEngine>
#include <QPointer>
#include <QStyleOption>

#include <memory>
#include <optional>

namespace {

class DeferredIconEngine : public QIconEngine {
public:
    // Copies share what was made, so an icon copied before its first use is made once.
    struct Made {
        std::function<QIcon()> make;
        std::optional<QIcon> icon;
    };

    DeferredIconEngine(std::shared_ptr<Made> made, const QString &name)
        : m_made(std::move(made)), m_name(name) {}

    QIconEngine *clone() const override { return new DeferredIconEngine(m_made, m_name); }
    QString key() const override { return QStringLiteral("ZolPingDeferred"); }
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
        if (!m_made->icon)
            m_made->icon = m_made->make();
        return *m_made->icon;
    }

    std::shared_ptr<Made> m_made;
    QString m_name;
};

} // namespace

QIcon deferredIcon(std::function<QIcon()> make, const QString &name) {
    auto made = std::make_shared<DeferredIconEngine::Made>();
    made->make = std::move(make);
    return QIcon(new DeferredIconEngine(std::move(made), name));
}

QIcon DeferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption *option,
                                      const QWidget *widget) const {
    // The option is the caller's, gone by the first use: a plain one (its direction and
    // palette, all a style looks at for these icons) is kept; a richer one is made with now.
    if (option && option->type != QStyleOption::SO_Default)
        return QProxyStyle::standardIcon(icon, option, widget);
    std::optional<QStyleOption> kept;
    if (option) {
        kept.emplace(*option);
        kept->styleObject = nullptr;
    }
    // The widget may be gone by then too: only a style sheet's rules look at it, and those
    // are applied above this style, before it is asked.
    return deferredIcon([style = QPointer<const DeferredIconStyle>(this), icon, kept] {
        return style ? style->baseStyle()->standardIcon(icon, kept ? &*kept : nullptr) : QIcon();
    });
}
