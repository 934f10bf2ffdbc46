/*
 * Builds the results window and fills it from a report, an optional network file and a variance
 * CSV beside the report. load reads the report on a separate thread while the network is read,
 * either through the library under a progress dialog or as GeoJSON; rebuildViews then recreates
 * the point model and adds back only the tabs that have content. The table and the network picture
 * share one selection through selectPoint, with selecting_ stopping the two from calling each
 * other endlessly. The export controls stay disabled until enableExport finds a library that can
 * export and a network is loaded, and layoutState and restoreLayoutState carry geometry, tab and
 * column widths as one space-separated text.
 */
#include "ResultsWindow.h"

#include "FindingsView.h"
#include "MainDialog.h"
#include "NetworkView.h"
#include "OutputExport.h"
#include "Platform.h"
#include "PointTableModel.h"
#include "ProgressDialog.h"
#include "ReportView.h"
#include "ResultsLoad.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "export/EllipseScale.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

namespace nexalwin {

// Appends the suffix to the whole report name, so "run.txt" gives "run.txt.nxr".
QString resultsFileOf(const QString& reportPath) {
    return reportPath + QStringLiteral(".nxr");
}

// Same rule: "run.txt" gives "run.txt.variance.csv".
QString varianceFileOf(const QString& reportPath) {
    return reportPath + QStringLiteral(".variance.csv");
}

// A small state machine over the UTF-8 text. Inside quotes, a doubled quote yields one quote and a
// single quote closes the quoting. Outside quotes, commas end fields, newlines end rows and
// carriage returns are dropped. Example: a,"b""c" followed by a newline gives the row [a, b"c].
QList<QStringList> readCsvRows(const QByteArray& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const QString all = QString::fromUtf8(text);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < all.size() && all[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // A last row with no trailing newline is still kept. Text that ends in a newline adds no empty
    // row.
    if (!field.isEmpty() || !row.isEmpty()) rows << (row << field);
    return rows;
}

// Scans the finite east/north coordinates for the bounding box and the finite posterior semi-major
// axes for the largest ellipse.
double ellipseExaggeration(const NetworkResults& results) {
    // Starting the minima at the largest double and the maxima at its negation lets the first
    // finite point set both.
    double minE = std::numeric_limits<double>::max(), maxE = -minE, minN = minE, maxN = -minE,
           largest = 0;
    for (const ResultPoint& p : results.points) {
        if (std::isfinite(p.enu[0]) && std::isfinite(p.enu[1])) {
            minE = std::min(minE, p.enu[0]);
            maxE = std::max(maxE, p.enu[0]);
            minN = std::min(minN, p.enu[1]);
            maxN = std::max(maxN, p.enu[1]);
        }
        if (std::isfinite(p.ellipsePost.semiMajor)) largest = std::max(largest, p.ellipsePost.semiMajor);
    }
    // No point had finite coordinates, so the box is still inverted, and the factor falls back to
    // 1.
    if (minE > maxE) return 1;
    // The plot's rule on a square map of the network; the spin box starts at 1.
    return std::max(1.0, nexal::automaticExaggeration(std::max(maxE - minE, maxN - minN), largest));
}

ResultsWindow::ResultsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("results"));
    setWindowTitle(QStringLiteral("NEXALWin – Results"));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // Created here, but rebuildViews adds it as a tab only when the CSV gave data rows.
    variance_ = new QTableWidget(this);
    variance_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(tabs_);

    findings_ = new FindingsView(this);
    findings_->setObjectName(QStringLiteral("findings"));
    connect(findings_, &FindingsView::findingChosen, this, &ResultsWindow::showFinding);

