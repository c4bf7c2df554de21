/*
 * A two-column table of key and value pairs that keeps at least one row, even when it holds no
 * pair. pairs_ tells that blank placeholder row from a real first pair, so ClearStrings and
 * InsertRow must keep it in step with the rows.
 */
#include "ui/platform/TValueListEditor.h"

#include <QHeaderView>

#include <algorithm>

TValueListEditor::TValueListEditor(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(2);
    setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    // The value column takes whatever width the key column leaves.
    horizontalHeader()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    ClearStrings();
}

void TValueListEditor::ClearStrings() {
    // Going through zero rows discards the old items before the blank row is made.
    setRowCount(0);
    setRowCount(1);
    setPair(0, QString(), QString());
    pairs_ = 0;
}

void TValueListEditor::InsertRow(const QString& key, const QString& value, bool Append) {
    int row = 0;
    if (pairs_ == 0) {
        row = 0;  // the empty row becomes the first pair
    } else if (Append) {
        row = rowCount();
        insertRow(row);
    } else {
        // currentRow() is -1 without a current cell; the pair then goes to the top.
        row = std::max(currentRow(), 0);
        insertRow(row);
    }
    setPair(row, key, value);
    ++pairs_;
}

QString TValueListEditor::Cells(int col, int row) const {
    // Row 1 is the first pair, table row 0. Row 0 asks for item(-1), which is null and gives "".
    const QTableWidgetItem* cell = item(row - 1, col);
    return cell ? cell->text() : QString();
}

void TValueListEditor::setPair(int tableRow, const QString& key, const QString& value) {
    auto* keyItem = new QTableWidgetItem(key);
    // Leaving out ItemIsEditable makes the key read-only; the value item keeps the default flags
    // and can be edited.
    keyItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(tableRow, 0, keyItem);
    setItem(tableRow, 1, new QTableWidgetItem(value));
}
