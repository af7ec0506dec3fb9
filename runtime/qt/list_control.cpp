// The list as a table without scroll bars of its own beside a separate 0-100 scroll bar. Keys,
// wheel and clicks are taken before the table sees them, so its highlight moves only as this
// control (or the procedure) says.
#include "runtime/qt/list_control.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWheelEvent>

#include "runtime/qt/key_codes.h"

namespace rt::qt {
namespace {

// Shows rows of text and passes what the user does to report_ as an event kind, a key code and a
// character. The event filter catches keys, wheel and clicks, Key and Choose turn them into
// reports, and the scroll bar reports with the key code -1. Fetching other rows or moving the
// thumb is left to the caller, through SetRows and SetThumb. Rows count from 1 on the outside,
// with 0 for none, and from 0 inside the table.
Qt::Alignment ColumnAlignment(char alignment) {
    switch (alignment) {
        case 'R':
        case 'D':
            return Qt::AlignRight | Qt::AlignVCenter;
        case 'C':
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

ListControl::ListControl(QWidget* parent, const std::vector<ListColumn>& columns,
                         const DialogUnits& units, Report report)
    : QWidget(parent),
      table_(new QTableWidget(this)),
      bar_(new QScrollBar(Qt::Vertical, this)),
      report_(std::move(report)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(table_);
    layout->addWidget(bar_);

    table_->setColumnCount(static_cast<int>(columns.size()));
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTabKeyNavigation(false);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionsClickable(false);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const int column = static_cast<int>(c);
        auto* heading = new QTableWidgetItem(QString::fromStdString(columns[c].heading));
        heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table_->setHorizontalHeaderItem(column, heading);
        table_->setColumnWidth(column, units.X(columns[c].width));
        table_->horizontalHeader()->setSectionResizeMode(
            column, columns[c].resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
    // One entry for each column, in column order: SetRows looks them up by column number when it
    // aligns a cell.
    for (const ListColumn& column : columns)
        alignments_.push_back(static_cast<int>(ColumnAlignment(column.alignment)));

    bar_->setRange(0, 100);
    bar_->setSingleStep(1);
    bar_->setPageStep(10);
    // Qt sends this signal when the slider position has moved but the value has not yet followed,
    // which is what lets the handler take the step back.
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        EventKind kind = EventKind::None;
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                kind = EventKind::ScrollDown;
                break;
            case QAbstractSlider::SliderSingleStepSub:
                kind = EventKind::ScrollUp;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                kind = EventKind::PageDown;
                break;
            case QAbstractSlider::SliderPageStepSub:
                kind = EventKind::PageUp;
                break;
            case QAbstractSlider::SliderToMinimum:
                kind = EventKind::ScrollTop;
                break;
            case QAbstractSlider::SliderToMaximum:
                kind = EventKind::ScrollBottom;
                break;
            default:
                return;  // a drag reports when the thumb is let go
        }
        // The bar stays where SetThumb or a drag last put it: with the thumb at 40, a page step
        // moves the position to 50 and this line returns it to 40 before the report.
        bar_->setSliderPosition(thumb_);
        report_(kind, -1, 0);
    });
    connect(bar_, &QScrollBar::sliderReleased, this, [this] {
        // Stored before the report, so a receiver that asks Thumb gets the place where the user
        // let go.
        thumb_ = bar_->sliderPosition();
        report_(EventKind::ScrollDrag, -1, 0);
    });

    // Keys arrive at the table and mouse events at its viewport, so both need the filter.
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    setFocusProxy(table_);
}

void ListControl::SetRows(const std::vector<std::vector<std::string>>& rows) {
    const QSignalBlocker blocker(table_);
    // Read before the row count changes, because removing rows can take the current row with them.
    const int selected = Selected();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < table_->columnCount(); ++c) {
            const std::size_t column = static_cast<std::size_t>(c);
            // A row with fewer texts than there are columns gets blank cells, which also clears
            // what a reused cell showed before; surplus texts are ignored.
            const QString text =
                column < rows[static_cast<std::size_t>(r)].size()
                    ? QString::fromStdString(rows[static_cast<std::size_t>(r)][column])
                    : QString();
            QTableWidgetItem* item = table_->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                table_->setItem(r, c, item);
            }
            item->setText(text);
            item->setTextAlignment(Qt::Alignment(alignments_[column]));
        }
    // With row 8 selected and only 5 rows left, row 5 is selected; with no rows, or none selected
    // before, it comes to 0, which clears the highlight.
    SetSelected(std::min(selected, static_cast<int>(rows.size())));
}

int ListControl::RowCount() const {
    return table_->rowCount();
}

int ListControl::VisibleRows() const {
    const int row = table_->verticalHeader()->defaultSectionSize();
    int height = table_->viewport()->height();
    if (!table_->isVisible()) {
        // Before the window is shown the viewport has no size yet: take the control's height.
        height = this->height() - table_->horizontalHeader()->sizeHint().height() -
                 2 * table_->frameWidth();
    }
    // Only whole rows count: a height of 205 with rows of 20 gives 10. The result is at least 1,
    // even for a control with no height yet.
    return std::max(1, height / std::max(1, row));
}