    networkPage_ = new QWidget(this);
    auto* networkLayout = new QVBoxLayout(networkPage_);
    auto* bar = new QHBoxLayout;
    auto* fit = new QPushButton(QStringLiteral("Fit to window"), networkPage_);
    exaggeration_ = new QDoubleSpinBox(networkPage_);
    exaggeration_->setObjectName(QStringLiteral("exaggeration"));
    exaggeration_->setRange(1, 1e6);
    exaggeration_->setDecimals(0);
    // The starting value until rebuildViews replaces it with the one computed for the loaded
    // network.
    exaggeration_->setValue(10000);
    exaggeration_->setSingleStep(1000);
    bar->addWidget(fit);
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("Ellipse exaggeration:"), networkPage_));
    bar->addWidget(exaggeration_);
    networkLayout->addLayout(bar);
    network_ = new NetworkView(networkPage_);
    network_->setObjectName(QStringLiteral("network"));
    networkLayout->addWidget(network_, 1);
    connect(fit, &QPushButton::clicked, network_, &NetworkView::fitToWindow);
    connect(exaggeration_, &QDoubleSpinBox::valueChanged, network_, &NetworkView::setExaggeration);
    connect(network_, &NetworkView::pointSelected, this, &ResultsWindow::selectPoint);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("points"));
    table_->setSortingEnabled(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    proxy_ = new QSortFilterProxyModel(this);
    // Sorting compares the model's SortRole values, not the displayed text.
    proxy_->setSortRole(PointTableModel::SortRole);
    table_->setModel(proxy_);

    report_ = new ReportView(this);
    report_->setObjectName(QStringLiteral("reportView"));

    // Export: the picture in three formats behind one button, GeoJSON, CSV.
    auto* exportBar = new QHBoxLayout;
    auto* picture = new QToolButton(this);
    picture->setObjectName(QStringLiteral("exportPicture"));
    picture->setText(QStringLiteral("Export picture"));
    picture->setPopupMode(QToolButton::InstantPopup);
    auto* pictureMenu = new QMenu(picture);
    picture->setMenu(pictureMenu);
    exportBar->addStretch(1);
    exportBar->addWidget(picture);
    exportButtons_ << picture;
    // Picture formats become actions of the one drop-down button, and each other format gets its
    // own push button. exportButtons_ holds the drop-down button, not its actions, so disabling it
    // also blocks the picture actions.
    for (const ExportFormat& format : exportFormats()) {
        if (format.picture) {
            QAction* action = pictureMenu->addAction(format.label);
            action->setObjectName(format.objectName);
            connect(action, &QAction::triggered, this, [this, &format] { exportAs(format); });
            continue;
        }
        auto* button = new QPushButton(format.label, this);
        button->setObjectName(format.objectName);
        connect(button, &QPushButton::clicked, this, [this, &format] { exportAs(format); });
        exportBar->addWidget(button);
        exportButtons_ << button;
    }
    layout->addLayout(exportBar);
    // Starts with every export control disabled, since no platform and no network are set yet.
    updateExportButtons();
}

ResultsWindow::~ResultsWindow() = default;

// closing is emitted before the base class handles the event, while geometry and tab are still as
// the user left them.
void ResultsWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT closing();
    QWidget::closeEvent(event);
}

bool ResultsWindow::load(const QString& reportPath, const QString& resultsPath, Platform* platform) {
    // An unreadable report ends the load at once, with the window unchanged.
    if (QFile report(reportPath); !report.open(QIODevice::ReadOnly)) return false;
    // The report is read and indexed on a thread of its own while the
    // network is read here: at 100,000 points each is a few hundred
    // megabytes, and the two together are most of the window's opening.
    std::future<std::optional<ReportDocument>> reading =
        std::async(std::launch::async, [reportPath] { return ReportDocument::open(reportPath); });

    // On any failure this stays empty, and the window shows the report alone.
    std::optional<NetworkResults> results;
    if (QFile file(resultsPath); !resultsPath.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // The first eight bytes decide the reader. A results file goes through the library, and
        // without a platform it is skipped silently. Anything else is parsed as GeoJSON.
        if (isResultsFile(file.peek(8))) {
            if (platform != nullptr) results = readThroughLibrary(*platform, resultsPath);
        } else {
            QString error;
            results = parseNetworkResults(file.readAll(), &error);
            if (!results && platform != nullptr)
                platform->showMessage(this, QStringLiteral("%1: neither a results file nor a GeoJSON network: %2")
                                                .arg(resultsPath, error));
        }
    }
    // Waits for the report thread. No member has changed before this point, so a report that
    // cannot be indexed leaves the previous content in place.
    std::optional<ReportDocument> document = reading.get();
    if (!document) return false;
    report_->setDocument(std::move(*document));
    setWindowTitle(QStringLiteral("NEXALWin – %1").arg(reportPath));
    reportPath_ = QFileInfo(reportPath).absoluteFilePath();
    resultsPath_ = resultsPath.isEmpty() ? QString() : QFileInfo(resultsPath).absoluteFilePath();
    results_ = std::move(results);

    // The old table is emptied even when no CSV exists, so a previous report's components do not
    // remain.
    variance_->clear();
    variance_->setRowCount(0);
    variance_->setColumnCount(0);
    if (QFile file(varianceFileOf(reportPath)); file.open(QIODevice::ReadOnly)) {
        const QList<QStringList> rows = readCsvRows(file.readAll());
        if (!rows.isEmpty()) {
            // The first row becomes the header, and fields beyond its count are dropped. Example:
            // rows [[g,s0],[A,1.02,x]] give one row holding A and 1.02.
            variance_->setColumnCount(static_cast<int>(rows.first().size()));
            variance_->setHorizontalHeaderLabels(rows.first());
            variance_->setRowCount(static_cast<int>(rows.size() - 1));
            for (int r = 1; r < rows.size(); ++r)
                for (int c = 0; c < rows[r].size() && c < rows.first().size(); ++c)
                    variance_->setItem(r - 1, c, new QTableWidgetItem(rows[r][c]));
            variance_->resizeColumnsToContents();
        }
    }
    rebuildViews();
    updateExportButtons();
    return true;
}

