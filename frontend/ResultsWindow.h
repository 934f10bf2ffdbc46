// The window that shows a run's result: the network picture, the point table
// and the report. The picture and the table come from the results file the
// run wrote beside the report (read through the library; a GeoJSON file of
// the network is read as well); without it (a library that does not write
// it, a run that stopped) the window shows the report alone. Its export
// buttons write the picture (SVG, PNG, PDF), the GeoJSON or the CSV of the
// shown network through the library (OutputExport.h) once enableExport found
// a library that can.
#pragma once

#include "NetworkResults.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QDoubleSpinBox;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace nexalwin {

struct ExportFormat;
class FindingsView;
class NetworkView;
class Platform;
class PointTableModel;
class ReportView;

// The results file of a report: <report>.nxr beside it.
QString resultsFileOf(const QString& reportPath);
// The table of a variance component estimation: <report>.variance.csv.
QString varianceFileOf(const QString& reportPath);

// The rows of that table (header first), split into fields (RFC 4180).
QList<QStringList> readCsvRows(const QByteArray& text);

// The ellipse exaggeration that makes the largest 95 % ellipse of the network
// visible beside its extent: the plot's automatic factor
// (export/EllipseScale.h) for a square map of the network's east-north
// extent, at least 1.
double ellipseExaggeration(const NetworkResults& results);

class ResultsWindow : public QWidget {
    Q_OBJECT

public:
    explicit ResultsWindow(QWidget* parent = nullptr);
    ~ResultsWindow() override;

    // Reads the report and, when there, the network of `resultsPath` (a
    // results file, read through the library `platform` loads, whose
    // message box names a damaged one; or a GeoJSON file) and the table of
    // the variance components beside the report (a tab of its own). False
    // when the report cannot be read.
    bool load(const QString& reportPath, const QString& resultsPath, Platform* platform = nullptr);

    // Export through `platform`: its save dialog, its message box and the
    // library it loads. The buttons are enabled while a network is shown
    // and the library has the export entry.
    void enableExport(Platform& platform);
    // Asks for the target of `format` (proposing <report>.<suffix>) and
    // writes it; a failure is shown in a message box. True when written.
    bool exportAs(const ExportFormat& format);

    bool hasNetwork() const { return results_.has_value(); }
    const NetworkResults* results() const { return results_ ? &*results_ : nullptr; }
    QTabWidget* tabs() const { return tabs_; }
    ReportView* reportView() const { return report_; }
    // The variance factor table (rows: groups), or null without one.
    QTableWidget* varianceTable() const { return variance_; }
    QTableView* pointTable() const { return table_; }
    NetworkView* networkView() const { return network_; }
    FindingsView* findingsView() const { return findings_; }

    // The point selected in the table or the picture (-1: none); selecting
    // in one selects in the other.
    void selectPoint(int index);
    // A finding chosen in the findings page: `point` selected in the table
    // and the picture (-1: none), the picture zoomed to `extent`, the report
    // at the analysis of session `session` (index; -1: none).
    void showFinding(int session, int point, const QVector<int>& extent);

    // The layout kept between sessions: window geometry, the tab shown and
    // the table's column widths, as one text. (The ellipse exaggeration is
    // chosen for each network.)
    QString layoutState() const;
    void restoreLayoutState(const QString& state);

Q_SIGNALS:
    // The window is being closed: its layout is worth keeping.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuildViews();
    std::optional<NetworkResults> readThroughLibrary(Platform& platform, const QString& path);
    void updateExportButtons();

    QTabWidget* tabs_ = nullptr;
    FindingsView* findings_ = nullptr;
    QWidget* networkPage_ = nullptr;
    NetworkView* network_ = nullptr;
    QDoubleSpinBox* exaggeration_ = nullptr;
    QTableView* table_ = nullptr;
    ReportView* report_ = nullptr;
    QTableWidget* variance_ = nullptr;
    QList<QWidget*> exportButtons_;
    Platform* platform_ = nullptr;
    bool libraryExports_ = false;
    QString reportPath_;  // absolute: the run may have moved the working directory
    QString resultsPath_; // absolute
    std::optional<NetworkResults> results_;
    PointTableModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    bool selecting_ = false; // guards the two-way selection
    bool columnWidthsRestored_ = false;
    int preferredTab_ = -1; // the tab of the restored layout
};

} // namespace nexalwin