int ListControl::Selected() const {
    const int row = table_->currentRow();
    // A current row alone is not enough, since the table can have one that is not highlighted.
    return row < 0 || !table_->selectionModel()->isRowSelected(row, QModelIndex()) ? 0 : row + 1;
}

void ListControl::SetSelected(int row) {
    // The same highlight again changes nothing: no repaint (a page of rows shown again keeps it).
    if (row == Selected() && (row != 0 || table_->currentRow() < 0)) return;
    const QSignalBlocker blocker(table_);
    const QSignalBlocker model(table_->selectionModel());
    if (row < 1 || row > table_->rowCount()) {
        table_->clearSelection();
        table_->setCurrentCell(-1, -1);
    } else {
        table_->setCurrentCell(row - 1, 0);
        table_->selectRow(row - 1);
    }
    // With the selection model's signals blocked the view does not hear of the change, so the
    // repaint is requested here.
    table_->viewport()->update();
}

bool ListControl::ScrollBarShown() const {
    return scrollbar_shown_;
}

void ListControl::SetScrollBarShown(bool shown) {
    scrollbar_shown_ = shown;
    bar_->setVisible(shown);
}

int ListControl::Thumb() const {
    return thumb_;
}

void ListControl::SetThumb(int thumb) {
    // Keeps to the bar's own range, so 140 is stored and shown as 100.
    thumb_ = std::clamp(thumb, 0, 100);
    const QSignalBlocker blocker(bar_);
    bar_->setValue(thumb_);
}

QWidget* ListControl::FocusWidget() const {
    return table_;
}

// Moves the highlight first, so a receiver that asks Selected gets the new row. A row out of range
// leaves the highlight where it is, but the report still goes out.
void ListControl::Choose(int row, int key_code) {
    if (row >= 1 && row <= table_->rowCount()) SetSelected(row);
    report_(EventKind::NewSelection, key_code, 0);
}

void ListControl::Key(QKeyEvent* event) {
    const int code = KeyCode(*event);
    const int row = Selected();
    const bool ctrl_or_alt = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    switch (event->key()) {
        case Qt::Key_Up:
            // The highlight moves within the rows shown; on the first row, or with none selected,
            // the key becomes a request to scroll.
            if (row > 1)
                Choose(row - 1, code);
            else
                report_(EventKind::ScrollUp, code, 0);
            return;
        case Qt::Key_Down:
            // With nothing selected, Down starts at row 1. On the last row, or in an empty list,
            // it asks to scroll.
            if (row >= 1 && row < table_->rowCount())
                Choose(row + 1, code);
            else if (row == 0 && table_->rowCount() > 0)
                Choose(1, code);
            else
                report_(EventKind::ScrollDown, code, 0);
            return;
        case Qt::Key_PageUp:
            report_(EventKind::PageUp, code, 0);
            return;
        case Qt::Key_PageDown:
            report_(EventKind::PageDown, code, 0);
            return;
        case Qt::Key_Home:
            report_(EventKind::ScrollTop, code, 0);
            return;
        case Qt::Key_End:
            report_(EventKind::ScrollBottom, code, 0);
            return;
        default:
            break;
    }
    // The mask drops the modifier bits, leaving the key itself. Letters, digits, punctuation and
    // function keys lie at 0x30 or above and are reported; Enter (0x0D), Space (0x20) and Delete
    // (0x2E) lie below and are ignored.
    if (!ctrl_or_alt && (code & 0xFF) >= 0x30) {
        report_(EventKind::AlertKey, code, KeyCharacter(*event));
        return;
    }
    event->ignore();
}

bool ListControl::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            if (watched != table_) return false;
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
            // Accepted beforehand, so that only the ignore() at the end of Key makes the filter
            // return false and lets the key go on to the table.
            key->accept();
            Key(key);
            return key->isAccepted();
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Qt counts 120 for one notch of a common wheel, and each notch reports three single
            // steps: a delta of 240 is 2 notches and 6 reports.
            const int notches = wheel->angleDelta().y() / 120;
            for (int i = 0; i < std::abs(notches) * 3; ++i)
                report_(notches > 0 ? EventKind::ScrollUp : EventKind::ScrollDown, -1, 0);
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            if (watched != table_->viewport()) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            const bool twice = event->type() == QEvent::MouseButtonDblClick;
            table_->setFocus(Qt::MouseFocusReason);
            // rowAt gives -1 below the last row, which becomes 0, a row Choose does not select.
            const int row = table_->rowAt(mouse->position().toPoint().y()) + 1;
            const int code = MouseCode(mouse->button(), twice);
            // The first press of the pair came in as an ordinary click and has already chosen the
            // row, so only the double-click is reported.
            if (twice)
                report_(EventKind::AlertKey, code, 0);
            else
                Choose(row, code);
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // Swallowed over the rows, so that dragging the mouse cannot move the table's own
            // selection.
            return watched == table_->viewport();
        default:
            return false;
    }
}

}  // namespace rt::qt