// The library is loaded only for this read and unloaded after it. A missing library or entry gives
// no network and shows no message.
std::optional<NetworkResults> ResultsWindow::readThroughLibrary(Platform& platform, const QString& path) {
    void* library = platform.loadLibrary(QString::fromLatin1(EngineLibraryFile));
    if (library == nullptr) return std::nullopt;
    std::optional<NetworkResults> results;
    if (const auto read = reinterpret_cast<ReadResultsEntry>(platform.findEntry(library, "NEXALReadResults"))) {
        ResultsLoad load(read, path);
        // The dialog drives the task until it ends and returns its outcome. Leaving the scope then
        // destroys load, whose destructor joins its thread.
        ProgressDialog progress(load, this, ResultsLoad::phaseName());
        const RunOutcome outcome = progress.runToEnd();
        results = load.takeResults();
        // Cancelled: the report alone, as asked; damaged or foreign: why.
        if (!results && outcome.status != NEXAL_STOPPED) platform.showMessage(this, outcome.message);
    }
    platform.unloadLibrary(library);
    return results;
}

// Keeps the platform for later exports and asks once whether its library can export.
void ResultsWindow::enableExport(Platform& platform) {
    platform_ = &platform;
    libraryExports_ = libraryCanExport(platform);
    updateExportButtons();
}

void ResultsWindow::updateExportButtons() {
    // The tooltip names the first missing condition, and a missing network takes precedence over a
    // library that cannot export.
    const bool enabled = platform_ != nullptr && libraryExports_ && results_.has_value();
    const QString why = !results_ ? QStringLiteral("No network to export: the run wrote no results file.")
                        : !libraryExports_ ? QStringLiteral("The computation library cannot export.")
                                           : QString();
    for (QWidget* button : exportButtons_) {
        button->setEnabled(enabled);
        button->setToolTip(enabled ? QString() : why);
    }
}

bool ResultsWindow::exportAs(const ExportFormat& format) {
    if (platform_ == nullptr || !libraryExports_ || !results_) return false;
    // Proposes the report's absolute path plus the format's first suffix, e.g. /data/run.txt.svg.
    const QString proposed = reportPath_ + QLatin1Char('.') + format.suffixes.first();
    const std::optional<QString> chosen =
        platform_->chooseSaveFile(this, format.label.chopped(1), proposed, format.filterList);
    if (!chosen || chosen->isEmpty()) return false;
    const QString target = withExportSuffix(*chosen, format);
    // The library is given the results file's path, not the network held here. An empty returned
    // message means success.
    const QString failure = exportOutput(*platform_, resultsPath_, format.kind, target);
    if (!failure.isEmpty()) platform_->showMessage(this, failure);
    return failure.isEmpty();
}

