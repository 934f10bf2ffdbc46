// The first page of the results window: the findings of Findings.h as a
// verdict line and three tables (rejected groups, largest a-posteriori
// standard deviations, sessions whose own accuracy factor stands out).
// Choosing a row names the item so that the window selects it in the other
// views.
#pragma once

#include "Findings.h"

#include <QVector>
#include <QWidget>

class QLabel;
class QTableWidget;

namespace nexalwin {

class FindingsView : public QWidget {
    Q_OBJECT

public:
    // The data each table row keeps in its first cell.
    static constexpr int SessionRole = Qt::UserRole + 1; // index into sessions, -1: none
    static constexpr int PointRole = Qt::UserRole + 2;   // the point to select, -1: none
    static constexpr int ExtentRole = Qt::UserRole + 3;  // QList<int>: the points to show

    explicit FindingsView(QWidget* parent = nullptr);

    // The results stay owned by the caller and must outlive the view; null
    // empties it.
    void setResults(const NetworkResults* results);

    QLabel* verdict() const { return verdict_; }
    QTableWidget* rejectedGroups() const { return rejected_; }
    QTableWidget* largestSigmas() const { return sigmas_; }
    QTableWidget* outstandingSessions() const { return sessions_; }

Q_SIGNALS:
    // A finding was chosen: its session (index, -1: none), the point to
    // select (-1: none) and the points to show.
    void findingChosen(int session, int point, const QVector<int>& extent);

private:
    void choose(QTableWidget* table, int row);

    QLabel* verdict_ = nullptr;
    QLabel* rejectedTitle_ = nullptr;
    QLabel* sessionsTitle_ = nullptr;
    QTableWidget* rejected_ = nullptr;
    QTableWidget* sigmas_ = nullptr;
    QTableWidget* sessions_ = nullptr;
};

} // namespace nexalwin
