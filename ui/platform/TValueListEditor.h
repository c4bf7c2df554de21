// A key/value grid: two columns under a title row ("Key", "Value"), one row
// per pair in the order appended. Values are edited in place; keys are not,
// and the user can neither add nor delete rows. With no pairs it still shows
// one empty row, as the rows of pairs always hold at least one row.
//
// Rows are numbered as the window code counts them: row 0 is the title row,
// the rows of pairs are 1 to RowCount() - 1; column 0 holds the keys,
// column 1 the values.
#pragma once

#include <QString>
#include <QTableWidget>

class TValueListEditor : public QTableWidget {
    Q_OBJECT
public:
    explicit TValueListEditor(QWidget* parent = nullptr);

    // Removes every pair (the grid keeps its one empty row).
    void ClearStrings();
    // Adds a pair at the end (Append) or above the current row.
    void InsertRow(const QString& key, const QString& value, bool Append);

    int PairCount() const { return pairs_; }
    // Rows including the title row: at least 2.
    int RowCount() const { return rowCount() + 1; }
    // The text of a cell below the title row.
    QString Cells(int col, int row) const;

private:
    void setPair(int tableRow, const QString& key, const QString& value);

    int pairs_ = 0;
};
