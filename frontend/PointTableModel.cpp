#include "PointTableModel.h"

#include <QBrush>
#include <QColor>

#include <array>
#include <cmath>
#include <limits>

namespace nexalwin {

namespace {

// Indexed by Column, so the order must follow the enum.
constexpr std::array<const char*, PointTableModel::ColumnCount> kHeaders{
    "Point", "X [m]", "Y [m]", "Z [m]", "E [m]", "N [m]", "H [m]",
    "σN prior [mm]", "σE prior [mm]", "σH prior [mm]",
    "σN post [mm]", "σE post [mm]", "σH post [mm]",
    "Test prior", "Test post", "Verdict"};

// The position and sigma columns (East to SigmaHPost) on the map grid.
constexpr std::array<const char*, PointTableModel::SigmaHPost - PointTableModel::East + 1> kGridHeaders{
    "Easting", "Northing [m]", "H CRS [m]",
    "σN grid prior [mm]", "σE grid prior [mm]", "σH grid prior [mm]",
    "σN grid post [mm]", "σE grid post [mm]", "σH grid post [mm]"};

// Decimals of each column as shown.
int decimals(int column) {
    // Positions are in metres and get 4 decimals (0.1 mm); sigmas are already in millimetres and
    // get 1 decimal, so 2.34 mm shows as "2.3"; test values get 2.
    if (column <= PointTableModel::Height) return 4;
    if (column <= PointTableModel::SigmaHPost) return 1;
    return 2;
}

} // namespace

// Keeps a reference, not a copy, so the NetworkResults must outlive the model.
PointTableModel::PointTableModel(const NetworkResults& results, QObject* parent)
    : QAbstractTableModel(parent), results_(results) {}

int PointTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent index has no children.
    return parent.isValid() ? 0 : static_cast<int>(results_.points.size());
}

int PointTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

double PointTableModel::value(const ResultPoint& p, int column) {
    switch (column) {
    case X: return p.xyz[0];
    case Y: return p.xyz[1];
    case Z: return p.xyz[2];
    case East: return p.grid ? p.grid->easting : p.enu[0];
    case North: return p.grid ? p.grid->northing : p.enu[1];
    case Height: return p.grid ? p.grid->height : p.height;
    // The grid's sigmas are easting, northing, height; the local ones N, E, H.
    case SigmaNPrior: return 1000 * (p.grid ? p.grid->sigmaPrior[1] : p.sigmaPrior[0]);
    case SigmaEPrior: return 1000 * (p.grid ? p.grid->sigmaPrior[0] : p.sigmaPrior[1]);
    case SigmaHPrior: return 1000 * (p.grid ? p.grid->sigmaPrior[2] : p.sigmaPrior[2]);
    case SigmaNPost: return 1000 * (p.grid ? p.grid->sigmaPost[1] : p.sigmaPost[0]);
    case SigmaEPost: return 1000 * (p.grid ? p.grid->sigmaPost[0] : p.sigmaPost[1]);
    case SigmaHPost: return 1000 * (p.grid ? p.grid->sigmaPost[2] : p.sigmaPost[2]);
    case TestPrior: return p.worstTestPrior;
    case TestPost: return p.worstTestPost;
    // Name, Verdict and any out-of-range column give NaN, which data() shows as a dash.
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

QVariant PointTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= results_.points.size()) return {};
    const ResultPoint& point = results_.points[index.row()];
    const int column = index.column();
    // Answered for every column before any formatting, so a proxy can map any cell back to its
    // point.
    if (role == PointRole) return index.row();
    // Rejected points get red text in every column.
    if (role == Qt::ForegroundRole && point.rejected) return QBrush(QColor(200, 0, 0));
    if (role == Qt::TextAlignmentRole && column != Name && column != Verdict)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (column == Name) return role == Qt::DisplayRole || role == SortRole ? point.name : QVariant();
    if (column == Verdict) {
        if (role != Qt::DisplayRole && role != SortRole) return {};
        return point.rejected ? QStringLiteral("rejected") : QStringLiteral("accepted");
    }
    const double number = value(point, column);
    // Non-finite values sort below every real number.
    if (role == SortRole) return std::isfinite(number) ? number : -1e300;
    if (role == Qt::DisplayRole)
        return std::isfinite(number) ? QString::number(number, 'f', decimals(column)) : QStringLiteral("–");
    return {};
}

QVariant PointTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headers count from 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= ColumnCount) return {};
    // With crsName "EPSG:25832", East's header reads "Easting [m] (EPSG:25832)"; the other grid
    // headers are picked by their offset from East.
    if (!results_.crsName.isEmpty() && section >= East && section <= SigmaHPost)
        return section == East ? QStringLiteral("%1 [m] (%2)").arg(QString::fromUtf8(kGridHeaders[0]), results_.crsName)
                               : QString::fromUtf8(kGridHeaders[section - East]);
    return QString::fromUtf8(kHeaders[section]);
}

} // namespace nexalwin
