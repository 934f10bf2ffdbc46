#include "FindingsView.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nexalwin {

namespace {

// A number as the window shows it; "–" where there is none.
QString shown(double value, int decimals) {
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("–");
}

QString millimetres(double metres) { return shown(1000 * metres, 1); }

QTableWidget* findingsTable(const char* name, const QStringList& headers, QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Appends a row of texts whose first cell keeps what choosing it selects.
void addRow(QTableWidget* table, const QStringList& cells, int session, int point, const QList<int>& extent) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        bool number = false;
        cells[c].toDouble(&number);
        if (number || cells[c] == QStringLiteral("–")) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, c, item);
    }
    QTableWidgetItem* first = table->item(row, 0);
    first->setData(FindingsView::SessionRole, session);
    first->setData(FindingsView::PointRole, point);
    first->setData(FindingsView::ExtentRole, QVariant::fromValue(extent));
}

QString sessionText(const NetworkResults& results, int session) {
    return QStringLiteral("%1 (%2)").arg(session + 1).arg(results.sessions[session].relative
                                                             ? QStringLiteral("relative")
                                                             : QStringLiteral("absolute"));
}

QString pointName(const NetworkResults& results, int point) {
    return point >= 0 && point < results.points.size() ? results.points[point].name : QStringLiteral("–");
}

QString verdictText(const NetworkResults& r) {
    const QString verdict = r.modelConfirmed ? QStringLiteral("model confirmed")
                                             : QStringLiteral("model NOT confirmed");
    QString text = QStringLiteral("Global test: %1 — T = %2 %3 critical value %4; s0 = %5 mm")
                       .arg(verdict, shown(r.testValue, 3),
                            r.modelConfirmed ? QStringLiteral("≤") : QStringLiteral(">"),
                            shown(r.criticalValue, 3), shown(1000 * r.s0, 3));
    if (r.sigma0 > 0)
        text += QStringLiteral(", σ0 = %1 mm, redundancy %2").arg(shown(1000 * r.sigma0, 3)).arg(r.redundancy);
    return text;
}

} // namespace

FindingsView::FindingsView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("verdict"));
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rejectedTitle_ = new QLabel(this);
    rejected_ = findingsTable("rejectedGroups",
                              {"Session", "Point or baseline", "TPRIO", "TPOST", "Gross error [mm]",
                               "MAX-DP [mm]", "MAX-DP at"},
                              this);
    sigmas_ = findingsTable("largestSigmas",
                            {"Point", "σN post [mm]", "σE post [mm]", "σH post [mm]", "Verdict"}, this);
    sessionsTitle_ = new QLabel(this);
    sessions_ = findingsTable("outstandingSessions",
                              {"Session", "Own accuracy factor", "Control file's factor", "σ post [mm]",
                               "Points"},
                              this);
    // Long texts wrap: the page must not widen the window.
    for (QLabel* label : {verdict_, rejectedTitle_, sessionsTitle_}) label->setWordWrap(true);
    layout->addWidget(verdict_);
    layout->addWidget(rejectedTitle_);
    layout->addWidget(rejected_, 3);
    auto* sigmasTitle = new QLabel(QStringLiteral("Points with the largest a-posteriori standard deviations"), this);
    sigmasTitle->setWordWrap(true);
    layout->addWidget(sigmasTitle);
    layout->addWidget(sigmas_, 2);
    layout->addWidget(sessionsTitle_);
    layout->addWidget(sessions_, 1);
    for (QTableWidget* table : {rejected_, sigmas_, sessions_}) {
        connect(table, &QTableWidget::cellClicked, this, [this, table](int row, int) { choose(table, row); });
        connect(table, &QTableWidget::currentCellChanged, this,
                [this, table](int row, int, int previous, int) {
                    if (row != previous) choose(table, row);
                });
    }
    setResults(nullptr);
}

void FindingsView::setResults(const NetworkResults* results) {
    for (QTableWidget* table : {rejected_, sigmas_, sessions_}) {
        const QSignalBlocker quiet(table);
        table->setRowCount(0);
    }
    if (results == nullptr) {
        verdict_->clear();
        rejectedTitle_->clear();
        sessionsTitle_->clear();
        return;
    }
    const NetworkResults& r = *results;
    const Findings findings = findingsOf(r);
    verdict_->setText(verdictText(r));

    const QSignalBlocker quietRejected(rejected_);
    const bool analysed = !r.sessions.isEmpty() &&
                          std::any_of(r.sessions.begin(), r.sessions.end(),
                                      [](const ResultSession& s) { return std::isfinite(s.sigma); });
    rejectedTitle_->setText(analysed ? QStringLiteral("Rejected observation groups: %1, the largest TPOST first")
                                           .arg(findings.rejectedGroups.size())
                                     : QStringLiteral("Rejected observation groups: the file holds no "
                                                      "analysis of the sessions (see the report)"));
    for (const GroupFinding& f : findings.rejectedGroups) {
        const ResultGroup& g = r.sessions[f.session].groups[f.group];
        const QString item = g.from >= 0 ? QStringLiteral("%1 → %2").arg(pointName(r, g.from), pointName(r, g.point))
                                         : pointName(r, g.point);
        const ResultGrossError gross = g.grossError.value_or(
            ResultGrossError{{}, std::nan(""), std::nan(""), -1});
        QList<int> extent{g.point};
        if (g.from >= 0) extent << g.from;
        addRow(rejected_,
               {sessionText(r, f.session), item, shown(g.testPrior, 1), shown(g.testPost, 1),
                millimetres(gross.length), millimetres(gross.maxDp), pointName(r, gross.maxDpPoint)},
               f.session, g.point, extent);
    }

    const QSignalBlocker quietSigmas(sigmas_);
    for (const int k : findings.largestSigmaPoints) {
        const ResultPoint& p = r.points[k];
        addRow(sigmas_,
               {p.name, millimetres(p.sigmaPost[0]), millimetres(p.sigmaPost[1]), millimetres(p.sigmaPost[2]),
                p.rejected ? QStringLiteral("rejected") : QStringLiteral("accepted")},
               -1, k, {k});
    }

    const QSignalBlocker quietSessions(sessions_);
    sessionsTitle_->setText(
        std::isfinite(findings.medianAccuracyFactor)
            ? QStringLiteral("Sessions whose own accuracy factor is more than %1 times the median %2: %3")
                  .arg(kOutstandingFactorRatio)
                  .arg(shown(findings.medianAccuracyFactor, 2))
                  .arg(findings.outstandingSessions.size())
            : QStringLiteral("Sessions whose own accuracy factor stands out: the file holds no factors"));
    for (const int s : findings.outstandingSessions) {
        const ResultSession& session = r.sessions[s];
        QStringList names;
        for (const int k : session.points) names << pointName(r, k);
        addRow(sessions_,
               {sessionText(r, s), shown(session.ownAccuracyFactor, 2), shown(session.accuracyFactor, 2),
                millimetres(session.sigma), names.join(QStringLiteral(", "))},
               s, -1, QList<int>(session.points.begin(), session.points.end()));
    }
    for (QTableWidget* table : {rejected_, sigmas_, sessions_}) table->resizeColumnsToContents();
}

void FindingsView::choose(QTableWidget* table, int row) {
    if (row < 0 || row >= table->rowCount()) return;
    const QTableWidgetItem* first = table->item(row, 0);
    Q_EMIT findingChosen(first->data(SessionRole).toInt(), first->data(PointRole).toInt(),
                         first->data(ExtentRole).value<QList<int>>());
}

} // namespace nexalwin
