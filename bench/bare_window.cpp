// bare_window: the yardstick for the program's start-up, timed from outside as a whole process.
// A Qt Widgets window of the program's size and widget kinds (a menu bar, a tool bar, two line
// edits, two report lists on tabs, a status bar), linked with QtWidgets alone; it ends once its
// first frame is drawn, as zolping does with ZOLPING_BENCH_FIRST_FRAME set.
//
//   bare_window [--rows N]      N rows in each list, as N stored hosts give the program

#include "app/quitafterfirstframe.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[]) {
    int rows = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Ping"));
    auto *pingList = new QTreeWidget;
    pingList->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Ip"), QStringLiteral("Ping")});
    auto *favourites = new QTreeWidget;
    favourites->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date Added")});
    for (QTreeWidget *list : {pingList, favourites}) {
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
    }
    for (int i = 0; i < rows; ++i) {
        const QString address =
            QStringLiteral("10.%1.%2.%3").arg(1 + i / 65536).arg(i / 256 % 256).arg(i % 256);
        const QString name = QStringLiteral("Server ") + address;
        new QTreeWidgetItem(pingList, {name, address, QStringLiteral("0")});
        new QTreeWidgetItem(favourites, {name, QStringLiteral("14/12/2026")});
    }
    auto *pages = new QTabWidget;
    pages->addTab(pingList, QStringLiteral("Ping List"));
    pages->addTab(favourites, QStringLiteral("Favourite List"));
    // The program's name and address boxes, above its pages.
    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(new QLineEdit);
    boxes->addWidget(new QLineEdit);
    column->addLayout(boxes);
    column->addWidget(pages);
    window.setCentralWidget(central);
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(275, 396); // TZolPingFrm::designedWidth, designedHeight
    QuitAfterFirstFrame quit(&window);
    app.installEventFilter(&quit);
    window.show();
    return app.exec();
}
