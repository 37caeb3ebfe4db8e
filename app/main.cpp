#include <QCoreApplication>

// The window arrives in a later change; for now the program starts and quits.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zolping");
    QCoreApplication::setApplicationVersion("1.0");
    return 0;
}
