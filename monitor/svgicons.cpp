/*
 * Gives each named resource icon an engine that only checks, when made, that the file exists. It
 * parses the SVG on the first size query or draw and keeps one rendered pixmap per pixel size and
 * mode. svgIcon keeps one QIcon per name in a static table, so repeated calls share the engine and
 * its cache.
 */
#include "monitor/svgicons.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

namespace {

// Qt's own SVG engine parses a file when the icon is made, to check it, and again for each size
// it draws; the window makes a few dozen icons before its first frame.
class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(const QString &path) : m_path(path), m_exists(QFile::exists(path)) {}

    // A clone starts with no renderer and no cached pixmaps, so it parses the file again when it
    // is first drawn.
    QIconEngine *clone() const override { return new SvgIconEngine(m_path); }
    QString key() const override { return QStringLiteral("ZolPingSvg"); }
    bool isNull() override { return !m_exists; }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        const QSizeF natural = renderer().defaultSize();
        // When the renderer reports no natural size, the requested size is returned unchanged.
        if (natural.isEmpty())
            return size;
        // A 24×16 drawing asked for at 32×32, for example, gives 32×21.
        return natural.scaled(size, Qt::KeepAspectRatio).toSize();
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        // The pixmap is made in device pixels: at ratio 2 a 16×16 rect gets a 32×32 pixmap, drawn
        // down into it.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, drawn(rect.size() * ratio, mode));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
        return drawn(size, mode);
    }

    // QIcon asks in device pixels already, and sets the ratio itself.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal) override {
        return drawn(size, mode);
    }

private:
    QPixmap drawn(const QSize &size, QIcon::Mode mode) {
        const QSize pixels = actualSize(size, mode, QIcon::Off);
        if (pixels.isEmpty())
            return {};
        // Width, height and mode are packed into one key: a 32×32 Normal pixmap is
        // (32<<32)|(32<<8)|0.
        const quint64 cacheKey =
            quint64(pixels.width()) << 32 | quint64(pixels.height()) << 8 | quint64(mode);
        if (const auto found = m_pixmaps.constFind(cacheKey); found != m_pixmaps.cend())
            return *found;
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            renderer().render(&painter);
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        // Converted pixmaps are cached too, so the style's conversion runs once per size and mode.
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            // As the style makes them from the normal look.
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            if (const QStyle *style = QApplication::style())
                pixmap = style->generatedIconPixmap(mode, pixmap, &option);
        }
        m_pixmaps.insert(cacheKey, pixmap);
        return pixmap;
    }

    QSvgRenderer &renderer() {
        if (!m_renderer)
            m_renderer = std::make_unique<QSvgRenderer>(m_path);
        return *m_renderer;
    }

    QString m_path;
    bool m_exists;
    std::unique_ptr<QSvgRenderer> m_renderer;
    QHash<quint64, QPixmap> m_pixmaps;
};

} // namespace

QIcon svgIcon(const char *name) {
    static QHash<QByteArray, QIcon> icons;
    // operator[] inserts a null icon for a name not seen before, which the next line replaces.
    QIcon &icon = icons[QByteArray(name)];
    if (icon.isNull())
        icon = QIcon(new SvgIconEngine(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))));
    return icon;
}
