// The points of the adjusted network as a table: name, adjusted X Y Z, local
// E N H, sigmas N E H a priori (sigma0) and a posteriori (s0), the worst 3-D
// test values and the verdict. When the results carry a map grid (a run with
// a CRS), the E N H and sigma columns are the grid's: easting, northing, the
// CRS's height and their sigmas, the CRS named in the easting's header.
// Sorting a proxy by SortRole orders numbers as numbers.
#pragma once

#include "NetworkResults.h"

#include <QAbstractTableModel>

namespace nexalwin {

class PointTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        Name, X, Y, Z, East, North, Height,
        SigmaNPrior, SigmaEPrior, SigmaHPrior, SigmaNPost, SigmaEPost, SigmaHPost,
        TestPrior, TestPost, Verdict, ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole + 1;
    // The row's point index in NetworkResults::points.
    static constexpr int PointRole = Qt::UserRole + 2;

    explicit PointTableModel(const NetworkResults& results, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The number of a cell (NaN where the file has none); the name and the
    // verdict are not numbers.
    static double value(const ResultPoint& point, int column);

private:
    const NetworkResults& results_;
};

} // namespace nexalwin
