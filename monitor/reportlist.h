#pragma once
// The window's two tables are report-style lists: a row of columns for each entry, whole rows
// selected, the row under the mouse lit up, a menu of their own on a right click.

#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QWidget;

// Sets up `list` as such a table with these columns at their designed widths; the last one
// also takes whatever width the list has left.
void configureReportList(QTreeWidget *list, const QString &name, const QStringList &columns,
                         const QList<int> &widths);

// A list is drawn once after a batch of rows instead of after each.
class UpdatesPaused {
public:
    explicit UpdatesPaused(QWidget *widget);
    ~UpdatesPaused();
    UpdatesPaused(const UpdatesPaused &) = delete;
    UpdatesPaused &operator=(const UpdatesPaused &) = delete;

private:
    QWidget *m_widget;
};
