// The results window: the report decoded with the one table of ReportText.h,
// its sections, the point table and the network picture on the GeoJSON that
// the library's own writer makes of the export tests' five-point network
// (P2 rejected, the baseline P5 -> P1 rejected), the report alone when there
// is no GeoJSON, and a control file dropped on the main window.
#include "FindingsView.h"
#include "FrontEndApp.h"
#include "MainDialog.h"
#include "NetworkView.h"
#include "OutputExport.h"
#include "PointTableModel.h"
#include "ProgressDialog.h"
#include "RecordingPlatform.h"
#include "ReportText.h"
#include "ReportView.h"
#include "ResultsLoad.h"
#include "ResultsWindow.h"

#include "ExportFixture.h"
#include "export/GeoJsonWriter.h"
#include "export/ResultsFile.h"

#include <memory>

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>

using nexalwin::NetworkView;
using nexalwin::PointTableModel;
using nexalwin::ResultsWindow;

namespace {

// The files of `source` copied into `work`.
void copyFiles(const QString& source, const QTemporaryDir& work) {
    const QDir from(source);
    for (const QString& name : from.entryList(QDir::Files))
        QFile::copy(from.filePath(name), work.filePath(name));
}

// Types the paths into the main window and presses Compute; the working
// directory the run moved to is left again.
void compute(nexalwin::MainDialog& dialog, const QString& input, const QString& output) {
    const QString start = QDir::currentPath();
    dialog.findChild<QLineEdit*>("1005")->setText(input);
    dialog.findChild<QLineEdit*>("1006")->setText(output);
    dialog.findChild<QAbstractButton*>("1010")->click();
    QDir::setCurrent(start);
}

// A completed Compute on a copy of the input set in `source`, with the
// settings file `ini` (empty: none): the results window it opened (null when
// none opened) and what keeps it open.
struct ComputedCopy {
    QTemporaryDir work, settings;
    RecordingPlatform platform{RecordingPlatform::programLibraryFolders()};
    std::unique_ptr<nexalwin::MainDialog> dialog;
    ResultsWindow* window = nullptr;

    explicit ComputedCopy(const QString& source, const QByteArray& ini = {}) {
        if (!ini.isEmpty()) writeText(settings.filePath("NEXAL.ini"), ini);
        copyFiles(source, work);
        platform.settings = settings.path();
        dialog = std::make_unique<nexalwin::MainDialog>(platform);
        compute(*dialog, work.filePath("NET.EIN"), work.filePath("NET.AUS"));
        if (platform.messages != QStringList{"Computation completed."}) return;
        if (dialog->resultsWindow() != nullptr && dialog->resultsWindow()->isVisible())
            window = dialog->resultsWindow();
    }
    QString failure() const { return platform.messages.join('|'); }
};

// Every value of a network as text (NaN as "nan"), for comparing two.
QStringList valuesOf(const nexalwin::NetworkResults& r) {
    QStringList values;
    auto put = [&values](double v) { values << QString::number(v, 'g', 17); };
    for (double v : {r.s0, r.testValue, r.criticalValue, double(r.modelConfirmed)}) put(v);
    for (const nexalwin::ResultPoint& p : r.points) {
        values << p.name;
        for (double v : p.xyz) put(v);
        for (double v : {p.longitude, p.latitude, p.height, double(p.datumPoint), double(p.sessions),
                         p.ellipsePrior.semiMajor, p.ellipsePrior.semiMinor, p.ellipsePrior.azimuth,
                         p.ellipsePost.semiMajor, p.ellipsePost.semiMinor, p.ellipsePost.azimuth,
                         p.worstTestPrior, p.worstTestPost, double(p.rejected)})
            put(v);
        for (int i = 0; i < 3; ++i) {
            put(p.enu[i]);
            put(p.sigmaPrior[i]);
            put(p.sigmaPost[i]);
        }
        for (int s : p.sessionNumbers) put(s);
    }
    for (const nexalwin::ResultPair& p : r.pairs)
        for (double v : {double(p.from), double(p.to), double(p.baseline), p.distance, p.testPrior,
                         p.testPost, double(p.rejected)})
            put(v);
    return values;
}

// A rejected group as the report lists it, read from the report's text
// alone: the session, the group's point (the baseline's end) and reference
// point, TPOST, and the point of its MAX-DP.
struct ReportedGroup {
    int session = 0;
    QString from;
    QString point;
    double testPost = 0;
    QString maxDpPoint;
    bool operator<(const ReportedGroup& o) const {
        return std::tie(session, from, point) < std::tie(o.session, o.from, o.point);
    }
};

// The analysis section walked line by line: a group's first line holds
// TPRIO, its second TPOST, and only a rejected group is followed by the
// block with MAX-DP.
QList<ReportedGroup> rejectedGroupsOfReport(const QString& text) {
    static const QRegularExpression sessionHead(QStringLiteral("(ABSOLUTE|RELATIVE) SESSION-NR\\.\\s+(\\d+)"));
    QList<ReportedGroup> groups;
    bool inAnalysis = false, relative = false;
    int session = 0;
    ReportedGroup last;
    for (const QString& line : text.split('\n')) {
        if (line.contains("ANALYSE DER BEOBACHTUNGSDATEN DER SESSIONS")) inAnalysis = true;
        if (!inAnalysis) continue;
        if (const auto m = sessionHead.match(line); m.hasMatch()) {
            session = m.captured(2).toInt();
            relative = m.captured(1) == "RELATIVE";
        } else if (line.contains("TPRIO=")) {
            last = {session, relative ? line.mid(1, 11).trimmed() : QString(),
                    line.mid(relative ? 13 : 1, 11).trimmed(), 0, {}};
        } else if (line.contains("TPOST=")) {
            last.testPost = line.mid(line.indexOf("TPOST=") + 6).trimmed().toDouble();
        } else if (line.contains("MAX-DP")) {
            last.maxDpPoint = line.mid(line.indexOf("->BEI PKT.") + 10).trimmed();
            groups << last;
        }
    }
    return groups;
}

} // namespace

class ResultsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QTemporaryDir generated; // nexal-netgen's network, where it is built
    QString report;  // a report with bytes of both code pages
    QString geojson; // the writer's file of the fixture network
    nexal::OutputNetwork network = nexal::test::exportFixture().network;

    void load(ResultsWindow& window) {
        QVERIFY(window.load(report, geojson));
        QVERIFY(window.hasNetwork());
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.networkView()->fitToWindow();
    }

private Q_SLOTS:
    void initTestCase() {
        nexalwin::initResources();
        if (!QString(NEXALWIN_NETGEN).isEmpty()) {
            // A small generated network with gross errors for the findings.
            QProcess generator;
            generator.start(QStringLiteral(NEXALWIN_NETGEN),
                            {"--out", generated.path(), "--points", "120", "--sessions", "40", "--seed", "27",
                             "--gross-errors", "4", "--gross-size", "0.08", "--noise-factor", "0.85"});
            QVERIFY(generator.waitForFinished(60000));
            QCOMPARE(generator.exitCode(), 0);
        }
        report = dir.filePath("NETZ.AUS");
        writeText(report, "  GLOBALTEST            \r\n      MODELL GLOBAL BEST\x8ETIGT \r\n"
                          " NEUE N\xC4HERUNGSKOORDINATEN F\xDCR EINIGE PUNKTE\r\n");
        geojson = dir.filePath("NETZ.AUS.geojson");
        std::ofstream out(geojson.toStdString());
        nexal::writeGeoJson(network, out);
    }

    void reportCharacters_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("character");
        QTest::newRow("0x8E Ä (437)") << 0x8E << QString("Ä");
        QTest::newRow("0x99 Ö (437)") << 0x99 << QString("Ö");
        QTest::newRow("0x9A Ü (437)") << 0x9A << QString("Ü");
        QTest::newRow("0x84 ä (437)") << 0x84 << QString("ä");
        QTest::newRow("0x81 ü (437)") << 0x81 << QString("ü");
        QTest::newRow("0xC4 Ä (Latin-1)") << 0xC4 << QString("Ä");
        QTest::newRow("0xDF ß (Latin-1)") << 0xDF << QString("ß");
        QTest::newRow("0xE1 á (Latin-1, not the 437 ß)") << 0xE1 << QString("á");
        QTest::newRow("ASCII") << 0x41 << QString("A");
    }
    void reportCharacters() {
        QFETCH(int, byte);
        QFETCH(QString, character);
        QCOMPARE(QString(nexalwin::reportCharacter(static_cast<unsigned char>(byte))), character);
    }

    // A point name in code-page bytes reads as the report shows it (the
    // GeoJSON's name_bytes through the report's table), and its pairs find it.
    void codePageNames() {
        nexal::OutputNetwork named = network;
        named.points[2].name = "M\x9AHLE \xC4";
        std::ostringstream out;
        nexal::writeGeoJson(named, out);
        const auto results = nexalwin::parseNetworkResults(QByteArray::fromStdString(out.str()));
        QVERIFY(results.has_value());
        QCOMPARE(results->points[2].name, QString("MÜHLE Ä"));
        QCOMPARE(results->pairs.size(), qsizetype(named.pairs.size()));
    }

    // The fixture network from its results file, read through the library,
    // is value for value the network its GeoJSON gives; a damaged results
    // file leaves the report alone with a message naming the file.
    void resultsFileThroughTheLibrary() {
        const QString results = dir.filePath("NETZ.AUS.nxr");
        {
            std::ofstream out(results.toStdString(), std::ios::binary);
            nexal::writeResultsFile(network, out);
        }
        RecordingPlatform platform(RecordingPlatform::programLibraryFolders());
        ResultsWindow fromGeoJson, fromResults;
        QVERIFY(fromGeoJson.load(report, geojson));
        QVERIFY(fromResults.load(report, results, &platform));
        QVERIFY2(platform.messages.isEmpty(), qPrintable(platform.messages.join('|')));
        QVERIFY(fromResults.hasNetwork() && fromGeoJson.hasNetwork());
        QCOMPARE(valuesOf(*fromResults.results()), valuesOf(*fromGeoJson.results()));

        const QString cut = dir.filePath("cut.nxr");
        QFile whole(results);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        writeText(cut, whole.read(100));
        ResultsWindow damaged;
        QVERIFY(damaged.load(report, cut, &platform));
        QVERIFY(!damaged.hasNetwork());
        QCOMPARE(damaged.tabs()->count(), 1);
        QCOMPARE(platform.messages.size(), 1);
        QVERIFY2(platform.messages.first().startsWith(cut + ": byte "), qPrintable(platform.messages.first()));

        // A foreign file: neither a results file nor a GeoJSON.
        const QString foreign = dir.filePath("foreign.nxr");
        writeText(foreign, "PK\x03\x04 not a network");
        ResultsWindow other;
        QVERIFY(other.load(report, foreign, &platform));
        QVERIFY(!other.hasNetwork());
        QCOMPARE(platform.messages.size(), 2);
        QVERIFY2(platform.messages.last().startsWith(foreign + ": "), qPrintable(platform.messages.last()));
    }

    // The findings of a run, on the example network and on a generated one
    // with gross errors: exactly the report's rejected groups, the largest
    // TPOST first, each with its gross error and MAX-DP point.
    void findingsAreTheReportsRejectedGroups_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("example network") << QStringLiteral(NEXALWIN_EXAMPLE);
        if (!QString(NEXALWIN_NETGEN).isEmpty()) QTest::newRow("generated with gross errors") << generated.path();
    }
    void findingsAreTheReportsRejectedGroups() {
        QFETCH(QString, source);
        ComputedCopy run(source);
        QVERIFY2(run.window != nullptr, qPrintable(run.failure()));
        ResultsWindow* window = run.window;
        QCOMPARE(window->tabs()->currentIndex(), 0);

        QList<ReportedGroup> expected = rejectedGroupsOfReport(window->reportView()->text());
        QVERIFY(!expected.isEmpty());
        QTableWidget* table = window->findingsView()->rejectedGroups();
        QCOMPARE(table->rowCount(), int(expected.size()));
        QList<ReportedGroup> found;
        const auto& r = *window->results();
        double previous = std::numeric_limits<double>::infinity();
        for (int row = 0; row < table->rowCount(); ++row) {
            const int s = table->item(row, 0)->data(nexalwin::FindingsView::SessionRole).toInt();
            const int point = table->item(row, 0)->data(nexalwin::FindingsView::PointRole).toInt();
            const auto group = std::find_if(r.sessions[s].groups.begin(), r.sessions[s].groups.end(),
                                            [&](const auto& g) { return g.rejected && g.point == point; });
            QVERIFY(group != r.sessions[s].groups.end());
            QVERIFY2(group->testPost <= previous, "not sorted by TPOST");
            previous = group->testPost;
            QVERIFY(group->grossError.has_value());
            QCOMPARE(table->item(row, 4)->text(), QString::number(1000 * group->grossError->length, 'f', 1));
            found << ReportedGroup{s + 1, group->from >= 0 ? r.points[group->from].name : QString(),
                                   r.points[point].name, group->testPost, table->item(row, 6)->text()};
        }
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(found[i].session, expected[i].session);
            QCOMPARE(found[i].from, expected[i].from);
            QCOMPARE(found[i].point, expected[i].point);
            QCOMPARE(found[i].maxDpPoint, expected[i].maxDpPoint);
            QVERIFY(std::abs(found[i].testPost - expected[i].testPost) <= 0.05 + 1e-9);
        }
    }

    // A finding chosen selects its item everywhere: the group's point in
    // the picture (zoomed to it) and the table, the report at the analysis
    // of its session; a session that stands out shows its points.
    void choosingAFindingSelectsEverywhere() {
        ComputedCopy run(QStringLiteral(NEXALWIN_EXAMPLE));
        QVERIFY2(run.window != nullptr, qPrintable(run.failure()));
        ResultsWindow* window = run.window;
        window->resize(900, 640);
        NetworkView* view = window->networkView();
        view->resize(800, 500);
        view->fitToWindow();
        const auto& points = window->results()->points;
        double west = 0, east = 0, south = 0, north = 0;
        for (const auto& p : points) {
            west = std::min(west, p.enu[0]);
            east = std::max(east, p.enu[0]);
            south = std::min(south, p.enu[1]);
            north = std::max(north, p.enu[1]);
        }
        const double extent = std::max(east - west, north - south);
        QTableWidget* findings = window->findingsView()->rejectedGroups();
        QVERIFY(findings->rowCount() > 0);
        for (int row = 0; row < findings->rowCount(); ++row) {
            const int session = findings->item(row, 0)->data(nexalwin::FindingsView::SessionRole).toInt();
            const int point = findings->item(row, 0)->data(nexalwin::FindingsView::PointRole).toInt();
            const QList<int> ends = findings->item(row, 0)->data(nexalwin::FindingsView::ExtentRole).value<QList<int>>();
            view->fitToWindow();
            const double overview = std::abs(view->toWidget(1, 0).x() - view->toWidget(0, 0).x());
            findings->scrollToItem(findings->item(row, 1));
            QTest::mouseClick(findings->viewport(), Qt::LeftButton, {},
                              findings->visualItemRect(findings->item(row, 1)).center());
            QCOMPARE(view->selectedPoint(), point);
            const QModelIndex current = window->pointTable()->selectionModel()->currentIndex();
            QCOMPARE(current.data(PointTableModel::PointRole).toInt(), point);
            const QString line = window->reportView()->text().split('\n')[window->reportView()->cursorLine()];
            QVERIFY2(line.contains(QRegularExpression(QString("SESSION-NR\\.\\s+%1$").arg(session + 1))),
                     qPrintable(line));
            // The group's points within the picture; zoomed in where the
            // group is small beside the network.
            double span = 0;
            for (const int k : ends) {
                QVERIFY(view->rect().contains(view->toWidget(points[k].enu[0], points[k].enu[1]).toPoint()));
                for (const int l : ends)
                    span = std::max(span, std::hypot(points[k].enu[0] - points[l].enu[0],
                                                     points[k].enu[1] - points[l].enu[1]));
            }
            QVERIFY(ends.contains(point));
            const double zoomed = std::abs(view->toWidget(1, 0).x() - view->toWidget(0, 0).x());
            if (span < extent / 3) QVERIFY2(zoomed > overview, qPrintable(QString::number(zoomed / overview)));
        }
        // The point with the largest sigma: selected, nothing in the report moves.
        QTableWidget* sigmas = window->findingsView()->largestSigmas();
        QVERIFY(sigmas->rowCount() > 0);
        const int largest = sigmas->item(0, 0)->data(nexalwin::FindingsView::PointRole).toInt();
        QCOMPARE(sigmas->item(0, 0)->text(), points[largest].name);
        for (int k = 0; k < points.size(); ++k)
            QVERIFY(nexalwin::largestPosteriorSigma(points[k]) <= nexalwin::largestPosteriorSigma(points[largest]));
        QTest::mouseClick(sigmas->viewport(), Qt::LeftButton, {}, sigmas->visualItemRect(sigmas->item(0, 1)).center());
        QCOMPARE(view->selectedPoint(), largest);
    }

    // The rule for a session's own accuracy factor, and the sessions it
    // picks out against the median of all.
    void outstandingSessions() {
        using nexalwin::accuracyFactorStandsOut;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(accuracyFactorStandsOut(2.11, 1.05));
        QVERIFY(!accuracyFactorStandsOut(2.10, 1.05));
        QVERIFY(!accuracyFactorStandsOut(nan, 1.0));
        QVERIFY(!accuracyFactorStandsOut(5.0, nan));
        nexalwin::NetworkResults r;
        for (double factor : {1.0, 1.1, 0.9, 2.5, nan, 2.0}) {
            nexalwin::ResultSession s;
            s.ownAccuracyFactor = factor;
            r.sessions << s;
        }
        const nexalwin::Findings f = nexalwin::findingsOf(r);
        QCOMPARE(f.medianAccuracyFactor, 1.1); // of 0.9, 1.0, 1.1, 2.0, 2.5
        QCOMPARE(f.outstandingSessions, (QVector<int>{3}));
    }

    // A run with a map grid: the point table shows easting, northing and
    // the CRS's height with their sigmas, the CRS named in the header.
    void pointTableOnTheMapGrid() {
        nexal::OutputNetwork gridded = network;
        gridded.crs = nexal::OutputCrs{"EPSG:25832", "ETRS89 / UTM zone 32N", "ITRF2014", 2024.5, "UTM", 0.01};
        for (std::size_t k = 0; k < gridded.points.size(); ++k) {
            nexal::OutputGridPoint g;
            g.position.easting = 500000.0 + 1000.0 * k;
            g.position.northing = 4760000.5 + k;
            g.position.height = 100.25;
            g.accuracy.posterior.sigmaEasting = 0.0021;
            g.accuracy.posterior.sigmaNorthing = 0.0034;
            gridded.points[k].grid = g;
        }
        const QString path = dir.filePath("GRID.nxr");
        {
            std::ofstream out(path.toStdString(), std::ios::binary);
            nexal::writeResultsFile(gridded, out);
        }
        RecordingPlatform platform(RecordingPlatform::programLibraryFolders());
        ResultsWindow window;
        QVERIFY(window.load(report, path, &platform));
        QVERIFY2(platform.messages.isEmpty(), qPrintable(platform.messages.join('|')));
        QAbstractItemModel* model = window.pointTable()->model();
        QCOMPARE(model->headerData(PointTableModel::East, Qt::Horizontal).toString(),
                 QString("Easting [m] (ETRS89 / UTM zone 32N)"));
        QCOMPARE(model->index(2, PointTableModel::East).data().toString(), QString("502000.0000"));
        QCOMPARE(model->index(2, PointTableModel::North).data().toString(), QString("4760002.5000"));
        QCOMPARE(model->index(2, PointTableModel::SigmaEPost).data().toString(), QString("2.1"));
        QCOMPARE(model->index(2, PointTableModel::SigmaNPost).data().toString(), QString("3.4"));
        // Without a grid: the local frame.
        ResultsWindow local;
        QVERIFY(local.load(report, geojson));
        QCOMPARE(local.pointTable()->model()->headerData(PointTableModel::East, Qt::Horizontal).toString(),
                 QString("E [m]"));
    }

    // The reading runs behind the progress window: asked to stop, it hands
    // over nothing and says so.
    void loadingCancelled() {
        const QString results = dir.filePath("CANCEL.nxr");
        {
            std::ofstream out(results.toStdString(), std::ios::binary);
            nexal::writeResultsFile(network, out);
        }
        RecordingPlatform platform(RecordingPlatform::programLibraryFolders());
        void* library = platform.loadLibrary(QStringLiteral("libnexal.so"));
        QVERIFY(library != nullptr);
        const auto read = reinterpret_cast<nexalwin::ReadResultsEntry>(platform.findEntry(library, "NEXALReadResults"));
        QVERIFY(read != nullptr);
        for (const bool cancel : {true, false}) {
            nexalwin::ResultsLoad load(read, results);
            if (cancel) load.requestCancel();
            nexalwin::ProgressDialog progress(load, nullptr, nexalwin::ResultsLoad::phaseName());
            QVERIFY(progress.findChild<QWidget*>("cancel")->isEnabled());
            const nexalwin::RunOutcome outcome = progress.runToEnd();
            QCOMPARE(outcome.status, cancel ? NEXAL_STOPPED : NEXAL_COMPLETED);
            QCOMPARE(load.takeResults().has_value(), !cancel);
        }
        platform.unloadLibrary(library);
    }

    // The report view holds the decoded text; without a GeoJSON file the
    // window shows the report alone.
    void reportWithoutNetwork() {
        ResultsWindow window;
        QVERIFY(window.load(report, dir.filePath("none.geojson")));
        QVERIFY(!window.hasNetwork());
        QCOMPARE(window.tabs()->count(), 1);
        const QString text = window.reportView()->text();
        QVERIFY2(text.contains("MODELL GLOBAL BESTÄTIGT"), qPrintable(text));
        QVERIFY(text.contains("NEUE NÄHERUNGSKOORDINATEN FÜR"));
        QVERIFY(!text.contains('\r'));
        QVERIFY(!window.load(dir.filePath("NONE.AUS"), geojson));
    }

    // The sections of a report as the library writes it: the test network's
    // global test, its two analysed sessions (not the two of the summaries
    // before) and the final coordinates.
    void sectionsOfARealReport() {
        ComputedCopy run(QStringLiteral(NEXALWIN_TEST_DATA));
        QVERIFY2(run.window != nullptr, qPrintable(run.failure()));
        ResultsWindow* window = run.window;
        nexalwin::ReportView* view = window->reportView();
        QVERIFY(view->text().contains("N I C H T BESTÄTIGT"));
        QStringList titles;
        for (const auto& section : view->sections()) titles << section.title;
        QCOMPARE(titles, (QStringList{"Global test", "Analysis of session 1", "Analysis of session 2",
                                      "Final coordinates"}));
        view->jumpToSection(3);
        QVERIFY(view->text().split('\n')[view->cursorLine()].contains("ENDGUELTIGE KOORDINATEN"));
        QVERIFY(view->findNext("GLOBALTEST"));
        QVERIFY(!view->findNext("NOT IN THE REPORT"));
    }

    // Every point of the file in the table, with its numbers.
    void pointTable() {
        ResultsWindow window;
        load(window);
        QCOMPARE(window.tabs()->count(), 4);
        QAbstractItemModel* model = window.pointTable()->model();
        QCOMPARE(model->rowCount(), int(network.points.size()));
        auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
        for (int row = 0; row < model->rowCount(); ++row) {
            const nexal::OutputPoint& p = network.points[row];
            QCOMPARE(cell(row, PointTableModel::Name), QString::fromStdString(p.name));
            for (int axis = 0; axis < 3; ++axis)
                QCOMPARE(cell(row, PointTableModel::X + axis), QString::number(p.xyz[axis], 'f', 4));
            const auto& prior = p.accuracy.prior.sigmaNeh;
            const auto& post = p.accuracy.posterior.sigmaNeh;
            QCOMPARE(cell(row, PointTableModel::SigmaNPrior), QString::number(1000 * prior.north, 'f', 1));
            QCOMPARE(cell(row, PointTableModel::SigmaEPost), QString::number(1000 * post.east, 'f', 1));
            QCOMPARE(cell(row, PointTableModel::SigmaHPost), QString::number(1000 * post.height, 'f', 1));
            const QString test = std::isnan(p.worstTestPosterior) ? QString("–")
                                                                   : QString::number(p.worstTestPosterior, 'f', 2);
            QCOMPARE(cell(row, PointTableModel::TestPost), test);
            QCOMPARE(cell(row, PointTableModel::Verdict), QString(p.rejected ? "rejected" : "accepted"));
        }
        // The heights of the writer's geographic position, 43 N 9 E.
        QCOMPARE(cell(1, PointTableModel::Height), QString("250.5000"));
        // Numbers sort as numbers: the largest test value first.
        window.pointTable()->sortByColumn(PointTableModel::TestPrior, Qt::DescendingOrder);
        QCOMPARE(cell(0, PointTableModel::Name), QString("P2"));
    }

    // The rejected baseline's midpoint is drawn red; an accepted one's not.
    void rejectedBaselineRed() {
        ResultsWindow window;
        load(window);
        NetworkView* view = window.networkView();
        view->setExaggeration(1);
        const QImage picture = view->grab().toImage();
        const auto& points = window.results()->points;
        auto midpoint = [&](int a, int b) {
            return ((view->toWidget(points[a].enu[0], points[a].enu[1]) +
                     view->toWidget(points[b].enu[0], points[b].enu[1])) / 2).toPoint();
        };
        const QColor rejected = picture.pixelColor(midpoint(4, 0)); // P5 -> P1
        QVERIFY2(rejected.red() > 180 && rejected.green() < 80 && rejected.blue() < 80,
                 qPrintable(rejected.name()));
        const QColor accepted = picture.pixelColor(midpoint(4, 2)); // P5 -> P3
        QVERIFY2(!(accepted.red() > 180 && accepted.green() < 80), qPrintable(accepted.name()));
    }

    // The wheel zooms about the pointer: the point under it stays there;
    // Fit to window brings the whole network back.
    void wheelZoomsAboutThePointer() {
        ResultsWindow window;
        load(window);
        window.tabs()->setCurrentWidget(window.networkView()->parentWidget());
        NetworkView* view = window.networkView();
        const auto& p = window.results()->points[3];
        const QPointF before = view->toWidget(p.enu[0], p.enu[1]);
        const QPointF far = view->toWidget(window.results()->points[2].enu[0], window.results()->points[2].enu[1]);
        QWheelEvent wheel(before, view->mapToGlobal(before), {}, QPoint(0, 480), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        QVERIFY((view->toWidget(p.enu[0], p.enu[1]) - before).manhattanLength() < 0.01);
        QVERIFY(!view->rect().contains(view->toWidget(window.results()->points[2].enu[0],
                                                      window.results()->points[2].enu[1]).toPoint()));
        view->fitToWindow();
        QVERIFY((view->toWidget(window.results()->points[2].enu[0], window.results()->points[2].enu[1]) - far)
                    .manhattanLength() < 0.01);
    }

    // Ctrl+F in the report goes to the search field.
    void ctrlFFocusesSearch() {
        ResultsWindow window;
        QVERIFY(window.load(report, {}));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.reportView()->findChild<QWidget*>("report")->setFocus();
        QTest::keyClick(window.reportView()->findChild<QWidget*>("report"), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(window.reportView()->findChild<QLineEdit*>("find")->hasFocus());
    }

    // A row selected in the table marks the point in the picture; a point
    // clicked in the picture selects its row.
    void selectionBothWays() {
        ResultsWindow window;
        load(window);
        QTableView* table = window.pointTable();
        table->selectRow(1);
        QCOMPARE(window.networkView()->selectedPoint(), 1);

        window.tabs()->setCurrentWidget(window.networkView()->parentWidget());
        NetworkView* view = window.networkView();
        const auto& p = window.results()->points[3];
        QTest::mouseClick(view, Qt::LeftButton, {}, view->toWidget(p.enu[0], p.enu[1]).toPoint());
        QCOMPARE(view->selectedPoint(), 3);
        QCOMPARE(table->selectionModel()->currentIndex().row(), 3);
        QVERIFY(view->pointSummary(3).startsWith("P4\n"));
        QVERIFY(view->pointSummary(1).contains("(rejected)"));
    }

    // Compute puts the control file at the head of the recent list and the
    // context menu offers it and the results; the list and the results
    // window's layout are written to the settings file at once, its other
    // keys kept, and come back in the next session.
    void recentInputsAndLayoutKept() {
        QTemporaryDir work, settings;
        copyFiles(QStringLiteral(NEXALWIN_TEST_DATA), work);
        writeText(settings.filePath("NEXAL.ini"), "[Window]\nx=3\n\n[SETTINGS]\nEditor=vi\n");
        RecordingPlatform platform(RecordingPlatform::programLibraryFolders());
        platform.settings = settings.path();
        {
            nexalwin::MainDialog dialog(platform);
            for (const char* control : {"STOP.EIN", "NET.EIN", "STOP.EIN"})
                compute(dialog, work.filePath(control), work.filePath("NET.AUS"));
            QCOMPARE(dialog.recentInputs(), (QStringList{work.filePath("STOP.EIN"), work.filePath("NET.EIN")}));
            std::unique_ptr<QMenu> menu(dialog.buildContextMenu());
            QStringList texts;
            for (QAction* entry : menu->actions()) texts << entry->text();
            QCOMPARE(texts.mid(2), (QStringList{"Show results", "Recent input files"}));
            ResultsWindow* window = dialog.resultsWindow();
            window->resize(640, 480);
            window->close();
        }
        const QString ini = readText(settings.filePath("NEXAL.ini"));
        QVERIFY2(ini.startsWith("[Window]\nx=3\n\n[SETTINGS]\nEditor=vi\nRecent1=" + work.filePath("STOP.EIN") +
                                "\nRecent2=" + work.filePath("NET.EIN") + "\nResultsLayout="),
                 qPrintable(ini));
        nexalwin::MainDialog next(platform);
        QCOMPARE(next.recentInputs().size(), 2);
        next.showResults(work.filePath("NET.AUS"));
        QCOMPARE(next.resultsWindow()->size(), QSize(640, 480));
    }

    // Compute on the example network opens the results window; the table
    // holds every point of the exchange file NEXAL.TRV with its coordinates,
    // and the rejected point selected in the table is the one marked in the
    // picture (from the GeoJSON that NEXALRun writes beside the report).
    void exampleNetwork() {
        ComputedCopy run(QStringLiteral(NEXALWIN_EXAMPLE));
        QVERIFY2(run.window != nullptr, qPrintable(run.failure()));
        ResultsWindow* window = run.window;
        const QTemporaryDir& work = run.work;
        QVERIFY2(window->hasNetwork(), "the library wrote no GeoJSON beside the report");

        const QStringList trv = readText(work.filePath("NET.EINNEXAL.TRV")).split('\n', Qt::SkipEmptyParts);
        const auto& points = window->results()->points;
        QCOMPARE(points.size(), trv.size());
        for (int i = 0; i < trv.size(); ++i) {
            const QStringList words = trv[i].split(' ', Qt::SkipEmptyParts);
            QCOMPARE(points[i].name, words[0]);
            for (int axis = 0; axis < 3; ++axis) // the exchange file holds 0.1 mm
                QVERIFY(std::abs(points[i].xyz[axis] - words[1 + axis].toDouble()) <= 0.00005 + 1e-9);
        }
        const auto rejected = std::find_if(points.begin(), points.end(), [](const auto& p) { return p.rejected; });
        QVERIFY(rejected != points.end());
        const int index = int(rejected - points.begin());
        window->pointTable()->selectRow(index);
        QCOMPARE(window->networkView()->selectedPoint(), index);
    }

    // The estimation chosen in the settings: the run writes the table of the
    // variance factors beside the report and the window shows it as a tab;
    // without the choice there is no such tab.
    void varianceComponentsTable() {
        for (const QString& mode : {QStringLiteral("type"), QString()}) {
            const QByteArray ini =
                mode.isEmpty() ? QByteArray() : ("[SETTINGS]\nVarianceComponents=" + mode + "\n").toUtf8();
            ComputedCopy run(QStringLiteral(NEXALWIN_EXAMPLE), ini);
            QVERIFY2(run.window != nullptr, qPrintable(run.failure()));
            ResultsWindow* window = run.window;
            const QTemporaryDir& work = run.work;
            QCOMPARE(run.dialog->varianceMode(), mode);
            QStringList tabs;
            for (int i = 0; i < window->tabs()->count(); ++i) tabs << window->tabs()->tabText(i);
            if (mode.isEmpty()) {
                QVERIFY(!tabs.contains("Variance components"));
                QVERIFY(!QFile::exists(work.filePath("NET.AUS.variance.csv")));
                continue;
            }
            QVERIFY(tabs.contains("Variance components"));
            const QTableWidget* table = window->varianceTable();
            QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("group"));
            QCOMPARE(table->horizontalHeaderItem(5)->text(), QString("variance_factor"));
            QStringList groups;
            for (int r = 0; r < table->rowCount(); ++r) {
                groups << table->item(r, 0)->text();
                QVERIFY(table->item(r, 5)->text().toDouble() > 0);
            }
            QCOMPARE(groups, (QStringList{"absolute", "relative"}));
        }
    }

    // The export buttons after Compute on the example network: each format
    // written by the library to the path the save dialog gives (here
    // injected), its suffix added to a name without it, the GeoJSON export
    // the very file the window shows; a cancelled dialog writes nothing, a
    // target that cannot be written is named in a message box. Hovering a
    // point names the sessions of the control file that observe it.
    void exportThroughTheWindow() {
        ComputedCopy run(QStringLiteral(NEXALWIN_EXAMPLE));
        QVERIFY2(run.window != nullptr, qPrintable(run.failure()));
        ResultsWindow* window = run.window;
        const QTemporaryDir& work = run.work;
        RecordingPlatform& platform = run.platform;
        platform.messages.clear();

        const struct {
            const char* action;
            const char* chosen;
            const char* written;
            QByteArray start;
        } rows[] = {
            {"exportSvg", "netz.svg", "netz.svg", "<?xml"},
            {"exportPng", "bild", "bild.png", "\x89PNG"},
            {"exportPdf", "netz.PDF", "netz.PDF", "%PDF-"},
            {"exportGeoJson", "netz.json", "netz.json", "{\"type\":\"FeatureCollection\""},
            {"exportCsv", "punkte", "punkte.csv", "name,X,Y,Z,"},
        };
        for (const auto& row : rows) {
            QWidget* button = window->findChild<QWidget*>(row.action);
            QAction* action = window->findChild<QAction*>(row.action);
            QVERIFY2(button != nullptr || action != nullptr, row.action);
            QVERIFY(action != nullptr ? window->findChild<QWidget*>("exportPicture")->isEnabled()
                                      : button->isEnabled());
            platform.chosenFile = work.filePath(row.chosen);
            if (action != nullptr)
                action->trigger();
            else
                qobject_cast<QAbstractButton*>(button)->click();
            QVERIFY2(platform.messages.isEmpty(), qPrintable(platform.messages.join('|')));
            QFile file(work.filePath(row.written));
            QVERIFY2(file.open(QIODevice::ReadOnly), row.written);
            QVERIFY2(file.readAll().startsWith(row.start), row.written);
        }
        QCOMPARE(platform.fileRequests.first().initialName, work.filePath("NET.AUS.svg"));
        // The exported GeoJSON holds the network the window shows.
        QFile exported(work.filePath("netz.json"));
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const auto exportedNetwork = nexalwin::parseNetworkResults(exported.readAll());
        QVERIFY(exportedNetwork.has_value());
        QCOMPARE(valuesOf(*window->results()), valuesOf(*exportedNetwork));

        const int files = QDir(work.path()).count();
        platform.chosenFile.reset();
        window->findChild<QAbstractButton*>("exportCsv")->click();
        QCOMPARE(QDir(work.path()).count(), files);
        QVERIFY(platform.messages.isEmpty());
        platform.chosenFile = work.filePath("fehlt/punkte.csv");
        window->findChild<QAbstractButton*>("exportCsv")->click();
        QCOMPARE(platform.messages.size(), 1);
        QVERIFY2(platform.messages.first().contains(work.filePath("fehlt/punkte.csv")),
                 qPrintable(platform.messages.first()));

        // The sessions of each point as the control file lists them: the
        // session files it names (NET.EIN after the point lines), in order.
        const QStringList control = readText(work.filePath("NET.EIN")).split('\n', Qt::SkipEmptyParts);
        QStringList sessionFiles;
        for (const QString& line : control)
            if (line.trimmed().endsWith(".KOO")) sessionFiles << line.trimmed();
        const auto& points = window->results()->points;
        for (int k = 0; k < points.size(); ++k) {
            QStringList numbers;
            for (int s = 0; s < sessionFiles.size(); ++s)
                if (readText(work.filePath(sessionFiles[s])).contains(points[k].name + ' '))
                    numbers << QString::number(s + 1);
            const QString summary = window->networkView()->pointSummary(k);
            QVERIFY2(summary.contains("sessions " + numbers.join(", ") + ","), qPrintable(summary));
        }
    }

    // A library before the export entry, or a report without its network,
    // leaves the export buttons disabled and asks for no file.
    void exportDisabled() {
        RecordingPlatform oldLibrary({QStringLiteral(NEXALWIN_PLAINENTRY_FOLDER)});
        RecordingPlatform current(RecordingPlatform::programLibraryFolders());
        const struct {
            RecordingPlatform* platform;
            QString geojson;
        } rows[] = {{&oldLibrary, geojson}, {&current, dir.filePath("none.geojson")}};
        for (const auto& row : rows) {
            ResultsWindow window;
            QVERIFY(window.load(report, row.geojson));
            window.enableExport(*row.platform);
            for (const char* name : {"exportPicture", "exportGeoJson", "exportCsv"})
                QVERIFY2(!window.findChild<QWidget*>(name)->isEnabled(), name);
            row.platform->chosenFile = dir.filePath("x.svg");
            QVERIFY(!window.exportAs(nexalwin::exportFormats().first()));
            QVERIFY(row.platform->fileRequests.isEmpty());
        }
    }

    // A file dropped on the main window becomes its Input-File.
    void dropSetsInputFile() {
        RecordingPlatform platform;
        QTemporaryDir settings;
        platform.settings = settings.path();
        nexalwin::MainDialog dialog(platform);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/n/netz/A.EIN")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &drop);
        QCOMPARE(dialog.findChild<QLineEdit*>("1005")->text(), QString("/n/netz/A.EIN"));
    }
};

QTEST_MAIN(ResultsTest)
#include "results_test.moc"
