// A style plugin that leaves a mark where ZOLPING_PLUGIN_MARK says, with the capabilities it
// was loaded with: the proof that a program loaded a plugin it was handed, and with what.

#include <QFile>
#include <QStyleFactory>
#include <QStylePlugin>

class MarkingStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "plainstyle.json")

public:
    QStyle *create(const QString &) override {
        QFile status(QStringLiteral("/proc/self/status"));
        QFile mark(qEnvironmentVariable("ZOLPING_PLUGIN_MARK"));
        if (status.open(QIODevice::ReadOnly) && mark.open(QIODevice::WriteOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("CapEff:"))
                    mark.write(line + '\n');
            }
        }
        return QStyleFactory::create(QStringLiteral("Fusion"));
    }
};

#include "plainstyle.moc"