void ResultsWindow::rebuildViews() {
    // With only the report tab present, the preference from a restored layout is kept instead.
    if (tabs_->count() > 1) preferredTab_ = tabs_->currentIndex(); // the user's view stays
    // The views and the proxy let go of the old network and model before the model is deleted, so
    // none of them refers to it while the pages are rebuilt.
    network_->setResults(nullptr);
    findings_->setResults(nullptr);
    proxy_->setSourceModel(nullptr);
    delete model_;
    model_ = nullptr;
    // clear takes the pages out of the tab widget without deleting them. They stay children of the
    // window and are added again below.
    tabs_->clear();
    if (results_) {
        model_ = new PointTableModel(*results_, this);
        proxy_->setSourceModel(model_);
        table_->sortByColumn(-1, Qt::AscendingOrder); // the file's order until a header is clicked
        if (!columnWidthsRestored_) table_->resizeColumnsToContents();
        // A change of the table's current row is mapped back through the proxy to the point index
        // and passed to selectPoint.
        connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    if (!current.isValid()) return;
                    selectPoint(proxy_->data(current, PointTableModel::PointRole).toInt());
                });
        network_->setResults(&*results_);
        findings_->setResults(&*results_);
        tabs_->addTab(findings_, QStringLiteral("Findings"));
        tabs_->addTab(networkPage_, QStringLiteral("Network"));
        tabs_->addTab(table_, QStringLiteral("Points"));
    }
    tabs_->addTab(report_, QStringLiteral("Report"));
    // The variance page is added only when the CSV gave data rows; otherwise it is hidden like the
    // other pages left out.
    if (variance_->rowCount() > 0)
        tabs_->addTab(variance_, QStringLiteral("Variance components"));
    else
        variance_->hide();
    if (!results_) {
        // Pages out of the tabs would otherwise show on top of the window.
        findings_->hide();
        networkPage_->hide();
        table_->hide();
    } else {
        // Each network gets its own exaggeration, replacing the constructor's starting value and
        // any earlier network's value.
        exaggeration_->setValue(ellipseExaggeration(*results_));
    }
    // An index out of range, e.g. a restored tab 4 when only the report tab exists, leaves the tab
    // widget's own choice.
    if (preferredTab_ >= 0 && preferredTab_ < tabs_->count()) tabs_->setCurrentIndex(preferredTab_);
}

void ResultsWindow::selectPoint(int index) {
    // Setting the table's current row fires currentRowChanged, which calls back in here and
    // returns at once while selecting_ is set.
    if (selecting_ || !results_) return;
    selecting_ = true;
    network_->setSelectedPoint(index);
    if (index >= 0 && model_ != nullptr) {
        // The point index is the source row, and mapFromSource finds where the current sort placed
        // it.
        const QModelIndex row = proxy_->mapFromSource(model_->index(index, 0));
        table_->selectionModel()->setCurrentIndex(
            row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table_->scrollTo(row);
    } else {
        table_->clearSelection();
    }
    selecting_ = false;
}

// session counts from 0 here and jumpToSession counts from 1, so session 0 jumps to the first
// analysis.
void ResultsWindow::showFinding(int session, int point, const QVector<int>& extent) {
    if (!results_) return;
    selectPoint(point);
    network_->zoomToPoints(extent);
    if (session >= 0) report_->jumpToSession(session + 1);
}

// Example: a window at 10,20 of size 900×640 on tab 2 gives "10 20 900 640 2 80,120,…", with one
// width for each table column.
QString ResultsWindow::layoutState() const {
    QStringList widths;
    for (int c = 0; c < PointTableModel::ColumnCount; ++c)
        widths << QString::number(table_->horizontalHeader()->sectionSize(c));
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(x()).arg(y()).arg(width()).arg(height())
        .arg(tabs_->currentIndex())
        .arg(widths.join(QLatin1Char(',')));
}

void ResultsWindow::restoreLayoutState(const QString& state) {
    const QStringList words = state.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Five integers are required, or nothing is restored. The size is raised to at least 200×150.
    if (words.size() < 5) return;
    bool ok[5];
    const int left = words[0].toInt(&ok[0]), top = words[1].toInt(&ok[1]);
    const int w = words[2].toInt(&ok[2]), h = words[3].toInt(&ok[3]);
    const int tab = words[4].toInt(&ok[4]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) return;
    move(left, top);
    resize(std::max(w, 200), std::max(h, 150));
    // Kept for rebuildViews, because the tabs may not exist yet and are rebuilt on the next load.
    preferredTab_ = tab;
    if (tab >= 0 && tab < tabs_->count()) tabs_->setCurrentIndex(tab);
    if (words.size() > 5) {
        const QStringList widths = words[5].split(QLatin1Char(','));
        for (int c = 0; c < widths.size() && c < PointTableModel::ColumnCount; ++c)
            if (const int width = widths[c].toInt(); width > 0)
                table_->horizontalHeader()->resizeSection(c, width);
        // Widths that cannot be parsed or are not positive are skipped. The flag stops
        // rebuildViews from sizing the columns to their contents.
        columnWidthsRestored_ = true;
    }
}

} // namespace nexalwin
